#include "conversion/CanLogFile.h"

#include "conversion/ColumnIndex.h"
#include "conversion/CsvOutputFile.h"
#include "conversion/CsvText.h"
#include "conversion/RowPipeline.h"
#include "conversion/StdioFile.h"
#include "platform/HexDigit.h"
#include "parameters/DecodeList.h"
#include "parameters/J1939PidData.h"
#include "parameters/OBDData.h"
#include "parameters/PidData.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace qalvo {

const char* const CanLogFile::kTableCode = "JLG";

namespace {

// The lines of a file, read in large blocks. CR, LF and runs of both end a
// line, so empty lines never come back.
class LineReader {
public:
    explicit LineReader(std::FILE* in) : in_(in), buffer_(1 << 20) {}

    // The next line without its end; false at the end of the file. The
    // text is valid until the next call.
    bool next(std::string_view& line)
    {
        for (;;) {
            while (position_ < end_ && (buffer_[position_] == '\r' || buffer_[position_] == '\n'))
                ++position_;
            if (position_ < end_)
                break;
            if (!fill())
                return false;
        }
        size_t scan = position_;
        for (;;) {
            while (scan < end_ && buffer_[scan] != '\r' && buffer_[scan] != '\n')
                ++scan;
            if (scan < end_ || atEnd_)
                break;
            // The line goes on past the block: keep it and read more. The
            // kept part moves to the front even when nothing more comes.
            const size_t kept = scan - position_;
            const bool more = fill();
            scan = position_ + kept;
            if (!more)
                break;
        }
        line = std::string_view(buffer_.data() + position_, scan - position_);
        position_ = scan;
        return true;
    }
    void rewind()
    {
        std::rewind(in_);
        position_ = end_ = 0;
        atEnd_ = false;
        bytesRead_ = 0;
    }
    uint64_t bytesRead() const { return bytesRead_; }

private:
    // Moves what is left to the front and reads after it; false when
    // nothing more came.
    bool fill()
    {
        if (atEnd_)
            return false;
        std::memmove(buffer_.data(), buffer_.data() + position_, end_ - position_);
        end_ -= position_;
        position_ = 0;
        if (end_ == buffer_.size())
            buffer_.resize(buffer_.size() * 2);
        const size_t got = std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, in_);
        end_ += got;
        bytesRead_ += got;
        atEnd_ = got == 0;
        return got > 0;
    }

    std::FILE* in_;
    std::vector<char> buffer_;
    size_t position_ = 0;
    size_t end_ = 0;
    bool atEnd_ = false;
    uint64_t bytesRead_ = 0;
};

} // namespace

bool CanLogFile::ParseLine(std::string_view text, Line& line)
{
    line.identifier = 0;
    line.time.clear();
    std::fill(std::begin(line.data), std::end(line.data), uint8_t(0xFF));
    line.length = 0;
    if (text.empty() || text[0] == ';')
        return false;
    const size_t blank = text.find(' ');
    if (blank == std::string_view::npos || text.size() < blank + 9)
        return false;
    for (size_t i = blank + 1; i < blank + 9; ++i) {
        const int d = hexDigit(text[i]);
        if (d < 0)
            return false;
        line.identifier = (line.identifier << 4) | static_cast<uint32_t>(d);
    }
    line.time.assign(text.data(), blank);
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
    StdioFile in;
    CsvOutputFile out;
    if (!StartConversion(input, output, in, out, r))
        return false;
    ProgressTicker progress(r);
    const uint64_t total = 2 * FileSize(input);

    // First pass: the parameter groups in order of appearance.
    LineReader lines(in.get());
    std::vector<std::string> order;
    ColumnIndex groupOf;  // by PGN
    std::string_view text;
    CanLogFile::Line line;
    bool anyInput = false;
    while (lines.next(text)) {
        anyInput = true;
        if (!progress.tick(lines.bytesRead(), total))
            return false;
        if (!CanLogFile::ParseLine(text, line))
            continue;
        const uint32_t pgn = J1939PidData::pgnOfIdentifier(line.identifier);
        if (!groupOf.find(0, pgn)) {
            groupOf.add(0, pgn, uint32_t(order.size()));
            order.push_back(CanLogFile::GroupText(line.identifier));
        }
    }

    std::vector<std::unique_ptr<Decode>> owned;
    std::vector<DecodeList> decoders(order.size());
    std::vector<std::string> cells(order.size());
    std::string& header = out.buffer();
    header += "Time (s),";
    for (size_t g = 0; g < order.size(); ++g) {
        for (const std::string& code : registry.codesForPid(CanLogFile::kTableCode, order[g])) {
            if (code == kNoParameterCode) {
                header += "Raw Data For PGN " + order[g] + ",";
                decoders[g].addRaw();
            } else {
                appendCsvCell(header, registry.nameForCode(code, false));
                owned.push_back(registry.decoderForCode(code, false));
                decoders[g].add(owned.back().get());
            }
            cells[g] += "NODATA,";
        }
    }
    header += "\r\n";

    // Second pass: one row per frame line, decoded and written on the
    // pipeline's threads. A group's cells are decoded again only when its
    // bytes differ from those they show.
    lines.rewind();
    const uint64_t half = total / 2;
    uint64_t rows = 0;
    bool whole = true;
    {
        RowPipeline pipeline(decoders, std::move(cells), out);
        std::string timeCell;
        const auto scan = [&](size_t, RowSource& source, bool caller) {
            while (!source.stopped() && lines.next(text)) {
                if (caller && !progress.tick(half + lines.bytesRead(), total))
                    return false;
                if (!CanLogFile::ParseLine(text, line))
                    continue;
                const auto* found = groupOf.find(0, J1939PidData::pgnOfIdentifier(line.identifier));
                if (!found)
                    continue;  // the file grew between the passes
                source.take(found->front(), line.data, sizeof line.data);
                timeCell.clear();
                appendCsvCell(timeCell, line.time);
                source.row(timeCell);
                ++rows;
            }
            return true;
        };
        whole = pipeline.run(1, scan, [&] { return progress.update(half + lines.bytesRead(), total); });
        if (r.cancelled)
            return false;
    }
    // Rows the pipeline could not make are no output to keep.
    if (!whole && !out.failed()) {
        r.problem = "cannot convert " + r.nameOf(input) + ": out of memory";
        out.abandon();
        return false;
    }
    if (!FinishConversion(out, input, std::ferror(in.get()) != 0, anyInput, rows, "CAN frame lines", r))
        return false;
    progress.update(total, total);
    return true;
}

} // namespace qalvo
