#include "terminal/TerminalSession.h"

#include "platform/Dialogs.h"
#include "terminal/Escapes.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

namespace qalvo {

const char* const TerminalSession::kFileFilter = "Lumtarinal|*.lmx|All|*.*";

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

void TerminalSession::ConnectBtnClick()
{
    PortList = EnumComPorts(root_);
    if (std::find(PortList.begin(), PortList.end(), Port.Port) != PortList.end()) {
        Port.Open();
        showStatus("USB " + Port.Port + " Connected");
    } else {
        showStatus("USB " + Port.Port + " no longer Connected");
    }
    UpdateControlStates();
}

void TerminalSession::DisconnectBtnClick()
{
    Port.Close();
    showStatus("USB " + Port.Port + " Disconnected");
    UpdateControlStates();
}

ControlStates TerminalSession::UpdateControlStates()
{
    const bool c = Connected();
    for (size_t i = 0; i < States.FunctionButtons.size(); ++i)
        States.FunctionButtons[i] = c && Config.Buttons[i].Caption != kNoCommand;
    States.SendCustom = c;
    States.ComSetup = !c;
    States.ConnectDown = c;
    States.DisconnectDown = !c;
    return States;
}

void TerminalSession::USBArrived()
{
    if ((WasConnected && PortVanished) || BootloaderRequested) {
        showStatus("USB " + Port.Port + " Reconnected");
        ConnectBtnClick();
    } else {
        showStatus("USB " + Port.Port + " Available");
    }
}

void TerminalSession::USBRemoved()
{
    WasConnected = Connected();
    if (WasConnected)
        DisconnectBtnClick();
    if (ProcessMessages)
        ProcessMessages();
    PortList = EnumComPorts(root_);
    if (std::find(PortList.begin(), PortList.end(), Port.Port) == PortList.end()) {
        if (WasConnected)
            PortVanished = true;
        else
            showStatus("USB " + Port.Port + " Removed");
        return;
    }
    try {
        ConnectBtnClick();
    } catch (const ComPortError&) {
        showStatus("USB " + Port.Port + " Open Failed");
    }
}

void TerminalSession::SendString(const std::string& text)
{
    if (Connected())
        Port.WriteStr(DecodeEscapes(text));
}

void TerminalSession::FButtonClick(int tag)
{
    if (tag >= 0 && tag < kFunctionButtons)
        SendString(Config.Buttons[static_cast<size_t>(tag)].String);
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
    BootloaderRequested = true;
    if (Sleep)
        Sleep(100);
    DisconnectBtnClick();
}

void TerminalSession::PasteIntoUserInput(const std::string& text, bool userInputEnabled)
{
    if (userInputEnabled)
        SendString(text);
}

bool TerminalSession::UserInputEditKeyPress(char key)
{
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
        Port.WriteStr(std::string(1, key));
    return false;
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

void TerminalSession::HexToolButtonClick(bool down)
{
    if (down == Rx.HexDisplay())
        return;
    Rx.HexToolButtonClick(down);
    if (down) {
        savedEmulation_ = Terminal.Emulation;
        Terminal.Emulation = TerminalEmulation::None;
    } else {
        Terminal.Emulation = savedEmulation_;
    }
}

void TerminalSession::LoadSettings()
{
    Caption = MainCaption();
    if (SettingsFile.empty())
        SettingsFile = LumtarSettings::SettingsPath();
    Settings.Load(SettingsFile);
    ConfigFileName = Settings.ConfigFileName;
    Rx.DisplayUpdateChunk = Settings.DisplayUpdateChunk;
    LoadConfiguration(ConfigFileName);
    UpdateControlStates();
}

void TerminalSession::FormClose(int top, int left, int width, int height)
{
    if (SettingsFile.empty())
        SettingsFile = LumtarSettings::SettingsPath();
    Settings.Top = top;
    Settings.Left = left;
    Settings.Width = width;
    Settings.Height = height;
    Settings.ConfigFileName = ConfigFileName;
    Settings.DisplayUpdateChunk = Rx.DisplayUpdateChunk;
    std::string error;
    if (!Settings.Save(SettingsFile, &error))
        dialogs().Message(error, "Error", DialogIcon::Error);
    SaveConfiguration(ConfigFileName);
}

void TerminalSession::LoadConfiguration(const std::string& file)
{
    qalvo::LoadConfiguration(file, Config);
    Port.Settings = Config.Port;
    ConfigFileName = file;
    Caption = ConfigurationCaption(file);
    Port.ApplySettings();
}

void TerminalSession::SaveConfiguration(const std::string& file)
{
    Config.Port = Port.Settings;
    if (!qalvo::SaveConfiguration(file, Config))
        dialogs().Message("Error Saving File" + file, "Error", DialogIcon::Error);
}

std::string TerminalSession::dialogFolder() const
{
    size_t slash = ConfigFileName.find_last_of('/');
    return slash == std::string::npos ? std::string() : ConfigFileName.substr(0, slash);
}

void TerminalSession::LoadToolButtonClick()
{
    if (dialogs().Question("Save Current Configuration?", "Confirm"))
        SaveToolButtonClick();
    const std::string file = withDefaultExtension(dialogs().ChooseFile("Load Configuration", dialogFolder(), kFileFilter));
    if (!file.empty())
        LoadConfiguration(file);
}

void TerminalSession::SaveToolButtonClick()
{
    if (!ChooseSaveFile)
        return;
    const std::string file = withDefaultExtension(ChooseSaveFile(dialogFolder(), kFileFilter));
    if (!file.empty())
        SaveConfiguration(file);
}

} // namespace qalvo
