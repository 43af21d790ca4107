#pragma once
// A parameter table: a name and the ordered records of one family of readable
// values (mode $01, mode $06, maker tables, J1939, built-in sensors, CAN
// signals, settings). Subclasses replace the virtual operations they need;
// callers reach every table through this interface alike.
//
// Tables keep no window pointers. The widget halves of the chooser
// operations (addSourceControls, buildChooser, buildReadoutPanel,
// hideControls, showControls, selectedIndexes, chooseDatabaseFile) live in
// the view PidChooserView (parameters/ui/PidChooserView.h); the table offers
// their logic halves here (chooserEntries, usesTestBoxes, selectedIndexes of
// a ChooserChoice).
#include "parameters/DecodeList.h"
#include "parameters/PidRecord.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qalvo {

class Decode;

// Flags word of processData and decodeValue.
using DecodeFlags = int;
constexpr DecodeFlags kDecodeToMetric = 1;     // with kDecodeConvertUnits: toward metric, else imperial
constexpr DecodeFlags kDecodeConvertUnits = 2;
constexpr DecodeFlags kDecodeAppendUnits = 4;

// "0000000000000000000": no parameter.
extern const char* const kNoParameterCode;

// One item of a table's chooser: its text and the record it names (-1: none).
struct ChooserEntry {
    std::string text;
    int64_t index = -1;
};

// The five check boxes of a mode $06 chooser.
struct TestBoxes {
    bool componentId = false;
    bool testPassed = false;
    bool testType = false;
    bool resultValue = false;
    bool testLimit = false;
};

// What the user chose in a table's chooser controls.
struct ChooserChoice {
    int64_t index = -1;  // record index kept with the chosen item; -1: nothing chosen
    std::string text;    // the item's text, for messages
    TestBoxes boxes;     // mode $06 tables only
};

class PidData {
public:
    explicit PidData(int unused = 0);
    // Loads an enciphered table file; throws the loader's int code on failure
    // (-3000 to -3003), after a message box unless quiet.
    PidData(const std::string& fileName, int tableType, bool quiet);
    virtual ~PidData();
    PidData(const PidData&) = delete;
    PidData& operator=(const PidData&) = delete;

    // For tables that build their records in code.
    void appendRecord(PidRecord record);
    int pidAt(int64_t index) const { return pidNumber(index); }
    const std::string& name() const { return name_; }
    const std::vector<PidRecord>& records() const { return records_; }
    // The record an index names (its low 32 bits); std::out_of_range otherwise.
    const PidRecord& recordAt(int64_t index) const;
    // The raw number a record reads from a reply (its bytes under its mask,
    // before any scaling); false when the reply is too short.
    bool fieldValue(int64_t index, const std::string& reply, uint64_t& value) const;

    // Hexadecimal text to 64 bits; reading of a part stops at its first
    // non-hexadecimal character; more than 16 digits keep the last 16.
    static uint64_t parseHex64(const std::string& text);
    // Device code of a file-table record with this mode and PID.
    static std::string fileDeviceCode(int mode, int pid);

    std::string deviceCodeForCode(const std::string& code) const;
    std::string displayNameForCode(const std::string& code) const;

    // Chooser and filter lists.
    std::vector<std::string> allModels() const;
    std::vector<std::string> allYears() const;
    std::vector<std::string> chooserItems() const;

    // The virtual operations, in slot order.
    /* 0 */ virtual std::vector<std::string> codesForPid(const std::string& mcode, const std::string& pidText) const;
    /* 1 */ virtual std::vector<int64_t> indexes() const;
    /* 2 */ virtual int64_t recordCount() const;
    /* 3 */ virtual std::string deviceCode(int64_t index) const;
    /* 4 */ virtual std::string shortName(int64_t index) const;
    /* 5 */ virtual int pidNumber(int64_t index) const;
    /* 6 */ virtual std::string displayName(int64_t index, int withUnits) const;
    /* 7 */ virtual std::string displayNameUnits(int64_t index) const;
    /* 8 */ virtual std::unique_ptr<Decode> makeDecoder(int64_t index) const;
    /* 9 */ virtual DecodeList decodersForAddress(uint64_t rawAddress);
    /* 10 */ virtual std::string csvHeader(int64_t index) const;
    /* 11 */ virtual std::string rawHeader(uint64_t rawAddress) const;
    // The decode engine: reply is the data bytes as hexadecimal text.
    /* 12 */ virtual std::string processData(int64_t index, const std::string& reply,
                                             const std::vector<int32_t>& positions, uint64_t mask,
                                             const std::string& decodeSpec, DecodeFlags flags) const;
    /* 13 */ virtual std::string decodeValue(int64_t index, const std::string& reply, DecodeFlags flags) const;
    /* 14 */ virtual std::string decodePlain(int64_t index, const std::string& reply) const;
    /* 15 */ virtual std::string deviceCodeFor(int mode, int pid) const;
    /* 16 */ virtual std::string definitionLine(int64_t index) const;
    /* 17 */ virtual std::string definitionLineForCode(const std::string& code) const;
    /* 18 */ virtual std::vector<int> yearsOf(int64_t index) const;
    /* 19 */ virtual std::vector<std::string> modelsOf(int64_t index) const;
    /* 20 addSourceControls: PidChooserView */
    /* 21 */ virtual uint64_t adjustCode(int64_t controlKey, uint64_t key) const;
    /* 22 */ virtual uint64_t codeAt(int64_t index, const std::string& deviceCode, const std::string& name) const;
    /* 23 */ virtual uint64_t codeAtWithSource(int64_t controlKey, int64_t index, const std::string& deviceCode,
                                               const std::string& name) const;
    /* 24 */ virtual int64_t indexOfCode(const std::string& code) const;
    // 25 buildChooser: the items and the record each names.
    /* 25 */ virtual std::vector<ChooserEntry> chooserEntries() const;
    // 26 buildReadoutPanel: whether the panel carries the mode $06 check boxes.
    /* 26 */ virtual bool usesTestBoxes() const;
    /* 27, 28 hideControls, showControls: PidChooserView */
    /* 29 */ virtual void onChooserChanged();
    /* 30 */ virtual std::vector<int64_t> selectAllIndexes() const;
    // 31: the records that a choice names.
    /* 31 */ virtual std::vector<int64_t> selectedIndexes(const ChooserChoice& choice) const;
    /* 32 */ virtual void setName(const std::string& name, int unused);
    /* 33 */ virtual uint64_t databaseChecksum() const;
    /* 34 */ virtual int loadDatabase(const std::string& path, int quiet);
    /* 35 chooseDatabaseFile: PidChooserView */

protected:
    std::string name_;
    std::vector<PidRecord> records_;
};

// Unit conversion of one value: rewrites the unit text and the decimal count
// ("kph" <-> "MPH", "C" <-> "F", "g/s" <-> "lb/s", "km" <-> "mi",
// "kPa" <-> "psi"); other units are left alone.
double toImperial(std::string& units, double x, int& decimals);
double toMetric(std::string& units, double x, int& decimals);

} // namespace qalvo
