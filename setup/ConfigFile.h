#pragma once
// The logger's configuration file "config.txt": two lines, each ended by a
// single line feed, items joined by "|".
//   line 1: the options item "K00000001" when the engine speed decides
//           whether the vehicle is on, then the device code of each row
//           (minimum-time codes L and J every time, any other code once);
//   line 2: "DBC" / "D2C" with the fingerprint of the CAN bus 1 / bus 2
//           database when a row uses it, then every row's parameter code.
// Line 1 is for the logger; line 2 lets the program rebuild the rows.
// "config.obd" is the other format: one definition line per row; it is
// written but not read.
#include "setup/ConfigList.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qalvo {

class OBDData;

enum class ConfigFormat { Text, Obd };

// What a configuration text holds before its parameter codes are resolved.
struct ConfigContent {
    bool engineSpeed = false;
    int radioChannel = -1;                // from an options item 0x0002nnnn; -1: none
    std::vector<std::string> deviceCodes;  // line 1 without the options items
    std::vector<std::string> items;        // line 2, in order
};

// What loading a file gives the window.
struct ConfigLoad {
    bool changed = false;  // false: leave the window as it is
    ConfigList rows;
    bool engineSpeed = false;
    int radioChannel = -1;
};

class ConfigFile {
public:
    static constexpr size_t kMaxBytes = 200000;
    static const char* const kTextName;     // "config.txt"
    static const char* const kObdName;      // "config.obd"
    static const char* const kWildcard;     // the two names as a file-chooser filter
    static const char* const kOptionsItem;  // "K00000001"

    // The text of "config.txt" for these rows and database fingerprints.
    static std::string configText(const ConfigList& rows, bool engineSpeed, uint64_t can1Fingerprint,
                                  uint64_t can2Fingerprint);
    // The same with the fingerprints of the databases the registry holds.
    static std::string configText(const ConfigList& rows, bool engineSpeed, const OBDData& obd);
    // The text of "config.obd": each row's table definition line.
    static std::string obdText(const ConfigList& rows, const OBDData& obd);

    // Splits a configuration text; never fails (what does not read is left out).
    static ConfigContent parse(const std::string& bytes);
    // The rows of line 2 that the registry knows; a database fingerprint
    // that differs from the loaded one gives a warning.
    static ConfigList resolve(const ConfigContent& content, OBDData& obd);

    // "Save": writes the rows in the format into `folder` under the format's
    // name. Reports a cancelled choice (empty folder), an empty list and a
    // failed write by message; true when the file was written.
    static bool save(const std::string& folder, ConfigFormat format, const ConfigList& rows, bool engineSpeed,
                     const OBDData& obd);
    // "Load": reads the file the user chose (empty: cancelled). Messages for
    // every refusal; `changed` is false when the window stays as it was,
    // also when the file gives no row.
    static ConfigLoad load(const std::string& path, OBDData& obd);

    // The format a chosen file name stands for (".obd" in any case: Obd).
    static ConfigFormat formatOf(const std::string& path);
    // The value of an options item ("K" and up to 8 hexadecimal digits); false when it has none.
    static bool optionsValue(const std::string& item, uint32_t& value);
};

} // namespace qalvo
