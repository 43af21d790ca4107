#pragma once
// The logger's accelerometer files ("*.ACC"): two text lines, then blocks of
// 100 samples (one every 10 ms; bytes 1 to 3 of each 4-byte sample are the X,
// Y and Z counts of 0.018 g, signed) each closed by "<" milliseconds ">", the
// time of the block's last sample.
#include "conversion/ConversionReport.h"

#include <string>

namespace qalvo {

class AccelerometerFile {
public:
    static constexpr int kSamplesPerBlock = 100;
    static constexpr int kSampleSize = 4;
    static constexpr double kCountToG = 0.018;
    static constexpr int kMaxStamp = 99;  // characters between "<" and ">"
    static const char* const kHeader;

    // "%.3f" of the time in seconds, exact for whole milliseconds at any size.
    static void AppendSeconds(std::string& out, long long ms);
};

// Writes the CSV form of an accelerometer file: its two text lines, the
// header, one line per sample. Every block is taken one second after the
// previous one, from the first block's non-zero stamp on. A block that the
// file cuts off, or one without its stamp, ends the output. False, with the
// reason in the report, when the input cannot be read, the output cannot be
// written or is the input, or a non-empty input holds no sample; the output
// then stays as it was.
bool ConvertAccFile(const std::string& input, const std::string& output, ConversionReport* report = nullptr);

} // namespace qalvo
