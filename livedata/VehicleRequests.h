#pragma once
// Requests to the vehicle through the logger's text dialogue: a request line
// of hexadecimal digits, the reply up to the prompt, the reply split into one
// data text per ECU (multi-frame and multi-line replies put together), and
// the support bitmaps.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qalvo {

class SerialLink;

// A support bitmap: PID (or test id) n is bit 31 - ((n - 1) mod 32) of word
// ((n - 1) / 32) mod 8.
using SupportWords = std::array<uint32_t, 8>;

// Room for one reply, as the logger's longest answers need.
constexpr size_t kVehicleReplyCapacity = 4128;

// Reads up to widths.size() hexadecimal numbers as scanf "%X" directives
// would, each skipping blanks first; a width limits the digits (0: none).
// Reading stops at the first field that has no digit.
std::vector<uint32_t> scanHexFields(const std::string& text, const std::vector<int>& widths);
// The same with `count` fields of unlimited width.
std::vector<uint32_t> scanHexFields(const std::string& text, size_t count);

class VehicleRequests {
public:
    explicit VehicleRequests(SerialLink& link) : link_(link) {}

    // "0100\r" for 0x0100, "03\r" for 3, "220123\r" for 0x220123.
    static std::string requestLine(uint32_t number);

    // Sends the request and returns the reply text up to the prompt.
    std::string FormatRequest(uint32_t number);
    // Sends any command line ("ATDPN\r") and returns its reply the same way.
    std::string Command(const std::string& line);

    // One data text per ECU in first-seen order; "0" for an ECU without data.
    std::vector<std::string> processdataarray(std::vector<std::string> lines) const;
    // The data text of one ECU's lines (one entry).
    std::vector<std::string> CheckDataLengths(std::vector<std::string> lines) const;
    // The support mask of a request (0x0100 + 0x20 k, 0x0600 + 0x20 k): the
    // masks of every ECU ORed; 0 when any reply does not answer it.
    uint32_t QuerySupportBits(uint32_t number);

    // The ECU texts of a request: send, split, group.
    std::vector<std::string> requestEcuTexts(uint32_t number);

    // Selects the header layout of the reply lines.
    int protocolNumber = 0;
    // True once the logger was asked to show reply headers.
    bool headersOn = false;

private:
    SerialLink& link_;
};

// The ECU value of a reply line's header for the protocol; -1 when unreadable.
int64_t ecuOfLine(const std::string& line, int protocolNumber);
// A reply line without its header (and, on the older protocols, its check
// byte; on CAN its PCI byte), so that the mode $01 checks read it.
std::string lineWithoutHeader(const std::string& line, int protocolNumber);
bool isPidSupported(const SupportWords& support, int pid);
int hexDigitValue(char c);

} // namespace qalvo
