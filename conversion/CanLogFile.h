#pragma once
// The logger's text logs of J1939 frames ("*.LOG"): lines ended by CR, LF or
// both; ";" starts a comment line; any other line is a time field, a blank,
// the 29-bit identifier as 8 hexadecimal digits, a blank and up to 8 data
// bytes as digit pairs (blanks allowed between them).
#include "conversion/ConversionReport.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace qalvo {

class OBDData;

class CanLogFile {
public:
    static const char* const kTableCode;  // "JLG"

    struct Line {
        std::string time;
        uint32_t identifier = 0;
        // Bytes the line does not carry hold 0xFF, as J1939 sends unused bytes.
        uint8_t data[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        unsigned length = 0;
    };
    // A frame line; false for a comment, an empty line or a line without a
    // complete identifier.
    static bool ParseLine(std::string_view text, Line& line);
    // The parameter group as five upper-case hexadecimal digits: the 18-bit
    // PGN with its data page bits, the destination byte of a PDU1 group cleared.
    static std::string GroupText(uint32_t identifier);
};

// Writes the CSV form of a CAN log: one column per J1939 parameter of each
// parameter group in the order the groups first appear (a raw column for a
// group the table does not define), one row per frame line, each cell keeping
// the last value decoded for its group ("NODATA" before). False, with the
// reason in the report, when the input cannot be read, the output cannot be
// written or is the input, or a non-empty input holds no frame line; the
// output then stays as it was.
bool ConvertLogFile(const std::string& input, const std::string& output, OBDData& registry,
                    ConversionReport* report = nullptr);

} // namespace qalvo
