#include "shell/BatchConversion.h"

#include "conversion/AccelerometerFile.h"
#include "conversion/RecordCsvConverter.h"
#include "parameters/OBDData.h"
#include "platform/Dialogs.h"
#include "shell/AppStartup.h"

#include <cctype>

namespace qalvo {

int RegistryBatchTargets::loadCan1Database(const std::string& path)
{
    return registry_.loadCan1Database(path, false);
}

int RegistryBatchTargets::loadCan2Database(const std::string& path)
{
    return registry_.loadCan2Database(path, false);
}

bool RegistryBatchTargets::ConvertRecordFile(const std::string& input, const std::string& output,
                                             const std::string& rate, bool quiet)
{
    // A batch run has no window: a file that needs the CAN message chooser is
    // reported and skipped.
    return qalvo::ConvertRecordFile(input, output, rate, quiet, registry_, nullptr);
}

void RegistryBatchTargets::ConvertAccFile(const std::string& input, const std::string& output)
{
    qalvo::ConvertAccFile(input, output);
}

namespace {
bool startsWith(const std::string& text, const char* head)
{
    return text.rfind(head, 0) == 0;
}

bool equalsNoCase(const std::string& a, const char* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return i == a.size() && !b[i];
}
} // namespace

BatchFile SplitFileArgument(const std::string& argument)
{
    BatchFile file;
    const size_t brace = argument.rfind('}');
    if (brace != std::string::npos) {
        file.input = argument.substr(0, brace);
        file.output = argument.substr(brace + 1);
    } else {
        file.input = argument;
        const size_t dot = argument.rfind('.');
        file.output = argument.substr(0, dot) + ".csv";
    }
    const size_t dot = file.input.rfind('.');
    const std::string extension = dot == std::string::npos ? file.input : file.input.substr(dot + 1);
    file.recordFile = equalsNoCase(extension, "QRD");
    return file;
}

int RunBatchConversion(const std::vector<std::string>& args, BatchTargets& targets)
{
    std::string rate = "0";
    try {
        for (size_t i = 0; i < args.size(); ++i) {
            const std::string& arg = args[i];
            const bool another = i + 1 < args.size();
            if (startsWith(arg, "-r")) {
                rate = arg.substr(arg.rfind('r') + 1);
            } else if (startsWith(arg, "-d1") && another) {
                if (int result = targets.loadCan1Database(args[++i]))
                    return result;
            } else if (startsWith(arg, "-d2") && another) {
                if (int result = targets.loadCan2Database(args[++i]))
                    return result;
            } else if (startsWith(arg, "-d")) {
                return kExitBadDebugSwitch;
            } else if (arg.find('.') == std::string::npos) {
                return kExitNoFullStop;
            } else {
                const BatchFile file = SplitFileArgument(arg);
                if (file.recordFile)
                    targets.ConvertRecordFile(file.input, file.output, rate, false);
                else
                    targets.ConvertAccFile(file.input, file.output);
            }
        }
    } catch (int code) {
        // A code that escaped a target ends the run with it rather than
        // ending the process unexplained.
        return code;
    }
    return kExitDone;
}

} // namespace qalvo
