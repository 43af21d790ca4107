/*
 * A parameter table with no stored records: each index is itself a request, with the mode in the
 * top byte and the PID in the low bits, so any valid pair is a record. Replies pass through
 * undecoded. Names, device codes and definition lines are built from the mode and the PID. codeAt
 * and indexOfCode turn codes back into indexes, and selectedIndexes checks a typed mode and PID,
 * showing each problem through dialogs().
 */
#include "parameters/RawObdData.h"

#include "parameters/Decode.h"
#include "parameters/NumberText.h"
#include "platform/Dialogs.h"

#include <cctype>
#include <cstdio>

namespace qalvo {

namespace {

std::string upper(std::string s)
{
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

rawObdData::rawObdData(bool) : PidData(0) {}

rawObdData::~rawObdData() = default;

int64_t rawObdData::requestIndex(unsigned mode, uint32_t pid)
{
    // Mode 0x22 with PID 0x1234 gives 0x2200000000001234; modes from 0x80 up set the sign bit, so
    // their indexes are negative.
    return int64_t((uint64_t(mode & 0xFF) << 56) | pid);
}

// Mode 22 takes 16-bit PIDs, mode 23 24-bit PIDs, and every other mode one byte.
uint32_t rawObdData::pidLimit(unsigned mode)
{
    if (mode == 0x22)
        return 0xFFFF;
    if (mode == 0x23)
        return 0xFFFFFF;
    return 0xFF;
}

bool rawObdData::validIndex(int64_t index)
{
    uint64_t u = uint64_t(index);
    unsigned mode = modeOf(index);
    // Rejects mode 0, any bit set in bits 32–55, and a PID above the mode's limit.
    return mode != 0 && (u & 0x00FFFFFF00000000ull) == 0 && pidOf(index) <= pidLimit(mode);
}

std::vector<int64_t> rawObdData::indexes() const
{
    // Records are made on demand, so none are listed and the count is the int64 maximum.
    return {};
}

int64_t rawObdData::recordCount() const
{
    return 0x7FFFFFFFFFFFFFFFll;
}

std::string rawObdData::deviceCode(int64_t index) const
{
    return deviceCodeFor(int(modeOf(index)), int(pidOf(index)));
}

std::string rawObdData::displayName(int64_t index, int) const
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "Raw decode for Mode %02X Pid %02X", modeOf(index), pidOf(index));
    return buf;
}

std::string rawObdData::displayNameUnits(int64_t index) const
{
    return displayName(index, 1);
}

std::unique_ptr<Decode> rawObdData::makeDecoder(int64_t) const
{
    return std::make_unique<Decode>();
}

DecodeList rawObdData::decodersForAddress(uint64_t)
{
    DecodeList list;
    list.addRaw();
    return list;
}

std::string rawObdData::csvHeader(int64_t index) const
{
    return displayName(index, 1);
}

std::string rawObdData::rawHeader(uint64_t rawAddress) const
{
    return displayNameUnits(int64_t(rawAddress)) + ",";
}

std::string rawObdData::decodeValue(int64_t, const std::string& reply, DecodeFlags) const
{
    return reply;
}

std::string rawObdData::decodePlain(int64_t, const std::string& reply) const
{
    return reply;
}

std::string rawObdData::deviceCodeFor(int mode, int pid) const
{
    char buf[48];
    unsigned p = unsigned(pid);
    switch (mode) {
    // The lettered forms are 9 characters long: mode 0x22 with PID 0x1234 gives "C00221234".
    case 0x21: std::snprintf(buf, sizeof buf, "B000021%02x", p); break;
    case 0x22: std::snprintf(buf, sizeof buf, "C0022%04x", p); break;
    case 0x23: std::snprintf(buf, sizeof buf, "D23%06x", p); break;
    case 0x01: std::snprintf(buf, sizeof buf, "B000001%02x", p); break;
    case 0x06: std::snprintf(buf, sizeof buf, "B000006%02x", p); break;
    // The mode in hexadecimal like every other field of a device code.
    default: std::snprintf(buf, sizeof buf, "%02X%06x", unsigned(mode) & 0xFF, p); break;
    }
    // Upper-casing matches the %x digits to the codes that codeAt compares against.
    return upper(buf);
}

std::string rawObdData::definitionLine(int64_t index) const
{
    unsigned mode = modeOf(index);
    char head[48];
    // Mode 22 writes its PID with four digits and all other modes with two.
    std::snprintf(head, sizeof head, mode == 0x22 ? "%02X\\%04X\\" : "%02X\\%02X\\", mode, pidOf(index));
    // Byte positions 0–7 with an all-ones mask take the whole reply.
    return std::string(head) + "0^1^2^3^4^5^6^7\\FFFFFFFFFFFFFFFF\\" + displayNameUnits(index) + "\\X";
}

std::vector<int> rawObdData::yearsOf(int64_t) const
{
    return {0};
}

std::vector<std::string> rawObdData::modelsOf(int64_t) const
{
    return {"ALL"};
}

uint64_t rawObdData::codeAt(int64_t index, const std::string& deviceCode, const std::string&) const
{
    // Requests of modes 80 to FF are negative indexes, but indexes all the same.
    if (index >= 0 || validIndex(index))
        return uint64_t(index);
    // All ones marks a code that is not recognised.
    const uint64_t none = ~uint64_t(0);
    uint64_t v = 0;
    unsigned mode = 0;
    uint32_t pid = 0;
    if (deviceCode.size() == 8) {
        // The general form: two mode digits and six PID digits.
        if (!parseWholeHex(deviceCode, v))
            return none;
        // Example: "22001234" gives mode 0x22 and PID 0x1234.
        mode = unsigned(v >> 24);
        pid = uint32_t(v & 0xFFFFFF);
    } else if (deviceCode.size() == 9 && parseWholeHex(deviceCode.substr(1), v)) {
        // 'B' keeps one mode byte and a one-byte PID, and 'C' a two-byte PID; 'D' and any other
        // letter fall back to the general layout, so "D23001234" gives mode 0x23 and PID 0x1234.
        switch (std::toupper(static_cast<unsigned char>(deviceCode[0]))) {
        case 'B': mode = unsigned((v >> 8) & 0xFF); pid = uint32_t(v & 0xFF); break;
        case 'C': mode = unsigned((v >> 16) & 0xFF); pid = uint32_t(v & 0xFFFF); break;
        default: mode = unsigned((v >> 24) & 0xFF); pid = uint32_t(v & 0xFFFFFF); break;
        }
    } else {
        return none;
    }
    int64_t found = requestIndex(mode, pid);
    // Rebuilding the code keeps only codes in the exact form deviceCodeFor writes; a 'B' prefix on
    // a mode 22 request fails this check.
    if (!validIndex(found) || this->deviceCode(found) != deviceCode)
        return none;
    return uint64_t(found);
}

int64_t rawObdData::indexOfCode(const std::string& code) const
{
    uint64_t v = 0;
    // The first 16 characters of the code are read as the index itself.
    if (!scanHex(code.substr(0, 16), v) || !validIndex(int64_t(v)))
        return -1;
    return int64_t(v);
}

std::vector<ChooserEntry> rawObdData::chooserEntries() const
{
    return {};
}

// Checks the mode, its range, the PID and the PID limit in that order; the first failure shows a
// message and returns no index.
std::vector<int64_t> rawObdData::selectedIndexes(const std::string& modeText, const std::string& pidText) const
{
    uint64_t mode = 0, pid = 0;
    if (!parseWholeHex(modeText, mode)) {
        dialogs().Message("Could not interpret the mode: " + modeText, "Message");
        return {};
    }
    if (mode == 0 || mode > 0xFF) {
        dialogs().Message("The mode must lie between 01 and FF: " + modeText, "Message");
        return {};
    }
    if (!parseWholeHex(pidText, pid)) {
        dialogs().Message("Could not interpret the PID: " + pidText, "Message");
        return {};
    }
    if (pid > pidLimit(unsigned(mode))) {
        char buf[80];
        std::snprintf(buf, sizeof buf, "The PID of mode %02X must lie between 0 and %X: ", unsigned(mode),
                      pidLimit(unsigned(mode)));
        dialogs().Message(buf + pidText, "Message");
        return {};
    }
    return {requestIndex(unsigned(mode), uint32_t(pid))};
}

std::vector<int64_t> rawObdData::selectedIndexes(const ChooserChoice& choice) const
{
    const std::string& t = choice.text;
    // The mode is the first word after any leading blanks, and the rest after the next blank is
    // the PID text; a single word leaves the PID text empty.
    size_t b = t.find_first_not_of(" \t");
    size_t sep = b == std::string::npos ? std::string::npos : t.find_first_of(" \t", b);
    if (sep == std::string::npos)
        return selectedIndexes(t, std::string());
    return selectedIndexes(t.substr(0, sep), t.substr(sep + 1));
}

const std::vector<std::string>& rawObdData::modeChoices()
{
    // These are the only modes with their own device-code form, apart from the general one.
    static const std::vector<std::string> choices = {"01", "06", "21", "22", "23"};
    return choices;
}

} // namespace qalvo
