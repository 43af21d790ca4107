/*
 * The post-processing window, which converts recorded files to CSV and looks after the drives that
 * hold them. Its constructor lays out a directory tree, output settings, two run buttons and a
 * drive info box, and starts a 200 ms timer whose ticks go through DrivePoll to rebuild the tree
 * and refresh the info. A run pairs PostProcessRun with a ProgressView, whose progress dialog
 * steps aside while any other modal dialog is up, and with a SelectCanFrame chooser kept for that
 * run only. At most one visible window is tracked in openPostProcessFrame; one titled kHiddenTitle
 * is built without controls, so the methods test the control pointers before using them.
 */
#include "conversion/ui/PostProcessFrame.h"

#include "conversion/CollectedMessages.h"
#include "conversion/DriveInfo.h"
#include "conversion/DriveTools.h"
#include "conversion/RecordCsvConverter.h"
#include "conversion/ui/SelectCanFrame.h"
#include "parameters/OBDData.h"
#include "platform/ui/ViewText.h"
#include "platform/Dialogs.h"
#include "platform/FileUtils.h"
#include "platform/Registry.h"
#include "platform/ui/AppIcons.h"

#include <filesystem>
#include <system_error>

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/icon.h>
#include <wx/modalhook.h>
#include <wx/progdlg.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/textdlg.h>
#include <wx/utils.h>

namespace qalvo {

// The window OpenPostProcessFrame raises instead of making another; the destructor and OnClose
// clear it so a closed window is never raised.
PostProcessFrame* openPostProcessFrame = nullptr;

const char* const PostProcessFrame::kTitle = "Qalvo Post-Processing";
// A frame with this title hides at once and builds no controls or timer.
const char* const PostProcessFrame::kHiddenTitle = "SKIP";
// Description and pattern pairs separated by bars, in the form wxGenericDirCtrl takes for its
// filter choice.
const char* const PostProcessFrame::kFileFilter =
    "Qalvo Input Data (*.qrd;*.ACC;*.LOG)|*.qrd;*.ACC;*.LOG|Qalvo Output Data (*.csv)|*.csv|All Files (*.*)|*.*";

// OnClose destroys the frame itself, so a close request is never vetoed.
wxBEGIN_EVENT_TABLE(PostProcessFrame, wxFrame)
    EVT_CLOSE(PostProcessFrame::OnClose)
    EVT_CHECKBOX(PostProcessFrame::ID_SAME_LOCATION, PostProcessFrame::OnSameLocation)
    EVT_BUTTON(PostProcessFrame::ID_PROCESS_SINGLE_FILE, PostProcessFrame::OnProcessSingleFile)
    EVT_BUTTON(PostProcessFrame::ID_PROCESS_FOLDER, PostProcessFrame::OnProcessFolder)
    EVT_BUTTON(PostProcessFrame::ID_CLEAR_AND_CHECK_DISK, PostProcessFrame::OnClearAndCheckDisk)
    EVT_BUTTON(PostProcessFrame::ID_CHECK_AND_DEFRAG, PostProcessFrame::OnCheckAndDefrag)
    EVT_BUTTON(PostProcessFrame::ID_FORMAT_CARD, PostProcessFrame::OnFormatCard)
    EVT_TIMER(PostProcessFrame::ID_DRIVE_TIMER, PostProcessFrame::OnDriveTimer)
wxEND_EVENT_TABLE()

namespace {

// The drive poll remembers across windows, as the program does.
DrivePoll& drivePoll()
{
    // A function-local static, built on the first call and then shared by every window for the
    // rest of the program.
    static DrivePoll poll;
    return poll;
}

std::string lastDrive()
{
    // The last device listed, or the root when none are, opens the tree and the output picker.
    const std::vector<std::string> drives = List_dos_devices(false);
    return drives.empty() ? std::string("/") : drives.back();
}

bool folderExists(const std::string& path)
{
    // The error_code overload makes a missing or unreadable path give false rather than throw.
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

// A progress dialog and the busy cursor for the length of a run. A modal
// dialog that the run shows on the way (a question, a message, the CAN
// message chooser) would leave the progress dialog under it dead - neither
// drawn nor taking its cancel button - so the progress dialog is closed while
// one is up and opened again, as it was, when it ends.
class ProgressView : public PostProcessView, private wxModalDialogHook {
public:
    // Ends the progress so the hook is unregistered before the object goes; a hook left registered
    // would be called on a destroyed view.
    ~ProgressView() override { endProgress(false); }
    // hooked_ keeps a second begin before an end from registering the hook twice.
    void beginProgress() override
    {
        open();
        if (!hooked_)
            Register();
        hooked_ = true;
    }
    // The value and message are kept so that open() can show them again on a reopened dialog.
    bool updateProgress(int value, const std::string& message) override
    {
        value_ = value;
        message_ = message;
        // A modal dialog that another hook answered ends without telling us.
        if (modal_ > 0 && hooked_) {
            modal_ = 0;
            open();
        }
        // Update gives false once cancel is pressed; cancelled_ then stays set until endProgress,
        // so every later update also says stop.
        if (dialog_ && !dialog_->Update(value, fromBytes(message)))
            cancelled_ = true;
        return !cancelled_;
    }
    void endProgress(bool pause) override
    {
        // With a pause, the finished dialog stays up a second so its last message can be read.
        if (pause && dialog_)
            wxMilliSleep(1000);
        dialog_.reset();
        if (hooked_)
            Unregister();
        hooked_ = false;
        cancelled_ = false;
    }
    void busy(bool on) override
    {
        if (on)
            cursor_ = std::make_unique<wxBusyCursor>();
        else
            cursor_.reset();
    }

private:
    // App-modal, scaled 0 to 100; before the first message it shows only the initial "Please
    // wait." text.
    void open()
    {
        dialog_ = std::make_unique<wxProgressDialog>("Processing...", "Please wait.", 100, nullptr,
                                                     wxPD_APP_MODAL | wxPD_ELAPSED_TIME | wxPD_REMAINING_TIME |
                                                         wxPD_CAN_ABORT);
        if (!message_.empty())
            dialog_->Update(value_, fromBytes(message_));
    }
    // Only the outermost modal dialog closes the progress dialog; the count lets dialogs open from
    // dialogs. wxID_NONE lets the dialog show as usual.
    int Enter(wxDialog*) override
    {
        if (modal_++ == 0)
            dialog_.reset();
        return wxID_NONE;
    }
    // Reopens when the last modal dialog ends, unless the run ended meanwhile and the hook is
    // gone.
    void Exit(wxDialog*) override
    {
        if (--modal_ == 0 && hooked_)
            open();
    }

    std::unique_ptr<wxProgressDialog> dialog_;
    std::unique_ptr<wxBusyCursor> cursor_;
    int value_ = 0;
    std::string message_;
    int modal_ = 0;
    bool hooked_ = false;
    bool cancelled_ = false;
};

} // namespace

PostProcessFrame::PostProcessFrame(const wxString& title, const wxPoint& pos, const wxSize& size, long style)
    : wxFrame(nullptr, wxID_ANY, title, pos, size, style, "frame"), driveTimer(this, ID_DRIVE_TIMER)
{
    // The timer is not started and no control is made, so the handlers below return early or fall
    // back to defaults.
    if (title == kHiddenTitle) {
        Hide();
        return;
    }
    const std::string start = lastDrive();

    auto* main = new wxBoxSizer(wxVERTICAL);
    if (logoBitmap && logoBitmap->IsOk())
        main->Add(new wxStaticBitmap(this, wxID_ANY, *logoBitmap), 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 10);

    auto* columns = new wxBoxSizer(wxHORIZONTAL);
    auto* left = new wxBoxSizer(wxVERTICAL);
    left->Add(new wxStaticText(this, wxID_ANY, "Select input folder or file:"), 0, wxALL, 2);
    tree = new wxGenericDirCtrl(this, wxID_ANY, fromBytes(start), wxDefaultPosition, wxSize(500, 251),
                                wxDIRCTRL_SHOW_FILTERS | wxSUNKEN_BORDER, kFileFilter, 0, "treeCtrl");
    left->Add(tree, 1, wxEXPAND | wxALL, 2);

    auto* output = new wxStaticBoxSizer(wxVERTICAL, this, "Output Settings...");
    auto* checks = new wxBoxSizer(wxHORIZONTAL);
    sameLocationCheck = new wxCheckBox(output->GetStaticBox(), ID_SAME_LOCATION, "Same location as input file(s)");
    // Checked by default: the picker is disabled and follows the selection's folder through
    // UpdateDriveInfo and the timer.
    sameLocationCheck->SetValue(true);
    deleteInputCheck = new wxCheckBox(output->GetStaticBox(), ID_DELETE_INPUT, "Delete input file(s) after processing");
    checks->Add(sameLocationCheck, 0, wxALL, 2);
    checks->Add(deleteInputCheck, 0, wxALL, 2);
    output->Add(checks);
    outputPicker = new wxDirPickerCtrl(output->GetStaticBox(), wxID_ANY, fromBytes(start), "Select a folder...",
                                       wxDefaultPosition, wxDefaultSize, wxDIRP_USE_TEXTCTRL | wxDIRP_DIR_MUST_EXIST);
    outputPicker->Disable();
    output->Add(outputPicker, 0, wxEXPAND | wxALL, 2);
    auto* rate = new wxBoxSizer(wxHORIZONTAL);
    rate->Add(new wxStaticText(output->GetStaticBox(), wxID_ANY, "Select output file rate (0-unlimited):",
                               wxDefaultPosition, wxDefaultSize, wxALIGN_RIGHT),
              1, wxALIGN_CENTER_VERTICAL | wxALL, 2);
    // "0" is the unlimited rate, and the fallback the hidden window passes when it has no rate
    // box.
    rateText = new wxTextCtrl(output->GetStaticBox(), wxID_ANY, "0");
    rate->Add(rateText, 0, wxALL, 2);
    rate->Add(new wxStaticText(output->GetStaticBox(), wxID_ANY, "ms per line"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 2);
    output->Add(rate, 0, wxEXPAND);
    left->Add(output, 0, wxEXPAND | wxALL, 2);

    auto* right = new wxBoxSizer(wxVERTICAL);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(this, ID_PROCESS_SINGLE_FILE, "Process single file"), 0, wxALL, 2);
    buttons->Add(new wxButton(this, ID_PROCESS_FOLDER, "Process entire folder or drive"), 0, wxALL, 2);
    right->Add(buttons);
    right->Add(10, 10);
    auto* info = new wxStaticBoxSizer(wxVERTICAL, this, "Drive Info");
    // Placeholders until the first UpdateDriveInfo; the seven slots take, in order, the seven
    // fields set there.
    const char* initial[7] = {"Path: E:\\", "Label: 1234567890", "", "Format: Unformatted", "", "Available: 000.0 KB", ""};
    for (int i = 0; i < 7; ++i) {
        driveTexts[i] = new wxStaticText(info->GetStaticBox(), wxID_ANY, initial[i]);
        info->Add(driveTexts[i], 0, wxEXPAND | wxALL, 2);
    }
    right->Add(info, 0, wxEXPAND);

    columns->Add(left, 1, wxEXPAND | wxALL, 5);
    columns->Add(right, 0, wxEXPAND | wxALL, 5);
    main->Add(columns, 1, wxEXPAND);
    SetSizer(main);
    Layout();
    if (normalIcon && normalIcon->IsOk())
        SetIcon(*normalIcon);
    Centre(wxBOTH);
    // Drive polling every 200 ms, stopped again by both OnClose and the destructor.
    driveTimer.Start(200);
}

PostProcessFrame::~PostProcessFrame()
{
    driveTimer.Stop();
    // Only this frame clears the pointer, so a hidden frame never clears the visible one.
    if (openPostProcessFrame == this)
        openPostProcessFrame = nullptr;
}

std::string PostProcessFrame::selectedPath() const
{
    return tree ? toBytes(tree->GetPath()) : std::string();
}

PostProcessOptions PostProcessFrame::options() const
{
    // The hidden window, without controls, gives the default options.
    PostProcessOptions o;
    if (!sameLocationCheck)
        return o;
    o.sameLocation = sameLocationCheck->GetValue();
    o.outputFolder = toBytes(outputPicker->GetPath());
    o.deleteInput = deleteInputCheck->GetValue();
    o.rate = toBytes(rateText->GetValue());
    return o;
}

void PostProcessFrame::setPicker(const std::string& folder)
{
    if (outputPicker)
        outputPicker->SetPath(fromBytes(folder));
}

bool PostProcessFrame::ConvertRecordFile(const std::string& input, const std::string& output, const std::string& rate,
                                         bool quiet)
{
    // Without the parameter tables no conversion is tried: the user is told and the call fails.
    if (!obdData) {
        dialogs().Message("The parameter tables are not loaded.", "Error", DialogIcon::Error);
        return false;
    }
    return qalvo::ConvertRecordFile(input, output, rate, quiet, *obdData, this);
}

bool PostProcessFrame::ConvertSelectedRecordFile(const std::string& input, const std::string& output)
{
    // The hidden window has no rate box: every record gives a row.
    return ConvertRecordFile(input, output, rateText ? toBytes(rateText->GetValue()) : std::string("0"), false);
}

PostProcessConverters PostProcessFrame::converters()
{
    // The hidden window has no rate box: every record gives a row.
    return PostProcessConverters::Make(*obdData, this,
                                       [this] { return rateText ? toBytes(rateText->GetValue()) : std::string("0"); });
}

// The first call in a run builds the chooser from the seen identifiers and shows it modally;
// cancelling drops it and fails, while an accepted chooser is reused by later calls without asking
// again.
bool PostProcessFrame::chooseColumns(const SeenIdentifiers& seen, ColumnTable& columns)
{
    // A folder run asks once and applies that choice to its later files.
    // The chooser's own messages (an empty choice, a database it loads)
    // are for the user now, not for the run's end message.
    DirectMessages direct;
    if (!cachedChooser) {
        cachedChooser = new SelectCanFrame(this, wxID_ANY, SelectCanFrame::kTitle, wxDefaultPosition,
                                           wxSize(400, 500), wxDEFAULT_DIALOG_STYLE, seen.counts, seen.identifiers,
                                           seen.types);
        if (cachedChooser->ShowModal() != wxID_OK) {
            dropCachedChooser();
            return false;
        }
    }
    cachedChooser->writeBack(columns);
    return true;
}

// Destroy, not delete, lets wxWidgets delete the window once its pending events are handled.
void PostProcessFrame::dropCachedChooser()
{
    if (cachedChooser)
        cachedChooser->Destroy();
    cachedChooser = nullptr;
}

void PostProcessFrame::OnClose(wxCloseEvent&)
{
    // Stopped first so no tick reaches a window being destroyed.
    driveTimer.Stop();
    dropCachedChooser();
    if (openPostProcessFrame == this)
        openPostProcessFrame = nullptr;
    Destroy();
}

void PostProcessFrame::OnSameLocation(wxCommandEvent&)
{
    if (!sameLocationCheck)
        return;
    // Checking the box sends output to the selection's folder when it exists; otherwise the box is
    // unchecked again and the user told.
    if (sameLocationCheck->GetValue()) {
        const std::string folder = DriveInfo::FolderOf(selectedPath());
        if (folderExists(folder)) {
            outputPicker->Disable();
            setPicker(folder);
        } else {
            sameLocationCheck->SetValue(false);
            dialogs().Message(folder + " is not a valid output directory, please try again.", "Error",
                              DialogIcon::Error);
        }
    } else {
        // Unchecking restores the saved path from the registry and lets the user pick.
        setPicker(Get_registry_value("SavePath"));
        outputPicker->Enable();
    }
}

void PostProcessFrame::runOnSelection(bool folder)
{
    if (!obdData) {
        dialogs().Message("The parameter tables are not loaded.", "Error", DialogIcon::Error);
        return;
    }
    // The chooser's answer serves one run only.
    dropCachedChooser();
    // Declared before the run, so the run is destroyed first and the view's destructor then ends
    // the progress and unhooks.
    ProgressView view;
    PostProcessRun run(converters(), view);
    if (folder)
        run.ProcessFolder(selectedPath(), options());
    else
        run.ProcessSingleFile(selectedPath(), options());
    dropCachedChooser();
}

void PostProcessFrame::OnProcessSingleFile(wxCommandEvent&)
{
    runOnSelection(false);
}

void PostProcessFrame::OnProcessFolder(wxCommandEvent&)
{
    runOnSelection(true);
}

void PostProcessFrame::UpdateDriveInfo()
{
    if (!tree)
        return;
    const DriveTexts t = DriveInfo::UpdateDriveInfo(selectedPath());
    // The picker follows the drive's folder only while same location is on, and only when it
    // changed and exists.
    if (sameLocationCheck->GetValue() && t.folder != toBytes(outputPicker->GetPath()) && folderExists(t.folder))
        setPicker(t.folder);
    // Same order as the placeholders in the constructor.
    const std::string* texts[7] = {&t.path, &t.label, &t.type, &t.format, &t.used, &t.available, &t.capacity};
    for (int i = 0; i < 7; ++i)
        driveTexts[i]->SetLabel(fromBytes(*texts[i]));
}

void PostProcessFrame::OnDriveTimer(wxTimerEvent&)
{
    if (!tree)
        return;
    const DrivePoll::Tick tick = drivePoll().tick(List_dos_devices(false), selectedPath());
    // After a rebuild the tree opens the drive the poll named, and the picker follows it while
    // same location is on.
    if (tick.rebuildTree) {
        tree->ReCreateTree();
        tree->SetPath(fromBytes(tick.openDrive));
        if (sameLocationCheck->GetValue())
            setPicker(tick.openDrive);
    }
    if (tick.updateInfo)
        UpdateDriveInfo();
}

void PostProcessFrame::OnClearAndCheckDisk(wxCommandEvent&)
{
    if (!tree)
        return;
    const std::string drive = DriveInfo::DriveOf(DriveInfo::FolderOf(selectedPath()));
    {
        // The busy cursor covers the disk tool only; the tree is then rebuilt because the drive's
        // contents may have changed.
        wxBusyCursor busy;
        DriveTools::ClearAndCheckDisk(drive);
    }
    tree->ReCreateTree();
    UpdateDriveInfo();
}

void PostProcessFrame::OnCheckAndDefrag(wxCommandEvent&)
{
    if (!tree)
        return;
    const std::string drive = DriveInfo::DriveOf(DriveInfo::FolderOf(selectedPath()));
    {
        // No cancel button: the tool runs to its end, with the bar only pulsing, and "Done!" stays
        // up a second.
        wxProgressDialog progress("Checking Disk and Defragmenting...", "Please wait.", 100, nullptr,
                                  wxPD_APP_MODAL | wxPD_ELAPSED_TIME | wxPD_REMAINING_TIME);
        progress.Pulse();
        DriveTools::CheckAndDefrag(drive);
        progress.Update(99, "Done!");
        wxMilliSleep(1000);
    }
    UpdateDriveInfo();
}

void PostProcessFrame::OnFormatCard(wxCommandEvent&)
{
    if (!tree)
        return;
    const std::string drive = DriveInfo::DriveOf(DriveInfo::FolderOf(selectedPath()));
    // Only removable drives are formatted; any other gets an error and nothing runs.
    if (DriveInfo::TypeOf(drive) != DriveInfo::Type::Removable) {
        dialogs().Message("Sorry, " + drive + " is not a removable disk.", "Error", DialogIcon::Error);
        return;
    }
    wxTextEntryDialog ask(this, "What would you like to name the drive?\n(use only A-Z and 0-9, with no spaces)",
                          "Select Name", "Qalvo");
    // Cancelling the name prompt leaves the drive untouched; the name typed is passed on as it is.
    if (ask.ShowModal() != wxID_OK)
        return;
    DriveTools::FormatCard(drive, toBytes(ask.GetValue()));
    tree->ReCreateTree();
    UpdateDriveInfo();
}

PostProcessFrame* OpenPostProcessFrame()
{
    // An open window is restored from its icon and raised rather than duplicated.
    if (openPostProcessFrame) {
        openPostProcessFrame->Iconize(false);
        openPostProcessFrame->Raise();
        return openPostProcessFrame;
    }
    auto* frame = new PostProcessFrame(PostProcessFrame::kTitle, wxDefaultPosition, wxSize(900, 440),
                                       wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX | wxCLIP_CHILDREN);
    // The new window becomes both the tracked one and the application's top window.
    openPostProcessFrame = frame;
    frame->Show();
    wxTheApp->SetTopWindow(frame);
    return frame;
}

} // namespace qalvo
