#pragma once
// The tray program's images, loaded from the data folder beside the program.
#include <memory>
#include <string>

class wxBitmap;
class wxIcon;

namespace qalvo {

// Shown while disconnected / connected, and the logo; null until loaded.
extern wxIcon* normalIcon;
extern wxIcon* connectedIcon;
extern wxBitmap* logoBitmap;

extern const char* const kNormalIconFile;     // "qalvo.ico"
extern const char* const kConnectedIconFile;  // "qalvo_hr.ico"
extern const char* const kLogoFile;           // "qalvo3.png"

// Owns the three images and publishes them through the globals.
class AppIcons {
public:
    AppIcons();
    ~AppIcons();
    AppIcons(const AppIcons&) = delete;
    AppIcons& operator=(const AppIcons&) = delete;

    // Loads from `folder` (TableDataDir() when empty); the image handlers
    // must be installed. False when an image is missing or unreadable (the
    // ones that loaded are kept).
    bool Load(const std::string& folder = std::string());

private:
    std::unique_ptr<wxIcon> normal_;
    std::unique_ptr<wxIcon> connected_;
    std::unique_ptr<wxBitmap> logo_;
};

} // namespace qalvo
