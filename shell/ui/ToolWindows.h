#pragma once
// Where the tray menu meets the tool windows. Each window's code installs a
// maker here; the menu keeps each window unique through the global pointer
// and brings an open one to the front instead of making another. A window's
// close handler clears its own pointer.
#include <functional>
#include <wx/defs.h>
#include <wx/gdicmn.h>
#include <wx/toplevel.h>
#include <wx/string.h>

class wxFrame;

namespace qalvo {

// The open tool windows, or null.
extern wxFrame* openDeviceSetupFrame;
extern wxFrame* openPostProcessFrame;
extern wxFrame* openLiveDataFrame;

// Makes a window (not yet shown) with the title, size and style the menu
// gives; null when it could not be built (the maker has said why).
using ToolWindowMaker = std::function<wxFrame*(const wxString& title, const wxSize& size, long style)>;

struct ToolWindows {
    ToolWindowMaker makeDeviceSetupFrame;   // the device-setup window in its tray mode
    ToolWindowMaker makePostProcessFrame;   // the post-processing window
    ToolWindowMaker makeLiveDataFrame;      // the live scan window over `serialLink`
};
ToolWindows& toolWindows();

// Installs the makers of the windows this build has (called once by the program).
void InstallToolWindows();

// Shown for a window this build does not have.
extern const char* const kWindowNotAvailable;

// The tool windows' style: caption, system menu, minimize and close boxes,
// children clipped; no resize border, no maximize box.
constexpr long kToolWindowStyle = wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX | wxCLIP_CHILDREN;

// Brings `frame` back from the minimized state and to the front.
void RaiseToolWindow(wxFrame& frame);
// Raises the window in `slot` when there is one; else makes the window
// through `maker`, stores it in `slot`, shows it and makes it the
// application's top window. False when there is no maker (after the "not
// available" message) or the maker gave no window.
bool OpenToolWindow(wxFrame*& slot, const ToolWindowMaker& maker, const wxString& title,
                    const wxSize& size, long style);
// Destroys the window in `slot` at once and clears the slot.
void CloseToolWindow(wxFrame*& slot);

} // namespace qalvo
