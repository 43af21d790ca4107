#pragma once
// A strict reader of CSV as RFC 4180 has it: records end with CR LF (the
// last may end without), a field is either plain (no comma, quote, CR or LF)
// or enclosed in double quotes with inner quotes doubled, and nothing may
// follow a closing quote but a comma or the record's end.
#include <string>
#include <vector>

namespace qalvo::test {

using CsvRows = std::vector<std::vector<std::string>>;

// The records of `text`; false with `error` naming the first fault and its offset.
inline bool ReadStrictCsv(const std::string& text, CsvRows& rows, std::string& error)
{
    rows.clear();
    error.clear();
    auto fault = [&error](const char* what, size_t at) {
        error = std::string(what) + " at byte " + std::to_string(at);
        return false;
    };
    size_t i = 0;
    const size_t n = text.size();
    if (n == 0)
        return true;
    std::vector<std::string> row;
    while (true) {
        std::string field;
        if (i < n && text[i] == '"') {
            ++i;
            while (true) {
                if (i >= n)
                    return fault("quoted field not closed", i);
                if (text[i] == '"') {
                    if (i + 1 < n && text[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text[i++];
            }
            if (i < n && text[i] != ',' && text[i] != '\r')
                return fault("text after a closing quote", i);
        } else {
            while (i < n && text[i] != ',' && text[i] != '\r') {
                if (text[i] == '"')
                    return fault("quote inside a plain field", i);
                if (text[i] == '\n')
                    return fault("line feed without carriage return", i);
                field += text[i++];
            }
        }
        row.push_back(field);
        if (i >= n) {
            rows.push_back(row);
            return true;
        }
        if (text[i] == ',') {
            ++i;
            continue;
        }
        // CR: it must begin CR LF.
        if (i + 1 >= n || text[i + 1] != '\n')
            return fault("carriage return without line feed", i);
        i += 2;
        rows.push_back(row);
        row.clear();
        if (i >= n)
            return true;
    }
}

} // namespace qalvo::test
