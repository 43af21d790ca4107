#pragma once
// The command-line batch conversion: walks the arguments in order (rate
// switch, CAN database switches, files), hands each file to the converter of
// its kind, tells on standard error what failed, and ends with a summary line.
#include "conversion/ConversionReport.h"
#include "conversion/FileKind.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace qalvo {

class OBDData;

// What the walk calls. The real targets are the registry's database loads and
// the converters of the post-processing code; tests record the calls.
class BatchTargets {
public:
    virtual ~BatchTargets() = default;
    // 0 when loaded, else the loader's result (it reports its own failures).
    virtual int loadCan1Database(const std::string& path) = 0;
    virtual int loadCan2Database(const std::string& path) = 0;
    // True when converted; otherwise the report says why. The record
    // converter may throw an int code, which ends the run with that status.
    virtual bool ConvertRecordFile(const std::string& input, const std::string& output, const std::string& rate,
                                   bool quiet, ConversionReport& report) = 0;
    virtual bool ConvertAccFile(const std::string& input, const std::string& output, ConversionReport& report) = 0;
    virtual bool ConvertLogFile(const std::string& input, const std::string& output, ConversionReport& report) = 0;
};

// The targets over a registry and the converters.
class RegistryBatchTargets : public BatchTargets {
public:
    explicit RegistryBatchTargets(OBDData& registry) : registry_(registry) {}
    int loadCan1Database(const std::string& path) override;
    int loadCan2Database(const std::string& path) override;
    bool ConvertRecordFile(const std::string& input, const std::string& output, const std::string& rate, bool quiet,
                           ConversionReport& report) override;
    bool ConvertAccFile(const std::string& input, const std::string& output, ConversionReport& report) override;
    bool ConvertLogFile(const std::string& input, const std::string& output, ConversionReport& report) override;

private:
    OBDData& registry_;
};

// One file argument split into its names: "in}out" names the output itself,
// else the output is named by the input's kind (trip.csv, tripACC.csv,
// tripLOG.csv; another kind: the input up to its last "." and ".csv").
struct BatchFile {
    std::string input;
    std::string output;
    FileKind kind = FileKind::Other;  // by the input's extension, any case
};
BatchFile SplitFileArgument(const std::string& argument);

// The synopsis line, and the whole help text (synopsis, switches, statuses).
extern const char* const kBatchUsage;
std::string BatchHelpText();
// "qalvosuite <version>".
std::string BatchVersionText();

// Walks `args` (without the program name), writing one line per failed or
// skipped file and a last line "N converted, M failed, K skipped" to
// `messages`. "--" ends the switches. A file whose output an earlier file of
// the run wrote fails. Returns the status that stopped the walk (-1 for an
// argument without ".", a rate that is no number, or no file at all; -2001
// for a "-d" switch that is not "-d1"/"-d2" with a file after it, -2002 for a database that did not load, or an int code thrown
// by a target); else -2 when a file failed or was skipped, -3 when every
// file converted but one with a warning, 0 when all converted. With
// `progressLine` (standard error is a terminal) a line that is written over
// tells how far the file being converted is.
int RunBatchConversion(const std::vector<std::string>& args, BatchTargets& targets, std::ostream& messages,
                       bool progressLine = false);

} // namespace qalvo
