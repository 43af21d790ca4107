#include "conversion/AccelerometerFile.h"

#include "conversion/StdioFile.h"
#include "parameters/NumberText.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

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

std::string axis(uint8_t count)
{
    return formatFixed(static_cast<float>(static_cast<int8_t>(count) * AccelerometerFile::kCountToG), 3);
}

} // namespace

bool ConvertAccFile(const std::string& input, const std::string& output)
{
    StdioFile in(std::fopen(input.c_str(), "rb"));
    if (!in)
        return false;
    StdioFile out(std::fopen(output.c_str(), "wb"));
    if (!out)
        return false;

    std::string text;
    // The whole of each line, however long: a line cut short would shift
    // every block after it.
    for (int i = 0; i < 2; ++i)
        if (readLine(in.get(), text))
            text += "\r\n", std::fputs(text.c_str(), out.get());
    std::fputs(AccelerometerFile::kHeader, out.get());
    std::fputs("\r\n", out.get());

    constexpr size_t blockSize = AccelerometerFile::kSamplesPerBlock * AccelerometerFile::kSampleSize;
    uint8_t block[blockSize];
    long long stamp0 = 0;
    for (long long k = 0;; ++k) {
        if (std::fread(block, 1, blockSize, in.get()) < blockSize || std::fgetc(in.get()) != '<')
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

        std::string lines;
        for (int j = 0; j < AccelerometerFile::kSamplesPerBlock; ++j) {
            const long long ms = stamp0 + 1000 * k - 990 + 10 * j;
            const float seconds = static_cast<float>(ms) / 1000;
            const uint8_t* sample = block + j * AccelerometerFile::kSampleSize;
            lines += "0.010," + formatFixed(seconds, 3) + "," + axis(sample[1]) + "," + axis(sample[2]) + "," +
                     axis(sample[3]) + "\r\n";
        }
        std::fwrite(lines.data(), 1, lines.size(), out.get());
    }
    return true;
}

} // namespace qalvo
