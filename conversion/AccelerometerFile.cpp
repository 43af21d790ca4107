#include "conversion/AccelerometerFile.h"

#include "conversion/NumberText.h"

#include <cstdint>
#include <cstdio>
#include <memory>

namespace qalvo {

const char* const AccelerometerFile::kHeader =
    "Interval Time (s),Total Time(s),X Accel (g),Y Accel (g),Z Accel(g)";

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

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
    return FormatFixed(static_cast<float>(static_cast<int8_t>(count) * AccelerometerFile::kCountToG), 3);
}

} // namespace

bool ConvertAccFile(const std::string& input, const std::string& output)
{
    File in(std::fopen(input.c_str(), "rb"));
    if (!in)
        return false;
    File out(std::fopen(output.c_str(), "wb"));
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
        if (stamp0 == 0)
            stamp0 = ParseDecimal(stamp);

        std::string lines;
        for (int j = 0; j < AccelerometerFile::kSamplesPerBlock; ++j) {
            const long long ms = stamp0 + 1000 * k - 990 + 10 * j;
            const float seconds = static_cast<float>(ms) / 1000;
            const uint8_t* sample = block + j * AccelerometerFile::kSampleSize;
            lines += "0.010," + FormatFixed(seconds, 3) + "," + axis(sample[1]) + "," + axis(sample[2]) + "," +
                     axis(sample[3]) + "\r\n";
        }
        std::fwrite(lines.data(), 1, lines.size(), out.get());
    }
    return true;
}

} // namespace qalvo
