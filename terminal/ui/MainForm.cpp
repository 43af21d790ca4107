#include "terminal/ui/MainForm.h"
#include "platform/ui/ViewText.h"

#include "platform/Dialogs.h"
#include "platform/ui/WxDialogs.h"
#include "terminal/ui/ButtonsConfig.h"
#include "terminal/ui/CommandTreeCtrl.h"
#include "terminal/ui/HexViewForm.h"
#include "terminal/ui/SetupDialogs.h"
#include "terminal/ui/TerminalView.h"

#include <algorithm>
#include <csignal>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/display.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/splitter.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>

namespace qalvo {

namespace {

enum {
    ID_LOAD = wxID_HIGHEST + 100,
    ID_SAVE,
    ID_CONNECT,
    ID_DISCONNECT,
    ID_SCAN,
    ID_SCAN2,
    ID_EDIT_BUTTONS,
    ID_CAPTURE,
    ID_HEX,
    ID_HEX_FORMAT,
    ID_HEX_LENGTH,
    ID_NEW_LINE,
    ID_USER_NEW_LINE,
    ID_RESET_COUNTERS,
    ID_COM_SETUP,
    ID_CONFIGURE_TERMINAL,
    ID_MENU_TREE,
    ID_BOOTLOADER,
    ID_CUSTOM1,
    ID_CUSTOM3 = ID_CUSTOM1 + 2,
    ID_PAGES,
    ID_BUFFER_TIMER,
    ID_USB_TIMER,
    ID_STOP_SEND,
    ID_FBUTTON1,
    ID_FBUTTON16 = ID_FBUTTON1 + 15,
};


wxString joinLines(const LineList& lines)
{
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i)
            text += '\n';
        text += lines[i];
    }
    return fromBytes(text);
}

wxButton* toolButton(wxWindow* parent, int id, const char* label, const char* hint)
{
    auto* b = new wxButton(parent, id, label, wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    b->SetToolTip(hint);
    return b;
}

wxToggleButton* toggleButton(wxWindow* parent, int id, const char* label, const char* hint)
{
    auto* b = new wxToggleButton(parent, id, label, wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    b->SetToolTip(hint);
    return b;
}

wxFont fixedFont()
{
    return wxFont(wxFontInfo(10).Family(wxFONTFAMILY_TELETYPE));
}

} // namespace

wxBEGIN_EVENT_TABLE(TMainForm, wxFrame)
    EVT_BUTTON(ID_LOAD, TMainForm::LoadToolButtonClick)
    EVT_BUTTON(ID_SAVE, TMainForm::SaveToolButtonClick)
    EVT_TOGGLEBUTTON(ID_CONNECT, TMainForm::ConnectBtnClick)
    EVT_TOGGLEBUTTON(ID_DISCONNECT, TMainForm::DisconnectBtnClick)
    EVT_BUTTON(ID_SCAN, TMainForm::ScanPortsBtnClick)
    EVT_BUTTON(ID_SCAN2, TMainForm::ScanPortsBtnClick)
    EVT_BUTTON(ID_EDIT_BUTTONS, TMainForm::EditButtonsToolButtonClick)
    EVT_BUTTON(ID_CAPTURE, TMainForm::CaptureDataBtnClick)
    EVT_TOGGLEBUTTON(ID_HEX, TMainForm::HexToolButtonClick)
    EVT_CHOICE(ID_HEX_FORMAT, TMainForm::HexFormatComboChange)
    EVT_CHOICE(ID_HEX_LENGTH, TMainForm::HexDisplayLengthComboChange)
    EVT_BUTTON(ID_NEW_LINE, TMainForm::NewLineToolButtonClick)
    EVT_BUTTON(ID_USER_NEW_LINE, TMainForm::ToolButton5Click)
    EVT_BUTTON(ID_RESET_COUNTERS, TMainForm::SpeedButton1Click)
    EVT_BUTTON(ID_STOP_SEND, TMainForm::StopSendBtnClick)
    EVT_COMMAND_RANGE(ID_FBUTTON1, ID_FBUTTON16, wxEVT_BUTTON, TMainForm::FButtonClick)
    EVT_BUTTON(ID_COM_SETUP, TMainForm::ComSetupBtnClick)
    EVT_BUTTON(ID_CONFIGURE_TERMINAL, TMainForm::ConfigureTerminalBtnClick)
    EVT_TREE_ITEM_ACTIVATED(ID_MENU_TREE, TMainForm::MenuTreeViewDblClick)
    EVT_BUTTON(ID_BOOTLOADER, TMainForm::BootloaderBtnClick)
    EVT_COMMAND_RANGE(ID_CUSTOM1, ID_CUSTOM3, wxEVT_BUTTON, TMainForm::SendCustomBtnClick)
    EVT_NOTEBOOK_PAGE_CHANGED(ID_PAGES, TMainForm::PageControl2Change)
    EVT_TIMER(ID_BUFFER_TIMER, TMainForm::ProcessBufferTimerTimer)
    EVT_TIMER(ID_USB_TIMER, TMainForm::UsbTimerTimer)
    EVT_MENU(wxID_COPY, TMainForm::MemoMenu)
    EVT_MENU(wxID_CUT, TMainForm::MemoMenu)
    EVT_MENU(wxID_PASTE, TMainForm::MemoMenu)
    EVT_MENU(wxID_UNDO, TMainForm::MemoMenu)
    EVT_MENU(wxID_SELECTALL, TMainForm::MemoMenu)
    EVT_MENU(TMainForm::kFindMenuId, TMainForm::MemoMenu)
    EVT_MENU(TMainForm::kToHexMenuId, TMainForm::MemoMenu)
    EVT_FIND(wxID_ANY, TMainForm::FindDialogEvent)
    EVT_FIND_NEXT(wxID_ANY, TMainForm::FindDialogEvent)
    EVT_FIND_CLOSE(wxID_ANY, TMainForm::FindDialogClose)
    EVT_CHAR_HOOK(TMainForm::FormKeyDown)
    EVT_SHOW(TMainForm::FormShown)
    EVT_CLOSE(TMainForm::FormClose)
wxEND_EVENT_TABLE()

TMainForm::TMainForm(const std::string& root, const std::string& settingsFile)
    : wxFrame(nullptr, wxID_ANY, "Ombra Terminal Emulator", wxDefaultPosition, wxSize(852, 533)),
      Session(root),
      processBufferTimer_(this, ID_BUFFER_TIMER),
      usbTimer_(this, ID_USB_TIMER),
      findData_(wxFR_DOWN)
{
    Session.SettingsFile = settingsFile;
    SetMinSize(wxSize(200, 200));
    auto* frameSizer = new wxBoxSizer(wxVERTICAL);
    auto* body = new wxPanel(this);
    frameSizer->Add(body, 1, wxEXPAND);
    SetSizer(frameSizer);
    auto* top = new wxBoxSizer(wxVERTICAL);

    // Tool bar.
    auto* tools = new wxBoxSizer(wxHORIZONTAL);
    tools->Add(toolButton(body, ID_LOAD, "Load", "Load Configuration"));
    tools->Add(toolButton(body, ID_SAVE, "Save", "Save Configuration"));
    ConnectToolButton = toggleButton(body, ID_CONNECT, "Connect", "Connect");
    DisconnectToolButton = toggleButton(body, ID_DISCONNECT, "Disconnect", "Disconnect");
    DisconnectToolButton->SetValue(true);
    tools->Add(ConnectToolButton);
    tools->Add(DisconnectToolButton);
    tools->Add(toolButton(body, ID_SCAN, "Scan", "Scan Ports"));
    tools->Add(toolButton(body, ID_EDIT_BUTTONS, "Buttons", "Edit Button Assignments"));
    tools->Add(toolButton(body, ID_CAPTURE, "Capture", "Capture Data"));
    HexToolButton = toggleButton(body, ID_HEX, "Hex", "Show as Hex");
    tools->Add(HexToolButton);
    const wxString formats[] = {"Byte (8)", "Word (16)", "DWord (32)"};
    HexFormatCombo = new wxChoice(body, ID_HEX_FORMAT, wxDefaultPosition, wxDefaultSize, 3, formats);
    const wxString lengths[] = {"16 Byte Lines", "32 Byte Lines"};
    HexDisplayLengthCombo = new wxChoice(body, ID_HEX_LENGTH, wxDefaultPosition, wxDefaultSize, 2, lengths);
    HexFormatCombo->SetSelection(0);
    HexDisplayLengthCombo->SetSelection(0);
    HexFormatCombo->Disable();
    HexDisplayLengthCombo->Disable();
    tools->Add(HexFormatCombo, 0, wxALIGN_CENTER_VERTICAL);
    tools->Add(HexDisplayLengthCombo, 0, wxALIGN_CENTER_VERTICAL);
    tools->Add(toolButton(body, ID_NEW_LINE, "NL", "Insert New Line in Raw Data Window"));
    tools->Add(toolButton(body, ID_USER_NEW_LINE, "Input NL", "Ctrl-R Insert New Line in User Input Window"));
    top->Add(tools, 0, wxEXPAND | wxALL, 2);

    auto* middle = new wxBoxSizer(wxHORIZONTAL);
    // Left panel.
    auto* left = new wxBoxSizer(wxVERTICAL);
    auto* pages1 = new wxNotebook(body, wxID_ANY, wxDefaultPosition, wxSize(185, -1));
    // Sixteen buttons are taller than the page: let the page scroll.
    auto* buttonsPage = new wxScrolledWindow(pages1, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL);
    buttonsPage->SetScrollRate(0, 10);
    auto* bs = new wxBoxSizer(wxVERTICAL);
    for (int i = 0; i < kFunctionButtons; ++i) {
        Buttons[static_cast<size_t>(i)] = new wxButton(buttonsPage, ID_FBUTTON1 + i, kNoCommand);
        bs->Add(Buttons[static_cast<size_t>(i)], 0, wxEXPAND | wxLEFT | wxRIGHT, 2);
    }
    buttonsPage->SetSizer(bs);
    pages1->AddPage(buttonsPage, "Buttons1");
    auto* commsPage = new wxPanel(pages1);
    auto* cs = new wxBoxSizer(wxVERTICAL);
    ComSetupBtn = new wxButton(commsPage, ID_COM_SETUP, "Com Setup");
    cs->Add(ComSetupBtn, 0, wxEXPAND | wxALL, 2);
    cs->Add(new wxButton(commsPage, ID_SCAN2, "Scan Ports"), 0, wxEXPAND | wxALL, 2);
    PortListMemo = new wxTextCtrl(commsPage, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                                  wxTE_MULTILINE | wxTE_READONLY);
    cs->Add(PortListMemo, 1, wxEXPAND | wxALL, 2);
    cs->Add(new wxButton(commsPage, ID_CONFIGURE_TERMINAL, "Configure Terminal"), 0, wxEXPAND | wxALL, 2);
    commsPage->SetSizer(cs);
    pages1->AddPage(commsPage, "Comms");
    auto* menuPage = new wxPanel(pages1);
    auto* mts = new wxBoxSizer(wxVERTICAL);
    MenuTreeView = new wxTreeCtrl(menuPage, ID_MENU_TREE, wxDefaultPosition, wxDefaultSize,
                                  wxTR_DEFAULT_STYLE | wxTR_HIDE_ROOT | wxTR_SINGLE);
    mts->Add(MenuTreeView, 1, wxEXPAND);
    menuPage->SetSizer(mts);
    pages1->AddPage(menuPage, "Menu");
    // Wide enough for every tab: hidden behind scroll arrows, "Comms" and
    // "Menu" are as good as missing.
    int tabs = 0;
    for (size_t i = 0; i < pages1->GetPageCount(); ++i)
        tabs += pages1->GetTextExtent(pages1->GetPageText(i)).x + 40;
    pages1->SetMinSize(wxSize(std::max(185, tabs), -1));
    left->Add(pages1, 1, wxEXPAND);
    RequestBootloaderBtn = new wxButton(body, ID_BOOTLOADER, "Request Bootloader");
    left->Add(RequestBootloaderBtn, 0, wxEXPAND | wxALL, 2);
    for (int i = 0; i < kCustomLines; ++i) {
        const size_t k = static_cast<size_t>(i);
        SendCustomBtns[k] = new wxButton(body, ID_CUSTOM1 + i, wxString::Format("Send Custom %d", i + 1));
        SendEdits[k] = new wxTextCtrl(body, wxID_ANY);
        SendEdits[k]->Bind(wxEVT_TEXT, &TMainForm::CustomEditChange, this);
        left->Add(SendCustomBtns[k], 0, wxEXPAND | wxLEFT | wxRIGHT, 2);
        left->Add(SendEdits[k], 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 2);
    }
    middle->Add(left, 0, wxEXPAND);

    // Main panel.
    PageControl2 = new wxNotebook(body, ID_PAGES);
    ComTerminal1 = new TerminalView(PageControl2, Session.Terminal);
    ComTerminal1->OnKey = [this](const std::string& bytes) {
        guarded([&] {
            if (Session.Connected())
                Session.Port.WriteStr(bytes);
        });
    };
    PageControl2->AddPage(ComTerminal1, "Terminal");
    auto* split = new wxSplitterWindow(PageControl2, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_LIVE_UPDATE);
    RawDataEdit = new wxTextCtrl(split, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                                 wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP | wxHSCROLL);
    RawDataEdit->SetFont(fixedFont());
    RawDataEdit->SetBackgroundColour(wxColour(0, 0, 128));
    RawDataEdit->SetForegroundColour(*wxYELLOW);
    UserInputEdit = new wxTextCtrl(split, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxTE_MULTILINE);
    UserInputEdit->SetFont(fixedFont());
    split->SplitHorizontally(RawDataEdit, UserInputEdit, -120);
    split->SetMinimumPaneSize(30);
    PageControl2->AddPage(split, "Raw Data");
    CapturedDataEdit = new wxTextCtrl(PageControl2, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                                      wxTE_MULTILINE | wxTE_DONTWRAP | wxHSCROLL);
    CapturedDataEdit->SetFont(fixedFont());
    PageControl2->AddPage(CapturedDataEdit, "Captured Data");
    middle->Add(PageControl2, 1, wxEXPAND);
    top->Add(middle, 1, wxEXPAND);

    for (wxTextCtrl* memo : {RawDataEdit, UserInputEdit, CapturedDataEdit}) {
        memo->Bind(wxEVT_SET_FOCUS, &TMainForm::MemoFocus, this);
        memo->Bind(wxEVT_LEFT_DOWN, &TMainForm::MemoClick, this);
        memo->Bind(wxEVT_RIGHT_DOWN, &TMainForm::MemoClick, this);
        memo->Bind(wxEVT_CONTEXT_MENU, &TMainForm::MemoContextMenu, this);
    }
    UserInputEdit->Bind(wxEVT_CHAR, &TMainForm::UserInputEditKeyPress, this);
    UserInputEdit->Bind(wxEVT_TEXT_PASTE, &TMainForm::UserInputPaste, this);

    // Status bar.
    auto* status = new wxBoxSizer(wxHORIZONTAL);
    PortLabel = new wxStaticText(body, wxID_ANY, "Port");
    ComLed1 = new wxPanel(body, wxID_ANY, wxDefaultPosition, wxSize(14, 14));
    ConnectStatusLabel = new wxStaticText(body, wxID_ANY, "Not Connected");
    RxCountLabel = new wxStaticText(body, wxID_ANY, "0");
    RxSizeLabel = new wxStaticText(body, wxID_ANY, "0");
    RxBytesLabel = new wxStaticText(body, wxID_ANY, "0");
    status->Add(PortLabel, 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
    status->Add(ComLed1, 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
    status->Add(ConnectStatusLabel, 1, wxALIGN_CENTER_VERTICAL | wxALL, 4);
    // How a long send goes, and its Stop; both hidden until one takes a while.
    SendStatusLabel = new wxStaticText(body, wxID_ANY, wxString());
    StopSendBtn = new wxButton(body, ID_STOP_SEND, "Stop", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    StopSendBtn->SetToolTip("Stop Sending");
    SendStatusLabel->Hide();
    StopSendBtn->Hide();
    status->Add(SendStatusLabel, 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
    status->Add(StopSendBtn, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    status->Add(new wxStaticText(body, wxID_ANY, "Rx Packets [Pkt Bytes] (Total bytes)"), 0,
                wxALIGN_CENTER_VERTICAL | wxALL, 4);
    status->Add(RxCountLabel, 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
    status->Add(RxSizeLabel, 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
    status->Add(RxBytesLabel, 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
    status->Add(toolButton(body, ID_RESET_COUNTERS, "0", "Reset Rx Counters"), 0, wxALIGN_CENTER_VERTICAL);
    top->Add(status, 0, wxEXPAND);
    body->SetSizer(top);

    Session.ProcessMessages = [this] { ConnectStatusLabel->Update(); };
    Session.OnStatus = [this](const std::string& s) { ConnectStatusLabel->SetLabel(fromBytes(s)); };
    Session.ChooseSaveFile = [](const std::string& start, const std::string& wildcard) {
        return dialogs().ChooseSaveFile("Save Configuration", start, std::string(), wildcard);
    };

    // FormCreate: the USB notifier, polled on this thread.
    UsbNotifier = std::make_unique<TComponentUSB>(root);
    UsbNotifier->OnUSBArrival = [this](TComponentUSB&) {
        guarded([&] { Session.USBArrived(); });
        RefreshControls();
    };
    UsbNotifier->OnUSBRemove = [this](TComponentUSB&) {
        guarded([&] { Session.USBRemoved(); });
        RefreshControls();
    };

    ButtonsConfig = new TButtonsConfig(this, Session.Config);
    ButtonsConfig->OnApplied = [this] {
        RefreshConfiguration();
        // Named buttons work and "N/A" ones stop at once, not at the next connect.
        Session.UpdateControlStates();
        ApplyStates();
    };
    HexViewForm = new THexViewForm(this);

    ApplyStates();
    PlaceWindow();
    processBufferTimer_.Start(100);
    usbTimer_.Start(300);
}

void TMainForm::PlaceWindow()
{
    // Before the window is shown: a place set after it races with the
    // window manager's own choice, and the loser's place is then saved.
    Session.LoadWindowSettings();
    std::vector<DisplayArea> displays;
    for (unsigned i = 0; i < wxDisplay::GetCount(); ++i) {
        const wxRect r = wxDisplay(i).GetClientArea();
        displays.push_back({r.x, r.y, r.width, r.height});
    }
    Session.Settings.KeepOnDisplays(displays);
    placeAt_ = wxRect(Session.Settings.Left, Session.Settings.Top, Session.Settings.Width, Session.Settings.Height);
    SetSize(placeAt_);
}

void TMainForm::FormShown(wxShowEvent& event)
{
    // GTK shows a frame only once the window manager told the size of its
    // border, and the place and size set before that are lost on the way:
    // the manager puts the window where it puts new ones, at its smallest.
    // The window is on the screen now, so it is set where it belongs; the
    // toolkit skips what it believes is done already, hence the step aside.
    if (event.IsShown() && !placeAt_.IsEmpty()) {
        SetSize(wxRect(placeAt_.GetPosition() + wxPoint(1, 0), placeAt_.GetSize() + wxSize(1, 0)));
        SetSize(placeAt_);
        placeAt_ = wxRect();
    }
    event.Skip();
}

TMainForm::~TMainForm()
{
    processBufferTimer_.Stop();
    usbTimer_.Stop();
    // The controls, the editor and the hex view go first: their last events
    // still reach the session.
    DestroyChildren();
    // FormDestroy: the notifier goes with the window.
    UsbNotifier.reset();
}

void TMainForm::FormShow()
{
    try {
        Session.ScanPortsBtnClick();
    } catch (const std::exception&) {
    }
    Session.LoadSettings();
    RefreshConfiguration();
    RefreshControls();
}

void TMainForm::ApplyStates()
{
    const ControlStates& s = Session.States;
    for (size_t i = 0; i < Buttons.size(); ++i)
        Buttons[i]->Enable(s.FunctionButtons[i]);
    for (wxButton* b : SendCustomBtns)
        b->Enable(s.SendCustom);
    RequestBootloaderBtn->Enable(s.SendCustom);
    ComSetupBtn->Enable(s.ComSetup);
    ConnectToolButton->SetValue(s.ConnectDown);
    DisconnectToolButton->SetValue(s.DisconnectDown);
}

void TMainForm::RefreshControls()
{
    ApplyStates();
    ConnectStatusLabel->SetLabel(fromBytes(Session.ConnectStatus));
    PortLabel->SetLabel(fromBytes(Session.Port.Port));
    ComLed1->SetBackgroundColour(Session.Connected() ? wxColour(0, 220, 0) : wxColour(0, 70, 0));
    ComLed1->Refresh();
    std::string ports;
    for (const auto& p : Session.PortList)
        ports += p + "\n";
    PortListMemo->ChangeValue(fromBytes(ports));
    SetTitle(fromBytes(Session.Caption));
    RefreshCounters();
}

void TMainForm::RefreshConfiguration()
{
    const TerminalConfiguration& c = Session.Config;
    for (size_t i = 0; i < Buttons.size(); ++i) {
        Buttons[i]->SetLabel(fromTextBytes(c.Buttons[i].Caption));
        Buttons[i]->SetToolTip(fromTextBytes(c.Buttons[i].Hint));
    }
    for (size_t i = 0; i < SendEdits.size(); ++i)
        SendEdits[i]->ChangeValue(fromTextBytes(c.Custom[i]));
    RequestBootloaderBtn->SetToolTip(fromTextBytes(c.Bootloader));
    FillTreeCtrl(MenuTreeView, c.Menu);
    SetTitle(fromBytes(Session.Caption));
}

void TMainForm::RefreshRawData()
{
    const RawViewChange change = Session.Rx.TakeViewChange();
    // The view is changed where it changed: setting its whole text each tick
    // costs as much as the text is long. No freezing: a frozen text control
    // lays out its whole text again when thawed, and shows nothing meanwhile.
    if (change.Reset || static_cast<size_t>(RawDataEdit->GetLastPosition()) != change.LengthBefore) {
        RawDataEdit->ChangeValue(joinLines(Session.Rx.RawLines));
    } else {
        if (change.FrontRemoved > 0)
            RawDataEdit->Remove(0, static_cast<long>(change.FrontRemoved));
        if (change.TailRemoved > 0) {
            const long last = RawDataEdit->GetLastPosition();
            RawDataEdit->Remove(last - static_cast<long>(change.TailRemoved), last);
        }
        if (!change.Appended.empty())
            RawDataEdit->AppendText(fromBytes(change.Appended));
    }
    const long end = RawDataEdit->GetLastPosition();
    if (end > 0) {
        RawDataEdit->SetSelection(end - 1, end);
        RawDataEdit->ShowPosition(end);
    }
}

void TMainForm::RefreshCounters()
{
    RxCountLabel->SetLabel(Session.Rx.RxCountText());
    RxSizeLabel->SetLabel(Session.Rx.RxSizeText());
    RxBytesLabel->SetLabel(Session.Rx.RxBytesText());
    RxCountLabel->GetParent()->Layout();
}

void TMainForm::LoadToolButtonClick(wxCommandEvent&)
{
    guarded([&] { Session.LoadToolButtonClick(); });
    RefreshConfiguration();
    RefreshControls();
}

void TMainForm::SaveToolButtonClick(wxCommandEvent&)
{
    guarded([&] { Session.SaveToolButtonClick(); });
    SetTitle(fromBytes(Session.Caption));
}

void TMainForm::ConnectBtnClick(wxCommandEvent&)
{
    guarded([&] { Session.ConnectBtnClick(); });
    RefreshControls();
}

void TMainForm::DisconnectBtnClick(wxCommandEvent&)
{
    guarded([&] { Session.DisconnectBtnClick(); });
    RefreshControls();
}

void TMainForm::ScanPortsBtnClick(wxCommandEvent&)
{
    guarded([&] { Session.ScanPortsBtnClick(); });
    RefreshControls();
}

void TMainForm::EditButtonsToolButtonClick(wxCommandEvent&)
{
    ButtonsConfig->FormShow();
    Session.UpdateControlStates();
    ApplyStates();
}

void TMainForm::CaptureDataBtnClick(wxCommandEvent&)
{
    Session.Rx.CaptureDataBtnClick();
    CapturedDataEdit->ChangeValue(joinLines(Session.Rx.CapturedLines));
}

void TMainForm::HexToolButtonClick(wxCommandEvent&)
{
    const bool down = HexToolButton->GetValue();
    HexFormatCombo->Enable(down);
    HexDisplayLengthCombo->Enable(down);
    if (Session.HexToolButtonClick(down))
        RefreshRawData();
}

void TMainForm::HexFormatComboChange(wxCommandEvent&)
{
    Session.Rx.HexFormatComboChange(HexFormatCombo->GetSelection());
}

void TMainForm::HexDisplayLengthComboChange(wxCommandEvent&)
{
    Session.Rx.HexDisplayLengthComboChange(HexDisplayLengthCombo->GetSelection());
}

void TMainForm::NewLineToolButtonClick(wxCommandEvent&)
{
    Session.Rx.NewLineToolButtonClick();
    RefreshRawData();
}

void TMainForm::ToolButton5Click(wxCommandEvent&)
{
    UserInputEdit->AppendText("\n");
}

void TMainForm::SpeedButton1Click(wxCommandEvent&)
{
    Session.Rx.SpeedButton1Click();
    RefreshCounters();
}

void TMainForm::FButtonClick(wxCommandEvent& event)
{
    guarded([&] { Session.FButtonClick(event.GetId() - ID_FBUTTON1); });
}

void TMainForm::ComSetupBtnClick(wxCommandEvent&)
{
    guarded([&] { Session.ScanPortsBtnClick(); });
    ShowPortSetup(this, Session.Port, Session.PortList);
    RefreshControls();
}

void TMainForm::ConfigureTerminalBtnClick(wxCommandEvent&)
{
    ShowTerminalSetup(this, Session.Terminal);
    ComTerminal1->Refresh();
}

void TMainForm::MenuTreeViewDblClick(wxTreeEvent& event)
{
    CommandNode* node = NodeOfItem(MenuTreeView, event.GetItem());
    if (node && node->HasChildren()) {
        MenuTreeView->Toggle(event.GetItem());
        return;
    }
    guarded([&] { Session.MenuTreeViewDblClick(node); });
}

void TMainForm::BootloaderBtnClick(wxCommandEvent&)
{
    guarded([&] { Session.BootloaderBtnClick(); });
    RefreshControls();
}

void TMainForm::SendCustomBtnClick(wxCommandEvent& event)
{
    guarded([&] { Session.SendCustomBtnClick(event.GetId() - ID_CUSTOM1); });
}

void TMainForm::CustomEditChange(wxCommandEvent& event)
{
    for (size_t i = 0; i < SendEdits.size(); ++i)
        if (event.GetEventObject() == SendEdits[i])
            Session.Config.Custom[i] = toBytes(SendEdits[i]->GetValue());
}

void TMainForm::PageControl2Change(wxBookCtrlEvent& event)
{
    switch (event.GetSelection()) {
    case 0: ActiveMemo = nullptr; break;
    case 1: ActiveMemo = UserInputEdit; UserInputEdit->SetFocus(); break;
    case 2: ActiveMemo = CapturedDataEdit; CapturedDataEdit->SetFocus(); break;
    default: break;
    }
    event.Skip();
}

void TMainForm::RefreshSendStatus()
{
    const wxString text = fromBytes(Session.SendStatus);
    bool changed = false;
    if (SendStatusLabel->GetLabel() != text) {
        SendStatusLabel->SetLabel(text);
        changed = true;
    }
    changed |= SendStatusLabel->Show(!text.empty());
    changed |= StopSendBtn->Show(Session.SendActive);
    if (changed)
        SendStatusLabel->GetParent()->Layout();
}

void TMainForm::StopSendBtnClick(wxCommandEvent&)
{
    Session.StopSending();
    RefreshSendStatus();
}

void TMainForm::ProcessBufferTimerTimer(wxTimerEvent&)
{
    guarded([&] { Session.PollSending(); });
    RefreshSendStatus();
    const bool arrived = Session.DispatchReceived();
    if (Session.ProcessBufferTimerTimer())
        RefreshRawData();
    if (arrived) {
        RefreshCounters();
        ComTerminal1->Refresh(false);
    }
}

void TMainForm::UsbTimerTimer(wxTimerEvent&)
{
    UsbNotifier->Poll();
}

void TMainForm::InstallCloseSignals()
{
    // A logout or a service manager ends the program with SIGTERM (or
    // SIGHUP): that is a close, which keeps the session's settings and
    // changes. wx runs the handler from its loop, not in the signal. A dialog
    // open now runs a loop of its own: it is cancelled (as is any the close
    // would ask, with no one there to answer), and the windows close once
    // the loop they run in comes round.
    auto close = [](int) {
        if (auto* wx = dynamic_cast<WxDialogs*>(&dialogs()))
            wx->CloseAll();
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* form = dynamic_cast<TMainForm*>(w))
                form->CallAfter([form] { form->Close(); });
        wxWakeUpIdle();
    };
    for (int signal : {SIGTERM, SIGHUP})
        wxTheApp->SetSignalHandler(signal, close);
}

void TMainForm::FormClose(wxCloseEvent&)
{
    // A signal's close may come while this one waits in a question.
    if (closing_)
        return;
    closing_ = true;
    processBufferTimer_.Stop();
    usbTimer_.Stop();
    const wxPoint at = GetPosition();
    const wxSize size = GetSize();
    Session.FormClose(at.y, at.x, size.GetWidth(), size.GetHeight());
    Session.Port.Close();
    Destroy();
}

} // namespace qalvo
