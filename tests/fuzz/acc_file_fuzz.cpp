// The logger's accelerometer files ("*.ACC"), converted to CSV as the batch
// converter does: no crash, the input stays as it was, a failure leaves no
// output and no new file behind, and a success wrote strict CSV with CR LF
// line ends: the file's first two lines as read, one field each, then the
// header, then whole blocks of 100 samples (no more than the file holds)
// whose times step by 10 ms (blocks a second apart from the first non-zero
// stamp on) and whose counts are within range.
#include "conversion/AccelerometerFile.h"
#include "tests/conversion/AccWriter.h"
#include "tests/fuzz/ConversionChecks.h"
#include "tests/fuzz/FuzzSeeds.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace qalvo;
using test::AccBlock;

namespace {

const char* const kInput = "in.ACC";

// "%.3f" of milliseconds as they are written, sign included; false for any other text.
bool millisecondsOf(const std::string& cell, long long& ms)
{
    size_t i = cell.size() > 0 && cell[0] == '-' ? 1 : 0;
    const size_t dot = cell.find('.');
    if (dot == std::string::npos || dot == i || cell.size() != dot + 4 || dot - i > 16)
        return false;
    ms = 0;
    for (; i < cell.size(); ++i) {
        if (i == dot)
            continue;
        if (!std::isdigit(static_cast<unsigned char>(cell[i])))
            return false;
        ms = ms * 10 + (cell[i] - '0');
    }
    if (cell[0] == '-')
        ms = -ms;
    return true;
}

} // namespace

std::vector<std::string> fuzzSeeds()
{
    const std::string head = "QALVO ACC v2\r\nRate 100 Hz, range 2 g\n";
    std::string three = head;
    for (int k = 0; k < 3; ++k)
        three += AccBlock(std::to_string(7200000 + 1000 * k));
    return {
        three,
        head + AccBlock("0") + AccBlock("x") + AccBlock("5000") + AccBlock("0"),  // the first non-zero stamp counts
        head + AccBlock("-2000", {0x00807F01, 0x00FF0080}),
        "one line only\n" + AccBlock("1000"),
        head + AccBlock("1000") + AccBlock("2000").substr(0, 300),  // cut off
        head + AccBlock(std::string(120, '9')),                        // a stamp without its end
        head,
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    test::StartFuzzConversion(kInput, data, size);
    test::CsvRows rows;
    size_t header = 0;
    if (!test::CheckFuzzConversion(ConvertAccFile(kInput, test::kFuzzOutput), kInput, data, size,
                                   "Interval Time (s)", rows, header))
        return 0;

    // The text lines as the converter reads them: up to a line feed, less a
    // carriage return before it.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    size_t pos = 0;
    while (lines.size() < 2 && pos < size) {
        const size_t lf = bytes.find('\n', pos);
        std::string line = bytes.substr(pos, lf == std::string::npos ? std::string::npos : lf - pos);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        pos = lf == std::string::npos ? size : lf + 1;
    }
    FUZZ_CHECK(header == lines.size(), "the header follows the file's text lines");
    for (size_t i = 0; i < lines.size(); ++i)
        FUZZ_CHECK(rows[i] == std::vector<std::string>{lines[i]}, "a text line is one field, as read");
    FUZZ_CHECK(rows[header].size() == 5, "five columns");

    const size_t samples = rows.size() - header - 1;
    FUZZ_CHECK(samples % AccelerometerFile::kSamplesPerBlock == 0, "whole blocks only");
    // Each block takes 400 bytes of samples and at least "<>".
    const size_t blockBytes = AccelerometerFile::kSamplesPerBlock * AccelerometerFile::kSampleSize + 2;
    FUZZ_CHECK(samples / AccelerometerFile::kSamplesPerBlock * blockBytes <= size - pos, "no more blocks than the file holds");
    // Sample j of block k is at base + 1000 k - 990 + 10 j ms, the base
    // being 0 until a block brings a non-zero stamp, then that stamp for good.
    long long base = 0;
    for (size_t i = header + 1; i < rows.size(); ++i) {
        const std::vector<std::string>& row = rows[i];
        const long long k = static_cast<long long>(i - header - 1) / AccelerometerFile::kSamplesPerBlock;
        const long long j = static_cast<long long>(i - header - 1) % AccelerometerFile::kSamplesPerBlock;
        FUZZ_CHECK(row[0] == "0.010", "the interval is 10 ms");
        long long ms = 0;
        FUZZ_CHECK(millisecondsOf(row[1], ms), "a time in seconds with three decimals: " + row[1]);
        const long long rowBase = ms - 1000 * k + 990 - 10 * j;
        if (j == 0 && base == 0)
            base = rowBase;
        FUZZ_CHECK(rowBase == base, "samples are 10 ms apart, blocks a second apart from the first stamp on");
        FUZZ_CHECK(base >= INT32_MIN && base <= INT32_MAX, "a stamp is taken as a 32-bit number");
        for (int a = 2; a <= 4; ++a) {
            char* end = nullptr;
            const double g = std::strtod(row[size_t(a)].c_str(), &end);
            FUZZ_CHECK(end && *end == '\0' && std::fabs(g) <= 128 * AccelerometerFile::kCountToG + 0.0005,
                       "an axis is a signed byte's count in g: " + row[size_t(a)]);
        }
    }
    return 0;
}
