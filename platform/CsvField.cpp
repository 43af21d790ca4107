#include "platform/CsvField.h"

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

std::vector<std::string> splitCsvCells(std::string_view cells)
{
    std::vector<std::string> fields;
    size_t i = 0;
    while (i < cells.size()) {
        std::string field;
        if (cells[i] == '"') {
            // A quoted field ends at a quote that is not doubled.
            for (++i; i < cells.size(); ++i) {
                if (cells[i] == '"') {
                    if (i + 1 < cells.size() && cells[i + 1] == '"')
                        ++i;
                    else {
                        ++i;
                        break;
                    }
                }
                field += cells[i];
            }
        }
        const size_t comma = cells.find(',', i);
        field.append(cells.substr(i, comma == std::string_view::npos ? std::string_view::npos : comma - i));
        fields.push_back(std::move(field));
        if (comma == std::string_view::npos)
            break;
        i = comma + 1;
    }
    return fields;
}

} // namespace qalvo
