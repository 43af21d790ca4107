#include "tools/tablegen/TableGen.h"

#include "parameters/TableFile.h"

#include <cstdio>
#include <map>
#include <stdexcept>
#include <utility>

namespace qalvo {

namespace {

std::string describe(const PidRecord& r)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "mode %d, PID %X", r.mode, static_cast<unsigned>(r.pid));
    return buf;
}

std::string loaderError(int code)
{
    switch (code) {
    case kTableBadLine:
        return "bad mode field or missing separator";
    case kTableUnknownCode:
        return "decode spec letter without a decoder";
    default:
        return "the loader refuses it (" + std::to_string(code) + ")";
    }
}

} // namespace

std::string findTableKeyProblem(const std::vector<PidRecord>& records, size_t* badRecord)
{
    auto problem = [&](size_t i, std::string what) {
        if (badRecord)
            *badRecord = i;
        return what;
    };
    bool oneMode = true;
    for (const PidRecord& r : records)
        oneMode = oneMode && r.mode == records.front().mode;

    std::map<std::pair<int32_t, int32_t>, size_t> runStarts;
    size_t runCount = 0; // records in the current run
    for (size_t i = 0; i < records.size(); ++i) {
        const PidRecord& r = records[i];
        const bool continues = i > 0 && r.mode == records[i - 1].mode && r.pid == records[i - 1].pid;
        if (continues) {
            if (++runCount >= 1000)
                return problem(i, "the run of " + describe(r) + " reaches 1000 records");
            continue;
        }
        runCount = 1;
        if (!oneMode && (r.pid < 0 || r.pid >= 10000))
            return problem(i, "PID of " + describe(r) + " is outside 0 to 9999 in a table of several modes");
        const auto [it, fresh] = runStarts.emplace(std::make_pair(r.mode, r.pid), i);
        if (!fresh)
            return problem(i, "the records of " + describe(r) + " are interrupted (first run at record " +
                                  std::to_string(it->second + 1) + ")");
    }
    // Whatever the rules above miss, no two records may share a key.
    std::vector<PidRecord> keyed = records;
    assignRecordKeys(keyed);
    std::map<uint64_t, size_t> keys;
    for (size_t i = 0; i < keyed.size(); ++i)
        if (!keys.emplace(keyed[i].key, i).second)
            return problem(i, "the key of " + describe(keyed[i]) + " repeats record " +
                                  std::to_string(keys[keyed[i].key] + 1));
    return {};
}

std::string buildTableFile(const std::string& source, int tableType)
{
    std::string plaintext;
    std::vector<PidRecord> records;
    std::vector<size_t> lineNumbers;
    size_t lineNumber = 0;
    for (size_t start = 0; start < source.size();) {
        size_t end = source.find('\n', start);
        if (end == std::string::npos)
            end = source.size();
        std::string line = source.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        if (line.size() < 2 || line.find('\r') != std::string::npos || line.find('\0') != std::string::npos)
            throw std::runtime_error(where + "not a table line");
        if (line.size() >= kTableLineWindow)
            throw std::runtime_error(where + "longer than the loader reads");
        try {
            records.push_back(parseTableLine(line, true));
        } catch (int code) {
            throw std::runtime_error(where + loaderError(code));
        }
        lineNumbers.push_back(lineNumber);
        plaintext += line;
        plaintext += '\n';
    }
    if (records.empty())
        throw std::runtime_error("no table lines");

    size_t bad = 0;
    const std::string problem = findTableKeyProblem(records, &bad);
    if (!problem.empty())
        throw std::runtime_error("line " + std::to_string(lineNumbers[bad]) + ": " + problem);

    // The loader must read back exactly these records.
    try {
        if (parseTableText(plaintext, "", true).size() != records.size())
            throw std::runtime_error("the loader reads a different number of records");
    } catch (int code) {
        throw std::runtime_error(code == kTableDecipherFailed
                                     ? "the first table line must start with '-' or a digit"
                                     : loaderError(code));
    }
    return cipherTableText(plaintext, tableType);
}

} // namespace qalvo
