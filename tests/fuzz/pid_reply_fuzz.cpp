// The mode $01 reply readers: the reply splitter, the supported-PIDs check,
// the row lookup and the formatters (the row of the PID a line names, and one
// other), on the reply lines of the input under both units settings.
// Properties: the splitter keeps the lines' text in order without CRs, empty
// lines or prompts; a row found is the PID's row; a result is the line
// itself, an "Error: " text of bounded length, or a value of at most 64
// characters without "nan" or "inf"; a line for another PID is shown as it
// is; which of these a line gives does not depend on the units; no formatter
// changes the units flag, and the run leaves it as it found it.
#include "parameters/PidFormatTable.h"
#include "tests/fuzz/FuzzSeeds.h"

#include <algorithm>
#include <climits>
#include <cstdint>

using namespace qalvo;

std::vector<std::string> fuzzSeeds()
{
    return {
        "41 00 BE 1F B8 10\r41 0C 1A F8\r\r>",
        "41 05 7B\r41 0D 64\r41 10 01 F4\r>",
        "41 01 83 07 65 04\r41 02 01 33\r41 03 02 00\r",
        "41 24 80 00 80 00\r41 34 80 00 80 00\r41 32 FF 38\r",
        "SEARCHING...\r41 1C 06\r41 1F 01 2C\r41 4D 00 3C\r>",
        "41 0C 1A\r41 0C 1A F8 00\r41 0C 1A G8\r7F 01 12\rNO DATA\r>",
        "41 3C 10 00\r41 42 30 39\r41 44 80 00\r41 22 FF FF\r41 23 FF FF\r",
    };
}

namespace {

bool startsWith(const std::string& s, const char* prefix)
{
    return s.rfind(prefix, 0) == 0;
}

bool holdsNanOrInf(const std::string& s)
{
    return s.find("nan") != std::string::npos || s.find("inf") != std::string::npos;
}

enum class Kind { Line, Error, Value };

Kind checkResult(const std::string& result, const std::string& line)
{
    if (result == line)
        return Kind::Line;
    if (startsWith(result, "Error: ")) {
        // The bad token is the only part that comes from the line.
        FUZZ_CHECK(result.size() <= line.size() + 64, "an error text is bounded: " + result);
        return Kind::Error;
    }
    FUZZ_CHECK(result.size() <= 64, "a value is short: " + result);  // no oxygen sensors: empty
    FUZZ_CHECK(!holdsNanOrInf(result), "a value is a number: " + result);
    return Kind::Value;
}

// The row's formatter under both units; what kind of text it gives is the
// same under both.
void formatBoth(int row, const std::string& line)
{
    const PidFormatEntry& entry = pidFormatTable[row];
    metricUnits = 1;
    const std::string metric = entry.formatter(entry.pid, line);
    FUZZ_CHECK(metricUnits == 1, "a formatter leaves the units alone");
    metricUnits = 0;
    const std::string imperial = entry.formatter(entry.pid, line);
    FUZZ_CHECK(metricUnits == 0, "a formatter leaves the units alone");
    const Kind a = checkResult(metric, line), b = checkResult(imperial, line);
    FUZZ_CHECK(a == b, "the units change a value, never whether there is one");
    if (a != Kind::Value)
        FUZZ_CHECK(metric == imperial, "a line that is no value reads the same in both units");
}

// The number of a reply line's second token (hexadecimal, saturated), or -1
// when the line has no such token.
int64_t namedPid(const std::string& line)
{
    const char* const blanks = " \t\r\n";
    size_t i = line.find_first_not_of(blanks);
    i = i == std::string::npos ? i : line.find_first_of(blanks, i);
    i = i == std::string::npos ? i : line.find_first_not_of(blanks, i);
    if (i == std::string::npos)
        return -1;
    const size_t end = std::min(line.find_first_of(blanks, i), line.size());
    int64_t pid = 0;
    for (size_t k = i; k < end; ++k) {
        const char c = line[k];
        const int d = c >= '0' && c <= '9' ? c - '0'
            : c >= 'A' && c <= 'F'         ? c - 'A' + 10
            : c >= 'a' && c <= 'f'         ? c - 'a' + 10
                                           : -1;
        if (d < 0)
            return -1;
        pid = std::min<int64_t>(pid * 16 + d, INT32_MAX);
    }
    return pid;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint8_t unitsBefore = metricUnits;
    const std::string reply(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> lines = splitResponseLines(reply);

    size_t from = 0;
    for (const std::string& line : lines) {
        FUZZ_CHECK(!line.empty() && line != ">", "no empty lines or prompts");
        FUZZ_CHECK(line.find('\r') == std::string::npos, "lines are cut at CRs");
        const size_t at = reply.find(line, from);
        FUZZ_CHECK(at != std::string::npos, "lines keep the reply's text, in order");
        from = at + line.size();

        const std::string check = checkSupportedPids(line);
        FUZZ_CHECK(check == "OK" || check == line || startsWith(check, "Error: "), "the check's texts");
        if (check == "OK" && line != "OK")  // a line "OK" is no reply and stands for itself
            FUZZ_CHECK(namedPid(line) == 0, "only a reply to PID $00 passes the check");

        const int64_t pid = namedPid(line);
        if (pid >= 0) {
            const int row = findPidRow(int(pid));
            FUZZ_CHECK(row < 0 || pidFormatTable[row].pid == pid, "a row found is the PID's row");
            FUZZ_CHECK(pid != 0 || row < 0, "PID $00 has no row");
            if (row >= 0)
                formatBoth(row, line);
        }
        // One other row as well: a line for another PID is shown as it is.
        const int other = int(line.size() % (kPidFormatRows - 1));
        formatBoth(other, line);
        if (pidFormatTable[other].pid != pid)
            FUZZ_CHECK(pidFormatTable[other].formatter(pidFormatTable[other].pid, line) == line,
                       "a line for another PID is shown as it is");
    }

    metricUnits = unitsBefore;
    return 0;
}
