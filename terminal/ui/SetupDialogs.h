#pragma once
// The port's and the terminal's set-up dialogs (modal).
#include <string>
#include <vector>

class wxWindow;

namespace qalvo {

class ComPort;
class ComTerminal;

// Port name and line settings; true when the user pressed OK.
bool ShowPortSetup(wxWindow* parent, ComPort& port, const std::vector<std::string>& ports);
// The terminal's emulation and receive line end; true when the user pressed OK.
bool ShowTerminalSetup(wxWindow* parent, ComTerminal& terminal);

} // namespace qalvo
