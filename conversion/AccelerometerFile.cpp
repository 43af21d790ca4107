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
// computes it.
const std::array<std::string, 256>& axisTexts()
{
    static const std::array<std::string, 256> texts = [] {
        std::array<std::string, 256> t;
        for (int count = -128; count < 128; ++count)
            t[uint8_t(count)] = formatFixed(static_cast<float>(count * AccelerometerFile::kCountToG), 3);
        return t;
    }();
    return texts;
}

} // namespace

void AccelerometerFile::AppendSeconds(std::string& out, long long ms)
{
    // Exact for any time: whole milliseconds as seconds with three decimals.
    if (ms < 0) {
        out += '-';
        ms = -ms;
    }
    char digits[24];
    int n = std::snprintf(digits, sizeof digits, "%lld.%03d", ms / 1000, int(ms % 1000));
    out.append(digits, size_t(n));
}

bool ConvertAccFile(const std::string& input, const std::string& output, ConversionReport* report)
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

    const auto& axis = axisTexts();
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
            lines += "0.010,";
            AccelerometerFile::AppendSeconds(lines, stamp0 + 1000 * k - 990 + 10 * j);
            lines += ',';
            lines += axis[sample[1]];
            lines += ',';
            lines += axis[sample[2]];
            lines += ',';
            lines += axis[sample[3]];
            lines += "\r\n";
        }
        samples += AccelerometerFile::kSamplesPerBlock;
        out.written();
    }
    return FinishConversion(out, input, std::ferror(in.get()) != 0, anyInput, uint64_t(samples),
                            "accelerometer samples", r);
}

} // namespace qalvo
