#include "livedata/ui/LiveDataFrame.h"

#include "livedata/LiveDebugScope.h"
#include "livedata/ui/ConfigPage.h"
#include "livedata/ui/Mode01Page.h"
#include "livedata/ui/RawCanPage.h"
#include "parameters/PidFormatTable.h"
#include "platform/Dialogs.h"
#include "platform/LowFile.h"
#include "platform/Registry.h"
#include "platform/ui/ViewText.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filepicker.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/statusbr.h>

#include <ctime>
#include <sys/stat.h>

// The live window's log file: started and stopped by the pages' "Log data
// to folder" boxes, a line per raw CAN update or polling cycle.
namespace qalvo {

namespace {

std::tm localNow()
{
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

bool folderExists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

void LiveDataFrame::enableLoggingControls(bool enable)
{
    for (wxButton* b : {configPage_->reset, configPage_->useConfig, configPage_->chooseData, mode01_->rowButtons[0],
                        mode01_->rowButtons[1], mode01_->rowButtons[2], mode01_->rowButtons[3], mode01_->reset,
                        rawCan_->logSelected, rawCan_->disableSelected, rawCan_->reset})
        b->Enable(enable);
}

void LiveDataFrame::stopLogging()
{
    LiveDebugScope scope("StopLogging", 3);
    scope.write("End File Logging", 3);
    folderPicker(0)->SetPath(fromBytes(Get_registry_value("SavePath")));
    for (int g = 0; g < 3; ++g)
        folderPicker(g)->Enable(true);
    logFile_.close();
    scope.write("File Closed", 3);
    enableLoggingControls(true);
    for (int g = 0; g < 3; ++g)
        promptCheckBox(g)->Enable(true);
    scope.write("Interface Enabled", 3);
}

void LiveDataFrame::OnLogdata(wxCommandEvent&)
{
    LiveDebugScope scope("OnLogdata", 3);
    int group = -1;
    for (int g = 0; g < 3 && group < 0; ++g)
        if (logCheckBox(g)->GetValue())
            group = g;
    if (group < 0) {
        stopLogging();
        return;
    }
    if (logging())
        return;  // already logging from a group
    auto clearBoxes = [this] {
        for (int g = 0; g < 3; ++g)
            logCheckBox(g)->SetValue(false);
    };
    // A log of a logger that is gone would stay empty.
    if (!linkReady()) {
        clearBoxes();
        return;
    }
    scope.write("Starting File Logging", 3);
    wxDirPickerCtrl* picker = folderPicker(group);
    const std::string folder = toBytes(picker->GetPath());
    scope.write("Selected File Source", 3);
    if (folder.empty() || !folderExists(folder)) {
        dialogs().Message("Invalid save directory.", "Message");
        clearBoxes();
        scope.write("Invalid Save Directory", 3);
        return;
    }
    picker->Enable(false);
    picker->SetPath(fromBytes(folder));
    Set_registry_value("SavePath", folder);
    scope.write("Save Path Set", 3);

    const std::tm now = localNow();
    const std::string name = generatedLogName(now, folder);
    scope.write("Selected Generated Filename", 3);
    std::string path = JoinPath(folder, name);
    if (promptCheckBox(group)->GetValue())
        path = dialogs().ChooseSaveFile("Save data", folder, name, "Qalvo data files (*.qrd)|*.qrd");
    scope.write("Filename created", 3);
    if (path.empty() || !logFile_.open(path, steadyMs())) {
        // A cancelled selection, or a file that cannot be created.
        picker->Enable(true);
        clearBoxes();
        scope.write("Empty Filename", 3);
        return;
    }
    if (paused_)
        togglePause();
    scope.write("Logfile opened", 3);

    std::string columns;
    logItems_.clear();
    if (notebook_->GetSelection() == kMode01Page) {
        std::vector<int> pids;
        for (long row = 0; row < mode01_->list->GetItemCount(); ++row)
            if (mode01_->rowOn(row)) {
                pids.push_back(pidFormatTable[row].pid);
                logItems_.push_back(row);
            }
        columns = mode01LogColumns(pids);
    } else if (notebook_->GetSelection() == kConfigPage) {
        config_.errorCount.assign(config_.deviceCodes.size(), 0);
        columns = configLogColumns(config_.deviceCodes, config_.errorCount);
        for (size_t i = 0; i < config_.deviceCodes.size(); ++i)
            logItems_.push_back(static_cast<long>(i));
    } else if (notebook_->GetSelection() == kRawCanPage) {
        columns = rawCanLogColumns();
    }
    logFile_.write(liveLogHeader(columns, now, toBytes(GetStatusBar()->GetStatusText(1)), pidSupport_));
    scope.write("File Header Writen", 3);
    enableLoggingControls(false);
    promptCheckBox(group)->Enable(false);
    scope.write("Interface Disabled", 3);
}

void LiveDataFrame::logPollCycle()
{
    if (!logging())
        return;
    const int page = notebook_->GetSelection();
    std::string line = std::to_string(logFile_.sinceStart(steadyMs()));
    for (long item : logItems_) {
        std::string value;
        if (page == kMode01Page && item < mode01_->list->GetItemCount()) {
            value = toBytes(mode01_->list->GetItemText(item, 3));
        } else if (page == kConfigPage && static_cast<size_t>(item) < config_.deviceParamCodes.size()) {
            for (const std::string& code : config_.deviceParamCodes[static_cast<size_t>(item)])
                for (const auto& row : config_.rows)
                    if (row.pcode == code)
                        value += (value.empty() ? "" : ";") + row.data;
        }
        // The log's columns are separated by commas.
        for (char& c : value)
            if (c == ',')
                c = ';';
        line += "," + value;
    }
    logFile_.write(line + "\r");
}

} // namespace qalvo
