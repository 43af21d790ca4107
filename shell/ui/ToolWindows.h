#pragma once
// Where the tray menu meets the tool windows. Each window's code keeps its
// own unique instance (its global pointer, cleared by its close handler) and
// installs here the functions the menu calls; an item whose window this
// build does not have says so.
#include <functional>

class wxFrame;

namespace qalvo {

struct ToolWindows {
    // Each opens its window, or restores and raises the open one, and returns
    // it; null when none could be made (the window has said why).
    std::function<wxFrame*()> showDeviceSetup;   // the device-setup window in its tray mode
    std::function<wxFrame*()> showPostProcess;   // the post-processing window
    std::function<wxFrame*()> showLiveData;      // the live scan window over `serialLink`
    // The open live scan window, or null.
    std::function<wxFrame*()> liveDataWindow;
    // Destroys the open live scan window at once and clears its pointer.
    std::function<void()> closeLiveData;
};
ToolWindows& toolWindows();

// Installs the windows and converters this build has (called once by the program).
void InstallToolWindows();

// Shown for a window this build does not have.
extern const char* const kWindowNotAvailable;

// Calls `show`; the window it gives becomes the application's top window.
// Without `show`: the "not available" message and null.
wxFrame* ShowToolWindow(const std::function<wxFrame*()>& show);

} // namespace qalvo
