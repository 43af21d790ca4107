#include "terminal/TerminalConfiguration.h"

#include "terminal/LmxFile.h"

namespace qalvo {

const char* const kNoCommand = "N/A";

namespace {

std::string buttonSection(int i) { return "Button" + std::to_string(i + 1); }
std::string customSection(int i) { return "Custom" + std::to_string(i + 1); }

} // namespace

TerminalConfiguration::TerminalConfiguration()
{
    Menu.AddRoot("Root");
}

void LoadConfiguration(const std::string& path, TerminalConfiguration& config)
{
    LmxFile file;
    file.Load(path);
    PortSettings port;
    StrToBaudRate(file.ReadString("Port", "BaudRate", "9600"), port.BaudRate);
    StrToDataBits(file.ReadString("Port", "DataBits", "8"), port.DataBits);
    StrToStopBits(file.ReadString("Port", "StopBits", "1"), port.StopBits);
    StrToParity(file.ReadString("Port", "Parity", "None"), port.Parity);
    StrToFlowControl(file.ReadString("Port", "FlowControl", "None"), port.FlowControl);
    config.Port = port;
    config.ReceiveLineEnd = LineEnd::CR;  // what the logger sends, also for unknown texts
    StrToLineEnd(file.ReadString("Terminal", "ReceiveLineEnd"), config.ReceiveLineEnd);
    config.Bootloader = file.ReadString("Bootloader", "String");
    for (int i = 0; i < kFunctionButtons; ++i) {
        FunctionButton& b = config.Buttons[static_cast<size_t>(i)];
        b.Caption = file.ReadString(buttonSection(i), "Caption", kNoCommand);
        b.Hint = file.ReadString(buttonSection(i), "Hint", kNoCommand);
        b.String = file.ReadString(buttonSection(i), "String");
    }
    for (int i = 0; i < kCustomLines; ++i)
        config.Custom[static_cast<size_t>(i)] = file.ReadString(customSection(i), "String");
    LoadCommandTree(file, config.Menu);
}

bool SaveConfiguration(const std::string& path, const TerminalConfiguration& config, std::string* error)
{
    LmxFile file;
    file.Load(path);
    file.WriteString("Port", "BaudRate", BaudRateToStr(config.Port.BaudRate));
    file.WriteString("Port", "DataBits", DataBitsToStr(config.Port.DataBits));
    file.WriteString("Port", "StopBits", StopBitsToStr(config.Port.StopBits));
    file.WriteString("Port", "Parity", ParityToStr(config.Port.Parity));
    file.WriteString("Port", "FlowControl", FlowControlToStr(config.Port.FlowControl));
    file.WriteString("Terminal", "ReceiveLineEnd", LineEndToStr(config.ReceiveLineEnd));
    file.WriteString("Bootloader", "String", config.Bootloader);
    for (int i = 0; i < kFunctionButtons; ++i) {
        const FunctionButton& b = config.Buttons[static_cast<size_t>(i)];
        file.WriteString(buttonSection(i), "Caption", b.Caption);
        file.WriteString(buttonSection(i), "Hint", b.Hint);
        file.WriteString(buttonSection(i), "String", b.String);
    }
    for (int i = 0; i < kCustomLines; ++i)
        file.WriteString(customSection(i), "String", config.Custom[static_cast<size_t>(i)]);
    SaveCommandTree(file, config.Menu);
    return file.Save(path, error);
}

std::string MainCaption()
{
    return std::string("Lumtar") + " " + "v0.06";
}

std::string ConfigurationCaption(const std::string& configFile)
{
    std::string name = configFile;
    size_t slash = name.find_last_of('/');
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return MainCaption() + " " + name + " Configuration";
}

} // namespace qalvo
