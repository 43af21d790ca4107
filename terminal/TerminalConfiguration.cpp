#include "terminal/TerminalConfiguration.h"

#include "terminal/LmxFile.h"

#include <cerrno>
#include <sys/stat.h>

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

namespace {

// The sections that make a file a configuration.
bool holdsConfiguration(const LmxFile& file)
{
    for (const char* section : {"Port", "Terminal", "Bootloader", "Custom1", "Custom2", "Custom3", "Menu1"})
        if (file.HasSection(section))
            return true;
    for (int i = 0; i < kFunctionButtons; ++i)
        if (file.HasSection(buttonSection(i)))
            return true;
    return false;
}

// Reads one setting through its text reader; a value there that the reader
// does not take is noted and the default stays.
template <class T>
void readSetting(const LmxFile& file, const char* section, const char* key, bool (*read)(const std::string&, T&),
                 T& value, ConfigurationLoad& load)
{
    if (!file.HasKey(section, key))
        return;
    const std::string text = file.ReadString(section, key);
    if (!read(text, value))
        load.NotUnderstood.push_back(std::string(section) + ": " + key + "=" + text);
}

void writeConfiguration(LmxFile& file, const TerminalConfiguration& config)
{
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
}

} // namespace

ConfigurationLoad LoadConfiguration(const std::string& path, TerminalConfiguration& config)
{
    ConfigurationLoad load;
    LmxFile file;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) {
        load.Result = ConfigurationRead::Missing;
    } else if (!file.Load(path, &load.Error)) {
        load.Result = ConfigurationRead::Unreadable;
        return load;
    } else if (!holdsConfiguration(file)) {
        load.Result = ConfigurationRead::NotConfiguration;
        return load;
    }
    CommandTree menu;
    if (!LoadCommandTree(file, menu)) {
        load.Result = ConfigurationRead::TooDeep;
        return load;
    }
    TerminalConfiguration read;
    read.Menu = std::move(menu);
    readSetting(file, "Port", "BaudRate", StrToBaudRate, read.Port.BaudRate, load);
    readSetting(file, "Port", "DataBits", StrToDataBits, read.Port.DataBits, load);
    readSetting(file, "Port", "StopBits", StrToStopBits, read.Port.StopBits, load);
    readSetting(file, "Port", "Parity", StrToParity, read.Port.Parity, load);
    readSetting(file, "Port", "FlowControl", StrToFlowControl, read.Port.FlowControl, load);
    // What the logger sends, also for unknown texts.
    readSetting(file, "Terminal", "ReceiveLineEnd", StrToLineEnd, read.ReceiveLineEnd, load);
    read.Bootloader = file.ReadString("Bootloader", "String");
    for (int i = 0; i < kFunctionButtons; ++i) {
        FunctionButton& b = read.Buttons[static_cast<size_t>(i)];
        b.Caption = file.ReadString(buttonSection(i), "Caption", kNoCommand);
        // An empty caption is a button without a command, shown as such.
        if (b.Caption.empty())
            b.Caption = kNoCommand;
        b.Hint = file.ReadString(buttonSection(i), "Hint", kNoCommand);
        b.String = file.ReadString(buttonSection(i), "String");
    }
    for (int i = 0; i < kCustomLines; ++i)
        read.Custom[static_cast<size_t>(i)] = file.ReadString(customSection(i), "String");
    config = std::move(read);
    return load;
}

bool SaveConfiguration(const std::string& path, const TerminalConfiguration& config, std::string* error)
{
    LmxFile file;
    if (file.Load(path) && !holdsConfiguration(file))
        file = LmxFile();
    writeConfiguration(file, config);
    return file.Save(path, error);
}

std::string ConfigurationText(const TerminalConfiguration& config)
{
    LmxFile file;
    writeConfiguration(file, config);
    return file.Text();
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
