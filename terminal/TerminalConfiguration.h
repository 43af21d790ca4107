#pragma once
// One ".lmx" configuration: the port's line settings, the terminal's
// receive line end, the bootloader request string, the sixteen function buttons, the three custom lines and
// the command tree.
#include "terminal/ComPort.h"
#include "terminal/ComTerminal.h"
#include "terminal/CommandTree.h"

#include <array>
#include <string>
#include <vector>

namespace qalvo {

constexpr int kFunctionButtons = 16;
constexpr int kCustomLines = 3;
// The caption of a button without a command.
extern const char* const kNoCommand;

struct FunctionButton {
    std::string Caption = kNoCommand;
    std::string Hint = kNoCommand;
    std::string String;  // the command string (ButtonStrings)

    // "N/A" and an empty caption both mean a button without a command.
    bool HasCommand() const { return !Caption.empty() && Caption != kNoCommand; }
};

struct TerminalConfiguration {
    TerminalConfiguration();

    PortSettings Port;
    LineEnd ReceiveLineEnd = LineEnd::CR;
    std::string Bootloader;
    std::array<FunctionButton, kFunctionButtons> Buttons;
    std::array<std::string, kCustomLines> Custom;
    CommandTree Menu;
};

enum class ConfigurationRead {
    Loaded,
    Missing,           // no such file: the defaults
    Unreadable,        // refused: the file cannot be read
    NotConfiguration,  // refused: the file holds none of a configuration's sections
    TooDeep,           // refused: its command tree is deeper than kMaxCommandTreeLevel
};

struct ConfigurationLoad {
    ConfigurationRead Result = ConfigurationRead::Loaded;
    std::string Error;  // why an unreadable file could not be read
    // "Section: Key=value" of each value that was not understood and gave
    // way to its default.
    std::vector<std::string> NotUnderstood;

    bool Refused() const { return Result != ConfigurationRead::Loaded && Result != ConfigurationRead::Missing; }
};

// Reads every key of `path` (a missing file or key gives its default). A
// refused file leaves `config` as it was.
ConfigurationLoad LoadConfiguration(const std::string& path, TerminalConfiguration& config);
// Writes every key into `path`, keeping what else a configuration file holds
// (a file that holds none is replaced). False with the reason in `error`
// when the file cannot be written; the old file then stays as it was.
bool SaveConfiguration(const std::string& path, const TerminalConfiguration& config, std::string* error = nullptr);
// The bytes SaveConfiguration gives for `config` alone: equal texts, equal
// configurations.
std::string ConfigurationText(const TerminalConfiguration& config);

// "Lumtar v0.06", and with a configuration "Lumtar v0.06 <name> Configuration".
std::string MainCaption();
std::string ConfigurationCaption(const std::string& configFile);

} // namespace qalvo
