#include "conversion/AccelerometerFile.h"

#include "conversion/CsvOutputFile.h"
#include "conversion/CsvText.h"
#include "conversion/StdioFile.h"
#include "parameters/NumberText.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace qalvo {

const char* const AccelerometerFile::kHeader =
    "Interval Time (s),Total Time(s),X Accel (g),Y Accel (g),Z Accel(g)";

namespace {

// One text line without its line end; false at the end of the file with
// nothing read.
bool readLine(std::FILE* in, std::string& line)
{
    line.clear();
    int c = 0;
    bool any = false;
    while ((c = std::fgetc(in)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        line += static_cast<char>(c);
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return any;
}

// The cell text of every count, single precision as the logger's own tool
// computes it, with the "," in front.
struct AxisCell {
    char text[12];
    size_t size;
};
const std::array<AxisCell, 256>& axisCells()
{
    static const std::array<AxisCell, 256> cells = [] {
        std::array<AxisCell, 256> t{};
        for (int count = -128; count < 128; ++count) {
            const std::string text = "," + formatFixed(static_cast<float>(count * AccelerometerFile::kCountToG), 3);
            AxisCell& cell = t[uint8_t(count)];
            cell.size = text.size();
            std::memcpy(cell.text, text.data(), cell.size);
        }
        return t;
    }();
    return cells;
}

// Writes "%.3f" of ms / 1000 so that it ends just before `end`; returns its start.
char* secondsBefore(char* end, long long ms)
{
    char* p = end;
    unsigned long long magnitude = ms < 0 ? 0ull - static_cast<unsigned long long>(ms) : static_cast<unsigned long long>(ms);
    unsigned fraction = unsigned(magnitude % 1000);
    for (int i = 0; i < 3; ++i, fraction /= 10)
        *--p = char('0' + fraction % 10);
    *--p = '.';
    magnitude /= 1000;
    do {
        *--p = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    if (ms < 0)
        *--p = '-';
    return p;
}

} // namespace

void AccelerometerFile::AppendSeconds(std::string& out, long long ms)
{
    // Exact for any time: whole milliseconds as seconds with three decimals.
    char digits[32];
    char* end = digits + sizeof digits;
    const char* start = secondsBefore(end, ms);
    out.append(start, size_t(end - start));
}

bool ConvertAccFile(const std::string& input, const std::string& output, ConversionReport* report)
{
    ConversionReport local;
    ConversionReport& r = report ? *report : local;
    StdioFile in;
    CsvOutputFile out;
    if (!StartConversion(input, output, in, out, r))
        return false;

    std::string text;
    // The whole of each line, however long: a line cut short would shift
    // every block after it. Each line is one field of its own.
    bool anyInput = false;
    for (int i = 0; i < 2; ++i) {
        if (readLine(in.get(), text)) {
            anyInput = true;
            appendCsvField(out.buffer(), text);
            out.buffer() += "\r\n";
        }
    }
    out.buffer() += AccelerometerFile::kHeader;
    out.buffer() += "\r\n";

    const auto& axis = axisCells();
    ProgressTicker progress(r);
    const uint64_t size = FileSize(input);
    constexpr size_t blockSize = AccelerometerFile::kSamplesPerBlock * AccelerometerFile::kSampleSize;
    uint8_t block[blockSize];
    long long stamp0 = 0;
    long long samples = 0;
    for (long long k = 0;; ++k) {
        const size_t got = std::fread(block, 1, blockSize, in.get());
        anyInput = anyInput || got > 0;
        if (got < blockSize || std::fgetc(in.get()) != '<')
            break;
        std::string stamp;
        bool closed = false;
        for (int i = 0; i <= AccelerometerFile::kMaxStamp; ++i) {
            const int c = std::fgetc(in.get());
            if (c == EOF)
                break;
            if (c == '>') {
                closed = true;
                break;
            }
            stamp += static_cast<char>(c);
        }
        if (!closed)
            break;
        // Read as atoi reads it: leading digits, 0 when there are none.
        int64_t value = 0;
        if (stamp0 == 0 && scanDecimal(stamp, value))
            stamp0 = std::clamp<int64_t>(value, INT32_MIN, INT32_MAX);

        std::string& lines = out.buffer();
        for (int j = 0; j < AccelerometerFile::kSamplesPerBlock; ++j) {
            const uint8_t* sample = block + j * AccelerometerFile::kSampleSize;
            // The line is made in place: "0.010," the time, three axes, CR LF.
            char line[96];
            char* time = secondsBefore(line + 40, stamp0 + 1000 * k - 990 + 10 * j);
            std::memcpy(time - 6, "0.010,", 6);
            char* p = line + 40;
            for (int a = 1; a <= 3; ++a) {
                const AxisCell& cell = axis[sample[a]];
                std::memcpy(p, cell.text, sizeof cell.text);
                p += cell.size;
            }
            *p++ = '\r';
            *p++ = '\n';
            lines.append(time - 6, size_t(p - (time - 6)));
        }
        samples += AccelerometerFile::kSamplesPerBlock;
        out.written();
        if (!progress.tick(uint64_t(k + 1) * (blockSize + 8), size))
            return false;
    }
    if (!FinishConversion(out, input, std::ferror(in.get()) != 0, anyInput, uint64_t(samples),
                          "accelerometer samples", r))
        return false;
    progress.update(size, size);
    return true;
}

} // namespace qalvo
