#pragma once
// The tray program's icon in the notification area and its popup menu: the
// tool windows, the connection to the logger, and the exit.
#include <memory>
#include <wx/menu.h>
#include <wx/taskbar.h>
#include <wx/weakref.h>

class wxDialog;

namespace qalvo {

class TrayConnection;
class TrayMenuWindow;
class QalvoTaskBarIcon;

// The tray icon; null after the exit item.
extern QalvoTaskBarIcon* trayIcon;

enum QalvoMenuId {
    kMenuDeviceSetup = 0,
    kMenuProcessData = 1,
    kMenuLiveData = 3,
    kMenuConnect = 4,
    kMenuExit = wxID_EXIT,
};

class QalvoTaskBarIcon : public wxTaskBarIcon {
public:
    QalvoTaskBarIcon();
    ~QalvoTaskBarIcon() override;

    wxMenu* CreatePopupMenu() override;
    // A left or a right click: the menu at the mouse position.
    void OnLeftButtonUp(wxTaskBarIconEvent& event);

    // What the menu items do.
    void DeviceSetup();
    void ProcessData();
    void ToggleConnection();
    void LiveData();
    void ExitProgram();

    // Icon and tooltip for the connection state (and the menu's window).
    void ShowState();
    // Where no notification area shows the icon: the menu's items in a
    // window of their own, raised when it exists.
    void ShowMenuWindow();
    TrayMenuWindow* menuWindow() const { return menuWindow_.get(); }
    // Shows "disconnected" once the logger of the connection was unplugged.
    void CheckConnection();
    // The connection over `deviceRecord`; made on first use.
    TrayConnection& connection();

private:
    std::unique_ptr<TrayConnection> connection_;
    wxWeakRef<TrayMenuWindow> menuWindow_;
    // The hidden window the menu pops up from. A dialog: while a modal
    // dialog is open the toolkit passes on only the menu events of dialogs,
    // and the menu must work then too (Quit with a message box up).
    wxDialog* menuHost_ = nullptr;

    wxDECLARE_EVENT_TABLE();
};

class QalvoPopupMenu : public wxMenu {
public:
    QalvoPopupMenu(const wxString& title, QalvoTaskBarIcon& icon);

    void OnMenuDeviceSetup(wxCommandEvent& event);
    void OnMenuProcessData(wxCommandEvent& event);
    void OnMenuConnect(wxCommandEvent& event);
    void OnMenuLiveData(wxCommandEvent& event);
    void OnMenuExit(wxCommandEvent& event);

private:
    QalvoTaskBarIcon& icon_;

    wxDECLARE_EVENT_TABLE();
};

} // namespace qalvo
