/*
 * Loads the tray images into an AppIcons instance and publishes raw pointers to them through the
 * three globals, which stay valid only while that instance holds them.
 */
#include "platform/ui/AppIcons.h"

#include "platform/DataDir.h"

#include <sys/stat.h>
#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/log.h>

namespace qalvo {

wxIcon* normalIcon = nullptr;
wxIcon* connectedIcon = nullptr;
wxBitmap* logoBitmap = nullptr;

const char* const kNormalIconFile = "qalvo.ico";
const char* const kConnectedIconFile = "qalvo_hr.ico";
const char* const kLogoFile = "qalvo3.png";

namespace {
bool isFile(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A missing image is not worth a log box: the tray just shows less.
std::unique_ptr<wxIcon> loadIcon(const std::string& path)
{
    if (!isFile(path))
        return nullptr;
    // wxLogNull silences the toolkit's error reports while it lives, so a damaged file only makes
    // IsOk false.
    wxLogNull quiet;
    auto icon = std::make_unique<wxIcon>(wxString(path.c_str(), *wxConvFileName), wxBITMAP_TYPE_ICO, 16, 16);
    return icon->IsOk() ? std::move(icon) : nullptr;
}
} // namespace

AppIcons::AppIcons() = default;

AppIcons::~AppIcons()
{
    // A global is cleared only when it still points at this instance's image, so the images of
    // another instance that loaded later stay published.
    if (normalIcon == normal_.get())
        normalIcon = nullptr;
    if (connectedIcon == connected_.get())
        connectedIcon = nullptr;
    if (logoBitmap == logo_.get())
        logoBitmap = nullptr;
}

bool AppIcons::Load(const std::string& folder)
{
    const std::string dir = folder.empty() ? TableDataDir() : folder;
    normal_ = loadIcon(dir + "/" + kNormalIconFile);
    connected_ = loadIcon(dir + "/" + kConnectedIconFile);
    const std::string logoPath = dir + "/" + kLogoFile;
    logo_.reset();
    if (isFile(logoPath)) {
        wxLogNull quiet;
        auto logo = std::make_unique<wxBitmap>(wxString(logoPath.c_str(), *wxConvFileName), wxBITMAP_TYPE_PNG);
        if (logo->IsOk())
            logo_ = std::move(logo);
    }
    // The globals are set after all three loads, each null for an image that failed.
    normalIcon = normal_.get();
    connectedIcon = connected_.get();
    logoBitmap = logo_.get();
    return normal_ && connected_ && logo_;
}

} // namespace qalvo
