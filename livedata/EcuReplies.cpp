#include "livedata/EcuReplies.h"

#include "platform/Dialogs.h"
#include "platform/HexDigit.h"
#include "platform/TraceLog.h"

#include <algorithm>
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

// Room for the data of one CAN frame after its PCI byte.
constexpr size_t kCanFrameData = 7;

void traceShortAnswer(const std::vector<std::string>& lines, uint32_t count, uint32_t total, const std::string& text)
{
    std::string trace = "Error in datalengths Check: ";
    char counts[48];
    std::snprintf(counts, sizeof counts, "%u %u\r", count, total);
    trace += counts;
    trace += "Data used : ";
    for (const std::string& line : lines)
        trace += line + "\r";
    trace += "Data as processed : " + text + "\r";
    Write_tracelog(trace);
}

// One ECU's lines on CAN: single frame, or first frame and its consecutive
// frames up to the announced length. `headerFields` counts the fields before
// the PCI byte; `source` is the index of the field that names the sender. A
// frame whose bytes disagree with its PCI byte, and an answer that ends
// short, give "0" and name their line in `damaged`.
std::string reassembleCan(const std::vector<std::string>& lines, size_t headerFields, size_t source,
                          bool checkHeader, std::string& damaged)
{
    auto read = [&](const std::string& line) {
        std::vector<uint32_t> f = scanHexFields(line, tokens(line).size());
        if (checkHeader && (f.size() < 3 || f[0] != 0x18 || f[1] != 0xDA || f[2] != 0xF1))
            dialogs().Message("Bad Data Packet: " + line, "Message");
        return f;
    };
    auto unreadable = [&](const std::string& line) {
        damaged = line;
        return std::string("0");
    };
    std::vector<uint32_t> first = read(lines.front());
    if (first.size() <= std::max(headerFields, source))
        return unreadable(lines.front());
    const uint32_t src = first[source];
    const uint32_t pci = first[headerFields];
    const std::vector<uint32_t> data(first.begin() + static_cast<long>(headerFields) + 1, first.end());
    std::string text;
    if (pci >> 4 == 0) {
        // A single frame: the PCI byte counts its bytes; what follows them
        // in the frame's eight bytes is padding.
        const size_t length = pci & 0x0F;
        if (length == 0 || data.size() < length || data.size() > kCanFrameData)
            return unreadable(lines.front());
        for (size_t i = 0; i < length; ++i)
            text += hex2(data[i]);
        return text;
    }
    // A first frame fills its eight bytes; its 12-bit length counts the
    // answer's bytes.
    if (pci >> 4 != 1 || data.size() != kCanFrameData)
        return unreadable(lines.front());
    const uint32_t total = ((pci & 0x0F) << 8) | (data[0] & 0xFF);
    uint32_t count = 0;
    for (size_t i = 1; i < data.size() && count < total; ++i, ++count)
        text += hex2(data[i]);
    uint32_t sequence = 1;
    for (size_t l = 1; l < lines.size() && count < total; ++l) {
        const std::vector<uint32_t> f = read(lines[l]);
        // A frame of another sender, or out of sequence, is no part of it.
        if (f.size() <= std::max(headerFields, source) || f[headerFields] != (0x20 | sequence) || f[source] != src)
            continue;
        // Each consecutive frame carries seven bytes, the last what is left.
        const size_t k = f.size() - headerFields - 1;
        if (k > kCanFrameData || k < std::min<size_t>(kCanFrameData, total - count))
            return unreadable(lines[l]);
        sequence = (sequence + 1) & 0x0F;
        for (size_t i = headerFields + 1; i < f.size() && count < total; ++i, ++count)
            text += hex2(f[i]);
    }
    if (count < total) {
        traceShortAnswer(lines, count, total, text);
        return unreadable(lines.front());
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

// The adapter's notes that it received a message badly ("<DATA ERROR" or
// "<RX ERROR" after the line, or a line of their own): the answer they
// belong to is not whole.
bool tellsOfReceiveError(const std::string& line)
{
    for (const char* note : {"DATA ERROR", "RX ERROR", "BUFFER FULL"})
        if (line.find(note) != std::string::npos)
            return true;
    return false;
}

// The adapter's own words ("NO DATA", "BUS INIT: ...ERROR", "?") hold no
// digit; every line of an answer does (its header, its mode byte), so a
// line with a digit that cannot be read is a damaged answer, never words.
bool isAdapterWords(const std::string& line)
{
    for (char c : line)
        if (c >= '0' && c <= '9')
            return false;
    return true;
}

bool allHex(const std::string& token)
{
    for (char c : token)
        if (!isHex(c))
            return false;
    return !token.empty();
}

// The adapter writes every byte as two digits: "012" or "2" is no byte
// (read as a number it would show another code).
bool isByteToken(const std::string& token)
{
    return token.size() == 2 && allHex(token);
}

// The bytes of a text whose every token is a byte, as hexadecimal without
// blanks; false for anything else (no byte at all included).
bool byteTokens(const std::string& text, std::string& hex)
{
    const std::vector<std::string> t = tokens(text);
    hex.clear();
    for (const std::string& token : t) {
        if (!isByteToken(token))
            return false;
        hex += token;
    }
    for (char& c : hex)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return !t.empty();
}

// A line of three hexadecimal digits alone: the byte count that a
// multi-frame answer without headers starts with.
bool isSegmentCount(const std::string& line)
{
    return line.size() == 3 && isHex(line[0]) && isHex(line[1]) && isHex(line[2]);
}

// "0: 49 02 01": an ISO 15765 segment of an answer without headers; `rest`
// gets what follows the colon.
bool isSegment(const std::string& line, std::string& rest)
{
    const size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0 || colon > 2 || !allHex(line.substr(0, colon)))
        return false;
    rest = line.substr(colon + 1);
    return true;
}

// A line that names no ECU and cannot be read: an entry of its own.
EcuMessage unreadableLine(const std::string& line)
{
    return {-1, "0", {line}, line};
}

// Without headers nothing tells the ECUs apart: every line is a message of
// its own, except the segments of one multi-frame answer.
std::vector<EcuMessage> headerlessMessages(const std::vector<std::string>& lines)
{
    std::vector<EcuMessage> out;
    bool statusSeen = false;
    bool segmented = false;  // the last entry is a segmented answer being read
    size_t expected = 0;     // bytes it still owes
    auto endSegmented = [&] {
        if (segmented && expected > 0 && !out.back().unreadable()) {
            out.back().damaged = out.back().lines.back();
            out.back().text = "0";
        }
        segmented = false;
        expected = 0;
    };
    for (const std::string& line : lines) {
        const bool noted = isGarbled(line) || tellsOfReceiveError(line);
        std::string rest;
        std::string data;
        const bool segment = !noted && isSegment(line, rest);
        if (segment && segmented) {
            EcuMessage& m = out.back();
            m.lines.push_back(line);
            if (m.unreadable())
                continue;
            if (!byteTokens(rest, data)) {
                m.damaged = line;
                m.text = "0";
                continue;
            }
            const size_t take = std::min(expected, data.size() / 2);
            m.text += data.substr(0, 2 * take);
            expected -= take;
            continue;
        }
        endSegmented();
        if (noted || segment) {
            out.push_back(unreadableLine(line));
        } else if (isSegmentCount(line)) {
            expected = std::stoul(line, nullptr, 16);
            out.push_back({-1, std::string(), {line}});
            segmented = true;
        } else if (isAdapterWords(line)) {
            if (!statusSeen)
                out.push_back({-1, "0", {line}});
            statusSeen = true;
        } else if (byteTokens(line, data)) {
            out.push_back({-1, data, {line}});
        } else {
            out.push_back(unreadableLine(line));
        }
    }
    endSegmented();
    return out;
}

size_t headerTokens(int protocolNumber)
{
    return isCan29Protocol(protocolNumber) ? 4 : isOlderProtocol(protocolNumber) ? 3 : 1;
}

// How a line with headers reads.
struct LineRead {
    bool words = false;    // the adapter's own words ("NO DATA")
    int64_t ecu = -1;      // the sender its header names; -1 when none can be read
    bool damaged = false;  // it cannot be read in full
};

LineRead readLine(const std::string& line, int protocolNumber)
{
    LineRead r;
    const std::vector<std::string> t = tokens(line);
    const bool noted = isGarbled(line) || tellsOfReceiveError(line);
    if (!noted && isAdapterWords(line)) {
        r.words = true;
        return r;
    }
    // The adapter writes an 11-bit identifier as three digits and every
    // other header byte as two: "E8" is what is left of a line cut in two.
    const size_t header = headerTokens(protocolNumber);
    const size_t width = header == 1 ? 3 : 2;
    bool readable = t.size() > header;
    for (size_t i = 0; readable && i < header; ++i)
        readable = t[i].size() == width && allHex(t[i]);
    if (readable)
        r.ecu = ecuOfLine(line, protocolNumber);
    r.damaged = noted || r.ecu < 0;
    for (size_t i = header; !r.damaged && i < t.size(); ++i)
        r.damaged = !isByteToken(t[i]);
    return r;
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

std::string unreadableNote(const EcuMessage& message)
{
    return "Unreadable reply line: " + message.damaged;
}

std::vector<EcuMessage> ecuMessages(const std::vector<std::string>& lines, ReplyFormat format)
{
    if (!format.headers)
        return headerlessMessages(lines);
    // Each line whose header names no ECU keeps its own place, marked by its
    // position; the adapter's words are one entry without an ECU.
    constexpr int64_t kWords = -1;
    constexpr int64_t kUnreadable = -2;
    std::vector<int64_t> ecus;
    std::vector<int64_t> lineEcu;
    std::vector<LineRead> reads;
    for (size_t l = 0; l < lines.size(); ++l) {
        const LineRead r = readLine(lines[l], format.protocolNumber);
        int64_t ecu = r.words ? kWords : r.ecu;
        if (!r.words && r.ecu < 0)
            ecu = kUnreadable - static_cast<int64_t>(l);
        reads.push_back(r);
        lineEcu.push_back(ecu);
        if (std::find(ecus.begin(), ecus.end(), ecu) == ecus.end())
            ecus.push_back(ecu);
    }
    std::vector<EcuMessage> out;
    for (int64_t ecu : ecus) {
        EcuMessage m{ecu < 0 ? -1 : ecu, "0", {}};
        for (size_t l = 0; l < lines.size(); ++l) {
            if (lineEcu[l] != ecu)
                continue;
            m.lines.push_back(lines[l]);
            if (reads[l].damaged && !m.unreadable())
                m.damaged = lines[l];
        }
        if (ecu >= 0 && !m.unreadable())
            m.text = ecuData(m.lines, format.protocolNumber, &m.damaged);
        out.push_back(std::move(m));
    }
    return out;
}

std::string ecuData(const std::vector<std::string>& lines, int protocolNumber, std::string* damaged)
{
    if (lines.empty())
        return std::string();
    std::string line;
    std::string text;
    if (isCan29Protocol(protocolNumber))
        text = reassembleCan(lines, 4, 3, true, line);
    else if (!isOlderProtocol(protocolNumber))
        text = reassembleCan(lines, 1, 0, false, line);
    else
        text = joinOlderMessages(lines);
    if (damaged)
        *damaged = line;
    return text;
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
