#include "livedata/TroubleCodes.h"

#include "livedata/LiveDebugScope.h"
#include "livedata/VehicleRequests.h"
#include "parameters/PidFormatTable.h"

#include <cstdio>

namespace qalvo {

namespace {

const char* const kSystemNames[4] = {"Powertrain, ", "Chassis, ", "Body, ", "Network, "};
const char kSystemLetters[4] = {'P', 'C', 'B', 'U'};
// The description table's class of each system (its order is P, B, C, U).
const int kTableClass[4] = {0, 2, 1, 3};

std::string subsystemText(int system, int type, int f)
{
    if (system == 0 && (type == 0 || type == 1)) {
        switch (f) {
        case 0: return "Fuel/Air Metering and Aux Emission Controls";
        case 1: case 2: return "Fuel and Air Metering";
        case 3: return "Ignition System or Misfire";
        case 4: return "Aux Emission Controls";
        case 5: return "Vehicle Speed, Idle Control, Aux Inputs";
        case 6: return "Computer and Aux Outputs";
        case 7: case 8: case 9: return "Transmission";
        case 10: return "Hybrid Propulsion";
        default: return "Unknown";
        }
    }
    if (system == 0 && type == 2) {
        switch (f) {
        case 0: case 1: case 2: return "Fuel/Air Metering and Aux Emission Controls";
        case 3: return "Ignition System or Misfire";
        case 4: return "Aux Emission Controls";
        case 5: return "Aux Inputs";
        case 6: return "Computer and Aux Outputs";
        case 7: return "Transmission";
        default: return "Unknown";
        }
    }
    if (system == 0 && type == 3) {
        switch (f) {
        case 0: case 1: case 2: return "Fuel/Air Metering and Aux Emission Controls";
        case 3: return "Ignition System or Misfire";
        case 4: return "Cylinder Deactivation";
        default: return "Unknown";
        }
    }
    if (system == 3 && type == 0) {
        switch (f) {
        case 0: return "Network Electrical";
        case 1: case 2: return "Network Communication";
        case 3: return "Network Software";
        case 4: return "Network Data";
        default: return "Unknown";
        }
    }
    return "Unknown";
}

// The two-character pieces of a data text.
std::vector<std::string> pieces(const std::string& text)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size(); i += 2)
        out.push_back(text.substr(i, 2));
    return out;
}

bool readHexPiece(const std::vector<std::string>& out, size_t i, uint32_t& value)
{
    if (i >= out.size())
        return false;
    std::vector<uint32_t> v = scanHexFields(out[i], 1);
    if (v.empty())
        return false;
    value = v[0];
    return true;
}

} // namespace

const char* const kClearDtcQuestion =
    "This will reset the MIL light and clear all emissions-\n"
    "related diagnostic information, including:\n\n"
    "\tDiagnostic trouble codes\n"
    "\tFreeze-frame data\n"
    "\tOxygen sensor test data\n"
    "\tStatus of system monitoring tests\n"
    "\tOn-board monitoring test results\n"
    "\tEngine run time with MIL active\n"
    "\tDistance travelled with MIL active\n"
    "\tDistance travelled since DTCs cleared\n"
    "\tNumber of warm-ups since DTCs cleared\n"
    "\tTime since DTCs cleared\n\n"
    "Other vehicle-specific resetting may also occur.  This may\n"
    "cause the vehicle to run poorly for a short period of time\n"
    "while the ECU recalibrates.\n\n"
    "Are you SURE you want to proceed?";

std::string decodeDTC(uint16_t code)
{
    LiveDebugScope scope("decodeDTC", 4);
    char text[8];
    std::snprintf(text, sizeof text, "%c%04X", kSystemLetters[code >> 14], code & 0x3FFFu);
    return text;
}

std::string describeDTC(uint16_t code)
{
    LiveDebugScope scope("describeDTC", 3);
    const int system = code >> 14;
    const int type = (code >> 12) & 3;
    const int f = (code >> 8) & 0xF;
    const bool maker = type == 1 || (system == 0 && type == 3 && (code & 0x3FFF) < 0x3400);
    return std::string(kSystemNames[system]) + (maker ? "Manufacturer, " : "ISO/SAE, ") + subsystemText(system, type, f);
}

std::vector<DtcDetail> PopulateDTCinfo(uint16_t code)
{
    LiveDebugScope scope("PopulateDTCinfo", 4);
    const int cls = kTableClass[code >> 14];
    const uint16_t number = code & 0x3FFF;
    std::vector<DtcDetail> out;
    for (const DtcDescription* row = dtcDescriptionTable; row->make != kDtcTableEnd; ++row)
        if (row->systemClass == cls && row->number == number)
            out.push_back({MakeName(static_cast<unsigned>(row->make)), row->description});
    return out;
}

std::vector<DtcRow> dtcRowsFromReply(const std::vector<std::string>& ecuTexts, const std::string& replyByte,
                                     const std::string& state)
{
    std::vector<DtcRow> rows;
    const std::vector<std::string> out = pieces(ecuTexts.empty() ? std::string() : ecuTexts.front());
    if (!out.empty() && out[0] == replyByte) {
        uint32_t n = 0;
        readHexPiece(out, 1, n);
        if (n == 0) {
            rows.push_back({state, "No DTCs", "", -1});
            return rows;
        }
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t high = 0;
            uint32_t low = 0;
            // A count larger than the codes that came stops at the last whole code.
            if (!readHexPiece(out, 2 + 2 * i, high) || !readHexPiece(out, 3 + 2 * i, low))
                break;
            const uint16_t code = static_cast<uint16_t>(((high & 0xFF) << 8) | (low & 0xFF));
            rows.push_back({state, decodeDTC(code), describeDTC(code), code});
        }
        return rows;
    }
    rows.push_back({state, out.empty() ? "Error reading DTCs: Null Result" : "Error reading DTCs", "", -1});
    return rows;
}

std::vector<DtcRow> readTroubleCodes(VehicleRequests& requests)
{
    std::vector<DtcRow> rows = dtcRowsFromReply(requests.requestEcuTexts(3), "43", "Active");
    std::vector<DtcRow> pending = dtcRowsFromReply(requests.requestEcuTexts(7), "47", "Pending");
    rows.insert(rows.end(), pending.begin(), pending.end());
    return rows;
}

std::string clearTroubleCodes(VehicleRequests& requests)
{
    const std::vector<std::string> texts = requests.requestEcuTexts(4);
    const std::string first = texts.empty() ? std::string() : texts.front();
    std::vector<uint32_t> v = scanHexFields(first, std::vector<int>{2});
    if (!v.empty() && v[0] == 0x44)
        return "Codes cleared successfully.";
    return "Unexpected error: " + first + "\nThis may occur if no codes were set prior to the clear attempt.";
}

} // namespace qalvo
