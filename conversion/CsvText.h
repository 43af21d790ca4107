#pragma once
// CSV fields as RFC 4180 writes them: a field holding a comma, a double
// quote, CR or LF is enclosed in double quotes, its quotes doubled; any other
// field stands as it is. Every CSV file the converters write goes through here.
#include <cstdint>
#include <string>
#include <string_view>

namespace qalvo {

class DecodeList;

inline bool csvNeedsQuotes(std::string_view field)
{
    for (char c : field)
        if (c == ',' || c == '"' || c == '\r' || c == '\n')
            return true;
    return false;
}

// Appends the field (quoted when needed), without a separator.
void appendCsvField(std::string& out, std::string_view field);
// Appends the field and the "," that ends every cell of these files.
inline void appendCsvCell(std::string& out, std::string_view field)
{
    appendCsvField(out, field);
    out += ',';
}
std::string csvField(std::string_view field);

// Every decoder's text of the data as a cell, in list order.
void appendDecodedCells(std::string& out, const DecodeList& decoders, const uint8_t* data, unsigned length);

} // namespace qalvo
