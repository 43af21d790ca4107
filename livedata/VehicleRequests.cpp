#include "livedata/VehicleRequests.h"

#include "livedata/LiveDebugScope.h"
#include "parameters/NumberText.h"
#include "parameters/PidFormatTable.h"
#include "platform/Dialogs.h"
#include "platform/TraceLog.h"
#include "transport/SerialLink.h"

#include <cctype>
#include <cstdio>
#include <sstream>

namespace qalvo {

namespace {

// A reply is read again when its '>' did not follow a line end: a byte of a
// stream frame that arrived before the answer, not the prompt.
constexpr int kMaxReplyReads = 8;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool isTextByte(unsigned char c)
{
    return c == '\r' || c == '\n' || (c >= 0x20 && c < 0x7F);
}

std::string hex2(unsigned value, bool upper = true)
{
    char cell[8];
    std::snprintf(cell, sizeof cell, upper ? "%02X" : "%02x", value & 0xFFu);
    return cell;
}

std::vector<std::string> tokens(const std::string& line)
{
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string t;
    while (in >> t)
        out.push_back(t);
    return out;
}

bool startsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// One ECU's lines on CAN: single frame, or first frame and its consecutive
// frames up to the announced length. `headerFields` counts the fields before
// the PCI byte; `source` is the index of the field that names the sender.
std::string reassembleCan(const std::vector<std::string>& lines, size_t headerFields, size_t source,
                          bool checkHeader)
{
    const size_t fieldCount = headerFields + 1 + (headerFields == 1 ? 8 : 7);
    auto read = [&](const std::string& line) {
        std::vector<uint32_t> f = scanHexFields(line, fieldCount);
        if (checkHeader && (f.size() < 3 || f[0] != 0x18 || f[1] != 0xDA || f[2] != 0xF1))
            dialogs().Message("Bad Data Packet: " + line, "Message");
        return f;
    };
    std::vector<uint32_t> first = read(lines.front());
    if (first.size() <= headerFields)
        return std::string();
    const uint32_t src = source < first.size() ? first[source] : 0;
    const uint32_t pci = first[headerFields];
    std::vector<uint32_t> data(first.begin() + static_cast<long>(headerFields) + 1, first.end());
    std::string text;
    if (pci != 0x10) {
        for (uint32_t d : data)
            text += hex2(d);
        return text;
    }
    if (data.empty())
        return "0";
    const uint32_t total = data[0] & 0xFF;
    uint32_t count = 0;
    for (size_t i = 1; i < data.size(); ++i, ++count)
        text += hex2(data[i]);
    uint32_t sequence = 0x21;
    for (size_t l = 1; l < lines.size() && count < total; ++l) {
        std::vector<uint32_t> f = read(lines[l]);
        if (f.size() <= headerFields || f[headerFields] != sequence || source >= f.size() || f[source] != src)
            continue;
        ++sequence;
        for (size_t i = headerFields + 1; i < f.size() && count < total; ++i, ++count)
            text += hex2(f[i]);
    }
    if (count < total) {
        std::string trace = "Error in datalengths Check: ";
        char counts[48];
        std::snprintf(counts, sizeof counts, "%u %u\r", count, total);
        trace += counts;
        trace += "Data used : ";
        for (const std::string& line : lines)
            trace += line + "\r";
        trace += "Data as processed : " + text + "\r";
        Write_tracelog(trace);
        return "0";
    }
    return text;
}

// One ECU's messages on the older protocols: three header bytes, data, a
// check byte; a long answer comes as numbered messages.
std::string joinOlderMessages(const std::vector<std::string>& lines)
{
    std::vector<uint32_t> first = scanHexFields(lines.front(), 11);
    std::string text;
    for (size_t i = 3; i + 1 < first.size(); ++i)
        text += hex2(first[i]);
    bool sequenceDropped = false;
    for (size_t l = 1; l < lines.size(); ++l) {
        std::vector<uint32_t> f = scanHexFields(lines[l], 11);
        if (!sequenceDropped) {
            if (text.size() >= 6)
                text.erase(4, 2);
            sequenceDropped = true;
        }
        // Mode, PID and sequence number are skipped, and the check byte.
        for (size_t i = 6; i + 1 < f.size(); ++i)
            text += hex2(f[i], false);
    }
    return text;
}

} // namespace

std::vector<uint32_t> scanHexFields(const std::string& text, const std::vector<int>& widths)
{
    std::vector<uint32_t> out;
    size_t pos = 0;
    for (int width : widths) {
        while (pos < text.size() && isBlank(text[pos]))
            ++pos;
        uint32_t value = 0;
        int digits = 0;
        while (pos < text.size() && std::isxdigit(static_cast<unsigned char>(text[pos])) &&
               (width == 0 || digits < width)) {
            value = value * 16 + static_cast<uint32_t>(hexDigitValue(text[pos]));
            ++digits;
            ++pos;
        }
        if (digits == 0)
            break;
        out.push_back(value);
    }
    return out;
}

std::vector<uint32_t> scanHexFields(const std::string& text, size_t count)
{
    return scanHexFields(text, std::vector<int>(count, 0));
}

int hexDigitValue(char c)
{
    return hexDigitOrZero(c);
}

bool isPidSupported(const SupportWords& support, int pid)
{
    if (pid < 1)
        return false;
    const int bit = 31 - ((pid - 1) % 32);
    return (support[static_cast<size_t>(((pid - 1) / 32) % 8)] >> bit) & 1u;
}

std::string VehicleRequests::requestLine(uint32_t number)
{
    char line[16];
    if (number < 0x100)
        std::snprintf(line, sizeof line, "%02X\r", number);
    else if (number < 0x10000)
        std::snprintf(line, sizeof line, "%04X\r", number);
    else
        std::snprintf(line, sizeof line, "%06X\r", number);
    return line;
}

std::string VehicleRequests::FormatRequest(uint32_t number)
{
    return Command(requestLine(number));
}

std::string VehicleRequests::Command(const std::string& line)
{
    // Stream frames that piled up while the window was paused are no part of
    // the reply.
    link_.Purge();
    link_.Put_line(line);
    std::string reply;
    for (int i = 0; i < kMaxReplyReads && reply.size() < kVehicleReplyCapacity; ++i) {
        std::string part = link_.Get_line(kVehicleReplyCapacity - reply.size());
        reply += part;
        if (part.empty() || part.back() != '>')
            break;  // time-out
        if (reply.size() == 1 || reply[reply.size() - 2] == '\r' || reply[reply.size() - 2] == '\n')
            break;
    }
    // The logger's echo of the command, and any frame bytes in front of it.
    std::string echo = line;
    if (!echo.empty() && echo.back() == '\r')
        echo.pop_back();
    echo += '\r';
    size_t at = reply.find(echo);
    if (echo.size() > 1 && at != std::string::npos) {
        reply.erase(0, at + echo.size());
    } else {
        const size_t firstLineEnd = reply.find('\r');
        const size_t end = firstLineEnd == std::string::npos ? reply.size() : firstLineEnd;
        size_t cut = 0;
        for (size_t i = 0; i < end; ++i)
            if (!isTextByte(static_cast<unsigned char>(reply[i])))
                cut = i + 1;
        reply.erase(0, cut);
    }
    return reply;
}

int64_t ecuOfLine(const std::string& line, int protocolNumber)
{
    size_t field = 0;
    if (protocolNumber < 6)
        field = 2;
    else if (protocolNumber == 7)
        field = 3;
    std::vector<uint32_t> f = scanHexFields(line, field + 1);
    return f.size() > field ? static_cast<int64_t>(f[field]) : -1;
}

std::string lineWithoutHeader(const std::string& line, int protocolNumber)
{
    std::vector<std::string> t = tokens(line);
    size_t front = 2;  // identifier and PCI byte
    size_t back = 0;
    if (protocolNumber == 7) {
        front = 5;
    } else if (protocolNumber < 6) {
        front = 3;
        back = 1;
    }
    std::string out;
    for (size_t i = front; i + back < t.size(); ++i)
        out += (out.empty() ? "" : " ") + t[i];
    return out;
}

std::vector<std::string> VehicleRequests::processdataarray(std::vector<std::string> lines) const
{
    LiveDebugScope scope("LiveDataFrame::processdataarray", 4);
    std::vector<int64_t> ecus;
    std::vector<int64_t> lineEcu;
    for (const std::string& line : lines) {
        const int64_t ecu = ecuOfLine(line, protocolNumber);
        lineEcu.push_back(ecu);
        bool seen = false;
        for (int64_t e : ecus)
            seen = seen || e == ecu;
        if (!seen)
            ecus.push_back(ecu);
    }
    scope.write("EcuVector created with size = " + std::to_string(ecus.size()), 2);
    std::vector<std::string> out;
    for (size_t e = 0; e < ecus.size(); ++e) {
        std::vector<std::string> ecuLines;
        for (size_t l = 0; l < lines.size(); ++l)
            if (lineEcu[l] == ecus[e])
                ecuLines.push_back(lines[l]);
        scope.write("EcuArray created with size = " + std::to_string(ecuLines.size()), 2);
        if (ecuLines.empty()) {
            // Cannot happen: every ECU value came from a line.
            scope.write("ERROR ECUARRAY SIZE 0", 3);
            out.push_back("0");
        } else if (startsWith(ecuLines.front(), "NO DATA") || startsWith(ecuLines.front(), "O DATA")) {
            out.push_back("0");
        } else {
            out.push_back(CheckDataLengths(ecuLines).front());
        }
    }
    return out;
}

std::vector<std::string> VehicleRequests::CheckDataLengths(std::vector<std::string> lines) const
{
    if (lines.empty())
        return {std::string()};
    if (protocolNumber == 7)
        return {reassembleCan(lines, 4, 3, true)};
    if (protocolNumber >= 6)
        return {reassembleCan(lines, 1, 0, false)};
    return {joinOlderMessages(lines)};
}

std::vector<std::string> VehicleRequests::requestEcuTexts(uint32_t number)
{
    return processdataarray(splitResponseLines(FormatRequest(number)));
}

uint32_t VehicleRequests::QuerySupportBits(uint32_t number)
{
    const std::vector<std::string> texts = requestEcuTexts(number);
    uint32_t result = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
        std::vector<uint32_t> v = scanHexFields(texts[i], std::vector<int>{2, 2, 8});
        if (v.size() < 3 || v[0] != ((number >> 8) & 0xFF) + 0x40 || v[1] != (number & 0xFF))
            return 0;
        if (i == 0)
            result = v[2];
        else if ((number & 0x1F) == 0)
            result |= v[2];
    }
    return result;
}

} // namespace qalvo
