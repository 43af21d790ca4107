#pragma once
// CSV fields as RFC 4180 writes them: a field holding a comma, a double
// quote, CR or LF is enclosed in double quotes, its quotes doubled; any other
// field stands as it is. Every CSV text the programs write goes through here.
#include <string>
#include <string_view>
#include <vector>

namespace qalvo {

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

// The fields of a text of cells, each ended by "," (the last one may lack
// it), quoted fields read back to what they hold.
std::vector<std::string> splitCsvCells(std::string_view cells);

} // namespace qalvo
