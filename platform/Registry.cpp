#include "platform/Registry.h"

#include "platform/Dialogs.h"
#include "platform/IniFile.h"

#include <cstdlib>

namespace qalvo {

const char* const kRegistryKeyMissing = "Error: could not find registry key,\nplease re-install.";

namespace {
const char* const kSection = "Qalvo Suite";

std::string envOr(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// Loads the key; reports a missing key as the program always has, and a
// file that is there but cannot be read with its reason.
bool openKey(IniFile& ini, const std::string& path)
{
    std::string why;
    bool missing = false;
    if (ini.Load(path, &why, &missing))
        return true;
    dialogs().Message(missing ? std::string(kRegistryKeyMissing) : UnreadableSettingsMessage(why), "Message");
    dialogs().RequestExit();
    return false;
}
} // namespace

std::string UnreadableSettingsMessage(const std::string& reason)
{
    return "Error: cannot read the settings file " + SettingsFilePath() + ": " + reason + ".";
}

std::string SettingsFilePath()
{
    std::string explicitPath = envOr("QALVO_SUITE_CONFIG");
    if (!explicitPath.empty())
        return explicitPath;
    std::string base = envOr("XDG_CONFIG_HOME");
    if (base.empty())
        base = envOr("HOME") + "/.config";
    return base + "/qalvo-suite/settings.ini";
}

std::string Get_registry_value(const std::string& name)
{
    IniFile ini;
    if (!openKey(ini, SettingsFilePath()))
        return std::string();
    return ini.Get(kSection, name);
}

bool Set_registry_value(const std::string& name, const std::string& value)
{
    const std::string path = SettingsFilePath();
    IniFile ini;
    if (!openKey(ini, path))
        return false;
    // A value that already stands is not written again: every batch run
    // remembers its database, and a rewrite waits for the disk.
    if (ini.Has(kSection, name) && ini.Get(kSection, name) == value)
        return true;
    ini.Set(kSection, name, value);
    std::string error;
    if (!ini.Save(path, &error)) {
        dialogs().Message("Error: could not save the setting " + name + ":\n" + error, "Message",
                          DialogIcon::Error);
        return false;
    }
    return true;
}

} // namespace qalvo
