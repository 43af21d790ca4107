#pragma once
// What a converter of recorded files owes the user, whatever the input:
// the input file stays as it was; a conversion that reports success wrote
// CSV that a strict RFC 4180 reader takes, every line ended by CR LF and
// every row after the header as wide as the header; one that fails leaves
// neither the output nor its new file behind. The fuzz targets of the
// converters write the input into the current folder and convert it to
// kFuzzOutput there.
#include "tests/conversion/StrictCsv.h"
#include "tests/fuzz/ScratchFiles.h"

#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <string>
#include <unistd.h>

namespace qalvo::test {

inline const char* const kFuzzOutput = "out.csv";

// Writes the input and removes an output of the run before, so that a
// failure can be seen to leave none.
inline void StartFuzzConversion(const std::string& input, const uint8_t* data, size_t size)
{
    writeScratchFile(input, data, size);
    ::unlink(kFuzzOutput);
}

// Whether the current folder holds a new file of the output (".out.csv.*").
inline bool NewOutputFileLeft()
{
    const std::string prefix = std::string(".") + kFuzzOutput + ".";
    bool found = false;
    if (DIR* dir = ::opendir(".")) {
        while (const dirent* e = ::readdir(dir))
            found = found || std::string(e->d_name).rfind(prefix, 0) == 0;
        ::closedir(dir);
    }
    return found;
}

// Checks one conversion of `inputBytes` written to `input`. On success the
// CSV rows come back with `header` the index of the first row that begins
// with `headerStart` and has more than one field; the rows before it are
// for the caller to check.
inline bool CheckFuzzConversion(bool converted, const std::string& input, const uint8_t* data, size_t size,
                                const std::string& headerStart, CsvRows& rows, size_t& header)
{
    FUZZ_CHECK(readScratchFile(input) == std::string(reinterpret_cast<const char*>(data), size),
               "the input file stays as it was");
    FUZZ_CHECK(!NewOutputFileLeft(), "no new file of the output is left behind");
    if (!converted) {
        FUZZ_CHECK(::access(kFuzzOutput, F_OK) != 0, "a failed conversion leaves no output");
        return false;
    }
    const std::string csv = readScratchFile(kFuzzOutput);
    std::string error;
    FUZZ_CHECK(ReadStrictCsv(csv, rows, error), "the output is strict CSV: " + error);
    FUZZ_CHECK(csv.size() >= 2 && csv.compare(csv.size() - 2, 2, "\r\n") == 0, "the last line ends with CR LF");
    for (header = 0; header < rows.size(); ++header)
        if (rows[header].size() > 1 && rows[header][0] == headerStart)
            break;
    FUZZ_CHECK(header < rows.size(), "the output has its header");
    for (size_t i = header + 1; i < rows.size(); ++i)
        FUZZ_CHECK(rows[i].size() == rows[header].size(),
                   "row " + std::to_string(i) + " is as wide as the header");
    return true;
}

} // namespace qalvo::test
