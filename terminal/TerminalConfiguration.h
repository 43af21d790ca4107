#pragma once
// One ".lmx" configuration: the port's line settings, the terminal's
// receive line end, the bootloader request string, the sixteen function buttons, the three custom lines and
// the command tree.
#include "terminal/ComPort.h"
#include "terminal/ComTerminal.h"
#include "terminal/CommandTree.h"

#include <array>
#include <string>

namespace qalvo {

constexpr int kFunctionButtons = 16;
constexpr int kCustomLines = 3;
// The caption of a button without a command.
extern const char* const kNoCommand;

struct FunctionButton {
    std::string Caption = kNoCommand;
    std::string Hint = kNoCommand;
    std::string String;  // the command string (ButtonStrings)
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

// Reads every key of `path` (a missing file or key gives its default).
void LoadConfiguration(const std::string& path, TerminalConfiguration& config);
// Writes every key into `path`, keeping what else the file holds. False with
// the reason in `error` when the file cannot be written.
bool SaveConfiguration(const std::string& path, const TerminalConfiguration& config, std::string* error = nullptr);

// "Lumtar v0.06", and with a configuration "Lumtar v0.06 <name> Configuration".
std::string MainCaption();
std::string ConfigurationCaption(const std::string& configFile);

} // namespace qalvo
