#include "conversion/CanLogFile.h"

#include "conversion/CsvOutputFile.h"
#include "conversion/CsvText.h"
#include "conversion/StdioFile.h"
#include "platform/HexDigit.h"
#include "parameters/DecodeList.h"
#include "parameters/J1939PidData.h"
#include "parameters/OBDData.h"
#include "parameters/PidData.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace qalvo {

const char* const CanLogFile::kTableCode = "JLG";

namespace {


// The next line without its end; CR, LF and runs of both end a line, so
// empty lines never come back. False at the end of the file.
bool nextLine(std::FILE* in, std::string& line)
{
    line.clear();
    int c = 0;
    while ((c = std::fgetc(in)) == '\r' || c == '\n') {
    }
    if (c == EOF)
        return false;
    do {
        line += static_cast<char>(c);
    } while ((c = std::fgetc(in)) != EOF && c != '\r' && c != '\n');
    return true;
}

struct Group {
    DecodeList decoders;
    std::string cells;
};

} // namespace

bool CanLogFile::ParseLine(const std::string& text, Line& line)
{
    line = Line();
    if (text.empty() || text[0] == ';')
        return false;
    const size_t blank = text.find(' ');
    if (blank == std::string::npos || text.size() < blank + 9)
        return false;
    for (size_t i = blank + 1; i < blank + 9; ++i) {
        const int d = hexDigit(text[i]);
        if (d < 0)
            return false;
        line.identifier = (line.identifier << 4) | static_cast<uint32_t>(d);
    }
    line.time = text.substr(0, blank);
    unsigned digits = 0;
    for (size_t i = blank + 10; i < text.size() && digits < 16; ++i) {
        if (text[i] == ' ')
            continue;
        const int d = hexDigit(text[i]);
        if (d < 0)
            break;
        uint8_t& b = line.data[digits / 2];
        b = digits % 2 == 0 ? static_cast<uint8_t>(d << 4) : static_cast<uint8_t>(b | d);
        ++digits;
    }
    line.length = (digits + 1) / 2;
    return true;
}

std::string CanLogFile::GroupText(uint32_t identifier)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%05X", J1939PidData::pgnOfIdentifier(identifier));
    return buf;
}

bool ConvertLogFile(const std::string& input, const std::string& output, OBDData& registry,
                    ConversionReport* report)
{
    ConversionReport local;
    ConversionReport& r = report ? *report : local;
    r = ConversionReport();
    StdioFile in(std::fopen(input.c_str(), "rb"));
    if (!in) {
        r.problem = "cannot open " + input + ": " + std::strerror(errno);
        return false;
    }
    CsvOutputFile out;
    if (!out.open(input, output)) {
        r.problem = out.problem();
        return false;
    }

    // First pass: the parameter groups in order of appearance.
    std::vector<std::string> order;
    std::map<std::string, size_t> index;
    std::string text;
    CanLogFile::Line line;
    bool anyInput = false;
    while (nextLine(in.get(), text)) {
        anyInput = true;
        if (!CanLogFile::ParseLine(text, line))
            continue;
        const std::string group = CanLogFile::GroupText(line.identifier);
        if (index.emplace(group, order.size()).second)
            order.push_back(group);
    }

    std::vector<std::unique_ptr<Decode>> owned;
    std::vector<Group> groups(order.size());
    std::string& header = out.buffer();
    header += "Time (s),";
    for (size_t g = 0; g < order.size(); ++g) {
        for (const std::string& code : registry.codesForPid(CanLogFile::kTableCode, order[g])) {
            if (code == kNoParameterCode) {
                header += "Raw Data For PGN " + order[g] + ",";
                groups[g].decoders.addRaw();
            } else {
                appendCsvCell(header, registry.nameForCode(code, false));
                owned.push_back(registry.decoderForCode(code, false));
                groups[g].decoders.add(owned.back().get());
            }
            groups[g].cells += "NODATA,";
        }
    }
    header += "\r\n";

    // Second pass: one row per frame line.
    std::rewind(in.get());
    size_t rows = 0;
    while (nextLine(in.get(), text)) {
        if (!CanLogFile::ParseLine(text, line))
            continue;
        const auto found = index.find(CanLogFile::GroupText(line.identifier));
        if (found == index.end())
            continue;  // the file grew between the passes
        Group& group = groups[found->second];
        group.cells.clear();
        appendDecodedCells(group.cells, group.decoders, line.data, sizeof line.data);
        std::string& row = out.buffer();
        appendCsvCell(row, line.time);
        for (const Group& g : groups)
            row += g.cells;
        row += "\r\n";
        out.written();
        ++rows;
    }
    return FinishConversion(out, input, std::ferror(in.get()) != 0, anyInput, rows, "CAN frame lines", r);
}

} // namespace qalvo
