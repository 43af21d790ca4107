#include "terminal/LumtarSettings.h"

#include "platform/IniFile.h"
#include "terminal/ComPort.h"
#include "terminal/ReceiveDisplay.h"

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>

namespace qalvo {

namespace {

// The window system's coordinates are 16-bit; the window is at least
// 200 x 200.
constexpr int kMinPosition = -32768;
constexpr int kMaxPosition = 32767;
constexpr int kMinSize = 200;

// A number that is not one gives the default; one out of [low, high] is
// clamped to it.
int readInt(const IniFile& ini, const std::string& section, const std::string& key, int fallback, int low,
            int high)
{
    const std::string text = ini.Get(section, key);
    if (text.empty() || text.size() > 10)
        return fallback;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0')
        return fallback;
    return static_cast<int>(std::clamp<long>(v, low, high));
}

std::string folderOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

void makeDirs(const std::string& folder)
{
    for (size_t at = 1; at != std::string::npos && at < folder.size(); at = folder.find('/', at + 1))
        ::mkdir(folder.substr(0, at).c_str(), 0755);
    ::mkdir(folder.c_str(), 0755);
}

} // namespace

std::string LumtarSettings::SettingsPath()
{
    if (const char* env = std::getenv("QALVO_LUMTAR_CONFIG"); env && *env)
        return env;
    std::string base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.config";
    else
        base = ".";
    return base + "/qalvo-suite/lumtar.ini";
}

std::string LumtarSettings::ProgramFolder()
{
    return folderOf(SettingsPath());
}

void LumtarSettings::Load(const std::string& path)
{
    IniFile ini;
    ini.Load(path);
    IniVersion = ini.Get("Main", "Version", "v0.0");
    Top = readInt(ini, "Main", "Top", 56, kMinPosition, kMaxPosition);
    Left = readInt(ini, "Main", "Left", 180, kMinPosition, kMaxPosition);
    Width = readInt(ini, "Main", "Width", 852, kMinSize, kMaxPosition);
    Height = readInt(ini, "Main", "Height", 533, kMinSize, kMaxPosition);
    const std::string folder = folderOf(path);
    ConfigFileName = ini.Get("Config", "FileName", folder + "Default.lmx");
    if (ConfigFileName.find('/') == std::string::npos)
        ConfigFileName = folder + ConfigFileName;
    // Below 1 the display would be held back while anything arrives;
    // beyond the receive buffer's size it is never held back anyway.
    DisplayUpdateChunk = readInt(ini, "Config", "DisplayUpdateChunk", 1024, 1, kRxBufferSize);
    const std::string port = ini.Get("Config", "Port");
    Port = IsPortName(port) ? port : std::string(kDefaultPort);
}

bool LumtarSettings::Save(const std::string& path, std::string* error) const
{
    IniFile ini;
    ini.Load(path);
    ini.Set("Main", "Version", IniVersion);
    ini.Set("Main", "Top", std::to_string(Top));
    ini.Set("Main", "Left", std::to_string(Left));
    ini.Set("Main", "Width", std::to_string(Width));
    ini.Set("Main", "Height", std::to_string(Height));
    ini.Set("Config", "FileName", ConfigFileName);
    ini.Set("Config", "DisplayUpdateChunk", std::to_string(DisplayUpdateChunk));
    ini.Set("Config", "Port", Port);
    makeDirs(folderOf(path));
    return ini.Save(path, error);
}

void LumtarSettings::KeepOnDisplays(const std::vector<DisplayArea>& displays)
{
    const DisplayArea* best = nullptr;
    long bestOverlap = -1;
    for (const DisplayArea& d : displays) {
        if (d.Width <= 0 || d.Height <= 0)
            continue;
        const long w = std::min<long>(Left + static_cast<long>(Width), d.Left + d.Width) - std::max(Left, d.Left);
        const long h = std::min<long>(Top + static_cast<long>(Height), d.Top + d.Height) - std::max(Top, d.Top);
        const long overlap = w > 0 && h > 0 ? w * h : 0;
        if (overlap > bestOverlap) {
            best = &d;
            bestOverlap = overlap;
        }
    }
    if (!best)
        return;
    Width = std::min(Width, best->Width);
    Height = std::min(Height, best->Height);
    Left = std::clamp(Left, best->Left, best->Left + best->Width - Width);
    Top = std::clamp(Top, best->Top, best->Top + best->Height - Height);
}

} // namespace qalvo
