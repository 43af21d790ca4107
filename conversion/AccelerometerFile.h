#pragma once
// The logger's accelerometer files ("*.ACC"): two text lines, then blocks of
// 100 samples (one every 10 ms; bytes 1 to 3 of each 4-byte sample are the X,
// Y and Z counts of 0.018 g, signed) each closed by "<" milliseconds ">", the
// time of the block's last sample.
#include <string>

namespace qalvo {

class AccelerometerFile {
public:
    static constexpr int kSamplesPerBlock = 100;
    static constexpr int kSampleSize = 4;
    static constexpr double kCountToG = 0.018;
    static constexpr int kMaxStamp = 99;  // characters between "<" and ">"
    static const char* const kHeader;
};

// Writes the CSV form of an accelerometer file: its two text lines, the
// header, one line per sample. Every block is taken one second after the
// previous one, from the first block's non-zero stamp on. A block that the
// file cuts off, or one without its stamp, ends the output. False when either
// file cannot be opened (the output then stays as it is or empty).
bool ConvertAccFile(const std::string& input, const std::string& output);

} // namespace qalvo
