#include "shell/ui/ToolWindows.h"

#include "conversion/AccelerometerFile.h"
#include "conversion/RecordCsvConverter.h"
#include "conversion/ui/PostProcessFrame.h"
#include "livedata/ui/LiveDataFrame.h"
#include "parameters/OBDData.h"
#include "setup/ui/DeviceSetupFrame.h"
#include "shell/TrayConnection.h"
#include "shell/BatchConversion.h"

namespace qalvo {

// The one place where the program learns its tool windows and converters:
// each window's code sets its maker in toolWindows(), the converters go into
// batchConverters(). A part left unset is reported as not available.
void InstallToolWindows()
{
    toolWindows().showDeviceSetup = []() -> wxFrame* { return OpenDeviceSetupFrame(); };
    toolWindows().showPostProcess = []() -> wxFrame* { return OpenPostProcessFrame(); };
    toolWindows().showLiveData = []() -> wxFrame* { return serialLink ? OpenLiveDataFrame(*serialLink) : nullptr; };
    toolWindows().liveDataWindow = []() -> wxFrame* { return openLiveDataFrame; };
    toolWindows().closeLiveData = [] { CloseLiveDataFrame(); };
    batchConverters().convertAccFile = [](const std::string& input, const std::string& output) {
        ConvertAccFile(input, output);
    };
    // A batch run has no window: a file that needs the CAN message chooser is
    // reported and skipped.
    batchConverters().convertRecordFile = [](const std::string& input, const std::string& output,
                                             const std::string& rate, bool quiet) {
        return obdData && ConvertRecordFile(input, output, rate, quiet, *obdData, nullptr);
    };
}

} // namespace qalvo
