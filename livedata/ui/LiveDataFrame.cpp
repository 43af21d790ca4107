#include "livedata/ui/LiveDataFrame.h"

#include "livedata/LiveConnection.h"
#include "livedata/LiveDebugScope.h"
#include "livedata/TroubleCodes.h"
#include "livedata/VehicleReset.h"
#include "livedata/ui/ConfigPage.h"
#include "livedata/ui/DtcPage.h"
#include "livedata/ui/Mode01Page.h"
#include "livedata/ui/RawCanPage.h"
#include "livedata/ui/ScanPage.h"
#include "livedata/ui/TidPage.h"
#include "livedata/ui/LivePageParts.h"
#include "parameters/OBDData.h"
#include "parameters/PidFormatTable.h"
#include "platform/Dialogs.h"
#include "platform/TraceLog.h"
#include "platform/ui/ListColumns.h"
#include "platform/ui/ViewText.h"
#include "setup/ui/DeviceSetupFrame.h"
#include "setup/ui/SetupArt.h"
#include "transport/IO_Module.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filepicker.h>
#include <wx/icon.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/progdlg.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include <chrono>
#include <cstdio>

namespace qalvo {

LiveDataFrame* openLiveDataFrame = nullptr;

const char* const kLoggerDisconnected =
    "The logger was disconnected.\nPlug it in again and choose \"Connect to Device\" from the tray menu.";

wxBEGIN_EVENT_TABLE(LiveDataFrame, wxFrame)
    EVT_CLOSE(LiveDataFrame::OnClose)
    EVT_SIZE(LiveDataFrame::OnSize)
    EVT_IDLE(LiveDataFrame::OnIdle)
    EVT_BUTTON(LiveDataFrame::ID_PAUSE, LiveDataFrame::OnPause)
    EVT_BUTTON(LiveDataFrame::ID_UNITS, LiveDataFrame::OnUnits)
    EVT_BUTTON(LiveDataFrame::ID_RESET, LiveDataFrame::OnReset)
    EVT_BUTTON(LiveDataFrame::ID_ENABLE_SELECTED, LiveDataFrame::OnEnableSelected)
    EVT_BUTTON(LiveDataFrame::ID_DISABLE_SELECTED, LiveDataFrame::OnDisableSelected)
    EVT_BUTTON(LiveDataFrame::ID_DISABLE_ALL, LiveDataFrame::OnDisableAll)
    EVT_BUTTON(LiveDataFrame::ID_ENABLE_ALL, LiveDataFrame::OnEnableAll)
    EVT_BUTTON(LiveDataFrame::ID_READ_DTCS, LiveDataFrame::OnDtcRead)
    EVT_BUTTON(LiveDataFrame::ID_CLEAR_DTCS, LiveDataFrame::OnDtcClear)
    EVT_BUTTON(LiveDataFrame::ID_USE_CONFIG, LiveDataFrame::OnLoadConfig)
    EVT_BUTTON(LiveDataFrame::ID_CHOOSE_DATA, LiveDataFrame::OnUserInput)
    EVT_BUTTON(LiveDataFrame::ID_COMPAT_SAVE, LiveDataFrame::OnCompatSave)
    EVT_BUTTON(LiveDataFrame::ID_LOG_SELECTED, LiveDataFrame::OnLogSelected)
    EVT_BUTTON(LiveDataFrame::ID_CAN_DISABLE_SELECTED, LiveDataFrame::OnCanDisableSelected)
    EVT_BUTTON(LiveDataFrame::ID_UPDATE_COLOR, LiveDataFrame::OnUpdateColor)
    EVT_BUTTON(LiveDataFrame::ID_UNUSED_20, LiveDataFrame::OnNoAction)
    EVT_BUTTON(LiveDataFrame::ID_UNUSED_21, LiveDataFrame::OnNoAction)
    EVT_CHECKBOX(LiveDataFrame::ID_LOG_DATA, LiveDataFrame::OnLogdata)
    EVT_NOTEBOOK_PAGE_CHANGING(LiveDataFrame::ID_NOTEBOOK, LiveDataFrame::OnNotebookChanging)
    EVT_LIST_ITEM_SELECTED(LiveDataFrame::ID_DTC_LIST, LiveDataFrame::OnDtcSelect)
    EVT_LIST_ITEM_DESELECTED(LiveDataFrame::ID_DTC_LIST, LiveDataFrame::OnDtcDeselect)
    EVT_TIMER(0, LiveDataFrame::OnTimer)
    EVT_TIMER(LiveDataFrame::kWatchTimer, LiveDataFrame::OnWatch)
wxEND_EVENT_TABLE()

namespace {

constexpr int kConnectProgressMaximum = 23;
// How often an idle window looks for a hang-up of the port.
constexpr int kWatchMs = 500;
// A status field's room beyond its text.
constexpr int kStatusPadding = 24;
// Several rows of tabs are the toolkit's only on Windows; elsewhere the
// window is made wide enough for one row of all six (see readableSize).
constexpr long kNotebookStyle = wxNB_TOP | wxNB_MULTILINE;
// A tab's room beyond its label, and the frame's beyond the notebook's.
constexpr int kTabPadding = 32;
constexpr int kFrameMargin = 30;
// Tall enough for twenty rows of the mode $01 list under its controls.
constexpr int kReadableHeight = 800;
const char* const kPageNames[LiveDataFrame::kPageCount] = {
    "Powertrain Diagnostics ($01)", "DTCs ($03/$04/$07)", "Configurable Diagnostics",
    "OBD Test Results", "Scan PIDs", "Raw Can Data"};

// The progress dialog of the long handlers; gone with the scope.
class Progress {
public:
    Progress(int maximum, const char* message)
        : dialog_(std::make_unique<wxProgressDialog>("Connecting...", message, maximum, nullptr,
                                                     wxPD_AUTO_HIDE | wxPD_ELAPSED_TIME | wxPD_REMAINING_TIME)),
          shown_(message)
    {
    }
    void update(int value, const std::string& message)
    {
        if (!dialog_)
            return;
        const wxString text = fromBytes(message);
        // The message's label keeps the width of the first message and wraps
        // a longer one out of sight: it gets the room the new text needs
        // first, so that the update shows the dialog grown.
        for (wxWindow* child : dialog_->GetChildren()) {
            auto* label = wxDynamicCast(child, wxStaticText);
            if (!label || label->GetLabel() != shown_)
                continue;
            const wxSize need = label->GetTextExtent(text);
            if (need.x > label->GetSize().x) {
                label->SetMinSize(need);
                dialog_->Fit();
            }
            break;
        }
        dialog_->Update(value, text);
        shown_ = text;
    }
    void close() { dialog_.reset(); }

private:
    std::unique_ptr<wxProgressDialog> dialog_;
    wxString shown_;  // the message the dialog shows
};

} // namespace

LiveDataFrame::LiveDataFrame(IO_Module& link, const wxString& title, const wxPoint& pos, const wxSize& size,
                             long style)
    : wxFrame(nullptr, wxID_ANY, title, pos, size, style, "frame"), link_(link), adapter_(link),
      requests_(adapter_), poller_(requests_), pollTimer_(this, 0), watchTimer_(this, kWatchTimer)
{
    LiveDebugScope scope("LiveDataFrame Constructor", 4);
    CreateStatusBar(3, wxSTB_DEFAULT_STYLE, wxID_ANY, "status_line");
    // The last value or frame takes the room; the protocol and the rate
    // take what their longest texts need.
    {
        wxStatusBar* bar = GetStatusBar();
        const int widths[3] = {-1, bar->GetTextExtent("ISO 15765-4 (CAN 29/250)").x + kStatusPadding,
                               bar->GetTextExtent("99999.99 Hz, 99999 dropped").x + kStatusPadding};
        SetStatusWidths(3, widths);
    }
    {
        Busy busy(busy_);
        Progress progress(kConnectProgressMaximum, "Resetting interface.");
        prepareLiveConnection(link_);
        progress.update(22, "Preparing GUI.");
        disabledRowColour_ = wxColour(200, 200, 200, 255);

        auto* sizer = new wxBoxSizer(wxVERTICAL);
        if (logoBitmap && logoBitmap->IsOk())
            sizer->Add(new wxStaticBitmap(this, wxID_ANY, *logoBitmap), 0, wxALIGN_CENTER_HORIZONTAL | wxTOP | wxLEFT | wxRIGHT,
                       10);
        notebook_ = new wxNotebook(this, ID_NOTEBOOK, wxDefaultPosition, wxDefaultSize, kNotebookStyle);
        scope.write("Main Window Created", 4);
        mode01_ = new Mode01Page(notebook_, disabledRowColour_);
        scope.write("Mode01 Panel Created", 3);
        configPage_ = new ConfigPage(notebook_, disabledRowColour_);
        scope.write("Custom Panel Created", 3);
        dtc_ = new DtcPage(notebook_);
        scope.write("DTC Panel Created", 3);
        tid_ = new TidPage(notebook_, disabledRowColour_);
        scope.write("TID Panel Created", 3);
        scan_ = new ScanPage(notebook_);
        scope.write("Scan Panel Created", 3);
        rawCan_ = new RawCanPage(notebook_, disabledRowColour_, changedRowColour_);
        scope.write("Can Monitor Panel Created", 3);
        wxWindow* const pages[kPageCount] = {mode01_, dtc_, configPage_, tid_, scan_, rawCan_};
        for (int p = 0; p < kPageCount; ++p)
            notebook_->AddPage(pages[p], kPageNames[p]);
        scope.write("GUI Items Created", 2);
        progress.close();
        sizer->Add(notebook_, 1, wxEXPAND | wxALL, 5);
        SetSizer(sizer);
        Layout();
        scope.write("GUI Panels added to Layout", 2);
    }
    if (normalIcon && normalIcon->IsOk())
        SetIcon(*normalIcon);
    SetSize(readableSize());
    Centre();
    monitor_.restartRate(steadyMs());
    // Nothing runs until the user asks: the buttons read "Resume" and "Scan".
    paused_ = false;
    togglePause();
    watchTimer_.Start(kWatchMs);
    scope.write("LiveDataFrame Created", 1);
}

LiveDataFrame::~LiveDataFrame()
{
    pollTimer_.Stop();
    watchTimer_.Stop();
    if (openLiveDataFrame == this)
        openLiveDataFrame = nullptr;
}

wxSize LiveDataFrame::readableSize() const
{
    int tabs = kFrameMargin;
    for (size_t p = 0; p < notebook_->GetPageCount(); ++p)
        tabs += notebook_->GetTextExtent(notebook_->GetPageText(p)).x + kTabPadding;
    const wxRect screen = wxGetClientDisplayRect();
    const wxSize size = GetSize();
    return wxSize(std::min(std::max(size.x, tabs), screen.width), std::min(std::max(size.y, kReadableHeight), screen.height));
}

wxListCtrl* LiveDataFrame::list(Page page) const
{
    switch (page) {
    case kMode01Page: return mode01_->list;
    case kDtcPage: return dtc_->list;
    case kConfigPage: return configPage_->list;
    case kTidPage: return tid_->list;
    case kScanPage: return scan_->list;
    case kRawCanPage: return rawCan_->list;
    default: return nullptr;
    }
}

wxButton* LiveDataFrame::pauseButton(Page page) const
{
    switch (page) {
    case kMode01Page: return mode01_->pause;
    case kConfigPage: return configPage_->pause;
    case kTidPage: return tid_->pause;
    case kScanPage: return scan_->pause;
    case kRawCanPage: return rawCan_->pause;
    default: return nullptr;
    }
}

const LogGroup& LiveDataFrame::logGroup(int group) const
{
    return group == 0 ? mode01_->log : group == 1 ? configPage_->log : rawCan_->log;
}

wxListCtrl* LiveDataFrame::configCodeList() const { return configPage_->list; }
wxListCtrl* LiveDataFrame::configNameList() const { return configPage_->descList; }
wxListCtrl* LiveDataFrame::configPcodeList() const { return configPage_->pcodeList; }
wxListCtrl* LiveDataFrame::dtcDetailList() const { return dtc_->detailList; }
wxButton* LiveDataFrame::unitsButton(int which) const { return which == 0 ? mode01_->units : configPage_->units; }
wxCheckBox* LiveDataFrame::logCheckBox(int group) const { return logGroup(group).log; }
wxCheckBox* LiveDataFrame::promptCheckBox(int group) const { return logGroup(group).prompt; }
wxDirPickerCtrl* LiveDataFrame::folderPicker(int group) const { return logGroup(group).folder; }
wxFilePickerCtrl* LiveDataFrame::configFilePicker() const { return configPage_->filePicker; }
wxTextCtrl* LiveDataFrame::scanModeText() const { return scan_->modeText; }
wxCheckBox* LiveDataFrame::colorDataBox() const { return rawCan_->colorData; }
wxTextCtrl* LiveDataFrame::colourField(int which) const { return rawCan_->colourFields[which]; }

void LiveDataFrame::showConfigRows()
{
    configPage_->showRows(config_.rows);
}

void LiveDataFrame::readConfigRows()
{
    config_.rows = configPage_->readRows();
}

std::vector<long> LiveDataFrame::selectedRows(wxListCtrl* list) const
{
    std::vector<long> rows;
    for (long row = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
         row = list->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
        rows.push_back(row);
    // The row buttons act on the selection: without one they say so.
    if (rows.empty())
        dialogs().Message("No items selected for action.", "Message");
    return rows;
}

void LiveDataFrame::togglePause()
{
    paused_ = !paused_;
    if (paused_) {
        stopPolling();
    } else if (notebook_->GetSelection() == kRawCanPage) {
        // What queued while nobody read is no part of the bus's rate now.
        takeConnection();
        link_.Purge();
        monitor_.restartRate(steadyMs());
    } else {
        startPolling();
    }
    for (int p = 0; p < kPageCount; ++p) {
        wxButton* button = pauseButton(static_cast<Page>(p));
        if (!button)
            continue;
        const char* label = "Pause";
        if (paused_)
            label = p == kScanPage || p == kRawCanPage ? "Scan" : "Resume";
        button->SetLabel(label);
    }
    // An unfinished scan leaves its row behind.
    if (paused_)
        scan_->dropUnfinished(scanRowsKept_);
}

bool LiveDataFrame::linkReady()
{
    if (!lost_ && !requests_.linkLost())
        return true;
    // The first time the window learns it here, checkLink says it.
    if (checkLink())
        return true;
    if (!closing_)
        dialogs().Message(kLoggerDisconnected, "Message");
    return false;
}

bool LiveDataFrame::checkLink()
{
    if (!requests_.linkLost())
        return true;
    if (lost_)
        return false;
    lost_ = true;
    // Nothing more is asked; what the pages show is no longer current.
    pollTimer_.Stop();
    watchTimer_.Stop();
    poller_.stop();
    if (!paused_)
        togglePause();
    if (logging()) {
        stopLogging();
        for (int g = 0; g < 3; ++g)
            logCheckBox(g)->SetValue(false);
    }
    mode01_->clearValues();
    for (auto& row : config_.rows)
        row.data.clear();
    showConfigRows();
    tid_->clearValues();
    SetStatusText("Logger disconnected", 0);
    SetStatusText("", 1);
    SetStatusText("", 2);
    dialogs().Message(kLoggerDisconnected, "Message");
    return false;
}

void LiveDataFrame::OnPause(wxCommandEvent&)
{
    LiveDebugScope scope("OnPause", 4);
    if (paused_ && !linkReady())
        return;
    togglePause();
}

void LiveDataFrame::OnNotebookChanging(wxBookCtrlEvent& event)
{
    LiveDebugScope scope("NotebookChanging", 4);
    if (logging()) {
        event.Veto();
        dialogs().Message("Sorry, you cannot switch tabs while logging data.", "Message");
        return;
    }
    if (!paused_)
        togglePause();
}

void LiveDataFrame::OnClose(wxCloseEvent&)
{
    LiveDebugScope scope("OnClose", 3);
    // The poll in flight is read out: the next user of the connection gets
    // its own replies.
    takeConnection();
    pollTimer_.Stop();
    watchTimer_.Stop();
    logFile_.close();
    endStream();
    // The connection may be freed right after this; the window is deleted
    // later and must not read from it meanwhile.
    closing_ = true;
    if (openLiveDataFrame == this)
        openLiveDataFrame = nullptr;
    Destroy();
}

void LiveDataFrame::endStream()
{
    if (lost_ || link_.Lost())
        return;
    // The byte 0x1A ends any session of the logger; its answer ends with the
    // prompt and is dropped.
    link_.Put_line("\x1A");
    link_.Get_line(kReplyCapacity, kLiveReadTimeoutMs);
    link_.Clear_message_filter();
}

void LiveDataFrame::OnSize(wxSizeEvent& event)
{
    // The lists grow with the window; their last column takes the room.
    Layout();
    if (notebook_)
        for (wxListCtrl* l : {mode01_->list, dtc_->list, dtc_->detailList, configPage_->list, tid_->list, scan_->list,
                              rawCan_->list})
            StretchLastColumn(l);
    event.Skip();
}

void LiveDataFrame::OnUnits(wxCommandEvent&)
{
    LiveDebugScope scope("OnUnits", 3);
    metricUnits = metricUnits ? 0 : 1;
    showUnits();
}

void LiveDataFrame::showUnits()
{
    for (wxButton* b : {mode01_->units, configPage_->units})
        b->SetLabel(metricUnits ? "Metric Units" : "Imperial Units");
}

void LiveDataFrame::OnReset(wxCommandEvent&)
{
    LiveDebugScope scope("OnReset", 3);
    // Reset rebuilds the lists that polling walks.
    if (!paused_)
        togglePause();
    takeConnection();
    if (!linkReady())
        return;
    Busy busy(busy_);
    Progress progress(kResetProgressMaximum, "Resetting interface.");
    mode01_->list->DeleteAllItems();
    configPage_->clear();
    tid_->list->DeleteAllItems();
    scan_->list->DeleteAllItems();
    config_.clear();
    scanResults_.clear();
    scanRowsKept_ = 0;
    scope.write("Lists Reset", 3);

    const ResetResult r = resetVehicle(requests_, [&](int step, const std::string& text) { progress.update(step, text); });
    if (!r.ok || requests_.linkLost()) {
        progress.close();
        // A logger that is gone is not a vehicle that does not answer.
        if (checkLink())
            dialogs().Message(r.failureMessage, "Message");
        return;
    }
    pidSupport_ = r.pidSupport;
    tidSupport_ = r.tidSupport;
    SetStatusText(fromBytes(r.protocolText), 1);
    mode01_->fill(pidSupport_);
    tid_->fill(tidSupport_);
    progress.close();
    Layout();
    if (!r.unreadableLines.empty())
        dialogs().Message(unreadableSupportMessage(r.unreadableLines), "Message");
}

void LiveDataFrame::OnEnableSelected(wxCommandEvent&)
{
    LiveDebugScope scope("OnEnableSelected", 3);
    for (long row : selectedRows(mode01_->list))
        mode01_->setRow(row, true);
}

void LiveDataFrame::OnDisableSelected(wxCommandEvent&)
{
    LiveDebugScope scope("OnDisableSelected", 3);
    for (long row : selectedRows(mode01_->list))
        mode01_->setRow(row, false);
}

void LiveDataFrame::OnDisableAll(wxCommandEvent&)
{
    LiveDebugScope scope("OnDisableAll", 3);
    for (long row = 0; row < mode01_->list->GetItemCount(); ++row)
        mode01_->setRow(row, false);
}

void LiveDataFrame::OnEnableAll(wxCommandEvent&)
{
    LiveDebugScope scope("OnEnableAll", 3);
    metricUnits = 0;
    showUnits();
    for (long row = 0; row < mode01_->list->GetItemCount() && pidFormatTable[row].pid != 0; ++row)
        mode01_->setRow(row, isPidSupported(pidSupport_, pidFormatTable[row].pid));
}

void LiveDataFrame::OnDtcRead(wxCommandEvent&)
{
    LiveDebugScope scope("On DtcRead Started", 2);
    takeConnection();
    if (!linkReady())
        return;
    Busy busy(busy_);
    dtcNumbers_.clear();
    scope.write("Dtcs Emptied", 3);
    const std::vector<DtcRow> rows = readTroubleCodes(requests_);
    dtc_->clear();
    scope.write("Dtc List Emptied", 3);
    if (!checkLink())
        return;
    dtc_->showRows(rows);
    for (const DtcRow& row : rows)
        dtcNumbers_.push_back(row.number);
    scope.write("Dtcs Read Ended", 3);
}

void LiveDataFrame::OnDtcClear(wxCommandEvent& event)
{
    LiveDebugScope scope("OnDtcClear", 3);
    takeConnection();
    if (!linkReady() || !dialogs().Question(kClearDtcQuestion, "Confirm Action"))
        return;
    std::string answer;
    {
        takeConnection();
        Busy busy(busy_);
        answer = clearTroubleCodes(requests_);
    }
    if (!checkLink())
        return;
    // The codes shown are those before the clear: gone until read again.
    dtc_->clear();
    dtcNumbers_.clear();
    dialogs().Message(answer, "Message");
    OnDtcRead(event);
}

void LiveDataFrame::OnDtcSelect(wxListEvent& event)
{
    LiveDebugScope scope("OnDtcSelect", 4);
    dtc_->detailList->DeleteAllItems();
    const long index = event.GetIndex();
    if (index < 0 || static_cast<size_t>(index) >= dtcNumbers_.size() || dtcNumbers_[static_cast<size_t>(index)] == -1)
        return;
    dtc_->showDetails(PopulateDTCinfo(static_cast<uint16_t>(dtcNumbers_[static_cast<size_t>(index)])));
}

void LiveDataFrame::OnDtcDeselect(wxListEvent&)
{
    LiveDebugScope scope("OnDtcDeselect", 4);
    dtc_->detailList->DeleteAllItems();
}

void LiveDataFrame::OnLoadConfig(wxCommandEvent&)
{
    LiveDebugScope scope("OnLoadConfig", 3);
    if (!obdData) {
        dialogs().Message("Invalid File Path.", "Message");
        return;
    }
    if (!config_.loadConfigFile(toBytes(configPage_->filePicker->GetPath()), *obdData)) {
        dialogs().Message("Invalid File Path.", "Message");
        scope.write("Config file does not exist", 3);
        return;
    }
    scope.write("Lists populated", 3);
    showConfigRows();
    scope.write("Pid list loaded", 3);
}

void LiveDataFrame::OnUserInput(wxCommandEvent&)
{
    LiveDebugScope scope("OnUserInput", 3);
    // Refused (with its message) while the tray's device-setup window is open.
    OpenLiveDeviceSetupFrame(configPage_->list, configPage_->descList, configPage_->pcodeList, &config_.deviceCodes,
                             &config_.paramCodes, &config_.deviceParamCodes);
}

void LiveDataFrame::OnCompatSave(wxCommandEvent&)
{
    LiveDebugScope scope("OnCompatSave", 3);
    if (scanResults_.empty()) {
        dialogs().Message("No Results To Save", "Message");
        return;
    }
    const std::string path = dialogs().ChooseSaveFile("Select Save Location", "", "compat.txt", "compat.txt|compat.txt");
    if (path.empty())
        return;
    if (!writeCompatReport(path, scanResults_))
        dialogs().Message("Could Not Create File: " + path, "Message");
}

LiveDataFrame* OpenLiveDataFrame(IO_Module& link)
{
    if (openLiveDataFrame) {
        openLiveDataFrame->Iconize(false);
        openLiveDataFrame->Raise();
        return openLiveDataFrame;
    }
    openLiveDataFrame = new LiveDataFrame(link, "Qalvo Live Data", wxDefaultPosition, wxSize(550, 600),
                                          wxDEFAULT_FRAME_STYLE & ~wxMAXIMIZE_BOX);
    openLiveDataFrame->Show();
    return openLiveDataFrame;
}

void CloseLiveDataFrame()
{
    if (openLiveDataFrame)
        openLiveDataFrame->Close(true);
}

} // namespace qalvo
