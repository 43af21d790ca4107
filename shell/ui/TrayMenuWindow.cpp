#include "shell/ui/TrayMenuWindow.h"

#include "platform/ui/AppIcons.h"
#include "shell/ui/QalvoTaskBarIcon.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/icon.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>

namespace qalvo {

const char* const kNoTrayExplanation =
    "This desktop has no notification area (system tray) to show QalvoSuite's icon in, "
    "so its menu is shown in this window instead. Closing the window quits QalvoSuite.";

namespace {

enum {
    ID_DEVICE_SETUP = wxID_HIGHEST + 1,
    ID_PROCESS_DATA,
    ID_CONNECT,
    ID_LIVE_DATA,
};

// The tray's own actions: the window only stands in for its menu.
void onIcon(void (QalvoTaskBarIcon::*action)())
{
    if (trayIcon)
        (trayIcon->*action)();
}

} // namespace

wxBEGIN_EVENT_TABLE(TrayMenuWindow, wxFrame)
    EVT_BUTTON(wxID_ANY, TrayMenuWindow::OnItem)
    EVT_CHECKBOX(ID_CONNECT, TrayMenuWindow::OnConnect)
    EVT_CLOSE(TrayMenuWindow::OnClose)
wxEND_EVENT_TABLE()

TrayMenuWindow::TrayMenuWindow()
    : wxFrame(nullptr, wxID_ANY, "QalvoSuite", wxDefaultPosition, wxDefaultSize,
              wxDEFAULT_FRAME_STYLE & ~(wxRESIZE_BORDER | wxMAXIMIZE_BOX))
{
    auto* panel = new wxPanel(this);
    auto* items = new wxBoxSizer(wxVERTICAL);
    why_ = new wxStaticText(panel, wxID_ANY, kNoTrayExplanation);
    why_->Wrap(FromDIP(300));
    items->Add(why_, 0, wxALL, FromDIP(10));
    // The menu's items in its order, its separators as lines.
    const auto item = [&](wxWindow* control) { items->Add(control, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(10)); };
    item(new wxButton(panel, ID_DEVICE_SETUP, "Device Setup..."));
    item(new wxButton(panel, ID_PROCESS_DATA, "Process Data..."));
    item(new wxStaticLine(panel));
    connect_ = new wxCheckBox(panel, ID_CONNECT, "Connect to Device");
    item(connect_);
    item(new wxButton(panel, ID_LIVE_DATA, "Live Scantool..."));
    item(new wxStaticLine(panel));
    item(new wxButton(panel, wxID_EXIT));  // the stock label, as the menu's
    status_ = new wxStaticText(panel, wxID_ANY, wxEmptyString);
    item(status_);
    panel->SetSizer(items);
    auto* frame = new wxBoxSizer(wxVERTICAL);
    frame->Add(panel, 1, wxEXPAND);
    SetSizerAndFit(frame);
}

void TrayMenuWindow::ShowState(bool connected, const std::string& label, const std::string& status)
{
    connect_->SetValue(connected);
    connect_->SetLabel(wxString::From8BitData(label.data(), label.size()));
    status_->SetLabel(wxString::From8BitData(status.data(), status.size()));
    const wxIcon* icon = connected ? connectedIcon : normalIcon;
    if (icon && icon->IsOk())
        SetIcon(*icon);
    Layout();
}

void TrayMenuWindow::OnItem(wxCommandEvent& event)
{
    switch (event.GetId()) {
    case ID_DEVICE_SETUP: onIcon(&QalvoTaskBarIcon::DeviceSetup); break;
    case ID_PROCESS_DATA: onIcon(&QalvoTaskBarIcon::ProcessData); break;
    case ID_LIVE_DATA: onIcon(&QalvoTaskBarIcon::LiveData); break;
    case wxID_EXIT: onIcon(&QalvoTaskBarIcon::ExitProgram); break;
    default: event.Skip(); break;
    }
}

void TrayMenuWindow::OnConnect(wxCommandEvent&)
{
    onIcon(&QalvoTaskBarIcon::ToggleConnection);
}

void TrayMenuWindow::OnClose(wxCloseEvent&)
{
    // The program's only window: closing it is Quit. (While the program
    // ends, the tray is gone already and the window just goes.)
    onIcon(&QalvoTaskBarIcon::ExitProgram);
    Destroy();
}

} // namespace qalvo
