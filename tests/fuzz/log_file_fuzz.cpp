// The logger's text logs of J1939 frames ("*.LOG"), converted to CSV as the
// batch converter does: no crash, the input stays as it was, a failure
// leaves no output and no new file behind, a file converts exactly when it
// holds a frame line or nothing but line ends, and a success wrote strict
// CSV with CR LF line ends: the header first, then one row per frame line in
// file order with the line's time as its first field, every row as wide as
// the header.
#include "conversion/CanLogFile.h"
#include "parameters/OBDData.h"
#include "tests/fuzz/ConversionChecks.h"
#include "tests/fuzz/FuzzRegistry.h"
#include "tests/fuzz/FuzzSeeds.h"

#include <cstdint>

using namespace qalvo;

namespace {

const char* const kInput = "in.LOG";

} // namespace

std::vector<std::string> fuzzSeeds()
{
    return {
        // Every line end, a comment, a blank line and packed data bytes.
        "; J1939 log\r\n"
        "0.010 0CF00400 F0 7D 82 40 1F FF FF FF\r\n"
        "0.020 18FEF100 F3 00 1A 00 00 50 FF FF\n"
        "\n"
        "0.030 18FEEE00 4B 5A FF FF 28 FF FF FF\r"
        "0.040 0CF00400 F07D82401FFFFFFF\n"
        "; stop",
        "1 18FFCD00 11 22 33 44 55 66 77 88\n2 18FFCD00 AA BB C\n3 18FFCD00\n",
        "1 0CF00400 F0 7D 82 40 1F FF FF FF\n2 0DF00400 F0 7D 82 40 1F FF FF FF\n"
        "3 18EA00F9 00 EE 00\n4 18EAFFF9 00 EE 00\n",
        "12,5 18FFCD00 01\n\"t\" 18FFCD00 02\n 0CF00400 12 zz\n",
        "; comments only\r\n; end\r\n",
        "\r\n\n\r",
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OBDData& obd = test::FuzzRegistry();
    test::StartFuzzConversion(kInput, data, size);
    const bool converted = ConvertLogFile(kInput, test::kFuzzOutput, obd);

    // The frame lines' times, lines ending at any CR or LF.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> times;
    bool anyLine = false;
    CanLogFile::Line line;
    for (size_t pos = 0; pos < size;) {
        const size_t end = std::min(bytes.find_first_of("\r\n", pos), size);
        if (end > pos) {
            anyLine = true;
            if (CanLogFile::ParseLine(std::string_view(bytes).substr(pos, end - pos), line))
                times.push_back(line.time);
        }
        pos = end + 1;
    }
    FUZZ_CHECK(converted == (!times.empty() || !anyLine),
               "a log converts exactly when it holds a frame line or nothing but line ends");

    test::CsvRows rows;
    size_t header = 0;
    if (!test::CheckFuzzConversion(converted, kInput, data, size, "Time (s)", rows, header))
        return 0;
    FUZZ_CHECK(header == 0, "the header comes first");
    FUZZ_CHECK(rows.size() == times.size() + 1, "one row per frame line");
    for (size_t i = 0; i < times.size(); ++i)
        FUZZ_CHECK(rows[i + 1][0] == times[i], "a row begins with its line's time");
    return 0;
}
