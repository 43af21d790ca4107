#pragma once
// Lumtar's main window: tool bar, status bar, the function buttons, the
// port page, the command tree, the custom lines and the bootloader button
// on the left; the terminal, raw-data and captured-data pages on the right.
// Every decision is the session's; this window turns events into its calls
// and shows its state.
#include "platform/Dialogs.h"
#include "terminal/TComponentUSB.h"
#include "terminal/TerminalSession.h"

#include <array>
#include <memory>
#include <wx/bookctrl.h>
#include <wx/fdrepdlg.h>
#include <wx/frame.h>
#include <wx/timer.h>
#include <wx/treectrl.h>

class wxButton;
class wxChoice;
class wxNotebook;
class wxPanel;
class wxStaticText;
class wxTextCtrl;
class wxToggleButton;

namespace qalvo {

class TButtonsConfig;
class THexViewForm;
class TerminalView;

class TMainForm : public wxFrame {
public:
    // `root` stands for "/" where ports and USB devices are looked up;
    // `settingsFile` empty: the user's settings file.
    explicit TMainForm(const std::string& root = "/", const std::string& settingsFile = std::string());
    ~TMainForm() override;

    // The window is placed where the settings say (on a display) when it is
    // made. FormShow runs once it is shown: it scans the ports and loads the
    // settings and the configuration in use.
    void FormShow();
    // SIGTERM and SIGHUP close every main window as the user would.
    static void InstallCloseSignals();

    TerminalSession Session;
    std::unique_ptr<TComponentUSB> UsbNotifier;
    TButtonsConfig* ButtonsConfig = nullptr;
    THexViewForm* HexViewForm = nullptr;

    // Controls that tests and the editor reach.
    wxToggleButton* ConnectToolButton = nullptr;
    wxToggleButton* DisconnectToolButton = nullptr;
    wxToggleButton* HexToolButton = nullptr;
    wxChoice* HexFormatCombo = nullptr;
    wxChoice* HexDisplayLengthCombo = nullptr;
    wxStaticText* PortLabel = nullptr;
    wxPanel* ComLed1 = nullptr;
    wxStaticText* ConnectStatusLabel = nullptr;
    wxStaticText* RxCountLabel = nullptr;
    wxStaticText* RxSizeLabel = nullptr;
    wxStaticText* RxBytesLabel = nullptr;
    wxStaticText* SendStatusLabel = nullptr;
    wxButton* StopSendBtn = nullptr;
    std::array<wxButton*, kFunctionButtons> Buttons {};
    wxButton* ComSetupBtn = nullptr;
    wxTextCtrl* PortListMemo = nullptr;
    wxTreeCtrl* MenuTreeView = nullptr;
    wxButton* RequestBootloaderBtn = nullptr;
    std::array<wxButton*, kCustomLines> SendCustomBtns {};
    std::array<wxTextCtrl*, kCustomLines> SendEdits {};
    wxNotebook* PageControl2 = nullptr;
    TerminalView* ComTerminal1 = nullptr;
    wxTextCtrl* RawDataEdit = nullptr;
    wxTextCtrl* UserInputEdit = nullptr;
    wxTextCtrl* CapturedDataEdit = nullptr;
    wxTextCtrl* ActiveMemo = nullptr;
    // The text area that last had the focus.
    wxTextCtrl* ActiveControl = nullptr;
    bool FindAgain = false;

    // Handlers (public so that tests can drive them with synthetic events).
    void LoadToolButtonClick(wxCommandEvent& event);
    void SaveToolButtonClick(wxCommandEvent& event);
    void ConnectBtnClick(wxCommandEvent& event);
    void DisconnectBtnClick(wxCommandEvent& event);
    void ScanPortsBtnClick(wxCommandEvent& event);
    void EditButtonsToolButtonClick(wxCommandEvent& event);
    void CaptureDataBtnClick(wxCommandEvent& event);
    void HexToolButtonClick(wxCommandEvent& event);
    void HexFormatComboChange(wxCommandEvent& event);
    void HexDisplayLengthComboChange(wxCommandEvent& event);
    void NewLineToolButtonClick(wxCommandEvent& event);
    void ToolButton5Click(wxCommandEvent& event);
    void SpeedButton1Click(wxCommandEvent& event);
    void StopSendBtnClick(wxCommandEvent& event);
    void FButtonClick(wxCommandEvent& event);
    void ComSetupBtnClick(wxCommandEvent& event);
    void ConfigureTerminalBtnClick(wxCommandEvent& event);
    void MenuTreeViewDblClick(wxTreeEvent& event);
    void BootloaderBtnClick(wxCommandEvent& event);
    void SendCustomBtnClick(wxCommandEvent& event);
    void PageControl2Change(wxBookCtrlEvent& event);
    void ProcessBufferTimerTimer(wxTimerEvent& event);
    void UsbTimerTimer(wxTimerEvent& event);
    void UserInputEditKeyPress(wxKeyEvent& event);
    void FormKeyDown(wxKeyEvent& event);
    void Find1Execute();
    void FindDialog1Find();
    void ToHexExecute();
    void EditPaste1Execute();

    // Shows the session's state in the controls.
    void RefreshControls();

private:
    // What no handler catches is shown as its message.
    template <class F>
    void guarded(F&& f)
    {
        try {
            f();
        } catch (const std::exception& e) {
            dialogs().Message(e.what(), "Error", DialogIcon::Error);
        }
    }
    void ApplyStates();
    // Reads the window's place and size and sets them (before Show).
    void PlaceWindow();
    void RefreshSendStatus();
    void RefreshConfiguration();
    void RefreshRawData();
    void RefreshCounters();
    void MemoFocus(wxFocusEvent& event);
    void MemoClick(wxMouseEvent& event);
    void MemoContextMenu(wxContextMenuEvent& event);
    void MemoMenu(wxCommandEvent& event);
    void UserInputPaste(wxClipboardTextEvent& event);
    void CustomEditChange(wxCommandEvent& event);
    void FindDialogEvent(wxFindDialogEvent& event);
    void FindDialogClose(wxFindDialogEvent& event);
    void FormClose(wxCloseEvent& event);
    void FormShown(wxShowEvent& event);

    // The pop-up menus' own items.
    static constexpr int kFindMenuId = wxID_HIGHEST + 300;
    static constexpr int kToHexMenuId = wxID_HIGHEST + 301;

    wxTimer processBufferTimer_;
    wxTimer usbTimer_;
    wxFindReplaceData findData_;
    wxFindReplaceDialog* findDialog1_ = nullptr;
    wxTextCtrl* popupMemo_ = nullptr;
    bool closing_ = false;
    // Where the window goes, and its size, when it is first on the screen.
    wxRect placeAt_;

    wxDECLARE_EVENT_TABLE();
};

} // namespace qalvo
