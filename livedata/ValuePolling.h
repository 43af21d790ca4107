#pragma once
// Polling one item of a page ("Updatepid"): the request number of a mode $01
// row, a configurable row, a test or a scan, and the texts its reply gives.
// Also the configurable page's parameter lists, from a configuration file.
#include "livedata/EcuReplies.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qalvo {

class OBDData;

// Request numbers. False when the scan item is refused.
uint32_t mode01RequestNumber(int row);
uint32_t deviceCodeRequestNumber(const std::string& deviceCode);
uint32_t tidRequestNumber(const std::string& tidText);
bool scanRequestNumber(uint32_t mode, uint64_t item, uint32_t& number);

// "4100BE" -> "41 00 BE".
std::string spacedBytes(const std::string& text);
// The readers below take a request's answers, one per ECU (EcuReplies); an
// answer that could not be read shows its note (unreadableNote) in its place.

// The value text of the last poll: "Pid Error" for a negative response,
// else the first ECU text without mode and PID.
std::string pollValueText(const std::vector<EcuMessage>& answers);
// The value field of the first ECU text when it answers the request; else 0.
uint64_t pollReturnValue(const std::vector<EcuMessage>& answers, uint32_t requestNumber);

// Mode $01 page: the "Data" column of a row, one value per ECU joined by " | ".
std::string mode01PollText(const std::vector<EcuMessage>& answers, int row);

// Test results page: columns 2 to 5 of the row, and whether a test failed.
struct TidPollResult {
    std::string columns[4];  // component, test value, test limit, limit type
    bool failed = false;     // the row turns grey
    bool negative = false;
};
TidPollResult tidPollTexts(const std::vector<EcuMessage>& answers);

// Scan page: the texts of one scanned item.
struct ScanPollResult {
    std::string modeText;   // "0x01"
    std::string itemText;   // "0x0C", "0x1234" or "0x123456"
    std::string value = "Scanning...";
    bool answered = false;  // a usable reply came
    bool unreadable = false;  // the reply could not be read: its row stays, naming the line
    std::string status;     // status field 0 (when answered, or the answer could not be read)
    std::string result;     // the compatibility report's entry
    std::string vinMessage; // mode 9 PID 2: the VIN message
};
ScanPollResult scanPollTexts(uint32_t mode, uint32_t item, const std::vector<EcuMessage>& answers);

// The configurable page: the codes of a configuration and its rows.
class ConfigDiagnostics {
public:
    struct Row {
        std::string deviceCode;  // column "PID"
        std::string name;        // column "Description"
        std::string pcode;       // hidden code list
        std::string data;        // column "Data"
        bool grey = false;
    };

    // Reads the two lines of a configuration file; false (nothing changed)
    // when the file does not exist.
    bool loadConfigFile(const std::string& path, OBDData& obd);
    // Empties everything (Reset).
    void clear();

    // Polls device code n with the ECU texts of its reply; the status text.
    std::string poll(size_t n, const std::vector<EcuMessage>& answers, OBDData& obd, bool metric, bool logging);
    // Device code n is a trip token ("dT", "dD", "dF", "dE", "T"): no
    // vehicle request, its values are computed.
    bool isTrip(size_t n) const;
    // Computes trip token n at `nowMs` (the process clock); the status text.
    std::string pollTrip(size_t n, uint64_t nowMs, OBDData& obd);

    std::vector<std::string> deviceCodes;
    std::vector<std::string> paramCodes;
    std::vector<std::vector<std::string>> deviceParamCodes;
    std::vector<int> errorCount;
    std::vector<Row> rows;

private:
    void setData(const std::string& pcode, const std::string& data);

    std::map<std::string, uint64_t> tripClock_;  // each time token's last poll
    uint64_t tripStartMs_ = 0;
    bool tripStarted_ = false;
};

} // namespace qalvo
