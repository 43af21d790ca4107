#pragma once
// The post-processing window: converts the logger's files from a memory
// card or any folder to CSV, one selected file or every recorded file below
// a selected folder, and shows what drive holds the selection. The runs live
// in PostProcessRun; the window passes its settings in and shows their progress.
#include "conversion/ColumnTable.h"
#include "conversion/PostProcessRun.h"

#include <memory>
#include <string>

#include <wx/checkbox.h>
#include <wx/dirctrl.h>
#include <wx/filepicker.h>
#include <wx/frame.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

namespace qalvo {

class SelectCanFrame;

class PostProcessFrame : public wxFrame, private CanFrameChooser {
public:
    enum {
        ID_PROCESS_SINGLE_FILE = 0,
        ID_PROCESS_FOLDER = 1,
        ID_SAME_LOCATION = 2,
        ID_DELETE_INPUT = 3,
        ID_CLEAR_AND_CHECK_DISK = 4,
        ID_CHECK_AND_DEFRAG = 5,
        ID_FORMAT_CARD = 6,
        ID_DRIVE_TIMER = 7,
    };
    static const char* const kTitle;       // "Qalvo Post-Processing"
    static const char* const kHiddenTitle;  // "SKIP": hidden, no controls, no timer
    static const char* const kFileFilter;

    PostProcessFrame(const wxString& title, const wxPoint& pos, const wxSize& size, long style);
    ~PostProcessFrame() override;

    // The converters as operations of the window. The record converter asks
    // for CAN messages through the window's chooser, kept for a folder run.
    bool ConvertRecordFile(const std::string& input, const std::string& output, const std::string& rate, bool quiet);
    bool ConvertSelectedRecordFile(const std::string& input, const std::string& output);

    void UpdateDriveInfo();

    // Handlers (public for the tests that drive them).
    void OnClose(wxCloseEvent& event);
    void OnSameLocation(wxCommandEvent& event);
    void OnProcessSingleFile(wxCommandEvent& event);
    void OnProcessFolder(wxCommandEvent& event);
    void OnClearAndCheckDisk(wxCommandEvent& event);
    void OnCheckAndDefrag(wxCommandEvent& event);
    void OnFormatCard(wxCommandEvent& event);
    void OnDriveTimer(wxTimerEvent& event);

    wxGenericDirCtrl* Tree() const { return tree; }
    wxCheckBox* SameLocationCheck() const { return sameLocationCheck; }
    wxCheckBox* DeleteInputCheck() const { return deleteInputCheck; }
    wxDirPickerCtrl* OutputPicker() const { return outputPicker; }
    wxTextCtrl* RateText() const { return rateText; }
    wxStaticText* DriveText(int i) const { return driveTexts[i]; }
    const wxTimer& DriveTimer() const { return driveTimer; }
    SelectCanFrame* CachedChooser() const { return cachedChooser; }

private:
    bool chooseColumns(const SeenIdentifiers& seen, ColumnTable& columns) override;
    void dropCachedChooser();
    void runOnSelection(bool folder);
    std::string selectedPath() const;
    PostProcessOptions options() const;
    PostProcessConverters converters();
    void setPicker(const std::string& folder);

    wxGenericDirCtrl* tree = nullptr;
    wxCheckBox* sameLocationCheck = nullptr;
    wxCheckBox* deleteInputCheck = nullptr;
    wxDirPickerCtrl* outputPicker = nullptr;
    wxTextCtrl* rateText = nullptr;
    wxStaticText* driveTexts[7] = {};
    wxTimer driveTimer;
    SelectCanFrame* cachedChooser = nullptr;

    wxDECLARE_EVENT_TABLE();
};

// The open post-processing window, or null; its close handler clears it.
extern PostProcessFrame* openPostProcessFrame;

// Opens the window (or restores and raises the open one) and returns it.
PostProcessFrame* OpenPostProcessFrame();

} // namespace qalvo
