#include "setup/ui/DeviceSetupFrame.h"

#include "parameters/OBDData.h"
#include "parameters/ui/TableChooserView.h"
#include "platform/ui/ViewText.h"
#include "platform/Dialogs.h"
#include "setup/ConfigFile.h"
#include "setup/LiveSelection.h"
#include "setup/ui/AddReadoutFrame.h"
#include "setup/ui/SetupArt.h"

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/statbmp.h>
#include <wx/textctrl.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/stattext.h>

namespace qalvo {

DeviceSetupFrame* openDeviceSetupFrame = nullptr;

namespace {

const char* const kTitle = "Qalvo Device Setup";

} // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(DeviceSetupFrame, wxFrame)
    EVT_CLOSE(DeviceSetupFrame::OnClose)
    EVT_BUTTON(DeviceSetupFrame::ID_UP, DeviceSetupFrame::OnUp)
    EVT_BUTTON(DeviceSetupFrame::ID_DOWN, DeviceSetupFrame::OnDown)
    EVT_BUTTON(DeviceSetupFrame::ID_DELETE, DeviceSetupFrame::OnDelete)
    EVT_BUTTON(DeviceSetupFrame::ID_RESET, DeviceSetupFrame::OnResetList)
    EVT_BUTTON(DeviceSetupFrame::ID_INSERT, DeviceSetupFrame::OnInsert)
    EVT_BUTTON(DeviceSetupFrame::ID_SELECT_ALL, DeviceSetupFrame::OnSelectAll)
    EVT_BUTTON(DeviceSetupFrame::ID_CHOOSE_READOUTS, DeviceSetupFrame::OnChooseReadouts)
    EVT_BUTTON(DeviceSetupFrame::ID_LOAD, DeviceSetupFrame::OnLoad)
    EVT_BUTTON(DeviceSetupFrame::ID_SAVE, DeviceSetupFrame::OnSave)
    EVT_BUTTON(DeviceSetupFrame::ID_UPDATE, DeviceSetupFrame::OnUpdate)
    EVT_COMBOBOX(DeviceSetupFrame::ID_TYPE, DeviceSetupFrame::OnTypeSelected)
    EVT_COMBOBOX(DeviceSetupFrame::ID_VIEW, DeviceSetupFrame::OnViewSelected)
    EVT_LIST_ITEM_SELECTED(DeviceSetupFrame::ID_DEVICE_LIST, DeviceSetupFrame::OnListSelection)
    EVT_LIST_ITEM_DESELECTED(DeviceSetupFrame::ID_DEVICE_LIST, DeviceSetupFrame::OnListSelection)
    // Rows the readout chooser inserts change what "Up" and "Down" can do.
    EVT_LIST_INSERT_ITEM(DeviceSetupFrame::ID_DEVICE_LIST, DeviceSetupFrame::OnListSelection)
wxEND_EVENT_TABLE()
// clang-format on

DeviceSetupFrame::DeviceSetupFrame(const wxString& title, const wxPoint& pos, const wxSize& size, long style)
    : wxFrame(nullptr, wxID_ANY, title, pos, size, style), SetupMode(1)
{
    build();
}

DeviceSetupFrame::DeviceSetupFrame(wxListCtrl* liveCodeList_, wxListCtrl* liveNameList_, wxListCtrl* livePcodeList_,
                                   std::vector<std::string>* liveDeviceCodes_, std::vector<std::string>* livePcodes_,
                                   std::vector<std::vector<std::string>>* livePcodeGroups_, const wxString& title,
                                   const wxPoint& pos, const wxSize& size, long style)
    : wxFrame(nullptr, wxID_ANY, title, pos, size, style),
      SetupMode(2),
      liveCodeList(liveCodeList_),
      liveNameList(liveNameList_),
      livePcodeList(livePcodeList_),
      liveDeviceCodes(liveDeviceCodes_),
      livePcodes(livePcodes_),
      livePcodeGroups(livePcodeGroups_)
{
    build();
    // The arrays live in the window that holds the lists: follow that window.
    if (liveCodeList_) {
        if (wxWindow* owner = wxGetTopLevelParent(liveCodeList_)) {
            liveOwner = owner;
            owner->Bind(wxEVT_DESTROY, &DeviceSetupFrame::onLiveOwnerDestroyed, this);
        }
    }
}

DeviceSetupFrame::~DeviceSetupFrame()
{
    if (wxWindow* owner = liveOwner.get())
        owner->Unbind(wxEVT_DESTROY, &DeviceSetupFrame::onLiveOwnerDestroyed, this);
    // The readout chooser writes into this window's lists: it goes with them.
    if (openAddReadoutFrame && openAddReadoutFrame->WritesInto(deviceList))
        openAddReadoutFrame->Close(true);
    if (openDeviceSetupFrame == this)
        openDeviceSetupFrame = nullptr;
}

void DeviceSetupFrame::build()
{
    OBDData& obd = *obdData;
    const bool live = SetupMode == 2;
    const int descriptionWidth = live ? 215 : 300;

    auto* main = new wxBoxSizer(wxVERTICAL);
    if (logoBitmap && logoBitmap->IsOk())
        main->Add(new wxStaticBitmap(this, wxID_ANY, *logoBitmap, wxDefaultPosition, wxDefaultSize, wxBORDER_RAISED),
                  0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    main->Add(row, 1, wxEXPAND);

    // Left column: the table choosers, the options and the file buttons.
    auto* left = new wxBoxSizer(wxVERTICAL);
    row->Add(left, 6, wxEXPAND | wxALL, 5);
    auto* selection = new wxStaticBoxSizer(wxVERTICAL, this, "Parameter Selection");
    left->Add(selection, 0, wxEXPAND | wxBOTTOM, 5);
    auto* typeRow = new wxBoxSizer(wxHORIZONTAL);
    selection->Add(typeRow, 0, wxEXPAND | wxALL, 5);
    typeRow->Add(new wxStaticText(this, wxID_ANY, "Select type: "), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    wxArrayString names;
    for (const std::string& name : obd.tableNames())
        names.Add(fromBytes(name));
    typeCombo = new wxComboBox(this, ID_TYPE, names.IsEmpty() ? wxString() : names[0], wxDefaultPosition,
                               wxDefaultSize, names, wxCB_READONLY, wxDefaultValidator, "comboBox");
    if (!names.IsEmpty())
        typeCombo->SetSelection(0);
    typeRow->Add(typeCombo, 1, wxEXPAND);
    chooserSizer = new wxBoxSizer(wxHORIZONTAL);
    selection->Add(chooserSizer, 0, wxEXPAND | wxALL, 5);
    choosers = std::make_unique<TableChooserView>(obd);
    for (const std::string& name : obd.tableNames())
        choosers->buildTableChooser(name, chooserSizer, ID_INSERT, ID_CHOOSE_READOUTS, ID_SELECT_ALL, ID_VIEW, this);
    choosers->hideAllChoosers();
    if (!names.IsEmpty())
        choosers->showChooser(toBytes(names[0]));

    auto* options = new wxStaticBoxSizer(wxVERTICAL, this, "General Options");
    left->Add(options, 0, wxEXPAND | wxBOTTOM, 5);
    engineSpeedBox = new wxCheckBox(this, ID_ENGINE_SPEED, "Use engine speed to determine vehicle on/off");
    options->Add(engineSpeedBox, 0, wxALL, 5);
    if (live) {
        auto* radioRow = new wxBoxSizer(wxHORIZONTAL);
        options->Add(radioRow, 0, wxALL, 5);
        radioRow->Add(new wxStaticText(this, wxID_ANY, "Use Radio Channel: "), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT,
                      5);
        wxArrayString channels;
        channels.Add("Radio Disabled");
        for (int c = 1; c <= 83; ++c)
            channels.Add(wxString::Format("%02d", c));
        radioCombo = new wxComboBox(this, wxID_ANY, channels[0], wxDefaultPosition, wxDefaultSize, channels,
                                    wxCB_READONLY);
        radioCombo->SetSelection(0);
        radioRow->Add(radioCombo, 0);
    }
    left->AddStretchSpacer();
    auto* fileButtons = new wxBoxSizer(wxHORIZONTAL);
    left->Add(fileButtons, 0, wxALIGN_RIGHT);
    if (live)
        fileButtons->Add(new wxButton(this, ID_UPDATE, "Update"), 0, wxALL, 5);
    fileButtons->Add(new wxButton(this, ID_LOAD, "Load"), 0, wxALL, 5);
    fileButtons->Add(new wxButton(this, ID_SAVE, "Save"), 0, wxALL, 5);

    row->Add(new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_VERTICAL), 0,
             wxEXPAND | wxTOP | wxBOTTOM, 5);

    // Right column: the list and its buttons.
    auto* right = new wxBoxSizer(wxVERTICAL);
    row->Add(right, 5, wxEXPAND | wxALL, 5);
    deviceList = new wxListCtrl(this, ID_DEVICE_LIST, wxDefaultPosition, wxDefaultSize,
                                wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_HRULES);
    deviceList->AppendColumn("Parameter", wxLIST_FORMAT_LEFT, 85);
    deviceList->AppendColumn("Description", wxLIST_FORMAT_LEFT, descriptionWidth);
    right->Add(deviceList, 1, wxEXPAND);
    nameList = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT);
    nameList->AppendColumn("Description", wxLIST_FORMAT_LEFT, descriptionWidth);
    nameList->Hide();
    codeList = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT);
    codeList->AppendColumn("Code", wxLIST_FORMAT_LEFT, descriptionWidth);
    codeList->Hide();
    lists = SetupListCtrls(deviceList, nameList, codeList);

    auto* listButtons = new wxBoxSizer(wxHORIZONTAL);
    right->Add(listButtons, 0, wxALIGN_CENTER_HORIZONTAL | wxTOP, 5);
    downButton = new wxButton(this, ID_DOWN, "Down");
    upButton = new wxButton(this, ID_UP, "Up");
    listButtons->Add(downButton, 0, wxALL, 5);
    listButtons->Add(upButton, 0, wxALL, 5);
    listButtons->Add(new wxButton(this, ID_DELETE, "Delete"), 0, wxALL, 5);
    listButtons->Add(new wxButton(this, ID_RESET, "Reset"), 0, wxALL, 5);
    upButton->Disable();
    downButton->Disable();

    // Long item texts must not decide the column widths: the columns share
    // the window by their weights.
    for (wxWindow* child : GetChildren()) {
        if (dynamic_cast<wxComboBox*>(child))
            child->SetMinSize(wxSize(150, -1));
        else if (dynamic_cast<wxTextCtrl*>(child))
            child->SetMinSize(wxSize(80, -1));
    }

    SetSizer(main);
    Layout();
    if (normalIcon && normalIcon->IsOk())
        SetIcon(*normalIcon);
    Centre(wxBOTH);
}

void DeviceSetupFrame::showChosenType()
{
    choosers->hideAllChoosers();
    choosers->showChooser(toBytes(typeCombo->GetValue()));
    Layout();
}

void DeviceSetupFrame::ChooseType(const std::string& typeName)
{
    typeCombo->SetStringSelection(fromBytes(typeName));
    showChosenType();
}

void DeviceSetupFrame::updateUpDown()
{
    long selected = lists.firstSelected();
    long count = deviceList->GetItemCount();
    upButton->Enable(selected >= 1 && selected < count);
    downButton->Enable(selected >= 0 && selected + 1 < count);
}

void DeviceSetupFrame::apply(const ConfigList& rows, long selected)
{
    lists.write(rows, selected);
    updateUpDown();
}

void DeviceSetupFrame::OnClose(wxCloseEvent&)
{
    Destroy();
    if (openDeviceSetupFrame == this)
        openDeviceSetupFrame = nullptr;
}

void DeviceSetupFrame::OnUp(wxCommandEvent&)
{
    ConfigList rows = lists.read();
    long selected = rows.moveUp(lists.firstSelected());
    if (selected >= 0)
        apply(rows, selected);
}

void DeviceSetupFrame::OnDown(wxCommandEvent&)
{
    ConfigList rows = lists.read();
    long selected = rows.moveDown(lists.firstSelected());
    if (selected >= 0)
        apply(rows, selected);
}

void DeviceSetupFrame::OnDelete(wxCommandEvent&)
{
    long row = lists.firstSelected();
    if (row < 0)
        return;
    ConfigList rows = lists.read();
    apply(rows, rows.remove(row));
}

void DeviceSetupFrame::OnResetList(wxCommandEvent&)
{
    apply(ConfigList(), -1);
}

void DeviceSetupFrame::OnInsert(wxCommandEvent&)
{
    long selected = lists.firstSelected();
    long position = selected >= 0 ? selected : deviceList->GetItemCount();
    choosers->insertSelectedParameters(toBytes(typeCombo->GetValue()), position, lists);
    updateUpDown();
}

void DeviceSetupFrame::OnSelectAll(wxCommandEvent&)
{
    long selected = lists.firstSelected();
    long position = selected >= 0 ? selected : deviceList->GetItemCount();
    choosers->insertAllParameters(toBytes(typeCombo->GetValue()), position, lists);
    updateUpDown();
}

void DeviceSetupFrame::OnChooseReadouts(wxCommandEvent&)
{
    if (openAddReadoutFrame) {
        openAddReadoutFrame->Iconize(false);
        openAddReadoutFrame->Raise();
        return;
    }
    if (!choosers->selectChosenTable()) {
        dialogs().Message("Invalid manufacturer selected", "Message");
        return;
    }
    auto* chooser = new AddReadoutFrame(deviceList, nameList, codeList, "Choose Readouts", wxDefaultPosition,
                                        wxSize(700, 700),
                                        wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX | wxCLIP_CHILDREN);
    openAddReadoutFrame = chooser;
    chooser->Show();
    wxTheApp->SetTopWindow(chooser);
}

void DeviceSetupFrame::OnSave(wxCommandEvent&)
{
    std::string folder = dialogs().ChooseFolder("Select microSD card...", "");
    ConfigFormat format = ConfigFormat::Text;
    if (!folder.empty()) {
        int choice = dialogs().ChooseOne("Save as", "Message", {ConfigFile::kTextName, ConfigFile::kObdName});
        if (choice < 0)
            folder.clear();  // cancelled like the folder choice
        else if (choice == 1)
            format = ConfigFormat::Obd;
    }
    ConfigFile::save(folder, format, lists.read(), engineSpeedBox->GetValue(), *obdData);
}

void DeviceSetupFrame::OnLoad(wxCommandEvent&)
{
    std::string path = dialogs().ChooseFile("Select config file...", "", ConfigFile::kWildcard);
    ConfigLoad loaded = ConfigFile::load(path, *obdData);
    if (!loaded.changed)
        return;
    apply(loaded.rows, -1);
    engineSpeedBox->SetValue(loaded.engineSpeed);
    // Channels the list does not offer leave the choice as it was.
    if (radioCombo && loaded.radioChannel >= 1 && loaded.radioChannel < int(radioCombo->GetCount()))
        radioCombo->SetSelection(loaded.radioChannel);
}

void DeviceSetupFrame::OnUpdate(wxCommandEvent&)
{
    wxListCtrl* codes = liveCodeList.get();
    wxListCtrl* names = liveNameList.get();
    wxListCtrl* pcodes = livePcodeList.get();
    // Written only while the live scan tool's window lives.
    if (SetupMode == 2 && liveOwner && codes && names && pcodes) {
        LiveSelection s = LiveSelection::fromRows(lists.read(), *obdData);
        codes->DeleteAllItems();
        names->DeleteAllItems();
        pcodes->DeleteAllItems();
        for (size_t k = 0; k < s.rows.size(); ++k) {
            const LiveRow& r = s.rows[k];
            long row = codes->InsertItem(long(k), fromBytes(r.deviceCode));
            if (codes->GetColumnCount() > 1)
                codes->SetItem(row, 1, fromBytes(r.name));
            names->InsertItem(long(k), fromBytes(r.name));
            pcodes->InsertItem(long(k), fromBytes(r.pcode));
        }
        if (liveDeviceCodes)
            *liveDeviceCodes = s.deviceCodes;
        if (livePcodes)
            *livePcodes = s.pcodes;
        if (livePcodeGroups)
            *livePcodeGroups = s.pcodeGroups;
    }
    Destroy();
    if (openDeviceSetupFrame == this)
        openDeviceSetupFrame = nullptr;
}

void DeviceSetupFrame::OnTypeSelected(wxCommandEvent&)
{
    showChosenType();
}

void DeviceSetupFrame::OnViewSelected(wxCommandEvent&)
{
    choosers->onChooserChanged(toBytes(typeCombo->GetValue()));
    Layout();
}

void DeviceSetupFrame::OnListSelection(wxListEvent& event)
{
    updateUpDown();
    event.Skip();
}

void DeviceSetupFrame::onLiveOwnerDestroyed(wxWindowDestroyEvent& event)
{
    event.Skip();
    if (event.GetEventObject() != liveOwner.get())
        return;
    // Nothing is left to fill: close without writing.
    if (wxWindow* owner = liveOwner.get())
        owner->Unbind(wxEVT_DESTROY, &DeviceSetupFrame::onLiveOwnerDestroyed, this);
    liveOwner = nullptr;
    liveDeviceCodes = nullptr;
    livePcodes = nullptr;
    livePcodeGroups = nullptr;
    Destroy();
    if (openDeviceSetupFrame == this)
        openDeviceSetupFrame = nullptr;
}

DeviceSetupFrame* OpenDeviceSetupFrame()
{
    if (openDeviceSetupFrame) {
        openDeviceSetupFrame->Iconize(false);
        openDeviceSetupFrame->Raise();
        return openDeviceSetupFrame;
    }
    if (!obdData)
        return nullptr;
    auto* frame = new DeviceSetupFrame(kTitle, wxDefaultPosition, wxSize(1000, 500),
                                       wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX | wxCLIP_CHILDREN);
    openDeviceSetupFrame = frame;
    frame->Show();
    wxTheApp->SetTopWindow(frame);
    return frame;
}

DeviceSetupFrame* OpenLiveDeviceSetupFrame(wxListCtrl* liveCodeList, wxListCtrl* liveNameList,
                                           wxListCtrl* livePcodeList, std::vector<std::string>* liveDeviceCodes,
                                           std::vector<std::string>* livePcodes,
                                           std::vector<std::vector<std::string>>* livePcodeGroups)
{
    if (openDeviceSetupFrame) {
        if (openDeviceSetupFrame->GetSetupMode() != 2) {
            dialogs().Message("Device Setup Frame must be closed in order to proceed.", "Message");
            return nullptr;
        }
        openDeviceSetupFrame->Iconize(false);
        openDeviceSetupFrame->Raise();
        return openDeviceSetupFrame;
    }
    if (!obdData)
        return nullptr;
    auto* frame = new DeviceSetupFrame(liveCodeList, liveNameList, livePcodeList, liveDeviceCodes, livePcodes,
                                       livePcodeGroups, kTitle, wxDefaultPosition, wxSize(1000, 450),
                                       wxDEFAULT_FRAME_STYLE & ~(wxMAXIMIZE_BOX | wxRESIZE_BORDER));
    openDeviceSetupFrame = frame;
    frame->Show();
    return frame;
}

} // namespace qalvo
