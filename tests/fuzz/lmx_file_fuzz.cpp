// Lumtar's configuration files (".lmx"): the input is a configuration file
// that the terminal loads; the button editor is opened and applied without
// edits, and the configuration is saved into the same file, as closing does.
// Loading the saved file gives the configuration that was saved (every
// button, custom line, command-tree entry and terminal setting; a line end
// inside a value comes back as its escape text, a button without a name as
// "N/A"), and saving that again writes the same bytes. Saved into a fresh
// file it loads the same too. A file refused as no configuration (or one
// whose tree is too deep) changes neither the configuration nor the file.
#include "terminal/ButtonsConfigModel.h"
#include "terminal/LmxFile.h"
#include "terminal/TerminalConfiguration.h"
#include "tests/fuzz/ScratchFiles.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>

using namespace qalvo;

std::vector<std::string> fuzzSeeds()
{
    // A configuration as Lumtar writes it.
    TerminalConfiguration c;
    c.Port = {115200, 7, StopBitsKind::Two, ParityKind::Even, FlowControlKind::Hardware};
    c.ReceiveLineEnd = LineEnd::CRLF;
    c.Bootloader = "\\x1Aboot\\r";
    c.Buttons[0] = {"Reset", "Resets the logger", "ATZ\\r"};
    c.Custom = {"ATRV\\r", "", " padded "};
    CommandNode* at = c.Menu.AddChild(c.Menu.Roots()[0].get(), "AT");
    at->Command = "AT";
    c.Menu.AddChild(at, "Reset")->Command = "Z\\r";
    c.Menu.AddChild(c.Menu.Roots()[0].get(), "Echo")->Command = "obdecho\\r";
    std::remove("seed.lmx");
    LmxFile written;
    if (!SaveConfiguration("seed.lmx", c) || !written.Load("seed.lmx"))
        fuzzFail("the seed configuration cannot be written");
    return {
        written.Text(),
        "; hand-written\n[port]\n BaudRate = 19200 \nParity=\"None\"\n[terminal]\nReceiveLineEnd=LF\n"
        "[Button3]\nCaption='Info'\nString=ATI\\r\n\n[Menu1]\nLevels=0,3,x,,1\nItem0=R\nItem1=Deep\n"
        "String1=d\nString4=k\n",
        "[Terminal]\r\nReceiveLineEnd=CR\r\n[Menu1]\r\nLevels=\r\n[Custom2]\r\nString=a\rb\r\n",
        "[Button1]\nCaption=\nHint= \" \" \n[Button1]\nCaption=second\n[Menu1]\nLevels=0,1,1,2\nItem2=\"x\"\n",
    };
}

namespace {

std::string showLineEnds(const std::string& value)
{
    std::string out;
    for (char c : value)
        out += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

std::string asIs(const std::string& value) { return value; }

// A copy of the configuration with every text passed through `text`.
TerminalConfiguration copy(const TerminalConfiguration& c, std::string (*text)(const std::string&))
{
    TerminalConfiguration s;
    s.Port = c.Port;
    s.ReceiveLineEnd = c.ReceiveLineEnd;
    s.Bootloader = text(c.Bootloader);
    for (size_t i = 0; i < c.Buttons.size(); ++i)
        s.Buttons[i] = {text(c.Buttons[i].Caption), text(c.Buttons[i].Hint), text(c.Buttons[i].String)};
    for (size_t i = 0; i < c.Custom.size(); ++i)
        s.Custom[i] = text(c.Custom[i]);
    s.Menu = c.Menu.Copy();
    for (CommandNode* node : s.Menu.InOrder()) {
        node->Text = text(node->Text);
        node->Command = text(node->Command);
    }
    return s;
}

// The first difference between two configurations, or empty.
std::string difference(const TerminalConfiguration& a, const TerminalConfiguration& b)
{
    const PortSettings &p = a.Port, &q = b.Port;
    if (p.BaudRate != q.BaudRate || p.DataBits != q.DataBits || p.StopBits != q.StopBits || p.Parity != q.Parity ||
        p.FlowControl != q.FlowControl)
        return "port settings";
    if (a.ReceiveLineEnd != b.ReceiveLineEnd)
        return "receive line end";
    if (a.Bootloader != b.Bootloader)
        return "bootloader string";
    for (size_t i = 0; i < a.Buttons.size(); ++i)
        if (a.Buttons[i].Caption != b.Buttons[i].Caption || a.Buttons[i].Hint != b.Buttons[i].Hint ||
            a.Buttons[i].String != b.Buttons[i].String)
            return "button " + std::to_string(i + 1);
    if (a.Custom != b.Custom)
        return "custom lines";
    const auto x = a.Menu.InOrder(), y = b.Menu.InOrder();
    if (x.size() != y.size())
        return "command tree size " + std::to_string(x.size()) + " / " + std::to_string(y.size());
    for (size_t i = 0; i < x.size(); ++i)
        if (x[i]->Level() != y[i]->Level() || x[i]->Text != y[i]->Text || x[i]->Command != y[i]->Command)
            return "command tree entry " + std::to_string(i);
    return std::string();
}

// A saved file as it is on disk: every line ends in CR LF, so the reader's
// lines give its bytes back.
std::string savedBytes(const std::string& path)
{
    LmxFile file;
    FUZZ_CHECK(file.Load(path), "the saved file reads");
    return file.Text();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string file = "input.lmx";
    writeScratchFile(file, data, size);

    TerminalConfiguration first;
    const ConfigurationLoad load = LoadConfiguration(file, first);
    FUZZ_CHECK(load.Result != ConfigurationRead::Missing, "the input is there");
    if (load.Refused()) {
        FUZZ_CHECK(ConfigurationText(first) == ConfigurationText(TerminalConfiguration()), "a refused file changes nothing");
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        FUZZ_CHECK(bytes == std::string(reinterpret_cast<const char*>(data), size), "a refused file stays as it was");
        return 0;
    }
    // The editor opened and applied without edits.
    TerminalConfiguration edited = copy(first, asIs);
    for (FunctionButton& button : edited.Buttons)
        if (button.Caption.empty())
            button.Caption = kNoCommand;
    {
        ButtonsConfigModel editor(first);
        editor.RefreshFromMainForm();
        editor.ApplyBtnClick();
    }
    FUZZ_CHECK(difference(edited, first).empty(), "the editor applied without edits keeps " + difference(edited, first));
    // A line end inside a value is written as its escape text.
    const TerminalConfiguration expected = copy(first, showLineEnds);

    // Closing saves into the file in use.
    std::string error;
    FUZZ_CHECK(SaveConfiguration(file, first, &error), "the configuration saves: " + error);
    const std::string bytes = savedBytes(file);
    TerminalConfiguration second;
    FUZZ_CHECK(LoadConfiguration(file, second).Result == ConfigurationRead::Loaded, "a saved configuration is never refused");
    FUZZ_CHECK(difference(expected, second).empty(), "loading the saved file gives what was saved: " + difference(expected, second));
    FUZZ_CHECK(SaveConfiguration(file, second, &error), "the configuration saves again: " + error);
    FUZZ_CHECK(savedBytes(file) == bytes, "saving what was loaded writes the same bytes");

    // Save as: a new file holds only the configuration.
    const std::string fresh = "fresh.lmx";
    std::remove(fresh.c_str());
    FUZZ_CHECK(SaveConfiguration(fresh, second, &error), "the configuration saves as a new file: " + error);
    TerminalConfiguration third;
    LoadConfiguration(fresh, third);
    FUZZ_CHECK(difference(expected, third).empty(), "a new file loads the same: " + difference(expected, third));
    return 0;
}
