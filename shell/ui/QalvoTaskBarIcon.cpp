#include "shell/ui/QalvoTaskBarIcon.h"

#include "conversion/ui/PostProcessFrame.h"
#include "livedata/ui/LiveDataFrame.h"
#include "platform/Dialogs.h"
#include "platform/ui/AppIcons.h"
#include "setup/ui/DeviceSetupFrame.h"
#include "shell/TrayConnection.h"
#include "shell/ui/QalvoApp.h"
#include "shell/ui/TrayMenuWindow.h"
#include "transport/IO_Module.h"
#include "transport/J2534Device.h"

#include <stdexcept>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/icon.h>

namespace qalvo {

QalvoTaskBarIcon* trayIcon = nullptr;

wxBEGIN_EVENT_TABLE(QalvoTaskBarIcon, wxTaskBarIcon)
#ifdef __WXGTK__
    // GTK reports a click on the icon as the button going down, never up.
    EVT_TASKBAR_LEFT_DOWN(QalvoTaskBarIcon::OnLeftButtonUp)
#else
    EVT_TASKBAR_LEFT_UP(QalvoTaskBarIcon::OnLeftButtonUp)
#endif
    // The right click too, in place of the toolkit's own menu window.
    EVT_TASKBAR_CLICK(QalvoTaskBarIcon::OnLeftButtonUp)
wxEND_EVENT_TABLE()

wxBEGIN_EVENT_TABLE(QalvoPopupMenu, wxMenu)
    EVT_MENU(kMenuDeviceSetup, QalvoPopupMenu::OnMenuDeviceSetup)
    EVT_MENU(kMenuProcessData, QalvoPopupMenu::OnMenuProcessData)
    EVT_MENU(kMenuConnect, QalvoPopupMenu::OnMenuConnect)
    EVT_MENU(kMenuLiveData, QalvoPopupMenu::OnMenuLiveData)
    EVT_MENU(kMenuExit, QalvoPopupMenu::OnMenuExit)
wxEND_EVENT_TABLE()

QalvoTaskBarIcon::QalvoTaskBarIcon() = default;

QalvoTaskBarIcon::~QalvoTaskBarIcon()
{
    if (menuHost_)
        menuHost_->Destroy();
    if (trayIcon == this)
        trayIcon = nullptr;
}

wxMenu* QalvoTaskBarIcon::CreatePopupMenu()
{
    auto* menu = new QalvoPopupMenu("Qalvo Menu", *this);
    menu->Append(kMenuDeviceSetup, "Device Setup...", wxEmptyString);
    menu->Append(kMenuProcessData, "Process Data...", wxEmptyString);
    menu->AppendSeparator();
    menu->AppendCheckItem(kMenuConnect, TrayConnection::MenuLabel(), wxEmptyString);
    menu->Check(kMenuConnect, deviceConnected);
    menu->Append(kMenuLiveData, "Live Scantool...", wxEmptyString);
    menu->AppendSeparator();
    menu->Append(kMenuExit, wxEmptyString, wxEmptyString);
    return menu;
}

void QalvoTaskBarIcon::OnLeftButtonUp(wxTaskBarIconEvent&)
{
    std::unique_ptr<wxMenu> menu(CreatePopupMenu());
    if (!menu)
        return;
    if (!menuHost_)
        menuHost_ = new wxDialog(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0);
    menuHost_->PopupMenu(menu.get());
}

TrayConnection& QalvoTaskBarIcon::connection()
{
    if (!connection_) {
        if (!deviceRecord)
            throw std::logic_error("the tray connects through the device record, which start-up makes");
        connection_ = std::make_unique<TrayConnection>(*deviceRecord);
    }
    return *connection_;
}

void QalvoTaskBarIcon::ShowState()
{
    const wxIcon* icon = deviceConnected ? connectedIcon : normalIcon;
    const std::string tip = connection_ ? connection_->Tooltip() : std::string(kTooltipDisconnected);
    if (icon && icon->IsOk())
        SetIcon(*icon, wxString::From8BitData(tip.data(), tip.size()));
    if (menuWindow_)
        menuWindow_->ShowState(deviceConnected, TrayConnection::MenuLabel(), tip);
}

void QalvoTaskBarIcon::ShowMenuWindow()
{
    if (!menuWindow_)
        menuWindow_ = new TrayMenuWindow();
    ShowState();
    menuWindow_->Show();
    menuWindow_->Raise();
}

void QalvoTaskBarIcon::CheckConnection()
{
    if (connection_ && connection_->NoteLost())
        ShowState();
}

void QalvoTaskBarIcon::DeviceSetup()
{
    OpenDeviceSetupFrame();
}

void QalvoTaskBarIcon::ProcessData()
{
    OpenPostProcessFrame();
}

void QalvoTaskBarIcon::ToggleConnection()
{
    // The live scan window talks over the connection: it goes first. When
    // the logger was unplugged it still shows what it last read, over a
    // connection that a new one replaces.
    CloseLiveDataFrame();
    if (deviceConnected)
        connection().Disconnect();
    else
        connection().Connect();
    ShowState();
}

void QalvoTaskBarIcon::LiveData()
{
    if (!deviceConnected) {
        CloseLiveDataFrame();
        connection().Connect();
        ShowState();
        if (!deviceConnected) {
            dialogs().Message(kNotConnectedForLiveData, "Message");
            return;
        }
    }
    if (serialLink)
        OpenLiveDataFrame(*serialLink);
}

void QalvoTaskBarIcon::ExitProgram()
{
    if (trayIcon == this)
        trayIcon = nullptr;
    // The menu that called us may still be on this icon's stack: delete it
    // once the event is over, not here.
    RemoveIcon();
    Destroy();
    // Whatever dialog is open ends too: the program ends as on a signal.
    if (auto* app = dynamic_cast<QalvoApp*>(wxTheApp))
        app->Leave();
    else if (wxTheApp)
        wxTheApp->ExitMainLoop();
}

QalvoPopupMenu::QalvoPopupMenu(const wxString& title, QalvoTaskBarIcon& icon) : wxMenu(title), icon_(icon) {}

void QalvoPopupMenu::OnMenuDeviceSetup(wxCommandEvent&)
{
    icon_.DeviceSetup();
}

void QalvoPopupMenu::OnMenuProcessData(wxCommandEvent&)
{
    icon_.ProcessData();
}

void QalvoPopupMenu::OnMenuConnect(wxCommandEvent&)
{
    icon_.ToggleConnection();
}

void QalvoPopupMenu::OnMenuLiveData(wxCommandEvent&)
{
    icon_.LiveData();
}

void QalvoPopupMenu::OnMenuExit(wxCommandEvent&)
{
    icon_.ExitProgram();
}

} // namespace qalvo
