#include "terminal/LmxFile.h"
#include "terminal/LumtarSettings.h"
#include "terminal/TerminalConfiguration.h"
#include "tests/support/TestFiles.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace qalvo;
using qalvo::test::ReadFile;
using qalvo::test::TempDir;
using qalvo::test::WriteFile;

namespace {

TEST(LmxFile, KeepsValuesAsTheyAreAndWritesCrLfLines)
{
    TempDir dir;
    LmxFile f;
    f.WriteString("Button1", "String", "ATZ\\r");
    f.WriteString("Port", "BaudRate", "115200");
    f.WriteString("Button1", "Caption", "Reset");
    ASSERT_TRUE(f.Save(dir / "a.lmx"));
    EXPECT_EQ(ReadFile(dir / "a.lmx"),
              "[Button1]\r\nString=ATZ\\r\r\nCaption=Reset\r\n[Port]\r\nBaudRate=115200\r\n");
}

TEST(LmxFile, ReadsLikeTheWindowsIniReaders)
{
    TempDir dir;
    WriteFile(dir / "b.lmx", "; comment\n[port]\n BaudRate = 19200 \nParity=\"None\"\n[Other]\nBaudRate=1\n");
    LmxFile f;
    ASSERT_TRUE(f.Load(dir / "b.lmx"));
    EXPECT_EQ(f.ReadString("Port", "baudrate"), "19200");
    EXPECT_EQ(f.ReadString("Port", "Parity"), "None");
    EXPECT_EQ(f.ReadString("Port", "Missing", "dflt"), "dflt");
    EXPECT_EQ(f.ReadString("Nowhere", "BaudRate", "x"), "x");
}

TEST(LmxFile, ValuesThatReadersWouldChangeRoundTrip)
{
    TempDir dir;
    const std::string values[] = {" AT ", "\"quoted\"", "'q'", "a\r\nb", "\\x41", "", "=x=", "\xB0" "C"};
    LmxFile f;
    for (size_t i = 0; i < std::size(values); ++i)
        f.WriteString("S", "K" + std::to_string(i), values[i]);
    ASSERT_TRUE(f.Save(dir / "c.lmx"));
    LmxFile g;
    ASSERT_TRUE(g.Load(dir / "c.lmx"));
    for (size_t i = 0; i < std::size(values); ++i) {
        // A line end inside a value comes back as its escape text.
        const std::string expected = i == 3 ? std::string("a\\r\\nb") : values[i];
        EXPECT_EQ(g.ReadString("S", "K" + std::to_string(i)), expected) << i;
    }
}

TEST(LmxFile, RewritingKeepsOtherLinesAndAddsKeysAtTheEndOfTheirSection)
{
    TempDir dir;
    WriteFile(dir / "d.lmx", "[A]\r\nx=1\r\n\r\n; keep me\r\n[B]\r\ny=2\r\n");
    LmxFile f;
    ASSERT_TRUE(f.Load(dir / "d.lmx"));
    f.WriteString("A", "z", "3");
    f.WriteString("B", "Y", "4");
    f.WriteString("C", "w", "5");
    EXPECT_EQ(f.Text(), "[A]\r\nx=1\r\nz=3\r\n\r\n; keep me\r\n[B]\r\nY=4\r\n[C]\r\nw=5\r\n");
}

TEST(LmxFile, ManyKeysAtOnceReadAndWriteAsOneAtATime)
{
    const std::string text = "[A]\r\nx=1\r\n;c=2\r\n\r\n[menu1]\r\n Item0 = old \r\nitem0=second\r\n; note\r\n"
                             "String1=s\r\n\r\n[B]\r\ny=3\r\n";
    const std::vector<std::pair<std::string, std::string>> values = {
        {"ITEM0", "new"}, {"Levels", "0,1"}, {"String0", " padded "}, {"Item1", "a\rb"}, {"levels", "0"}, {";c", "4"}};
    for (const char* section : {"Menu1", "A", "C"}) {
        TempDir dir;
        WriteFile(dir / "m.lmx", text);
        LmxFile once, each;
        ASSERT_TRUE(once.Load(dir / "m.lmx"));
        ASSERT_TRUE(each.Load(dir / "m.lmx"));
        once.WriteStrings(section, values);
        for (const auto& [key, value] : values)
            each.WriteString(section, key, value);
        EXPECT_EQ(once.Text(), each.Text()) << section;
        const LmxSection read = once.ReadSection(section);
        for (const char* key : {"item0", "Levels", "String0", "Item1", "String1", "x", ";C", "missing"})
            EXPECT_EQ(read.ReadString(key, "-"), once.ReadString(section, key, "-")) << section << " " << key;
    }
}

TEST(LmxFile, AReadOnlyFileIsNotWritten)
{
    TempDir dir;
    WriteFile(dir / "ro.lmx", "[A]\r\nx=1\r\n");
    ::chmod((dir / "ro.lmx").c_str(), 0444);
    LmxFile f;
    f.WriteString("A", "x", "2");
    std::string error;
    EXPECT_FALSE(f.Save(dir / "ro.lmx", &error));
    EXPECT_NE(error.find("read-only"), std::string::npos);
    EXPECT_EQ(ReadFile(dir / "ro.lmx"), "[A]\r\nx=1\r\n");
}

void expectPort(const PortSettings& p, int baud, int bits, StopBitsKind stop, ParityKind parity, FlowControlKind flow)
{
    EXPECT_EQ(p.BaudRate, baud);
    EXPECT_EQ(p.DataBits, bits);
    EXPECT_EQ(p.StopBits, stop);
    EXPECT_EQ(p.Parity, parity);
    EXPECT_EQ(p.FlowControl, flow);
}

void expectDefaultPort(const PortSettings& p)
{
    expectPort(p, 9600, 8, StopBitsKind::One, ParityKind::None, FlowControlKind::None);
}

TerminalConfiguration sample()
{
    TerminalConfiguration c;
    c.Port.BaudRate = 115200;
    c.Port.DataBits = 7;
    c.Port.StopBits = StopBitsKind::Two;
    c.Port.Parity = ParityKind::Even;
    c.Port.FlowControl = FlowControlKind::Hardware;
    c.ReceiveLineEnd = LineEnd::CRLF;
    c.Bootloader = "\\x1Aboot\\r";
    c.Buttons[0] = {"Reset", "Resets the logger", "ATZ\\r"};
    c.Buttons[15] = {"Last", "N/A", "ATI\\r"};
    c.Custom = {"ATRV\\r", "", " padded "};
    c.Menu.Clear();
    CommandNode* root = c.Menu.AddRoot("Root");
    CommandNode* at = c.Menu.AddChild(root, "AT");
    at->Command = "AT";
    c.Menu.AddChild(at, "Reset")->Command = "Z\\r";
    c.Menu.AddChild(root, "Echo")->Command = "obdecho\\r";
    return c;
}

TEST(TerminalConfiguration, SavesTheDocumentedBytes)
{
    TempDir dir;
    ASSERT_TRUE(SaveConfiguration(dir / "s.lmx", sample()));
    std::string expected =
        "[Port]\r\nBaudRate=115200\r\nDataBits=7\r\nStopBits=2\r\nParity=Even\r\nFlowControl=Hardware\r\n"
        "[Terminal]\r\nReceiveLineEnd=CR LF\r\n"
        "[Bootloader]\r\nString=\\x1Aboot\\r\r\n"
        "[Button1]\r\nCaption=Reset\r\nHint=Resets the logger\r\nString=ATZ\\r\r\n";
    for (int i = 2; i <= 15; ++i)
        expected += "[Button" + std::to_string(i) + "]\r\nCaption=N/A\r\nHint=N/A\r\nString=\r\n";
    expected += "[Button16]\r\nCaption=Last\r\nHint=N/A\r\nString=ATI\\r\r\n"
                "[Custom1]\r\nString=ATRV\\r\r\n[Custom2]\r\nString=\r\n[Custom3]\r\nString=\" padded \"\r\n"
                "[Menu1]\r\nLevels=0,1,2,1\r\nItem0=Root\r\nString0=\r\nItem1=AT\r\nString1=AT\r\n"
                "Item2=Reset\r\nString2=Z\\r\r\nItem3=Echo\r\nString3=obdecho\\r\r\n";
    EXPECT_EQ(ReadFile(dir / "s.lmx"), expected);
}

TEST(TerminalConfiguration, RoundTripsEveryKey)
{
    TempDir dir;
    const TerminalConfiguration saved = sample();
    ASSERT_TRUE(SaveConfiguration(dir / "r.lmx", saved));
    TerminalConfiguration loaded;
    LoadConfiguration(dir / "r.lmx", loaded);
    expectPort(loaded.Port, 115200, 7, StopBitsKind::Two, ParityKind::Even, FlowControlKind::Hardware);
    EXPECT_EQ(loaded.ReceiveLineEnd, LineEnd::CRLF);
    EXPECT_EQ(loaded.Bootloader, saved.Bootloader);
    for (size_t i = 0; i < saved.Buttons.size(); ++i) {
        EXPECT_EQ(loaded.Buttons[i].Caption, saved.Buttons[i].Caption);
        EXPECT_EQ(loaded.Buttons[i].Hint, saved.Buttons[i].Hint);
        EXPECT_EQ(loaded.Buttons[i].String, saved.Buttons[i].String);
    }
    EXPECT_EQ(loaded.Custom, saved.Custom);
    auto nodes = loaded.Menu.InOrder();
    ASSERT_EQ(nodes.size(), 4u);
    EXPECT_EQ(GetFullCommandString(nodes[2]), "ATZ\\r");
    EXPECT_EQ(nodes[3]->Level(), 1);
    // Saving what was loaded gives the same bytes.
    ASSERT_TRUE(SaveConfiguration(dir / "r2.lmx", loaded));
    EXPECT_EQ(ReadFile(dir / "r2.lmx"), ReadFile(dir / "r.lmx"));
}

TEST(TerminalConfiguration, AMissingFileGivesTheDefaults)
{
    TempDir dir;
    TerminalConfiguration c = sample();
    LoadConfiguration(dir / "none.lmx", c);
    expectDefaultPort(c.Port);
    EXPECT_EQ(c.ReceiveLineEnd, LineEnd::CR);
    EXPECT_EQ(c.Buttons[0].Caption, "N/A");
    EXPECT_EQ(c.Buttons[0].Hint, "N/A");
    EXPECT_EQ(c.Buttons[0].String, "");
    EXPECT_EQ(c.Bootloader, "");
    auto nodes = c.Menu.InOrder();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0]->Text, "Root");
    EXPECT_EQ(nodes[0]->Command, "");
}

TEST(TerminalConfiguration, ASmallerTreeLeavesOldKeysThatLoadingIgnores)
{
    TempDir dir;
    TerminalConfiguration c = sample();
    CommandNode* root = c.Menu.Roots()[0].get();
    c.Menu.AddChild(root, "Fifth");
    ASSERT_TRUE(SaveConfiguration(dir / "t.lmx", c));
    TerminalConfiguration small = sample();
    small.Menu.Delete(small.Menu.NodeAt(2));  // 3 nodes left
    ASSERT_TRUE(SaveConfiguration(dir / "t.lmx", small));
    LmxFile f;
    ASSERT_TRUE(f.Load(dir / "t.lmx"));
    EXPECT_EQ(f.ReadString("Menu1", "Levels"), "0,1,1");
    EXPECT_EQ(f.ReadString("Menu1", "Item3"), "Echo");
    EXPECT_EQ(f.ReadString("Menu1", "Item4"), "Fifth");
    TerminalConfiguration loaded;
    LoadConfiguration(dir / "t.lmx", loaded);
    EXPECT_EQ(loaded.Menu.Count(), 3u);
}

TEST(TerminalConfiguration, OddLevelsGiveOneNodePerEntry)
{
    TempDir dir;
    WriteFile(dir / "o.lmx",
              "[Menu1]\r\nLevels=0,3,x,,1\r\nItem0=R\r\nItem1=Deep\r\nItem2=NaN\r\nItem4=Kid\r\n"
              "String1=d\r\nString2=n\r\nString3=e\r\nString4=k\r\n");
    TerminalConfiguration c;
    LoadConfiguration(dir / "o.lmx", c);
    auto nodes = c.Menu.InOrder();
    ASSERT_EQ(nodes.size(), 5u);
    EXPECT_EQ(nodes[1]->Text, "Deep");
    EXPECT_EQ(nodes[1]->Level(), 1);  // three levels down from the root is taken as one
    EXPECT_EQ(nodes[2]->Level(), 0);  // not a number: depth 0
    EXPECT_EQ(nodes[3]->Text, "");    // an empty name still makes its node
    EXPECT_EQ(nodes[3]->Command, "e");
    EXPECT_EQ(nodes[4]->Parent, nodes[3]);
    EXPECT_EQ(nodes[4]->Command, "k");
}

TEST(TerminalConfiguration, ALargeCommandTreeSavesAndLoadsInTime)
{
    // Every entry is three keys of one section: a pass through the whole file
    // for each key takes seconds here, and minutes for a few more entries.
    TempDir dir;
    TerminalConfiguration c;
    CommandNode* parent = c.Menu.Roots()[0].get();
    for (int i = 0; i < 5000; ++i) {
        CommandNode* node = c.Menu.AddChild(parent, "Item");
        node->Command = std::to_string(i);
        if (i < kMaxCommandTreeLevel - 1)
            parent = node;  // a branch as deep as a configuration's may be, then a flat one
    }
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(SaveConfiguration(dir / "big.lmx", c));
    ASSERT_TRUE(SaveConfiguration(dir / "big.lmx", c));
    TerminalConfiguration loaded;
    LoadConfiguration(dir / "big.lmx", loaded);
    // A tenth of a second unloaded; the bound leaves room for a loaded
    // machine and still catches the minutes of a pass a key.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    const auto nodes = loaded.Menu.InOrder();
    ASSERT_EQ(nodes.size(), 5001u);
    EXPECT_EQ(nodes[kMaxCommandTreeLevel - 1]->Level(), kMaxCommandTreeLevel - 1);
    EXPECT_EQ(nodes.back()->Level(), kMaxCommandTreeLevel);
    EXPECT_EQ(nodes.back()->Command, "4999");
}

TEST(TerminalConfiguration, SettingsInAnyLetterCaseAndTheOnesNotUnderstoodAreNamed)
{
    TempDir dir;
    WriteFile(dir / "case.lmx", "[port]\r\nparity=even\r\nFlowControl=HARDWARE\r\nStopBits=1.5\r\n"
                                "[Terminal]\r\nReceiveLineEnd=cr lf\r\n");
    TerminalConfiguration c;
    ConfigurationLoad load = LoadConfiguration(dir / "case.lmx", c);
    EXPECT_EQ(load.Result, ConfigurationRead::Loaded);
    EXPECT_TRUE(load.NotUnderstood.empty());
    expectPort(c.Port, 9600, 8, StopBitsKind::OneAndHalf, ParityKind::Even, FlowControlKind::Hardware);
    EXPECT_EQ(c.ReceiveLineEnd, LineEnd::CRLF);

    WriteFile(dir / "u.lmx", "[Port]\r\nBaudRate=fast\r\nDataBits=9\r\nStopBits=3\r\nParity=Weird\r\nFlowControl=?\r\n"
                             "[Terminal]\r\nReceiveLineEnd=CR-LF\r\n");
    c.ReceiveLineEnd = LineEnd::LF;
    load = LoadConfiguration(dir / "u.lmx", c);
    expectDefaultPort(c.Port);
    EXPECT_EQ(c.ReceiveLineEnd, LineEnd::CR);
    EXPECT_EQ(load.NotUnderstood,
              (std::vector<std::string> {"Port: BaudRate=fast", "Port: DataBits=9", "Port: StopBits=3",
                                         "Port: Parity=Weird", "Port: FlowControl=?", "Terminal: ReceiveLineEnd=CR-LF"}));
}

TEST(TerminalConfiguration, AFileThatHoldsNoConfigurationIsRefusedAndLeftAlone)
{
    TempDir dir;
    std::string deepLevels = "0";
    for (int i = 1; i < 100000; ++i)
        deepLevels += "," + std::to_string(i);
    std::string justDeepEnough = "0";
    for (int i = 1; i <= kMaxCommandTreeLevel; ++i)
        justDeepEnough += "," + std::to_string(i);
    struct {
        const char* name;
        std::string content;
        ConfigurationRead result;
    } cases[] = {
        {"notes", "Shopping\nmilk\n[not a section\nkey=value\n", ConfigurationRead::NotConfiguration},
        {"empty", "", ConfigurationRead::NotConfiguration},
        {"binary", std::string("\x7F" "ELF\0\x01[Port]", 11), ConfigurationRead::NotConfiguration},
        {"too deep", "[Menu1]\r\nLevels=" + deepLevels + "\r\n", ConfigurationRead::TooDeep},
        {"as deep as allowed", "[Menu1]\r\nLevels=" + justDeepEnough + "\r\n", ConfigurationRead::Loaded},
        {"one section is enough", "[Button3]\r\nCaption=Three\r\n", ConfigurationRead::Loaded},
    };
    for (const auto& c : cases) {
        WriteFile(dir / "f", c.content);
        TerminalConfiguration config = sample();
        const ConfigurationLoad load = LoadConfiguration(dir / "f", config);
        EXPECT_EQ(load.Result, c.result) << c.name;
        EXPECT_EQ(load.Refused(), c.result != ConfigurationRead::Loaded) << c.name;
        if (load.Refused()) {
            EXPECT_EQ(ConfigurationText(config), ConfigurationText(sample())) << c.name;
        }
        EXPECT_EQ(ReadFile(dir / "f"), c.content) << c.name;
    }
    TerminalConfiguration config;
    EXPECT_EQ(LoadConfiguration(dir / "missing.lmx", config).Result, ConfigurationRead::Missing);
    EXPECT_EQ(LoadConfiguration(dir.path(), config).Result, ConfigurationRead::NotConfiguration);
}

TEST(TerminalConfiguration, SavingOverAFileThatHoldsNoConfigurationReplacesIt)
{
    TempDir dir;
    WriteFile(dir / "notes.txt", "line one\nline two\n");
    ASSERT_TRUE(SaveConfiguration(dir / "notes.txt", sample()));
    EXPECT_EQ(ReadFile(dir / "notes.txt"), ConfigurationText(sample()));
}

// Writes that fail part way (a full disk) keep the old file whole: both
// files Lumtar writes, each limited to fewer bytes than its new content.
TEST(TerminalConfiguration, AFailedWriteKeepsTheOldFileWhole)
{
    TempDir dir;
    ASSERT_TRUE(SaveConfiguration(dir / "c.lmx", sample()));
    const std::string oldConfiguration = ReadFile(dir / "c.lmx");
    LumtarSettings settings;
    settings.ConfigFileName = dir / "c.lmx";
    ASSERT_TRUE(settings.Save(dir / "lumtar.ini"));
    const std::string oldSettings = ReadFile(dir / "lumtar.ini");

    TerminalConfiguration bigger = sample();
    for (int i = 0; i < 200; ++i)
        bigger.Menu.AddChild(bigger.Menu.Roots()[0].get(), "Item")->Command = std::string(40, 'x');
    settings.ConfigFileName = dir / std::string(200, 'n');
    std::string configurationError, settingsError;
    bool configurationSaved, settingsSaved;
    {
        qalvo::test::ScopedFileSizeLimit full(100);
        configurationSaved = SaveConfiguration(dir / "c.lmx", bigger, &configurationError);
        settingsSaved = settings.Save(dir / "lumtar.ini", &settingsError);
    }
    EXPECT_FALSE(configurationSaved);
    EXPECT_FALSE(configurationError.empty());
    EXPECT_EQ(ReadFile(dir / "c.lmx"), oldConfiguration);
    EXPECT_FALSE(settingsSaved);
    EXPECT_EQ(ReadFile(dir / "lumtar.ini"), oldSettings);
    // Nothing is left beside them.
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.path().c_str())) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.' || (std::string(e->d_name) != "." && std::string(e->d_name) != ".."))
                names.push_back(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> {"c.lmx", "lumtar.ini"}));
}

TEST(TerminalConfiguration, Captions)
{
    EXPECT_EQ(MainCaption(), "Lumtar v0.06");
    EXPECT_EQ(ConfigurationCaption("/home/u/.config/qalvo-suite/Bench.setup.lmx"), "Lumtar v0.06 Bench.setup Configuration");
}

TEST(LumtarSettings, FirstStartGivesTheDefaults)
{
    TempDir dir;
    LumtarSettings s;
    s.Load(dir / "lumtar.ini");
    EXPECT_EQ(s.IniVersion, "v0.0");
    EXPECT_EQ(s.Top, 56);
    EXPECT_EQ(s.Left, 180);
    EXPECT_EQ(s.Width, 852);
    EXPECT_EQ(s.Height, 533);
    EXPECT_EQ(s.ConfigFileName, dir / "Default.lmx");
    EXPECT_EQ(s.DisplayUpdateChunk, 1024);
}

TEST(LumtarSettings, ANameWithoutFolderIsTakenBesideTheSettingsAndEverythingRoundTrips)
{
    TempDir dir;
    WriteFile(dir / "lumtar.ini", "[Main]\nVersion=v1.2\nTop=abc\n[Config]\nFileName=Bench.lmx\n");
    LumtarSettings s;
    s.Load(dir / "lumtar.ini");
    EXPECT_EQ(s.ConfigFileName, dir / "Bench.lmx");
    EXPECT_EQ(s.Top, 56);
    s.Top = 10;
    s.Left = -20;
    s.Width = 640;
    s.Height = 480;
    s.DisplayUpdateChunk = 4096;
    s.Port = "ttyUSB1";
    ASSERT_TRUE(s.Save(dir / "sub/lumtar.ini"));
    LumtarSettings t;
    t.Load(dir / "sub/lumtar.ini");
    EXPECT_EQ(t.IniVersion, "v1.2");
    EXPECT_EQ(t.Top, 10);
    EXPECT_EQ(t.Left, -20);
    EXPECT_EQ(t.Width, 640);
    EXPECT_EQ(t.Height, 480);
    EXPECT_EQ(t.ConfigFileName, dir / "Bench.lmx");
    EXPECT_EQ(t.DisplayUpdateChunk, 4096);
    EXPECT_EQ(t.Port, "ttyUSB1");
}

TEST(LumtarSettings, OutOfRangeNumbersAreClampedAndABadPortGivesTheDefault)
{
    struct {
        const char* lines;
        int LumtarSettings::*field;
        int expected;
    } numbers[] = {
        {"[Config]\nDisplayUpdateChunk=0\n", &LumtarSettings::DisplayUpdateChunk, 1},
        {"[Config]\nDisplayUpdateChunk=-5\n", &LumtarSettings::DisplayUpdateChunk, 1},
        {"[Config]\nDisplayUpdateChunk=5000000\n", &LumtarSettings::DisplayUpdateChunk, 1000000},
        {"[Config]\nDisplayUpdateChunk=many\n", &LumtarSettings::DisplayUpdateChunk, 1024},
        {"[Main]\nWidth=10\n", &LumtarSettings::Width, 200},
        {"[Main]\nHeight=99999\n", &LumtarSettings::Height, 32767},
        {"[Main]\nTop=-99999\n", &LumtarSettings::Top, -32768},
        {"[Main]\nLeft=-20\n", &LumtarSettings::Left, -20},
    };
    TempDir dir;
    for (const auto& c : numbers) {
        WriteFile(dir / "lumtar.ini", c.lines);
        LumtarSettings s;
        s.Load(dir / "lumtar.ini");
        EXPECT_EQ(s.*c.field, c.expected) << c.lines;
    }
    struct {
        const char* lines;
        const char* port;
    } ports[] = {
        {"[Config]\nPort=ttyUSB3\n", "ttyUSB3"},
        {"[Config]\nPort=\n", "ttyACM0"},
        // Paths name ports too: stable USB names, Bluetooth links.
        {"[Config]\nPort=/dev/serial/by-id/usb-Qalvo_Logger-if00\n", "/dev/serial/by-id/usb-Qalvo_Logger-if00"},
        {"[Config]\nPort=/dev/rfcomm0\n", "/dev/rfcomm0"},
        {"[Config]\nPort=serial/by-id/x\n", "ttyACM0"},
        {"[Config]\nPort=/dev/\n", "ttyACM0"},
    };
    for (const auto& c : ports) {
        WriteFile(dir / "lumtar.ini", c.lines);
        LumtarSettings s;
        s.Load(dir / "lumtar.ini");
        EXPECT_EQ(s.Port, c.port) << c.lines;
    }
}

TEST(LumtarSettings, TheWindowIsKeptOnADisplay)
{
    const std::vector<DisplayArea> two {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
    struct {
        const char* name;
        std::array<int, 4> place;  // left, top, width, height
        std::vector<DisplayArea> displays;
        std::array<int, 4> kept;
    } cases[] = {
        {"on the first display", {180, 56, 852, 533}, two, {180, 56, 852, 533}},
        {"on the second display", {2000, 100, 852, 533}, two, {2000, 100, 852, 533}},
        {"far above", {180, -5000, 852, 533}, two, {180, 0, 852, 533}},
        {"left of every display", {-3000, 56, 852, 533}, two, {0, 56, 852, 533}},
        {"display unplugged", {2000, 100, 852, 533}, {{0, 0, 1024, 768}}, {172, 100, 852, 533}},
        {"larger than the display", {0, 0, 3000, 2000}, {{0, 0, 1024, 768}}, {0, 0, 1024, 768}},
        {"mostly on the second", {1800, 10, 852, 533}, two, {1920, 10, 852, 533}},
        {"no display known", {-5000, -5000, 852, 533}, {}, {-5000, -5000, 852, 533}},
    };
    for (const auto& c : cases) {
        LumtarSettings s;
        s.Left = c.place[0];
        s.Top = c.place[1];
        s.Width = c.place[2];
        s.Height = c.place[3];
        s.KeepOnDisplays(c.displays);
        EXPECT_EQ((std::array<int, 4> {s.Left, s.Top, s.Width, s.Height}), c.kept) << c.name;
    }
}

TEST(LumtarSettings, PathFromTheEnvironment)
{
    {
        qalvo::test::ScopedEnv env("QALVO_LUMTAR_CONFIG", "/tmp/x/l.ini");
        EXPECT_EQ(LumtarSettings::SettingsPath(), "/tmp/x/l.ini");
        EXPECT_EQ(LumtarSettings::ProgramFolder(), "/tmp/x/");
    }
    qalvo::test::ScopedEnv none("QALVO_LUMTAR_CONFIG", nullptr);
    qalvo::test::ScopedEnv xdg("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(LumtarSettings::SettingsPath(), "/cfg/qalvo-suite/lumtar.ini");
}

} // namespace
