#pragma once
// The main window's logic: the port and its connection states, the send
// path with the typed-escape collector, the receive display, the USB
// reactions, the settings and the configuration in use. The window turns
// its events into these calls and shows the state kept here.
#include "terminal/ComPort.h"
#include "terminal/ComTerminal.h"
#include "terminal/LumtarSettings.h"
#include "terminal/ReceiveDisplay.h"
#include "terminal/TerminalConfiguration.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace qalvo {

// What the window's controls look like after UpdateControlStates.
struct ControlStates {
    std::array<bool, kFunctionButtons> FunctionButtons {};
    bool SendCustom = false;  // the three send buttons and the bootloader button
    bool ComSetup = true;
    bool ConnectDown = false;
    bool DisconnectDown = true;
};

class TerminalSession {
public:
    // `root` stands for "/" where ports and devices are looked up.
    explicit TerminalSession(std::string root = "/");

    // Lets the window repaint (processes pending messages); may stay empty.
    std::function<void()> ProcessMessages;
    // Waits the given milliseconds (tests replace it).
    std::function<void(int)> Sleep;
    // Told every text the status label shows, in order.
    std::function<void(const std::string&)> OnStatus;
    // The save dialog (asks before overwriting); empty when cancelled.
    std::function<std::string(const std::string& start, const std::string& wildcard)> ChooseSaveFile;

    // Connection.
    void ScanPortsBtnClick();
    // Throws ComPortError when the listed port cannot be opened.
    void ConnectBtnClick();
    void DisconnectBtnClick();
    ControlStates UpdateControlStates();
    void USBArrived();
    void USBRemoved();
    bool Connected() const { return Port.Connected(); }

    // Sending.
    void SendString(const std::string& text);
    void FButtonClick(int tag);
    void SendCustomBtnClick(int tag);
    void MenuTreeViewDblClick(const CommandNode* node);
    void BootloaderBtnClick();
    // Sends pasted text when it went into the enabled typing area.
    void PasteIntoUserInput(const std::string& text, bool userInputEnabled);
    // One typed character of the typing area, as its bytes (a character
    // beyond Latin-1 has more than one); true when it asks for a new line in
    // the typing area (Ctrl-R).
    bool UserInputEditKeyPress(const std::string& key);
    // Sends go on in the background, as fast as the line takes them. Shows
    // how far the present one got in SendStatus; throws ComPortError once
    // when the port could not take them.
    void PollSending();
    // Drops what has not gone yet of the present send.
    void StopSending();

    // Receiving: hands what the port read to the counters and the terminal
    // (GUI thread); true when anything arrived. Then the display tick, true
    // when the raw-data view changed.
    bool DispatchReceived();
    bool ProcessBufferTimerTimer();
    // True when the raw-data view changed.
    bool HexToolButtonClick(bool down);

    // Settings and configuration files.
    // Reads the settings file (the window's place and size among them).
    void LoadWindowSettings();
    // A configuration file that is refused at start is named in a message,
    // the defaults are used, and the file is never written.
    void LoadSettings();
    // Writes the settings, and the configuration into its file when it changed.
    void FormClose(int top, int left, int width, int height);
    // A file that is missing, cannot be read, holds no configuration or too
    // deep a command tree is refused with a message and the configuration in
    // use is kept (false). Values not understood are named in one message.
    bool LoadConfiguration(const std::string& file);
    // Shows "Error Saving File", the name and the reason and gives false
    // when the file cannot be written.
    bool SaveConfiguration(const std::string& file);
    // "Save Current Configuration?": yes saves into the file in use.
    void LoadToolButtonClick();
    // The saved file becomes the configuration in use; false when nothing
    // was saved (cancelled, not to be replaced, or failed).
    bool SaveToolButtonClick();
    // The configuration differs from what its file holds.
    bool ConfigurationChanged();

    ComPort Port;
    ComTerminal Terminal;
    ReceiveDisplay Rx;
    TerminalConfiguration Config;
    LumtarSettings Settings;
    std::string SettingsFile;
    std::string ConfigFileName;
    std::string Caption;
    std::string ConnectStatus = "Not Connected";
    // How the last send that took a while went: "Sending 1,024 of 29,999
    // bytes", "Sent 29,999 bytes", "Stopped after 17,409 of 29,999 bytes".
    std::string SendStatus;
    bool SendActive = false;
    std::vector<std::string> PortList;
    ControlStates States;
    // The port went away while connected / was left for the bootloader;
    // both hold until the port is open again or the user disconnects.
    bool PortVanished = false;
    bool BootloaderRequested = false;
    // The port was connected at the last removal notice.
    bool WasConnected = false;
    // The port that is opened again by itself when it comes back: the one
    // lost while connected. Empty once the user connected or disconnected:
    // a port the user closed stays closed (another program may want it).
    std::string LostPort;
    std::string EscapeEntry;

    static const char* const kFileFilter;

private:
    bool readConfiguration(const std::string& file, const std::string& whenRefused, bool mayBeMissing);
    void applyConfiguration();
    void showStatus(const std::string& text);
    void closePort();
    void sendStopped(const SendProgress& at);
    void forgetLostPort();
    bool listed(const std::string& port) const;
    std::string dialogFolder() const;

    std::string root_;
    // The lost port has been seen gone since it was lost.
    bool lostPortWentAway_ = false;
    // Display ticks in a row that found a send going.
    int busyTicks_ = 0;
    // The configuration file in use was read as one (or is not there yet).
    bool configFileWritable_ = true;
    // What the file in use holds, as ConfigurationText; empty when it is not there.
    std::string savedText_;
    TerminalEmulation savedEmulation_ = TerminalEmulation::VT100;
};

} // namespace qalvo
