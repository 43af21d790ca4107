#include "livedata/EcuReplies.h"

#include "platform/Dialogs.h"
#include "platform/HexDigit.h"
#include "platform/TraceLog.h"

#include <cctype>
#include <cstdio>
#include <sstream>

namespace qalvo {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool isHex(char c)
{
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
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

// The data bytes of a line as hexadecimal text without blanks.
std::string bytesOf(const std::string& line)
{
    std::string text;
    for (uint32_t b : scanHexFields(line, tokens(line).size()))
        text += hex2(b);
    return text;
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

// Bytes that neither the adapter's words nor its data lines hold: the line
// was damaged on its way.
bool isGarbled(const std::string& line)
{
    for (char c : line) {
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && c != '\t') || b >= 0x7F)
            return true;
    }
    return false;
}

// A line of three hexadecimal digits alone: the byte count that a
// multi-frame answer without headers starts with.
bool isSegmentCount(const std::string& line)
{
    return line.size() == 3 && isHex(line[0]) && isHex(line[1]) && isHex(line[2]);
}

// "0: 49 02 01": an ISO 15765 segment of an answer without headers.
bool segmentData(const std::string& line, std::string& data)
{
    const size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0 || colon > 2)
        return false;
    data = bytesOf(line.substr(colon + 1));
    return true;
}

// Without headers nothing tells the ECUs apart: every line is a message of
// its own, except the segments of one multi-frame answer.
std::vector<EcuMessage> headerlessMessages(const std::vector<std::string>& lines)
{
    std::vector<EcuMessage> out;
    bool statusSeen = false;
    size_t expected = 0;  // bytes still owed by the segmented answer being read
    for (const std::string& line : lines) {
        std::string data;
        if (!isDataLine(line)) {
            if (!statusSeen)
                out.push_back({-1, "0", {line}});
            statusSeen = true;
            expected = 0;
        } else if (isSegmentCount(line)) {
            expected = std::stoul(line, nullptr, 16);
            out.push_back({-1, std::string(), {line}});
        } else if (segmentData(line, data) && !out.empty() && expected > 0) {
            const size_t take = std::min(expected, data.size() / 2);
            out.back().text += data.substr(0, 2 * take);
            out.back().lines.push_back(line);
            expected -= take;
        } else {
            out.push_back({-1, bytesOf(line), {line}});
            expected = 0;
        }
    }
    return out;
}

} // namespace

bool isCan29Protocol(int protocolNumber)
{
    return protocolNumber == 7 || protocolNumber == 9;
}

bool isOlderProtocol(int protocolNumber)
{
    return protocolNumber < 6;
}

std::vector<std::string> replyLines(const std::string& reply)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < reply.size()) {
        size_t end = reply.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = reply.size();
        std::string line = reply.substr(start, end - start);
        while (!line.empty() && isBlank(line.back()))
            line.pop_back();
        // The prompt, and the adapter's note that it is looking for the
        // vehicle's protocol: neither is an answer.
        if (!line.empty() && line != ">" && line != "SEARCHING...")
            lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

bool isDataLine(const std::string& line)
{
    bool digit = false;
    for (char c : line) {
        if (isHex(c))
            digit = true;
        else if (!isBlank(c) && c != ':')
            return false;
    }
    return digit;
}

std::vector<EcuMessage> ecuMessages(const std::vector<std::string>& lines, ReplyFormat format)
{
    if (!format.headers)
        return headerlessMessages(lines);
    // Each unreadable line keeps its own place, marked by its position.
    constexpr int64_t kUnreadable = -2;
    std::vector<int64_t> ecus;
    std::vector<int64_t> lineEcu;
    for (size_t l = 0; l < lines.size(); ++l) {
        const bool data = isDataLine(lines[l]);
        int64_t ecu = data ? ecuOfLine(lines[l], format.protocolNumber) : -1;
        if ((data && ecu == -1) || isGarbled(lines[l]))
            ecu = kUnreadable - static_cast<int64_t>(l);
        lineEcu.push_back(ecu);
        bool seen = false;
        for (int64_t e : ecus)
            seen = seen || e == ecu;
        if (!seen)
            ecus.push_back(ecu);
    }
    std::vector<EcuMessage> out;
    for (int64_t ecu : ecus) {
        std::vector<std::string> ecuLines;
        for (size_t l = 0; l < lines.size(); ++l)
            if (lineEcu[l] == ecu)
                ecuLines.push_back(lines[l]);
        if (ecu <= kUnreadable) {
            EcuMessage m{-1, "0", ecuLines};
            m.unreadable = true;
            out.push_back(m);
            continue;
        }
        const std::string text = ecu == -1 ? "0" : ecuData(ecuLines, format.protocolNumber);
        out.push_back({ecu, text, ecuLines});
    }
    return out;
}

std::string ecuData(const std::vector<std::string>& lines, int protocolNumber)
{
    if (lines.empty())
        return std::string();
    if (isCan29Protocol(protocolNumber))
        return reassembleCan(lines, 4, 3, true);
    if (!isOlderProtocol(protocolNumber))
        return reassembleCan(lines, 1, 0, false);
    return joinOlderMessages(lines);
}

int64_t ecuOfLine(const std::string& line, int protocolNumber)
{
    size_t field = 0;
    uint32_t largest = 0x7FF;  // an 11-bit identifier
    if (isCan29Protocol(protocolNumber) || isOlderProtocol(protocolNumber)) {
        field = isCan29Protocol(protocolNumber) ? 3 : 2;
        largest = 0xFF;  // the sender's address byte
    }
    // The fields as scanHexFields reads them, the sender's digits kept: a
    // field wider than the id is no sender (read as a number it would name
    // another ECU, or wrap onto one).
    size_t pos = 0;
    for (size_t f = 0;; ++f) {
        while (pos < line.size() && isBlank(line[pos]))
            ++pos;
        const size_t start = pos;
        while (pos < line.size() && isHex(line[pos]))
            ++pos;
        if (pos == start)
            return -1;
        if (f < field)
            continue;
        uint32_t value = 0;
        for (size_t i = start; i < pos; ++i) {
            value = value * 16 + static_cast<uint32_t>(hexDigitOrZero(line[i]));
            if (value > largest)
                return -1;
        }
        return value;
    }
}

std::string lineWithoutHeader(const std::string& line, int protocolNumber)
{
    std::vector<std::string> t = tokens(line);
    size_t front = 2;  // identifier and PCI byte
    size_t back = 0;
    if (isCan29Protocol(protocolNumber)) {
        front = 5;
    } else if (isOlderProtocol(protocolNumber)) {
        front = 3;
        back = 1;
    }
    std::string out;
    for (size_t i = front; i + back < t.size(); ++i)
        out += (out.empty() ? "" : " ") + t[i];
    return out;
}

std::string ecuName(int64_t ecu, int protocolNumber)
{
    if (ecu < 0)
        return std::string();
    char text[16];
    if (isCan29Protocol(protocolNumber))
        std::snprintf(text, sizeof text, "18DAF1%02X", static_cast<unsigned>(ecu & 0xFF));
    else if (isOlderProtocol(protocolNumber))
        std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(ecu & 0xFF));
    else
        std::snprintf(text, sizeof text, "%03X", static_cast<unsigned>(ecu & 0x7FF));
    return text;
}

std::vector<uint32_t> scanHexFields(const std::string& text, const std::vector<int>& widths)
{
    std::vector<uint32_t> out;
    size_t pos = 0;
    for (int width : widths) {
        while (pos < text.size() && isBlank(text[pos]))
            ++pos;
        uint32_t value = 0;
        int digits = 0;
        while (pos < text.size() && isHex(text[pos]) && (width == 0 || digits < width)) {
            value = value * 16 + static_cast<uint32_t>(hexDigitOrZero(text[pos]));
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

} // namespace qalvo
