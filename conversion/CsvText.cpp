#include "conversion/CsvText.h"

#include "parameters/DecodeList.h"

namespace qalvo {

void appendCsvField(std::string& out, std::string_view field)
{
    if (!csvNeedsQuotes(field)) {
        out.append(field.data(), field.size());
        return;
    }
    out += '"';
    for (char c : field) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

std::string csvField(std::string_view field)
{
    std::string out;
    appendCsvField(out, field);
    return out;
}

void appendDecodedCells(std::string& out, const DecodeList& decoders, const uint8_t* data, unsigned length)
{
    for (size_t i = 0; i < decoders.count(); ++i)
        appendCsvCell(out, decoders.at(i)->decode(data, length));
}

} // namespace qalvo
