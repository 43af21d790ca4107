#include "livedata/ui/LiveDataFrame.h"

#include "livedata/LiveConnection.h"
#include "livedata/LiveDebugScope.h"
#include "livedata/TroubleCodes.h"
#include "livedata/VehicleReset.h"
#include "parameters/OBDData.h"
#include "parameters/PidFormatTable.h"
#include "platform/ui/ListColumns.h"
#include "platform/ui/ViewText.h"
#include "platform/Dialogs.h"
#include "platform/LowFile.h"
#include "setup/ui/DeviceSetupFrame.h"
#include "setup/ui/SetupArt.h"
#include "transport/IO_Module.h"
#include "platform/Registry.h"
#include "platform/TraceLog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filepicker.h>
#include <wx/icon.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/progdlg.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <sys/stat.h>

namespace qalvo {

LiveDataFrame* openLiveDataFrame = nullptr;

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
wxEND_EVENT_TABLE()

namespace {

constexpr int kConnectProgressMaximum = 23;
// Polling ticks: often enough that replies follow each other closely, and a
// button press never waits behind one.
constexpr int kPollTickMs = 10;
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

uint64_t steadyMs()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

int64_t epochMs()
{
    return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count());
}

std::tm localNow()
{
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

std::string hex02(unsigned value, const char* pattern = "0x%02X")
{
    char text[16];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

wxListCtrl* makeList(wxWindow* parent, wxWindowID id, std::initializer_list<std::pair<const char*, int>> columns,
                     long extraStyle = 0)
{
    auto* list = new wxListCtrl(parent, id, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_HRULES | extraStyle);
    list->SetBackgroundColour(*wxWHITE);
    int i = 0;
    for (const auto& c : columns)
        list->InsertColumn(i++, c.first, wxLIST_FORMAT_LEFT, c.second);
    FitListColumns(list);  // the headers at least
    return list;
}

bool folderExists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The progress dialog of the long handlers; gone with the scope.
class Progress {
public:
    Progress(int maximum, const char* message)
        : dialog_(std::make_unique<wxProgressDialog>("Connecting...", message, maximum, nullptr,
                                                     wxPD_AUTO_HIDE | wxPD_ELAPSED_TIME | wxPD_REMAINING_TIME))
    {
    }
    void update(int value, const std::string& message)
    {
        if (dialog_)
            dialog_->Update(value, fromBytes(message));
    }
    void close() { dialog_.reset(); }

private:
    std::unique_ptr<wxProgressDialog> dialog_;
};

// Idle events wait while a handler talks to the logger (a progress dialog
// lets events through).
class Busy {
public:
    explicit Busy(bool& flag) : flag_(flag), was_(flag) { flag_ = true; }
    ~Busy() { flag_ = was_; }

private:
    bool& flag_;
    bool was_;
};

} // namespace

LiveDataFrame::LiveDataFrame(IO_Module& link, const wxString& title, const wxPoint& pos, const wxSize& size,
                             long style)
    : wxFrame(nullptr, wxID_ANY, title, pos, size, style, "frame"), link_(link), adapter_(link),
      requests_(adapter_), poller_(requests_), pollTimer_(this, 0)
{
    LiveDebugScope scope("LiveDataFrame Constructor", 4);
    CreateStatusBar(3, wxSTB_DEFAULT_STYLE, wxID_ANY, "status_line");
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
        buildPages();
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
    scope.write("LiveDataFrame Created", 1);
}

LiveDataFrame::~LiveDataFrame()
{
    pollTimer_.Stop();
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
    case kMode01Page: return mode01List_;
    case kDtcPage: return dtcList_;
    case kConfigPage: return configList_;
    case kTidPage: return tidList_;
    case kScanPage: return scanList_;
    case kRawCanPage: return canList_;
    default: return nullptr;
    }
}

void LiveDataFrame::buildPages()
{
    LiveDebugScope scope("BuildPages", 4);
    wxWindow* pages[kPageCount];
    pages[kMode01Page] = buildMode01Page();
    scope.write("Mode01 Panel Created", 3);
    pages[kConfigPage] = buildConfigPage();
    scope.write("Custom Panel Created", 3);
    pages[kDtcPage] = buildDtcPage();
    scope.write("DTC Panel Created", 3);
    pages[kTidPage] = buildTidPage();
    scope.write("TID Panel Created", 3);
    pages[kScanPage] = buildScanPage();
    scope.write("Scan Panel Created", 3);
    pages[kRawCanPage] = buildRawCanPage();
    scope.write("Can Monitor Panel Created", 3);
    for (int p = 0; p < kPageCount; ++p)
        notebook_->AddPage(pages[p], kPageNames[p]);
}

void LiveDataFrame::addLogGroup(wxWindow* parent, wxSizer* sizer, int group)
{
    auto* box = new wxStaticBoxSizer(wxVERTICAL, parent, "Log Data...");
    logBoxes_[group] = new wxCheckBox(box->GetStaticBox(), ID_LOG_DATA, "Log data to folder");
    promptBoxes_[group] = new wxCheckBox(box->GetStaticBox(), ID_PROMPT_NAME, "Prompt for file name");
    folderPickers_[group] = new wxDirPickerCtrl(box->GetStaticBox(), wxID_ANY, fromBytes(Get_registry_value("SavePath")),
                                                "Select a folder...", wxDefaultPosition, wxDefaultSize,
                                                wxDIRP_USE_TEXTCTRL | wxDIRP_DIR_MUST_EXIST);
    box->Add(logBoxes_[group], 0, wxALL, 2);
    box->Add(promptBoxes_[group], 0, wxALL, 2);
    box->Add(folderPickers_[group], 0, wxEXPAND | wxALL, 2);
    sizer->Add(box, 0, wxEXPAND | wxALL, 5);
}

wxWindow* LiveDataFrame::buildMode01Page()
{
    auto* page = new wxPanel(notebook_);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    mode01List_ = makeList(page, wxID_ANY, {{"PID", 50}, {"Supported?", 85}, {"Description", 165}, {"Data", 180}});
    sizer->Add(mode01List_, 1, wxEXPAND | wxALL, 5);
    auto* box = new wxStaticBoxSizer(wxHORIZONTAL, page, "PID Control");
    wxWindow* boxParent = box->GetStaticBox();
    auto* grid = new wxGridSizer(2, 4, 2, 2);
    pauseButtons_[kMode01Page] = new wxButton(boxParent, ID_PAUSE, "Pause");
    unitsButtons_[0] = new wxButton(boxParent, ID_UNITS, metricUnits ? "Metric Units" : "Imperial Units");
    resetButtons_[kMode01Page] = new wxButton(boxParent, ID_RESET, "Reset");
    rowButtons_[0] = new wxButton(boxParent, ID_ENABLE_SELECTED, "Enable Selected");
    rowButtons_[2] = new wxButton(boxParent, ID_ENABLE_ALL, "Enable All");
    rowButtons_[1] = new wxButton(boxParent, ID_DISABLE_SELECTED, "Disable Selected");
    rowButtons_[3] = new wxButton(boxParent, ID_DISABLE_ALL, "Disable All");
    for (wxButton* b : {pauseButtons_[kMode01Page], unitsButtons_[0], resetButtons_[kMode01Page], rowButtons_[0],
                        rowButtons_[2], rowButtons_[1], rowButtons_[3]})
        grid->Add(b, 0, wxEXPAND);
    box->Add(grid, 1, wxEXPAND);
    sizer->Add(box, 0, wxEXPAND | wxALL, 5);
    addLogGroup(page, sizer, 0);
    page->SetSizer(sizer);
    fillMode01List();
    return page;
}

wxWindow* LiveDataFrame::buildDtcPage()
{
    auto* page = new wxPanel(notebook_);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(page, ID_READ_DTCS, "Read DTCs"), 0, wxALL, 5);
    buttons->Add(new wxButton(page, ID_CLEAR_DTCS, "Clear DTCs"), 0, wxALL, 5);
    sizer->Add(buttons);
    // The codes of several ECUs are told apart by the ECU that sent them.
    dtcList_ = makeList(page, ID_DTC_LIST, {{"State", 80}, {"Code", 120}, {"Type", 240}, {"ECU", 80}});
    sizer->Add(dtcList_, 1, wxEXPAND | wxALL, 5);
    dtcDetailList_ = makeList(page, wxID_ANY, {{"Make", 120}, {"Description", 320}});
    sizer->Add(dtcDetailList_, 1, wxEXPAND | wxALL, 5);
    page->SetSizer(sizer);
    return page;
}

wxWindow* LiveDataFrame::buildConfigPage()
{
    auto* page = new wxPanel(notebook_);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    pauseButtons_[kConfigPage] = new wxButton(page, ID_PAUSE, "Pause");
    unitsButtons_[1] = new wxButton(page, ID_UNITS, metricUnits ? "Metric Units" : "Imperial Units");
    resetButtons_[kConfigPage] = new wxButton(page, ID_RESET, "Reset");
    for (wxButton* b : {pauseButtons_[kConfigPage], unitsButtons_[1], resetButtons_[kConfigPage]})
        buttons->Add(b, 0, wxALL, 5);
    sizer->Add(buttons);
    configList_ = makeList(page, wxID_ANY, {{"PID", 75}, {"Description", 250}, {"Data", 190}});
    sizer->Add(configList_, 1, wxEXPAND | wxALL, 5);
    paramCodeList_ = makeList(page, wxID_ANY, {{"Code", 40}});
    descList_ = makeList(page, wxID_ANY, {{"Desc", 40}});
    paramCodeList_->Hide();
    descList_->Hide();
    auto* box = new wxStaticBoxSizer(wxHORIZONTAL, page, "Set Up Data Acquisition...");
    useConfigButton_ = new wxButton(box->GetStaticBox(), ID_USE_CONFIG, "Use Config File");
    chooseDataButton_ = new wxButton(box->GetStaticBox(), ID_CHOOSE_DATA, "Choose Data");
    configFilePicker_ = new wxFilePickerCtrl(box->GetStaticBox(), wxID_ANY, fromBytes(Get_registry_value("SavePath")),
                                             "Select a file...", "*.*", wxDefaultPosition, wxDefaultSize,
                                             wxFLP_USE_TEXTCTRL | wxFLP_OPEN | wxFLP_FILE_MUST_EXIST);
    box->Add(useConfigButton_, 0, wxALL, 2);
    box->Add(chooseDataButton_, 0, wxALL, 2);
    box->Add(configFilePicker_, 1, wxEXPAND | wxALL, 2);
    sizer->Add(box, 0, wxEXPAND | wxALL, 5);
    addLogGroup(page, sizer, 1);
    page->SetSizer(sizer);
    return page;
}

wxWindow* LiveDataFrame::buildTidPage()
{
    auto* page = new wxPanel(notebook_);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    tidList_ = makeList(page, wxID_ANY,
                        {{"TID", 40}, {"Test Description", 100}, {"Component", 60}, {"Test Value", 120},
                         {"Test Limit", 120}, {"Limit Type", 60}});
    sizer->Add(tidList_, 1, wxEXPAND | wxALL, 5);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    pauseButtons_[kTidPage] = new wxButton(page, ID_PAUSE, "Pause");
    resetButtons_[kTidPage] = new wxButton(page, ID_RESET, "Reset");
    buttons->Add(pauseButtons_[kTidPage], 0, wxALL, 5);
    buttons->Add(resetButtons_[kTidPage], 0, wxALL, 5);
    sizer->Add(buttons);
    page->SetSizer(sizer);
    fillTidList();
    return page;
}

wxWindow* LiveDataFrame::buildScanPage()
{
    auto* page = new wxPanel(notebook_);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    scanList_ = makeList(page, wxID_ANY, {{"Mode", 40}, {"Pid", 75}, {"Value Returned", 350}});
    sizer->Add(scanList_, 1, wxEXPAND | wxALL, 5);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    pauseButtons_[kScanPage] = new wxButton(page, ID_PAUSE, "Pause");
    resetButtons_[kScanPage] = new wxButton(page, ID_RESET, "Reset");
    scanModeText_ = new wxTextCtrl(page, wxID_ANY, "01");
    buttons->Add(pauseButtons_[kScanPage], 0, wxALL, 5);
    buttons->Add(resetButtons_[kScanPage], 0, wxALL, 5);
    buttons->Add(new wxStaticText(page, wxID_ANY, "Mode: "), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    buttons->Add(scanModeText_, 0, wxALL, 5);
    buttons->Add(new wxButton(page, ID_COMPAT_SAVE, "Save Compatibility Info"), 0, wxALL, 5);
    sizer->Add(buttons);
    page->SetSizer(sizer);
    return page;
}

wxWindow* LiveDataFrame::buildRawCanPage()
{
    auto* page = new wxPanel(notebook_);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    canList_ = makeList(page, wxID_ANY, {{"CanID", 75}, {"Data", 300}});
    sizer->Add(canList_, 1, wxEXPAND | wxALL, 5);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    pauseButtons_[kRawCanPage] = new wxButton(page, ID_PAUSE, "Pause");
    resetButtons_[kRawCanPage] = new wxButton(page, ID_RESET, "Reset");
    logSelectedButton_ = new wxButton(page, ID_LOG_SELECTED, "Log Selected");
    canDisableButton_ = new wxButton(page, ID_CAN_DISABLE_SELECTED, "Disable Selected");
    for (wxButton* b : {pauseButtons_[kRawCanPage], resetButtons_[kRawCanPage], logSelectedButton_, canDisableButton_})
        buttons->Add(b, 0, wxALL, 5);
    sizer->Add(buttons);
    auto* lower = new wxBoxSizer(wxHORIZONTAL);
    auto* colours = new wxStaticBoxSizer(wxVERTICAL, page, "Color Data...");
    wxWindow* boxParent = colours->GetStaticBox();
    colorDataBox_ = new wxCheckBox(boxParent, ID_COLOR_DATA, "Color Data");
    colours->Add(colorDataBox_, 0, wxALL, 2);
    colours->Add(new wxButton(boxParent, ID_UPDATE_COLOR, "Update Color"), 0, wxALL, 2);
    const char* labels[3] = {"Red: ", "green: ", "Blue: "};
    for (int i = 0; i < 3; ++i) {
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(new wxStaticText(boxParent, wxID_ANY, labels[i]), 0, wxALIGN_CENTER_VERTICAL);
        colourFields_[i] = new wxTextCtrl(boxParent, wxID_ANY, "01");
        row->Add(colourFields_[i], 1);
        colours->Add(row, 0, wxEXPAND | wxALL, 2);
    }
    lower->Add(colours, 0, wxALL, 5);
    auto* logColumn = new wxBoxSizer(wxVERTICAL);
    addLogGroup(page, logColumn, 2);
    lower->Add(logColumn, 1, wxEXPAND);
    sizer->Add(lower, 0, wxEXPAND);
    page->SetSizer(sizer);
    return page;
}

void LiveDataFrame::setMode01Row(long row, bool on)
{
    mode01List_->SetItemBackgroundColour(row, on ? *wxWHITE : disabledRowColour_);
    if (!on)
        mode01List_->SetItem(row, 3, "");
}

void LiveDataFrame::fillMode01List()
{
    mode01List_->DeleteAllItems();
    mode01List_->SetBackgroundColour(*wxWHITE);
    for (long row = 0; pidFormatTable[row].pid != 0; ++row) {
        const int pid = pidFormatTable[row].pid;
        const bool supported = isPidSupported(pidSupport_, pid);
        mode01List_->InsertItem(row, hex02(static_cast<unsigned>(pid)));
        mode01List_->SetItem(row, 1, supported ? "Yes" : "No");
        mode01List_->SetItem(row, 2, fromBytes(pidFormatTable[row].mnemonic));
        mode01List_->SetItemBackgroundColour(row, supported ? *wxWHITE : disabledRowColour_);
    }
    FitListColumns(mode01List_);
}

void LiveDataFrame::fillTidList()
{
    tidList_->DeleteAllItems();
    long row = 0;
    for (int tid : supportedTids(tidSupport_)) {
        tidList_->InsertItem(row, hex02(static_cast<unsigned>(tid)));
        tidList_->SetItem(row, 1, fromBytes(getTIDdesc(tid)));
        ++row;
    }
    FitListColumns(tidList_);
}

void LiveDataFrame::showConfigRows()
{
    // While polling only the values change: the rows stay, so that the list
    // is not rebuilt (and never painted) a hundred times a second.
    bool same = static_cast<size_t>(configList_->GetItemCount()) == config_.rows.size() &&
                static_cast<size_t>(paramCodeList_->GetItemCount()) == config_.rows.size();
    for (size_t i = 0; same && i < config_.rows.size(); ++i)
        same = toBytes(paramCodeList_->GetItemText(static_cast<long>(i), 0)) == config_.rows[i].pcode;
    if (!same) {
        configList_->DeleteAllItems();
        descList_->DeleteAllItems();
        paramCodeList_->DeleteAllItems();
    }
    long row = 0;
    for (const auto& r : config_.rows) {
        if (!same) {
            configList_->InsertItem(row, fromBytes(r.deviceCode));
            configList_->SetItem(row, 1, fromBytes(r.name));
            descList_->InsertItem(row, fromBytes(r.name));
            paramCodeList_->InsertItem(row, fromBytes(r.pcode));
        }
        if (configList_->GetItemText(row, 2) != fromBytes(r.data))
            configList_->SetItem(row, 2, fromBytes(r.data));
        const wxColour& colour = r.grey ? disabledRowColour_ : *wxWHITE;
        if (configList_->GetItemBackgroundColour(row) != colour)
            configList_->SetItemBackgroundColour(row, colour);
        FitListColumn(configList_, 2, fromBytes(r.data));
        ++row;
    }
    if (!same)
        FitListColumns(configList_);
}

void LiveDataFrame::readConfigRows()
{
    config_.rows.clear();
    const long count = configList_->GetItemCount();
    for (long row = 0; row < count; ++row) {
        ConfigDiagnostics::Row r;
        r.deviceCode = toBytes(configList_->GetItemText(row, 0));
        r.name = row < descList_->GetItemCount() ? toBytes(descList_->GetItemText(row, 0)) : std::string();
        r.pcode = row < paramCodeList_->GetItemCount() ? toBytes(paramCodeList_->GetItemText(row, 0)) : std::string();
        r.data = toBytes(configList_->GetItemText(row, 2));
        r.grey = configList_->GetItemBackgroundColour(row) == disabledRowColour_;
        config_.rows.push_back(r);
    }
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
    if (paused_)
        stopPolling();
    else
        startPolling();
    for (int p = 0; p < kPageCount; ++p) {
        if (!pauseButtons_[p])
            continue;
        const char* label = "Pause";
        if (paused_)
            label = p == kScanPage || p == kRawCanPage ? "Scan" : "Resume";
        pauseButtons_[p]->SetLabel(label);
    }
    // An unfinished scan leaves its row behind.
    if (paused_ && static_cast<size_t>(scanList_->GetItemCount()) > scanResults_.size())
        scanList_->DeleteItem(scanList_->GetItemCount() - 1);
}

void LiveDataFrame::OnPause(wxCommandEvent&)
{
    LiveDebugScope scope("OnPause", 4);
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
    logFile_.close();
    // The connection may be freed right after this; the window is deleted
    // later and must not read from it meanwhile.
    closing_ = true;
    if (openLiveDataFrame == this)
        openLiveDataFrame = nullptr;
    Destroy();
}

void LiveDataFrame::OnSize(wxSizeEvent& event)
{
    // The lists grow with the window; their last column takes the room.
    Layout();
    for (wxListCtrl* l : {mode01List_, dtcList_, dtcDetailList_, configList_, tidList_, scanList_, canList_})
        if (l)
            StretchLastColumn(l);
    event.Skip();
}

void LiveDataFrame::OnIdle(wxIdleEvent& event)
{
    if (busy_ || closing_ || IsBeingDeleted())
        return;
    // The other pages poll from the timer.
    if (paused_ || notebook_->GetSelection() != kRawCanPage) {
        if (paused_)
            monitor_.restartRate(steadyMs());
        return;
    }
    takeConnection();
    uint8_t frame[64];
    const int n = link_.get_Message(frame, sizeof frame);
    const RawCanMonitor::Update u = monitor_.processFrame(frame, n, colorDataBox_->GetValue(), logging(),
                                                          steadyMs(), epochMs());
    if (!u.isCan) {
        Write_tracelog(u.trace);
        event.RequestMore();
        return;
    }
    if (u.insertedRow >= 0) {
        const CanRow& row = monitor_.rows()[static_cast<size_t>(u.insertedRow)];
        canList_->InsertItem(u.insertedRow, fromBytes(row.id));
        canList_->SetItem(u.insertedRow, 1, fromBytes(row.data));
        FitListColumn(canList_, 0, fromBytes(row.id));
        canList_->SetItemBackgroundColour(u.insertedRow, *wxWHITE);
    }
    if (u.rowChanged) {
        canList_->SetItem(u.row, 1, fromBytes(monitor_.rows()[static_cast<size_t>(u.row)].data));
        paintCanRow(u.row);
    }
    if (!u.logLine.empty())
        logFile_.write(u.logLine);
    SetStatusText(fromBytes(u.status), 0);
    SetStatusText(fromBytes(u.rate), 2);
    event.RequestMore();
}

void LiveDataFrame::paintCanRow(long row)
{
    switch (monitor_.rows()[static_cast<size_t>(row)].state) {
    case CanRowState::Disabled:
        canList_->SetItemBackgroundColour(row, disabledRowColour_);
        break;
    case CanRowState::Changed:
        // Until "Update Color" sets a colour, a changed row stays white.
        canList_->SetItemBackgroundColour(row, changedRowColour_.IsOk() ? changedRowColour_ : *wxWHITE);
        break;
    case CanRowState::Logged:
        canList_->SetItemBackgroundColour(row, *wxWHITE);
        break;
    }
}

void LiveDataFrame::OnLogSelected(wxCommandEvent&)
{
    LiveDebugScope scope("OnLogSelected", 3);
    for (long row : selectedRows(canList_)) {
        monitor_.setState(static_cast<size_t>(row), CanRowState::Logged);
        paintCanRow(row);
    }
}

void LiveDataFrame::OnCanDisableSelected(wxCommandEvent&)
{
    LiveDebugScope scope("OnCanDisableSelected", 3);
    for (long row : selectedRows(canList_)) {
        monitor_.setState(static_cast<size_t>(row), CanRowState::Disabled);
        paintCanRow(row);
    }
}

void LiveDataFrame::OnUpdateColor(wxCommandEvent&)
{
    LiveDebugScope scope("OnUpdateColor", 3);
    changedRowColour_ = wxColour(colourComponent(toBytes(colourFields_[0]->GetValue())),
                                 colourComponent(toBytes(colourFields_[1]->GetValue())),
                                 colourComponent(toBytes(colourFields_[2]->GetValue())), 255);
}

void LiveDataFrame::OnUnits(wxCommandEvent&)
{
    LiveDebugScope scope("OnUnits", 3);
    metricUnits = metricUnits ? 0 : 1;
    for (wxButton* b : unitsButtons_)
        b->SetLabel(metricUnits ? "Metric Units" : "Imperial Units");
}

void LiveDataFrame::OnReset(wxCommandEvent&)
{
    LiveDebugScope scope("OnReset", 3);
    // Reset rebuilds the lists that polling walks.
    if (!paused_)
        togglePause();
    takeConnection();
    Busy busy(busy_);
    Progress progress(kResetProgressMaximum, "Resetting interface.");
    mode01List_->DeleteAllItems();
    configList_->DeleteAllItems();
    descList_->DeleteAllItems();
    paramCodeList_->DeleteAllItems();
    tidList_->DeleteAllItems();
    scanList_->DeleteAllItems();
    config_.clear();
    scanResults_.clear();
    scope.write("Lists Reset", 3);

    const ResetResult r = resetVehicle(requests_, [&](int step, const std::string& text) { progress.update(step, text); });
    if (!r.ok) {
        progress.close();
        dialogs().Message(r.failureMessage, "Message");
        return;
    }
    pidSupport_ = r.pidSupport;
    tidSupport_ = r.tidSupport;
    SetStatusText(fromBytes(r.protocolText), 1);
    fillMode01List();
    fillTidList();
    progress.close();
    Layout();
}

void LiveDataFrame::OnEnableSelected(wxCommandEvent&)
{
    LiveDebugScope scope("OnEnableSelected", 3);
    for (long row : selectedRows(mode01List_))
        setMode01Row(row, true);
}

void LiveDataFrame::OnDisableSelected(wxCommandEvent&)
{
    LiveDebugScope scope("OnDisableSelected", 3);
    for (long row : selectedRows(mode01List_))
        setMode01Row(row, false);
}

void LiveDataFrame::OnDisableAll(wxCommandEvent&)
{
    LiveDebugScope scope("OnDisableAll", 3);
    for (long row = 0; row < mode01List_->GetItemCount(); ++row)
        setMode01Row(row, false);
}

void LiveDataFrame::OnEnableAll(wxCommandEvent&)
{
    LiveDebugScope scope("OnEnableAll", 3);
    metricUnits = 0;
    for (long row = 0; row < mode01List_->GetItemCount() && pidFormatTable[row].pid != 0; ++row)
        setMode01Row(row, isPidSupported(pidSupport_, pidFormatTable[row].pid));
}

void LiveDataFrame::OnDtcRead(wxCommandEvent&)
{
    LiveDebugScope scope("On DtcRead Started", 2);
    takeConnection();
    Busy busy(busy_);
    dtcNumbers_.clear();
    scope.write("Dtcs Emptied", 3);
    const std::vector<DtcRow> rows = readTroubleCodes(requests_);
    dtcList_->DeleteAllItems();
    dtcDetailList_->DeleteAllItems();
    scope.write("Dtc List Emptied", 3);
    long i = 0;
    for (const DtcRow& row : rows) {
        dtcList_->InsertItem(i, fromBytes(row.state));
        dtcList_->SetItem(i, 1, fromBytes(row.code));
        dtcList_->SetItem(i, 2, fromBytes(row.type));
        dtcList_->SetItem(i, 3, fromBytes(row.ecu));
        dtcNumbers_.push_back(row.number);
        ++i;
    }
    FitListColumns(dtcList_);
    scope.write("Dtcs Read Ended", 3);
}

void LiveDataFrame::OnDtcClear(wxCommandEvent& event)
{
    LiveDebugScope scope("OnDtcClear", 3);
    if (!dialogs().Question(kClearDtcQuestion, "Confirm Action"))
        return;
    {
        takeConnection();
        Busy busy(busy_);
        dialogs().Message(clearTroubleCodes(requests_), "Message");
    }
    OnDtcRead(event);
}

void LiveDataFrame::OnDtcSelect(wxListEvent& event)
{
    LiveDebugScope scope("OnDtcSelect", 4);
    dtcDetailList_->DeleteAllItems();
    const long index = event.GetIndex();
    if (index < 0 || static_cast<size_t>(index) >= dtcNumbers_.size() || dtcNumbers_[static_cast<size_t>(index)] == -1)
        return;
    long row = 0;
    for (const DtcDetail& d : PopulateDTCinfo(static_cast<uint16_t>(dtcNumbers_[static_cast<size_t>(index)]))) {
        dtcDetailList_->InsertItem(row, fromBytes(d.make));
        dtcDetailList_->SetItem(row, 1, fromBytes(d.description));
        ++row;
    }
    FitListColumns(dtcDetailList_);
}

void LiveDataFrame::OnDtcDeselect(wxListEvent&)
{
    LiveDebugScope scope("OnDtcDeselect", 4);
    dtcDetailList_->DeleteAllItems();
}

void LiveDataFrame::OnLoadConfig(wxCommandEvent&)
{
    LiveDebugScope scope("OnLoadConfig", 3);
    if (!obdData) {
        dialogs().Message("Invalid File Path.", "Message");
        return;
    }
    if (!config_.loadConfigFile(toBytes(configFilePicker_->GetPath()), *obdData)) {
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
    OpenLiveDeviceSetupFrame(configList_, descList_, paramCodeList_, &config_.deviceCodes, &config_.paramCodes,
                             &config_.deviceParamCodes);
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

void LiveDataFrame::enableLoggingControls(bool enable)
{
    for (wxButton* b : {resetButtons_[kConfigPage], useConfigButton_, chooseDataButton_, rowButtons_[0],
                        rowButtons_[1], rowButtons_[2], rowButtons_[3], resetButtons_[kMode01Page], logSelectedButton_,
                        canDisableButton_, resetButtons_[kRawCanPage]})
        b->Enable(enable);
}

void LiveDataFrame::stopLogging()
{
    LiveDebugScope scope("StopLogging", 3);
    scope.write("End File Logging", 3);
    folderPickers_[0]->SetPath(fromBytes(Get_registry_value("SavePath")));
    for (wxDirPickerCtrl* picker : folderPickers_)
        picker->Enable(true);
    logFile_.close();
    scope.write("File Closed", 3);
    enableLoggingControls(true);
    for (wxCheckBox* box : promptBoxes_)
        box->Enable(true);
    scope.write("Interface Enabled", 3);
}

void LiveDataFrame::OnLogdata(wxCommandEvent&)
{
    LiveDebugScope scope("OnLogdata", 3);
    int group = -1;
    for (int g = 0; g < 3 && group < 0; ++g)
        if (logBoxes_[g]->GetValue())
            group = g;
    if (group < 0) {
        stopLogging();
        return;
    }
    if (logging())
        return;  // already logging from a group
    scope.write("Starting File Logging", 3);
    auto clearBoxes = [this] {
        for (wxCheckBox* box : logBoxes_)
            box->SetValue(false);
    };
    const std::string folder = toBytes(folderPickers_[group]->GetPath());
    scope.write("Selected File Source", 3);
    if (folder.empty() || !folderExists(folder)) {
        dialogs().Message("Invalid save directory.", "Message");
        clearBoxes();
        scope.write("Invalid Save Directory", 3);
        return;
    }
    folderPickers_[group]->Enable(false);
    folderPickers_[group]->SetPath(fromBytes(folder));
    Set_registry_value("SavePath", folder);
    scope.write("Save Path Set", 3);

    const std::tm now = localNow();
    const std::string name = generatedLogName(now, folder);
    scope.write("Selected Generated Filename", 3);
    std::string path = JoinPath(folder, name);
    if (promptBoxes_[group]->GetValue())
        path = dialogs().ChooseSaveFile("Save data", folder, name, "Qalvo data files (*.qrd)|*.qrd");
    scope.write("Filename created", 3);
    if (path.empty() || !logFile_.open(path)) {
        // A cancelled selection, or a file that cannot be created.
        folderPickers_[group]->Enable(true);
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
        for (long row = 0; row < mode01List_->GetItemCount(); ++row)
            if (mode01List_->GetItemBackgroundColour(row) != disabledRowColour_) {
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
    promptBoxes_[group]->Enable(false);
    scope.write("Interface Disabled", 3);
}

void LiveDataFrame::OnTimer(wxTimerEvent&)
{
    // A message box shown from a poll runs events of its own: no tick inside
    // a tick, none while a handler talks to the logger.
    if (ticking_ || busy_ || closing_ || IsBeingDeleted())
        return;
    ticking_ = true;
    poller_.tick(steadyMs());
    // The test results and a scan run once per press.
    if (!poller_.running() && !paused_ && notebook_->GetSelection() != kRawCanPage)
        togglePause();
    if (!poller_.running() && !poller_.busy())
        pollTimer_.Stop();
    ticking_ = false;
}

void LiveDataFrame::OnNoAction(wxCommandEvent&) {}

void LiveDataFrame::startPolling()
{
    const int page = notebook_->GetSelection();
    std::unique_ptr<PollPlan> plan;
    auto rows = [this, page](bool continuous, RowPlan::Count count) {
        return std::make_unique<RowPlan>(
            std::move(count),
            [this, page](long n, uint32_t& request) {
                uint32_t scanMode = 0;
                return requestFor(page, n, request, scanMode);
            },
            continuous);
    };
    switch (page) {
    case kMode01Page:
        plan = rows(true, [this] { return mode01List_->GetItemCount(); });
        break;
    case kConfigPage:
        // "Choose Data" may have filled the lists since.
        readConfigRows();
        config_.errorCount.resize(config_.deviceCodes.size(), 0);
        plan = rows(true, [this] { return static_cast<long>(config_.deviceCodes.size()); });
        break;
    case kTidPage:
        plan = rows(false, [this] { return tidList_->GetItemCount(); });
        break;
    case kScanPage: {
        const std::vector<uint32_t> m = scanHexFields(toBytes(scanModeText_->GetValue()), 1);
        plan = std::make_unique<ScanPlan>(m.empty() ? 0 : m[0]);
        break;
    }
    default:
        return;  // the raw CAN monitor runs from idle events
    }
    poller_.start(
        std::move(plan),
        [this, page](const PollItem& item, const std::vector<EcuMessage>& messages) {
            uint32_t request = 0;
            uint32_t scanMode = 0;
            if (requestFor(page, item.index, request, scanMode) && request == item.request)
                showPoll(page, item.index, scanMode, VehicleRequests::textsOf(messages));
        },
        [this] { logPollCycle(); });
    pollTimer_.Start(kPollTickMs);
}

void LiveDataFrame::stopPolling()
{
    poller_.stop();
}

void LiveDataFrame::takeConnection()
{
    poller_.finish();
}

void LiveDataFrame::logPollCycle()
{
    if (!logging())
        return;
    const int page = notebook_->GetSelection();
    std::string line = std::to_string(epochMs());
    for (long item : logItems_) {
        std::string value;
        if (page == kMode01Page && item < mode01List_->GetItemCount()) {
            value = toBytes(mode01List_->GetItemText(item, 3));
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

uint64_t LiveDataFrame::Updatepid(long n)
{
    LiveDebugScope scope("Updatepid(pidno)", 3);
    Busy busy(busy_);
    try {
        const int page = notebook_->GetSelection();
        uint32_t request = 0;
        uint32_t scanMode = 0;
        // "Choose Data" may have filled the configurable lists since.
        if (page == kConfigPage)
            readConfigRows();
        if (!requestFor(page, n, request, scanMode))
            return 0;
        char line[48];
        std::snprintf(line, sizeof line, "Reqpid = %X", request);
        scope.write(line, 2);
        takeConnection();
        const std::vector<std::string> texts = requests_.requestEcuTexts(request);
        showPoll(page, n, scanMode, texts);
        return pollReturnValue(texts, request);
    } catch (const std::exception& e) {
        scope.write("Updatepid Failed", 1);
        scope.write(std::string("Failure Message: ") + e.what(), 1);
        dialogs().Message("Error in Updatepid", "Message");
        return 0;
    }
}

bool LiveDataFrame::requestFor(int page, long n, uint32_t& request, uint32_t& scanMode)
{
    if (n < 0)
        return false;
    const size_t item = static_cast<size_t>(n);
    switch (page) {
    case kMode01Page:
        // Rows switched off (grey) are not asked for.
        if (n >= mode01List_->GetItemCount() || pidFormatTable[n].pid == 0 ||
            mode01List_->GetItemBackgroundColour(n) == disabledRowColour_)
            return false;
        request = mode01RequestNumber(static_cast<int>(n));
        return true;
    case kConfigPage:
        if (item >= config_.deviceCodes.size() || !obdData)
            return false;
        // Ten failures in a row switch a device code off.
        if (item < config_.errorCount.size() && config_.errorCount[item] == 10)
            return false;
        request = deviceCodeRequestNumber(config_.deviceCodes[item]);
        return true;
    case kTidPage:
        if (n >= tidList_->GetItemCount())
            return false;
        request = tidRequestNumber(toBytes(tidList_->GetItemText(n, 0)));
        return true;
    case kScanPage: {
        std::vector<uint32_t> m = scanHexFields(toBytes(scanModeText_->GetValue()), 1);
        scanMode = m.empty() ? 0 : m[0];
        return scanRequestNumber(scanMode, item, request);
    }
    default:
        return false;
    }
}

void LiveDataFrame::showPoll(int page, long n, uint32_t scanMode, const std::vector<std::string>& texts)
{
    LiveDebugScope scope("Updatepid(pidno)", 3);
    rString_ = pollValueText(texts);
    scope.write("RString = " + rString_, 2);
    const size_t item = static_cast<size_t>(n);
    std::string status;
    switch (page) {
    case kMode01Page: {
        const std::string text = mode01PollText(texts, static_cast<int>(n));
        mode01List_->SetItem(n, 3, fromBytes(text));
        FitListColumn(mode01List_, 3, fromBytes(text));
        status = hex02(static_cast<unsigned>(pidFormatTable[n].pid)) + " - " + text;
        break;
    }
    case kConfigPage:
        status = config_.poll(item, texts, *obdData, metricUnits != 0, logging());
        showConfigRows();
        break;
    case kTidPage: {
        const TidPollResult r = tidPollTexts(texts);
        tidList_->SetItemBackgroundColour(n, r.failed ? disabledRowColour_ : *wxWHITE);
        for (int c = 0; c < 4; ++c) {
            tidList_->SetItem(n, 2 + c, fromBytes(r.columns[c]));
            FitListColumn(tidList_, 2 + c, fromBytes(r.columns[c]));
        }
        status = toBytes(tidList_->GetItemText(n, 0)) + " - " + r.columns[1];
        break;
    }
    case kScanPage: {
        const ScanPollResult r = scanPollTexts(scanMode, static_cast<uint32_t>(item), texts);
        long row = scanList_->GetItemCount();
        if (static_cast<size_t>(row) == scanResults_.size())
            scanList_->InsertItem(row, "");
        else
            --row;
        const std::string texts[3] = {r.modeText, r.itemText, r.value};
        for (int c = 0; c < 3; ++c) {
            scanList_->SetItem(row, c, fromBytes(texts[c]));
            FitListColumn(scanList_, c, fromBytes(texts[c]));
        }
        scanList_->EnsureVisible(row);
        if (r.answered) {
            status = r.status;
            scanResults_.push_back(r.result);
            if (!r.vinMessage.empty())
                dialogs().Message(r.vinMessage, "Message");
        }
        break;
    }
    default:
        break;
    }
    if (!status.empty())
        SetStatusText(fromBytes(status), 0);
    scope.write("Panel Update Completed", 2);
    monitor_.countPoll(steadyMs());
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
