#include "platform/Registry.h"

#include "platform/IniFile.h"
#include "tests/support/RecordingDialogs.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace qalvo;
using namespace qalvo::test;

TEST(Registry, MissingKeyReportsAndReturnsEmptyWithoutCreatingTheFile)
{
    TempDir dir;
    const std::string file = dir / "settings.ini";
    ScopedEnv env("QALVO_SUITE_CONFIG", file.c_str());
    RecordingDialogs dialogs;

    EXPECT_EQ(Get_registry_value("SavePath"), "");
    EXPECT_FALSE(Set_registry_value("SavePath", "/tmp"));

    ASSERT_EQ(dialogs.messages().size(), 2u);
    EXPECT_EQ(dialogs.messages()[0], "Error: could not find registry key,\nplease re-install.");
    EXPECT_EQ(dialogs.records[0].caption, "Message");
    EXPECT_EQ(dialogs.count("exit"), 2u);
    EXPECT_FALSE(FileExists(file));
}

TEST(Registry, UnreadableKeyIsNamedWithTheReason)
{
    TempDir dir;
    const std::string file = dir / "settings.ini";
    MakeDirs(file);
    ScopedEnv env("QALVO_SUITE_CONFIG", file.c_str());
    RecordingDialogs dialogs;
    EXPECT_EQ(Get_registry_value("SavePath"), "");
    EXPECT_EQ(dialogs.messages(),
              std::vector<std::string>{"Error: cannot read the settings file " + file + ": Is a directory."});
    EXPECT_EQ(dialogs.count("exit"), 1u);
}

TEST(Registry, MissingValueIsEmptyWithoutMessage)
{
    TestSettings settings;
    RecordingDialogs dialogs;
    EXPECT_EQ(Get_registry_value("LastCanDbFile"), "");
    EXPECT_EQ(Get_registry_value("SavePath"), settings.savePath());
    EXPECT_TRUE(dialogs.records.empty());
}

TEST(Registry, WriteKeepsTheOtherValuesAndRoundTripsAwkwardBytes)
{
    TestSettings settings;
    RecordingDialogs dialogs;
    const std::string windowsPath = "C:\\Program Files\\Qalvo\\car db.dbc";
    const std::string latin1 = std::string("M\xfcller \xb0" "C \\\\share\\x") + "\r\nline2";

    ASSERT_TRUE(Set_registry_value("LastCanDbFile", windowsPath));
    ASSERT_TRUE(Set_registry_value("LastCanDbFileCan2", latin1));
    ASSERT_TRUE(Set_registry_value("LastCanDbFile", windowsPath + "2"));

    EXPECT_EQ(Get_registry_value("LastCanDbFile"), windowsPath + "2");
    EXPECT_EQ(Get_registry_value("LastCanDbFileCan2"), latin1);
    EXPECT_EQ(Get_registry_value("SavePath"), settings.savePath());
    EXPECT_FALSE(Get_registry_value("Path").empty());
    EXPECT_TRUE(dialogs.records.empty());
    EXPECT_FALSE(FileExists(settings.file() + ".tmp"));
}

TEST(Registry, AValueThatAlreadyStandsIsNotWrittenAgain)
{
    TestSettings settings;
    RecordingDialogs dialogs;
    ASSERT_TRUE(Set_registry_value("LastCanDbFile", "/cars/a.dbc"));
    struct stat before;
    ASSERT_EQ(::stat(settings.file().c_str(), &before), 0);
    // The same value again: the file is not replaced (a replace makes a new inode).
    ASSERT_TRUE(Set_registry_value("LastCanDbFile", "/cars/a.dbc"));
    struct stat after;
    ASSERT_EQ(::stat(settings.file().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    // An empty value for a key not there yet is still written.
    ASSERT_TRUE(Set_registry_value("LastCanDbFileCan2", ""));
    IniFile ini;
    ASSERT_TRUE(ini.Load(settings.file()));
    EXPECT_TRUE(ini.Has("Qalvo Suite", "LastCanDbFileCan2"));
    EXPECT_TRUE(dialogs.records.empty());
}

TEST(Registry, FailedReplaceIsReportedAndLeavesTheFileIntact)
{
    // A file size limit below the new content makes the write fail part way,
    // as a full disk does, as root too.
    TestSettings settings;
    RecordingDialogs dialogs;
    const std::string before = ReadFile(settings.file());
    bool written;
    {
        ScopedFileSizeLimit full(16);
        written = Set_registry_value("SavePath", "/elsewhere");
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(ReadFile(settings.file()), before);
}

TEST(IniFile, SectionsAndEscapesRoundTrip)
{
    TempDir dir;
    IniFile ini;
    ini.Set("A", "k", "v1");
    ini.Set("B", "k", "a\\b\nc\rd=e");
    ini.Set("A", "j", "");
    ASSERT_TRUE(ini.Save(dir / "x.ini"));

    IniFile back;
    ASSERT_TRUE(back.Load(dir / "x.ini"));
    EXPECT_EQ(back.Get("A", "k"), "v1");
    EXPECT_EQ(back.Get("B", "k"), "a\\b\nc\rd=e");
    EXPECT_TRUE(back.Has("A", "j"));
    EXPECT_FALSE(back.Has("B", "j"));
    EXPECT_EQ(back.Get("B", "j", "fallback"), "fallback");
    EXPECT_EQ(back.Keys("A"), (std::vector<std::string>{"k", "j"}));
    EXPECT_EQ(back.Sections(), (std::vector<std::string>{"A", "B"}));
}

TEST(IniFile, BlanksAroundKeysAndValuesAreNotPartOfThem)
{
    TempDir dir;
    WriteFile(dir / "x.ini", "  [ Qalvo Suite ] \r\nSavePath = /x \r\n\tPath\t=\t/tmp\t\r\n  ; a comment\r\n");
    IniFile ini;
    ASSERT_TRUE(ini.Load(dir / "x.ini"));
    EXPECT_EQ(ini.Get("Qalvo Suite", "SavePath"), "/x");
    EXPECT_EQ(ini.Get("Qalvo Suite", "Path"), "/tmp");
    EXPECT_EQ(ini.Keys("Qalvo Suite").size(), 2u);

    // Blanks that belong to a value survive a save and a load.
    for (const std::string value : {" lead", "trail ", "\tboth\t", " ", "in side"}) {
        IniFile out;
        out.Set("S", "k", value);
        ASSERT_TRUE(out.Save(dir / "y.ini"));
        IniFile back;
        ASSERT_TRUE(back.Load(dir / "y.ini"));
        EXPECT_EQ(back.Get("S", "k"), value);
    }
}

TEST(IniFile, SectionsWithoutANameSaveAsTheyWereRead)
{
    TempDir dir;
    struct {
        const char* text;
        std::vector<std::string> sections;
    } cases[] = {
        {"[]\n[A]\nk=v\n", {"", "A"}},
        {"[\n", {""}},
        {"k=before any section\n[A]\n[]\n", {"", "A", ""}},
        {"[]\nk=v\n[]\n", {"", ""}},
    };
    for (const auto& c : cases) {
        WriteFile(dir / "in.ini", c.text);
        IniFile read;
        ASSERT_TRUE(read.Load(dir / "in.ini"));
        EXPECT_EQ(read.Sections(), c.sections) << c.text;
        ASSERT_TRUE(read.Save(dir / "out.ini"));
        IniFile back;
        ASSERT_TRUE(back.Load(dir / "out.ini"));
        EXPECT_EQ(back.Sections(), c.sections) << c.text;
        EXPECT_EQ(back.Get("", "k"), read.Get("", "k")) << c.text;
    }
}

// As Windows ini files are read: "[main]" and "top" find [Main] Top. A
// person's comments stay where they stood when the file is written again.
TEST(IniFile, NamesMatchInAnyCaseAndCommentsSurviveASave)
{
    TempDir dir;
    WriteFile(dir / "x.ini", "; written by hand\n[main]\n# the place\ntop=10\n\n[Config]\n; which file\nFileName=a.lmx\n");
    IniFile ini;
    ASSERT_TRUE(ini.Load(dir / "x.ini"));
    EXPECT_EQ(ini.Get("Main", "Top"), "10");
    EXPECT_EQ(ini.Get("MAIN", "TOP"), "10");
    EXPECT_TRUE(ini.Has("config", "filename"));
    EXPECT_EQ(ini.Keys("Main"), std::vector<std::string> {"top"});
    ini.Set("Main", "Top", "20");
    ini.Set("MAIN", "Left", "5");
    ini.Set("config", "FILENAME", "b.lmx");
    EXPECT_TRUE(ini.Remove("Config", "filename"));
    ini.Set("Config", "FileName", "c.lmx");
    ASSERT_TRUE(ini.Save(dir / "x.ini"));
    EXPECT_EQ(ReadFile(dir / "x.ini"),
              "; written by hand\n[main]\n# the place\ntop=20\nLeft=5\n[Config]\n; which file\nFileName=c.lmx\n");
}

TEST(Registry, SettingsFilePathFollowsTheEnvironment)
{
    {
        ScopedEnv a("QALVO_SUITE_CONFIG", "/x/y.ini");
        EXPECT_EQ(SettingsFilePath(), "/x/y.ini");
    }
    ScopedEnv a("QALVO_SUITE_CONFIG", nullptr);
    {
        ScopedEnv b("XDG_CONFIG_HOME", "/cfg");
        EXPECT_EQ(SettingsFilePath(), "/cfg/qalvo-suite/settings.ini");
    }
    ScopedEnv b("XDG_CONFIG_HOME", nullptr);
    ScopedEnv h("HOME", "/home/u");
    EXPECT_EQ(SettingsFilePath(), "/home/u/.config/qalvo-suite/settings.ini");
}
