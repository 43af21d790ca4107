#pragma once
// The terminal's own settings file: the window's place, the configuration
// file in use and the port in use. It lives in the user's configuration folder
// ($XDG_CONFIG_HOME/qalvo-suite/lumtar.ini, default ~/.config/...), or in
// the file named by QALVO_LUMTAR_CONFIG; that folder also stands where
// configuration files named without a folder are looked up.
#include <cstdint>
#include <string>
#include <vector>

namespace qalvo {

// A display's usable area in the desktop's coordinates.
struct DisplayArea {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
};

struct LumtarSettings {
    std::string IniVersion = "v0.0";
    int Top = 56;
    int Left = 180;
    int Width = 852;
    int Height = 533;
    std::string ConfigFileName;  // absolute after Load
    int32_t DisplayUpdateChunk = 1024;
    static constexpr const char* kDefaultPort = "ttyACM0";
    std::string Port = kDefaultPort;  // a bare device name or a path

    // The settings file's path and its folder (with a trailing '/').
    static std::string SettingsPath();
    static std::string ProgramFolder();

    // Reads `path`; missing keys or a missing file give the defaults, and
    // numbers out of their range are clamped to it.
    void Load(const std::string& path);
    // Writes every key, creating the folder when needed. False with the
    // reason in `error`.
    bool Save(const std::string& path, std::string* error = nullptr) const;

    // Moves the window's place into the display it overlaps most (the first
    // one when it overlaps none), made no larger than that display, so that
    // a place saved on a display that is gone never opens off-screen.
    void KeepOnDisplays(const std::vector<DisplayArea>& displays);
};

} // namespace qalvo
