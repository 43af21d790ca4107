#pragma once
// The live scan tool's window: the notebook of its six pages (mode $01,
// trouble codes, configurable diagnostics, test results, PID scan, raw CAN),
// the status bar, the controls the pages share (pause, units, reset, the
// log boxes) and the timer that ticks the poller while a page runs
// ("Resume", "Scan"). Its handlers turn events into calls on the live scan
// logic and hand what it returns to the page that shows it. When the logger
// is unplugged the window stops at once, says so, and asks nothing more.
#include "livedata/AdapterLink.h"
#include "livedata/LiveLogFile.h"
#include "livedata/LivePoller.h"
#include "livedata/RawCanMonitor.h"
#include "livedata/ValuePolling.h"
#include "livedata/VehicleRequests.h"

#include <wx/colour.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include <memory>
#include <string>
#include <vector>

class wxBookCtrlEvent;
class wxButton;
class wxCheckBox;
class wxDirPickerCtrl;
class wxFilePickerCtrl;
class wxListCtrl;
class wxListEvent;
class wxNotebook;
class wxTextCtrl;
class wxTimerEvent;

namespace qalvo {

class IO_Module;
class Mode01Page;
class DtcPage;
class ConfigPage;
class TidPage;
class ScanPage;
class RawCanPage;
struct LogGroup;

// What the window says when the logger is gone.
extern const char* const kLoggerDisconnected;

class LiveDataFrame : public wxFrame {
public:
    // The timer that watches the connection while nothing talks to the logger.
    static constexpr int kWatchTimer = 1;
    // Page positions.
    enum Page { kMode01Page, kDtcPage, kConfigPage, kTidPage, kScanPage, kRawCanPage, kPageCount };
    // Control identifiers.
    enum {
        ID_PAUSE = 1, ID_UNITS, ID_RESET, ID_ENABLE_SELECTED, ID_DISABLE_SELECTED, ID_DISABLE_ALL, ID_ENABLE_ALL,
        ID_LOG_DATA, ID_PROMPT_NAME, ID_NOTEBOOK, ID_READ_DTCS, ID_CLEAR_DTCS, ID_DTC_LIST, ID_USE_CONFIG,
        ID_CHOOSE_DATA, ID_COMPAT_SAVE, ID_LOG_SELECTED, ID_CAN_DISABLE_SELECTED, ID_UNUSED_20 = 20,
        ID_UNUSED_21, ID_COLOR_DATA, ID_UPDATE_COLOR,
    };

    // Shows the application's logo and icon when they are loaded.
    LiveDataFrame(IO_Module& link, const wxString& title, const wxPoint& pos, const wxSize& size, long style);
    ~LiveDataFrame() override;

    // Polls item n of the page shown and writes the result into that page;
    // the reply's value field, or 0.
    uint64_t Updatepid(long n);

    // The configurable page. "Choose Data" hands its three lists
    // (configCodeList: device code, name; configNameList: name;
    // configPcodeList: parameter code) and the code arrays of configData()
    // (deviceCodes, paramCodes, deviceParamCodes) to a device-setup window in
    // its second mode, whose "Update" fills them.
    ConfigDiagnostics& configData() { return config_; }
    wxListCtrl* configCodeList() const;
    wxListCtrl* configNameList() const;
    wxListCtrl* configPcodeList() const;

    // State, for the views that work with this window and for tests.
    bool paused() const { return paused_; }
    bool logging() const { return logFile_.isOpen(); }
    // The logger was unplugged while the window talked to it.
    bool loggerLost() const { return lost_; }
    int protocolNumber() const { return requests_.protocolNumber(); }
    const SupportWords& pidSupport() const { return pidSupport_; }
    const SupportWords& tidSupport() const { return tidSupport_; }
    const std::vector<int>& dtcNumbers() const { return dtcNumbers_; }
    const std::vector<std::string>& scanResults() const { return scanResults_; }
    const RawCanMonitor& canMonitor() const { return monitor_; }
    const std::string& logPath() const { return logFile_.path(); }
    const std::string& RString() const { return rString_; }
    wxNotebook* notebook() const { return notebook_; }
    wxListCtrl* list(Page page) const;
    wxListCtrl* dtcDetailList() const;
    wxButton* pauseButton(Page page) const;
    wxButton* unitsButton(int which) const;
    wxCheckBox* logCheckBox(int group) const;
    wxCheckBox* promptCheckBox(int group) const;
    wxDirPickerCtrl* folderPicker(int group) const;
    wxFilePickerCtrl* configFilePicker() const;
    wxTextCtrl* scanModeText() const;
    wxCheckBox* colorDataBox() const;
    wxTextCtrl* colourField(int which) const;
    const wxColour& disabledRowColour() const { return disabledRowColour_; }
    const wxColour& changedRowColour() const { return changedRowColour_; }

private:
    void OnClose(wxCloseEvent& event);
    void OnIdle(wxIdleEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnPause(wxCommandEvent& event);
    void OnUnits(wxCommandEvent& event);
    void OnReset(wxCommandEvent& event);
    void OnEnableSelected(wxCommandEvent& event);
    void OnDisableSelected(wxCommandEvent& event);
    void OnDisableAll(wxCommandEvent& event);
    void OnEnableAll(wxCommandEvent& event);
    void OnDtcRead(wxCommandEvent& event);
    void OnDtcClear(wxCommandEvent& event);
    void OnLoadConfig(wxCommandEvent& event);
    void OnUserInput(wxCommandEvent& event);
    void OnCompatSave(wxCommandEvent& event);
    void OnLogSelected(wxCommandEvent& event);
    void OnCanDisableSelected(wxCommandEvent& event);
    void OnUpdateColor(wxCommandEvent& event);
    void OnLogdata(wxCommandEvent& event);
    void OnNotebookChanging(wxBookCtrlEvent& event);
    void OnDtcSelect(wxListEvent& event);
    void OnDtcDeselect(wxListEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnWatch(wxTimerEvent& event);
    void OnNoAction(wxCommandEvent& event);

    void togglePause();
    // The units buttons name the units the values are shown in.
    void showUnits();
    // Begins polling the page shown, or stops.
    void startPolling();
    void stopPolling();
    // Waits for a poll in flight: the connection is the handler's from then on.
    void takeConnection();
    // False, after saying so, when the logger is gone: nothing is asked.
    bool linkReady();
    // After talking to the logger: false when it turned out to be gone, and
    // then the window stops (once).
    bool checkLink();
    // The request of item n of a page; false when the item asks nothing.
    bool requestFor(int page, long n, uint32_t& request, uint32_t& scanMode);
    // Writes a poll's answer into its page and the status bar.
    void showPoll(int page, long n, uint32_t scanMode, const std::vector<EcuMessage>& answers);
    // A trip value of the configurable page, computed without a request.
    void showTrip(long n);
    // The live log's line after a polling cycle.
    void logPollCycle();
    // Every tab in view and a good part of the lists: at least the size
    // asked for, at most the screen.
    wxSize readableSize() const;
    // Takes the rows back from the configurable page's lists (another window
    // may have filled them).
    void readConfigRows();
    void showConfigRows();
    // The selected rows; an empty selection is reported.
    std::vector<long> selectedRows(wxListCtrl* list) const;
    const LogGroup& logGroup(int group) const;
    void stopLogging();
    void enableLoggingControls(bool enable);
    // The stream the window started ends with it: a terminal opened next
    // gets text, not frames.
    void endStream();

    IO_Module& link_;
    IoModuleAdapterLink adapter_;
    VehicleRequests requests_;
    LivePoller poller_;
    wxTimer pollTimer_;
    wxTimer watchTimer_;  // notices an unplug while the window is idle
    bool ticking_ = false;  // a tick is on the stack (a message box may run events)
    std::vector<long> logItems_;  // the rows or device codes of the live log's columns
    bool paused_ = true;
    bool busy_ = false;  // a handler is talking to the logger: idle events wait
    bool closing_ = false;
    bool lost_ = false;  // the logger was unplugged
    LiveLogFile logFile_;
    SupportWords pidSupport_{};
    SupportWords tidSupport_{};
    RawCanMonitor monitor_;
    std::vector<int> dtcNumbers_;
    ConfigDiagnostics config_;
    std::vector<std::string> scanResults_;
    size_t scanRowsKept_ = 0;  // scan rows that stay: answers, and answers that could not be read
    std::string rString_;
    wxColour disabledRowColour_;
    wxColour changedRowColour_;  // unset until "Update Color"

    wxNotebook* notebook_ = nullptr;
    Mode01Page* mode01_ = nullptr;
    DtcPage* dtc_ = nullptr;
    ConfigPage* configPage_ = nullptr;
    TidPage* tid_ = nullptr;
    ScanPage* scan_ = nullptr;
    RawCanPage* rawCan_ = nullptr;

    wxDECLARE_EVENT_TABLE();
};

// The open live scan window, or null; the window's close handler clears it.
extern LiveDataFrame* openLiveDataFrame;

// What the tray menu calls: opens the window over a connected logger, or
// restores and raises the one that is open.
LiveDataFrame* OpenLiveDataFrame(IO_Module& link);
// What the tray's disconnect calls before it frees the connection: closes
// the open window (its log file too) and clears openLiveDataFrame.
void CloseLiveDataFrame();

} // namespace qalvo
