#pragma once
// The command-line batch conversion: walks the arguments in order (rate
// switch, CAN database switches, files) and hands each file to its converter.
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
    // May throw an int code, which ends the run with that status.
    virtual bool ConvertRecordFile(const std::string& input, const std::string& output,
                                   const std::string& rate, bool quiet) = 0;
    virtual void ConvertAccFile(const std::string& input, const std::string& output) = 0;
};

// The targets over a registry and the converters.
class RegistryBatchTargets : public BatchTargets {
public:
    explicit RegistryBatchTargets(OBDData& registry) : registry_(registry) {}
    int loadCan1Database(const std::string& path) override;
    int loadCan2Database(const std::string& path) override;
    bool ConvertRecordFile(const std::string& input, const std::string& output,
                           const std::string& rate, bool quiet) override;
    void ConvertAccFile(const std::string& input, const std::string& output) override;

private:
    OBDData& registry_;
};

// One file argument split into its names: "in}out" names the output itself,
// else the output is the input up to its last "." followed by ".csv".
struct BatchFile {
    std::string input;
    std::string output;
    bool recordFile = false;  // extension QRD in any case
};
BatchFile SplitFileArgument(const std::string& argument);

// Walks `args` (without the program name). Returns 0 after the last
// argument, or the status that stopped the walk: -1 for an argument without
// ".", -2001 for a "-d" switch that is not "-d1"/"-d2" with a file after it,
// a database load's non-zero result, or an int code thrown by a target.
int RunBatchConversion(const std::vector<std::string>& args, BatchTargets& targets);

} // namespace qalvo
