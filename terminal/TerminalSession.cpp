#include "terminal/TerminalSession.h"

#include "platform/Dialogs.h"
#include "terminal/Escapes.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <sys/stat.h>
#include <thread>

namespace qalvo {

const char* const TerminalSession::kFileFilter = "Lumtar|*.lmx|All|*.*";

namespace {

// The dialogs' default extension for a name typed without one.
std::string withDefaultExtension(const std::string& file)
{
    if (file.empty())
        return file;
    size_t slash = file.find_last_of('/');
    std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    return name.find('.') == std::string::npos ? file + ".lmx" : file;
}

} // namespace

TerminalSession::TerminalSession(std::string root) : Port(root), root_(std::move(root))
{
    Sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    Terminal.OnChar = [this](char c) { Rx.ComTerminal1Char(c); };
    Caption = MainCaption();
}

void TerminalSession::showStatus(const std::string& text)
{
    ConnectStatus = text;
    if (OnStatus)
        OnStatus(text);
}

void TerminalSession::ScanPortsBtnClick()
{
    PortList = EnumComPorts(root_);
}

bool TerminalSession::listed(const std::string& port) const
{
    return std::find(PortList.begin(), PortList.end(), port) != PortList.end();
}

void TerminalSession::forgetLostPort()
{
    LostPort.clear();
    PortVanished = false;
    BootloaderRequested = false;
    lostPortWentAway_ = false;
}

void TerminalSession::ConnectBtnClick()
{
    PortList = EnumComPorts(root_);
    if (listed(Port.Port)) {
        Port.Open();
        forgetLostPort();
        showStatus("USB " + Port.Port + " Connected");
    } else {
        showStatus("USB " + Port.Port + " no longer Connected");
    }
    UpdateControlStates();
}

void TerminalSession::sendStopped(const SendProgress& at)
{
    SendActive = false;
    SendStatus = "Stopped after " + at.Text();
}

void TerminalSession::closePort()
{
    const SendProgress before = Port.Progress();
    Port.Close();
    // What had not gone by now is dropped with the port.
    if (before.Active())
        sendStopped({Port.Progress().Sent, before.Total});
    showStatus("USB " + Port.Port + " Disconnected");
    UpdateControlStates();
}

void TerminalSession::DisconnectBtnClick()
{
    forgetLostPort();
    closePort();
}

ControlStates TerminalSession::UpdateControlStates()
{
    const bool c = Connected();
    for (size_t i = 0; i < States.FunctionButtons.size(); ++i)
        States.FunctionButtons[i] = c && Config.Buttons[i].HasCommand();
    States.SendCustom = c;
    States.ComSetup = !c;
    States.ConnectDown = c;
    States.DisconnectDown = !c;
    return States;
}

void TerminalSession::USBArrived()
{
    PortList = EnumComPorts(root_);
    // Only the lost port itself, once it has gone and is back: a device that
    // comes while the logger is still on its way into the bootloader must
    // not make the port busy for a flasher.
    if (!LostPort.empty() && LostPort == Port.Port && lostPortWentAway_ && listed(Port.Port)) {
        showStatus("USB " + Port.Port + " Reconnected");
        ConnectBtnClick();
    } else {
        showStatus("USB " + Port.Port + " Available");
    }
}

void TerminalSession::USBRemoved()
{
    if (ProcessMessages)
        ProcessMessages();
    PortList = EnumComPorts(root_);
    // Another device went: the session, its open port and its lines stay as they are.
    if (listed(Port.Port))
        return;
    WasConnected = Connected();
    if (WasConnected) {
        closePort();
        PortVanished = true;
        LostPort = Port.Port;
    } else {
        showStatus("USB " + Port.Port + " Removed");
    }
    if (LostPort == Port.Port)
        lostPortWentAway_ = true;
}

void TerminalSession::SendString(const std::string& text)
{
    if (Connected())
        Port.WriteStr(DecodeEscapes(text));
}

void TerminalSession::FButtonClick(int tag)
{
    if (tag < 0 || tag >= kFunctionButtons)
        return;
    // A button without a command sends nothing, whatever state its control is in.
    const FunctionButton& button = Config.Buttons[static_cast<size_t>(tag)];
    if (button.HasCommand())
        SendString(button.String);
}

void TerminalSession::SendCustomBtnClick(int tag)
{
    if (tag >= 0 && tag < kCustomLines)
        SendString(Config.Custom[static_cast<size_t>(tag)]);
}

void TerminalSession::MenuTreeViewDblClick(const CommandNode* node)
{
    if (node && !node->HasChildren())
        SendString(GetFullCommandString(node));
}

void TerminalSession::BootloaderBtnClick()
{
    showStatus("Bootloder Requested");
    if (ProcessMessages)
        ProcessMessages();
    SendString(Config.Bootloader);
    // The string must be out before the port closes.
    if (Connected() && !Port.WaitSent(std::chrono::seconds(2))) {
        StopSending();
        throw ComPortError("Error writing to com port " + Port.Port + ": the operation timed out");
    }
    // The logger restarts into its bootloader: its port is lost, not closed
    // by the user, and is opened again when it comes back.
    BootloaderRequested = true;
    LostPort = Port.Port;
    lostPortWentAway_ = false;
    if (Sleep)
        Sleep(100);
    closePort();
}

void TerminalSession::PasteIntoUserInput(const std::string& text, bool userInputEnabled)
{
    if (userInputEnabled)
        SendString(text);
}

bool TerminalSession::UserInputEditKeyPress(const std::string& typed)
{
    if (typed.empty())
        return false;
    // One byte: the collector's rules; a longer character is any other key.
    const char key = typed.size() == 1 ? typed[0] : '\0';
    if (!EscapeEntry.empty()) {
        const bool single = EscapeEntry.size() == 1;
        if (single && std::toupper(static_cast<unsigned char>(key)) == 'X') {
            EscapeEntry += key;
            return false;
        }
        if (single && key == '\\') {
            std::string entry;
            entry.swap(EscapeEntry);
            SendString(entry);
            return false;
        }
        if (std::isxdigit(static_cast<unsigned char>(key)) && !single) {
            EscapeEntry += key;
            if (EscapeEntry.size() > 9) {
                std::string entry;
                entry.swap(EscapeEntry);
                SendString(entry);
            }
            return false;
        }
        std::string entry;
        entry.swap(EscapeEntry);
        SendString(entry);
    }
    if (key == 0x12)
        return true;
    if (key == '\\') {
        EscapeEntry = "\\";
        return false;
    }
    if (Connected())
        Port.WriteStr(typed);
    return false;
}

void TerminalSession::StopSending()
{
    const SendProgress at = Port.StopSending();
    if (at.Active())
        sendStopped(at);
}

void TerminalSession::PollSending()
{
    SendProgress at;
    const std::string error = Port.TakeWriteError(&at);
    if (!error.empty()) {
        sendStopped(at);
        throw ComPortError(error);
    }
    const SendProgress now = Port.Progress();
    // A send still going at the second tick takes a while: from then on
    // the status bar shows it (a typed key or a short command never does).
    busyTicks_ = now.Active() ? busyTicks_ + 1 : 0;
    if (busyTicks_ >= 2) {
        SendActive = true;
        SendStatus = "Sending " + now.Text();
    } else if (SendActive && !now.Active()) {
        SendActive = false;
        SendStatus = "Sent " + ByteCount(now.Total);
    }
}

bool TerminalSession::DispatchReceived()
{
    const std::vector<std::string> received = Port.TakeReceived();
    for (const std::string& s : received) {
        Rx.CountPackets(s);
        Terminal.PutString(s);
    }
    return !received.empty();
}

bool TerminalSession::ProcessBufferTimerTimer()
{
    return Rx.ProcessBufferTimerTimer();
}

bool TerminalSession::HexToolButtonClick(bool down)
{
    if (down == Rx.HexDisplay())
        return false;
    if (down) {
        savedEmulation_ = Terminal.Emulation;
        Terminal.Emulation = TerminalEmulation::None;
    } else {
        Terminal.Emulation = savedEmulation_;
    }
    return Rx.HexToolButtonClick(down);
}

void TerminalSession::LoadWindowSettings()
{
    if (SettingsFile.empty())
        SettingsFile = LumtarSettings::SettingsPath();
    Settings.Load(SettingsFile);
}

void TerminalSession::LoadSettings()
{
    Caption = MainCaption();
    LoadWindowSettings();
    ConfigFileName = Settings.ConfigFileName;
    Rx.DisplayUpdateChunk = Settings.DisplayUpdateChunk;
    Port.Port = Settings.Port;
    // The configuration of the first start is made at its first close.
    if (!readConfiguration(ConfigFileName, "The default configuration is used; the file is left as it is.", true)) {
        // The file stays the one named in the settings, but nothing is ever
        // written into it.
        configFileWritable_ = false;
        savedText_ = ConfigurationText(Config);
        applyConfiguration();
    }
    UpdateControlStates();
}

bool TerminalSession::ConfigurationChanged()
{
    Config.Port = Port.Settings;
    Config.ReceiveLineEnd = Terminal.ReceiveLineEnd;
    return ConfigurationText(Config) != savedText_;
}

void TerminalSession::FormClose(int top, int left, int width, int height)
{
    if (SettingsFile.empty())
        SettingsFile = LumtarSettings::SettingsPath();
    // Changes without a file to keep them are offered a file of their own,
    // again until they are saved or the user says no.
    if (!configFileWritable_ && ConfigurationChanged())
        while (dialogs().Question("Save Current Configuration?", "Confirm") && !SaveToolButtonClick()) {
        }
    Settings.Top = top;
    Settings.Left = left;
    Settings.Width = width;
    Settings.Height = height;
    Settings.ConfigFileName = ConfigFileName;
    Settings.DisplayUpdateChunk = Rx.DisplayUpdateChunk;
    Settings.Port = Port.Port;
    std::string error;
    if (!Settings.Save(SettingsFile, &error))
        dialogs().Message(error, "Error", DialogIcon::Error);
    // An unchanged configuration keeps its file byte for byte.
    if (configFileWritable_ && ConfigurationChanged())
        SaveConfiguration(ConfigFileName);
}

bool TerminalSession::readConfiguration(const std::string& file, const std::string& whenRefused, bool mayBeMissing)
{
    TerminalConfiguration read;
    ConfigurationLoad load = qalvo::LoadConfiguration(file, read);
    if (load.Result == ConfigurationRead::Missing && !mayBeMissing) {
        load.Result = ConfigurationRead::Unreadable;
        load.Error = "No such file";
    }
    if (load.Refused()) {
        std::string why;
        switch (load.Result) {
        case ConfigurationRead::Unreadable: why = "cannot be read: " + load.Error; break;
        case ConfigurationRead::TooDeep:
            why = "has a command tree deeper than " + std::to_string(kMaxCommandTreeLevel) + " levels";
            break;
        default: why = "holds no Lumtar configuration"; break;
        }
        dialogs().Message(file + " " + why + ".\n" + whenRefused, "Load Configuration", DialogIcon::Error);
        return false;
    }
    if (!load.NotUnderstood.empty()) {
        std::string keys;
        for (const std::string& k : load.NotUnderstood)
            keys += "\n" + k;
        dialogs().Message(file + ": these settings are not understood and their defaults are used:" + keys,
                          "Load Configuration", DialogIcon::Warning);
    }
    Config = std::move(read);
    ConfigFileName = file;
    Caption = ConfigurationCaption(file);
    configFileWritable_ = true;
    // A file not there yet is written at close.
    savedText_ = load.Result == ConfigurationRead::Missing ? std::string() : ConfigurationText(Config);
    applyConfiguration();
    return true;
}

void TerminalSession::applyConfiguration()
{
    Port.Settings = Config.Port;
    Terminal.ReceiveLineEnd = Config.ReceiveLineEnd;
    Port.ApplySettings();
}

bool TerminalSession::LoadConfiguration(const std::string& file)
{
    return readConfiguration(file, "The configuration in use is kept.", false);
}

bool TerminalSession::SaveConfiguration(const std::string& file)
{
    Config.Port = Port.Settings;
    Config.ReceiveLineEnd = Terminal.ReceiveLineEnd;
    std::string error;
    if (qalvo::SaveConfiguration(file, Config, &error)) {
        if (file == ConfigFileName)
            savedText_ = ConfigurationText(Config);
        return true;
    }
    dialogs().Message("Error Saving File " + file + "\n" + error, "Error", DialogIcon::Error);
    return false;
}

std::string TerminalSession::dialogFolder() const
{
    size_t slash = ConfigFileName.find_last_of('/');
    return slash == std::string::npos ? std::string() : ConfigFileName.substr(0, slash);
}

void TerminalSession::LoadToolButtonClick()
{
    if (dialogs().Question("Save Current Configuration?", "Confirm")) {
        if (configFileWritable_)
            SaveConfiguration(ConfigFileName);
        else
            SaveToolButtonClick();
    }
    // Exactly the file chosen: a name without extension is no other file's.
    const std::string file = dialogs().ChooseFile("Load Configuration", dialogFolder(), kFileFilter);
    if (!file.empty())
        LoadConfiguration(file);
}

bool TerminalSession::SaveToolButtonClick()
{
    if (!ChooseSaveFile)
        return false;
    const std::string chosen = ChooseSaveFile(dialogFolder(), kFileFilter);
    const std::string file = withDefaultExtension(chosen);
    if (file.empty())
        return false;
    // The dialog asked about the name as typed; the extension makes another.
    struct stat st;
    if (file != chosen && ::stat(file.c_str(), &st) == 0 &&
        !dialogs().Question(file + " already exists.\nDo you want to replace it?", "Save Configuration"))
        return false;
    if (!SaveConfiguration(file))
        return false;
    // Closing writes into the file saved last, not into the one loaded.
    ConfigFileName = file;
    Caption = ConfigurationCaption(file);
    configFileWritable_ = true;
    savedText_ = ConfigurationText(Config);
    return true;
}

} // namespace qalvo
