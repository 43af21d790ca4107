#pragma once
// The program's settings: string values under one key. On Linux the key is
// the section "Qalvo Suite" of a settings file that the set-up step creates;
// the program never creates it.
#include <string>

namespace qalvo {

// The settings file: $QALVO_SUITE_CONFIG, else $XDG_CONFIG_HOME/qalvo-suite/settings.ini,
// else ~/.config/qalvo-suite/settings.ini.
std::string SettingsFilePath();

extern const char* const kRegistryKeyMissing;

// The message for a settings file that exists but cannot be read (no
// permission, a folder in its place): it names the file and the reason,
// since re-installing cannot help.
std::string UnreadableSettingsMessage(const std::string& reason);

// The value's text; empty when the value or the whole key is missing (a
// missing key is reported through the dialog interface and asks the program
// to end).
std::string Get_registry_value(const std::string& name);
// Stores the value and keeps the others. A missing key or a failed write is
// reported through the dialog interface; the result says whether it was stored.
bool Set_registry_value(const std::string& name, const std::string& value);

} // namespace qalvo
