#pragma once
// The tray menu's items in a small window of its own, for desktops without a
// notification area (no panel, or a desktop that shows no tray icons): there
// the icon cannot be seen, and the program would run with no way in or out.
// Closing the window ends the program as Quit does.
#include <string>
#include <wx/frame.h>

class wxCheckBox;
class wxStaticText;

namespace qalvo {

// What the window says about why it is there.
extern const char* const kNoTrayExplanation;

class TrayMenuWindow : public wxFrame {
public:
    TrayMenuWindow();

    // The connection item's tick and label and the status line, as the
    // tray's icon, menu and tooltip show them.
    void ShowState(bool connected, const std::string& label, const std::string& status);

    wxStaticText* explanationText() const { return why_; }
    wxCheckBox* connectBox() const { return connect_; }
    wxStaticText* statusText() const { return status_; }

private:
    void OnItem(wxCommandEvent& event);
    void OnConnect(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);

    wxStaticText* why_ = nullptr;
    wxCheckBox* connect_ = nullptr;
    wxStaticText* status_ = nullptr;

    wxDECLARE_EVENT_TABLE();
};

} // namespace qalvo
