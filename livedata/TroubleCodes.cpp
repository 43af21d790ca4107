#include "livedata/TroubleCodes.h"

#include "livedata/DtcDescriptionFile.h"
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

// The codes of one ECU's answer after its reply byte. On CAN a count byte
// comes first; the older protocols send three codes per message, zero-filled.
bool codesOf(const EcuMessage& m, ReplyFormat format, uint32_t replyByte, std::vector<uint16_t>& codes)
{
    const bool counted = !(format.protocolNumber >= 1 && format.protocolNumber <= 5);
    std::vector<std::string> payloads;
    if (counted || !format.headers) {
        payloads.push_back(m.text);
    } else {
        for (const std::string& line : m.lines)
            payloads.push_back(lineWithoutHeader(line, format.protocolNumber));
    }
    bool answered = false;
    for (const std::string& payload : payloads) {
        const std::vector<uint32_t> b = scanHexFields(payload, std::vector<int>(payload.size(), 2));
        if (b.empty() || b[0] != replyByte)
            continue;
        answered = true;
        size_t first = 1;
        size_t count = (b.size() - 1) / 2;
        if (counted) {
            first = 2;
            // A count larger than the codes that came stops at the last whole code.
            count = b.size() < 2 ? 0 : std::min<size_t>(b[1], (b.size() - 2) / 2);
        }
        for (size_t i = 0; i < count; ++i) {
            const uint16_t code = static_cast<uint16_t>(((b[first + 2 * i] & 0xFF) << 8) | (b[first + 2 * i + 1] & 0xFF));
            if (counted || code != 0)
                codes.push_back(code);
        }
    }
    return answered;
}

bool hasData(const EcuMessage& m)
{
    return !m.text.empty() && m.text != "0";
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
    static const std::vector<DtcDescriptionRow> installed = readScantoolCodes(kScantoolCodesPath);
    return dtcDetails(installed, code);
}

std::vector<DtcDetail> dtcDetails(const std::vector<DtcDescriptionRow>& installed, uint16_t code)
{
    const int cls = kTableClass[code >> 14];
    const uint16_t number = code & 0x3FFF;
    std::vector<DtcDetail> out;
    // The installed code tables know thousands of codes; our own few rows
    // stand in when they are missing.
    if (!installed.empty()) {
        for (const DtcDescriptionRow& row : installed)
            if (row.systemClass == cls && row.number == number)
                out.push_back({row.make < 0 ? row.makeName : MakeName(static_cast<unsigned>(row.make)),
                               row.description});
        return out;
    }
    for (const DtcDescription* row = dtcDescriptionTable; row->make != kDtcTableEnd; ++row)
        if (row->systemClass == cls && row->number == number)
            out.push_back({MakeName(static_cast<unsigned>(row->make)), row->description});
    return out;
}

std::vector<DtcRow> dtcRowsFromReply(const std::vector<EcuMessage>& messages, ReplyFormat format,
                                     const std::string& replyByte, const std::string& state)
{
    const std::vector<uint32_t> reply = scanHexFields(replyByte, 1);
    std::vector<DtcRow> rows;
    bool data = false;
    for (const EcuMessage& m : messages) {
        const std::string ecu = ecuName(m.ecu, format.protocolNumber);
        // A line that cannot be read may hold codes: it is shown, never skipped.
        if (m.unreadable()) {
            data = true;
            rows.push_back({state, "Error reading DTCs", unreadableNote(m), -1, ecu});
            continue;
        }
        if (!hasData(m))
            continue;
        data = true;
        std::vector<uint16_t> codes;
        if (!codesOf(m, format, reply.empty() ? 0 : reply[0], codes)) {
            // What came instead (a negative response, say) is shown.
            const std::string line = m.lines.empty() ? m.text : m.lines.front();
            rows.push_back({state, "Error reading DTCs", "Unexpected reply line: " + line, -1, ecu});
            continue;
        }
        if (codes.empty())
            rows.push_back({state, "No DTCs", "", -1, ecu});
        for (uint16_t code : codes)
            rows.push_back({state, decodeDTC(code), describeDTC(code), code, ecu});
    }
    if (!data)
        rows.push_back({state, "Error reading DTCs: Null Result", "", -1, ""});
    return rows;
}

std::vector<DtcRow> readTroubleCodes(VehicleRequests& requests)
{
    std::vector<DtcRow> rows = dtcRowsFromReply(requests.requestEcuMessages(3), requests.format(), "43", "Active");
    std::vector<DtcRow> pending =
        dtcRowsFromReply(requests.requestEcuMessages(7), requests.format(), "47", "Pending");
    rows.insert(rows.end(), pending.begin(), pending.end());
    return rows;
}

std::string clearTroubleCodes(VehicleRequests& requests)
{
    // Cleared when every ECU that answered says so, and every answer could
    // be read: an ECU whose answer is unknown may have refused.
    std::string refusal;
    std::string unread;
    bool cleared = false;
    for (const EcuMessage& m : requests.requestEcuMessages(4)) {
        if (m.unreadable()) {
            const std::string ecu = requests.nameOf(m.ecu);
            unread += (ecu.empty() ? std::string() : "ECU " + ecu + ": ") + m.damaged + "\n";
            continue;
        }
        if (!hasData(m))
            continue;
        std::vector<uint32_t> v = scanHexFields(m.text, std::vector<int>{2});
        if (!v.empty() && v[0] == 0x44)
            cleared = true;
        else if (refusal.empty())
            refusal = m.text;
    }
    if (!unread.empty())
        return "The answer to the clear request could not be read:\n" + unread +
               "The codes may not have been cleared; read them to see.";
    if (cleared && refusal.empty())
        return "Codes cleared successfully.";
    return "Unexpected error: " + refusal + "\nThis may occur if no codes were set prior to the clear attempt.";
}

} // namespace qalvo
