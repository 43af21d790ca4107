#pragma once
// The device-setup window: the user picks parameters from the registry's
// tables into an ordered list, sets the logger's options, and saves the
// list as the logger's configuration file or loads one back.
//
// Mode 1 is opened from the tray menu (OpenDeviceSetupFrame). Mode 2 is
// opened by the live scan tool over its configurable page: "Update" fills
// that tool's three lists and three code arrays and closes the window. The
// lists and arrays are not owned; they are written only while the window
// holding the lists lives, and when that window closes first this one
// closes with it, writing nothing. A readout chooser opened from here
// closes when this window closes.
#include "setup/ui/SetupListCtrls.h"

#include <memory>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/weakref.h>

namespace qalvo {

class TableChooserView;

class DeviceSetupFrame : public wxFrame {
public:
    enum {
        ID_UP = 0,
        ID_DOWN = 1,
        ID_DELETE = 2,
        ID_RESET = 3,
        ID_INSERT = 4,
        ID_SELECT_ALL = 5,
        ID_CHOOSE_READOUTS = 6,
        ID_SAVE = 7,
        ID_LOAD = 8,
        ID_TYPE = 9,
        ID_ENGINE_SPEED = 10,
        ID_DEVICE_LIST = 12,
        ID_UPDATE = 13,
        ID_VIEW = 14,
    };

    // Mode 1: opened from the tray menu.
    DeviceSetupFrame(const wxString& title, const wxPoint& pos, const wxSize& size, long style);
    // Mode 2: the live scan tool's lists (device code with the name in
    // column 1, name, parameter code) and arrays (device codes, parameter
    // codes, parameter codes per device code), filled on "Update".
    DeviceSetupFrame(wxListCtrl* liveCodeList, wxListCtrl* liveNameList, wxListCtrl* livePcodeList,
                     std::vector<std::string>* liveDeviceCodes, std::vector<std::string>* livePcodes,
                     std::vector<std::vector<std::string>>* livePcodeGroups, const wxString& title,
                     const wxPoint& pos, const wxSize& size, long style);
    ~DeviceSetupFrame() override;

    int GetSetupMode() const { return SetupMode; }

    // Handlers (public for the tests that drive them).
    void OnClose(wxCloseEvent& event);
    void OnUp(wxCommandEvent& event);
    void OnDown(wxCommandEvent& event);
    void OnDelete(wxCommandEvent& event);
    void OnResetList(wxCommandEvent& event);
    void OnInsert(wxCommandEvent& event);
    void OnSelectAll(wxCommandEvent& event);
    void OnChooseReadouts(wxCommandEvent& event);
    void OnLoad(wxCommandEvent& event);
    void OnSave(wxCommandEvent& event);
    void OnUpdate(wxCommandEvent& event);
    void OnTypeSelected(wxCommandEvent& event);
    void OnViewSelected(wxCommandEvent& event);
    void OnListSelection(wxListEvent& event);

    wxListCtrl* DeviceList() const { return deviceList; }
    wxListCtrl* NameList() const { return nameList; }
    wxListCtrl* CodeList() const { return codeList; }
    wxComboBox* TypeCombo() const { return typeCombo; }
    wxCheckBox* EngineSpeedBox() const { return engineSpeedBox; }
    wxComboBox* RadioCombo() const { return radioCombo; }
    wxButton* UpButton() const { return upButton; }
    wxButton* DownButton() const { return downButton; }
    TableChooserView& Choosers() const { return *choosers; }
    // The rows as the three lists hold them.
    ConfigList Rows() const { return lists.read(); }
    // Makes a table name of "Select type: " the chosen one, as the user does.
    void ChooseType(const std::string& typeName);

private:
    void build();
    void showChosenType();
    void updateUpDown();
    // Rewrites the lists from rows and selects one.
    void apply(const ConfigList& rows, long selected);
    void onLiveOwnerDestroyed(wxWindowDestroyEvent& event);

    int SetupMode;
    wxListCtrl* deviceList = nullptr;
    wxListCtrl* nameList = nullptr;
    wxListCtrl* codeList = nullptr;
    wxComboBox* typeCombo = nullptr;
    wxCheckBox* engineSpeedBox = nullptr;
    wxComboBox* radioCombo = nullptr;
    wxButton* upButton = nullptr;
    wxButton* downButton = nullptr;
    wxBoxSizer* chooserSizer = nullptr;
    std::unique_ptr<TableChooserView> choosers;
    SetupListCtrls lists{nullptr, nullptr, nullptr};

    // Mode 2: the live scan tool's lists and arrays, and the window holding them.
    wxWeakRef<wxListCtrl> liveCodeList, liveNameList, livePcodeList;
    std::vector<std::string>* liveDeviceCodes = nullptr;
    std::vector<std::string>* livePcodes = nullptr;
    std::vector<std::vector<std::string>>* livePcodeGroups = nullptr;
    wxWeakRef<wxWindow> liveOwner;

    wxDECLARE_EVENT_TABLE();
};

// The open device-setup window; null when none is open.
extern DeviceSetupFrame* openDeviceSetupFrame;

// The tray menu's "Device Setup...": raises the open window (restoring it
// when minimised), else opens one in mode 1. Null when the registry does
// not exist yet.
DeviceSetupFrame* OpenDeviceSetupFrame();

// The live scan tool's "Choose Data": with no window open, opens one in
// mode 2 over the given lists and arrays; a mode 2 window is raised; while
// the tray's window is open, says that it must be closed first and returns
// null.
DeviceSetupFrame* OpenLiveDeviceSetupFrame(wxListCtrl* liveCodeList, wxListCtrl* liveNameList,
                                           wxListCtrl* livePcodeList, std::vector<std::string>* liveDeviceCodes,
                                           std::vector<std::string>* livePcodes,
                                           std::vector<std::vector<std::string>>* livePcodeGroups);

} // namespace qalvo
