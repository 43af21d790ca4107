#pragma once
// Reading the adapter's replies: the reply text cut into lines, the lines
// grouped by the ECU that sent them, and each ECU's data put together (ISO
// 15765 multi-frame answers, numbered messages of the older protocols).
// Nothing here talks to the adapter.
#include <cstdint>
#include <string>
#include <vector>

namespace qalvo {

// How the adapter shapes its reply lines.
struct ReplyFormat {
    int protocolNumber = 0;  // selects the header layout
    bool headers = false;    // every line starts with its header bytes
};

// One ECU's answer.
struct EcuMessage {
    int64_t ecu = -1;  // the sender named by the header; -1 when the lines carry none
    std::string text;  // data bytes as upper-case hexadecimal without blanks; "0" without data
    std::vector<std::string> lines;  // the ECU's lines as they came
    // The first line of the answer that could not be read in full: a byte
    // that is not two hexadecimal digits, a byte count that disagrees with
    // the frame's PCI byte, the adapter's note that it received the message
    // badly ("<DATA ERROR"), a multi-frame answer cut short. Empty when the
    // answer was read whole. Its text is then "0": what it held is unknown,
    // and the reader names the line instead (it may hold what a user must
    // not miss). A line of bytes whose header names no ECU is such an entry
    // of its own, without an ECU.
    std::string damaged = std::string();
    bool unreadable() const { return !damaged.empty(); }
};

// What a reader shows in place of an answer that could not be read.
std::string unreadableNote(const EcuMessage& message);

// The 29-bit CAN protocols (ISO 15765-4 29/500 and 29/250).
bool isCan29Protocol(int protocolNumber);
// The protocols before CAN (J1850, ISO 9141-2, ISO 14230-4).
bool isOlderProtocol(int protocolNumber);

// The reply's lines: cut at carriage returns and line feeds; empty lines,
// the prompt and the adapter's "SEARCHING..." dropped; trailing blanks cut.
std::vector<std::string> replyLines(const std::string& reply);
// True for a line of hexadecimal bytes (with headers or ISO 15765 segment
// numbers); false for the adapter's own words ("NO DATA", "BUS INIT: ...ERROR").
bool isDataLine(const std::string& line);

// The messages of a reply in the order their ECUs first answered. The
// adapter's own words count as one ECU without data. A line that begins with
// an ECU's header and cannot be read in full makes that ECU's answer
// unreadable; each line of bytes whose header is unreadable is an unreadable
// entry of its own.
std::vector<EcuMessage> ecuMessages(const std::vector<std::string>& lines, ReplyFormat format);
// The data of one ECU's lines with headers: a single frame, a first frame
// with its consecutive frames, or numbered messages. "0" when a frame's
// bytes disagree with its PCI byte or a multi-frame answer ends short of its
// length (written to the trace log); `damaged` then gets the line.
std::string ecuData(const std::vector<std::string>& lines, int protocolNumber, std::string* damaged = nullptr);

// The ECU value of a line's header for the protocol; -1 when unreadable or
// wider than the protocol's sender id (11 bits on CAN 11-bit, else a byte).
int64_t ecuOfLine(const std::string& line, int protocolNumber);
// A reply line without its header (and, on the older protocols, its check
// byte; on CAN its PCI byte), so that the mode $01 checks read it.
std::string lineWithoutHeader(const std::string& line, int protocolNumber);
// How the live scan tool names an ECU: "7E8", "18DAF110", "10"; empty for -1.
std::string ecuName(int64_t ecu, int protocolNumber);

// Reads up to widths.size() hexadecimal numbers as scanf "%X" directives
// would, each skipping blanks first; a width limits the digits (0: none).
// Reading stops at the first field that has no digit.
std::vector<uint32_t> scanHexFields(const std::string& text, const std::vector<int>& widths);
// The same with `count` fields of unlimited width.
std::vector<uint32_t> scanHexFields(const std::string& text, size_t count);

} // namespace qalvo
