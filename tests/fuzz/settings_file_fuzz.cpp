// The settings files: the input is read as the program's settings file
// (named by QALVO_SUITE_CONFIG) and as Lumtar's "lumtar.ini".
// Checked: (a) the store saved and read again holds the same sections, keys
// and values, and saving it again writes the same bytes; keys and section
// names read carry no blanks at their edges. (b) Values cut from the input
// (any bytes: CR, LF, blanks at the edges, '=', '[') set through the
// program's settings calls read back as they were set, and the values the
// file held beside them stay. (c) Lumtar's settings read from the input lie
// within their ranges, closing writes them so that they read back the same,
// and settings made from the input read back as they were set.
#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "terminal/ComPort.h"
#include "terminal/LumtarSettings.h"
#include "tests/fuzz/ScratchFiles.h"
#include "tests/support/RecordingDialogs.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <strings.h>
#include <unistd.h>

using namespace qalvo;

// The scratch files need no durability, and a real fsync takes milliseconds
// here: it would slow the runs more than tenfold.
extern "C" int fsync(int) { return 0; }

std::vector<std::string> fuzzSeeds()
{
    return {
        "[Qalvo Suite]\nSavePath=/home/u/logs\nPath=/opt/qalvo\nLastCanDbFile=C:\\\\db\\\\car.dbc\n",
        "  [ Qalvo Suite ] \r\nSavePath = /x \r\n\tPath\t=\t/tmp\t\r\n  ; a comment\r\n# another\r\n",
        "[Main]\nVersion=v0.06\nTop=56\nLeft=-180\nWidth=852\nHeight=533\n"
        "[Config]\nFileName=Bench.lmx\nDisplayUpdateChunk=4096\nPort=ttyUSB0\n",
        "k=before any section\n[Main]\nTop=99999\nWidth=10\n[Config]\nDisplayUpdateChunk=-5\nPort=/dev/ttyS0\n"
        "[Qalvo Suite]\nSavePath=\\sedge\\s\nLastCanDbFileCan2=a\\r\\nb=c[d]\\\\\n[Qalvo Suite]\nPath=second\n",
        "[]\n[Main]\nVersion=\\t\n=empty key\n[Config\nFileName=/abs/x.lmx\nDisplayUpdateChunk=2000000\n",
    };
}

namespace {

bool blankEdge(const std::string& s)
{
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    return !s.empty() && (blank(s.front()) || blank(s.back()));
}

// The first difference between two stores as their readers see them, or empty.
std::string difference(const IniFile& a, const IniFile& b)
{
    if (a.Sections() != b.Sections())
        return "sections";
    for (const std::string& section : a.Sections()) {
        if (a.Keys(section) != b.Keys(section))
            return "keys of [" + section + "]";
        for (const std::string& key : a.Keys(section))
            if (a.Get(section, key) != b.Get(section, key))
                return "value of " + key + " in [" + section + "]";
    }
    return std::string();
}

// (a) The store saved and read again.
void checkStore(const std::string& file)
{
    IniFile read;
    FUZZ_CHECK(read.Load(file), "the settings file reads");
    for (const std::string& section : read.Sections()) {
        FUZZ_CHECK(!blankEdge(section), "a section name has no blanks at its edges");
        for (const std::string& key : read.Keys(section))
            FUZZ_CHECK(!blankEdge(key), "a key has no blanks at its edges");
    }
    std::string error;
    FUZZ_CHECK(read.Save("saved.ini", &error), "the store saves: " + error);
    IniFile back;
    FUZZ_CHECK(back.Load("saved.ini"), "the saved file reads");
    FUZZ_CHECK(difference(read, back).empty(), "the saved store reads the same: " + difference(read, back));
    FUZZ_CHECK(back.Save("saved-again.ini", &error), "the store saves again: " + error);
    FUZZ_CHECK(readScratchFile("saved-again.ini") == readScratchFile("saved.ini"), "saving what was read writes the same bytes");
}

// (b) Values set through the program's settings calls.
void checkRegistry(const std::string& file, const std::vector<std::string>& values)
{
    const char* const names[] = {"SavePath", "Path", "LastCanDbFile", "LastCanDbFileCan2"};
    IniFile before;
    before.Load(file);
    for (size_t i = 0; i < values.size(); ++i)
        FUZZ_CHECK(Set_registry_value(names[i], values[i]), "a value is stored");
    for (size_t i = 0; i < values.size(); ++i)
        FUZZ_CHECK(Get_registry_value(names[i]) == values[i], std::string("the value of ") + names[i] + " reads back");
    IniFile after;
    after.Load(file);
    for (const std::string& key : before.Keys("Qalvo Suite"))
        if (std::none_of(std::begin(names), std::end(names),
                         [&](const char* name) { return ::strcasecmp(name, key.c_str()) == 0; }))
            FUZZ_CHECK(after.Get("Qalvo Suite", key) == before.Get("Qalvo Suite", key), "another value stays: " + key);
}

void checkRanges(const LumtarSettings& s)
{
    FUZZ_CHECK(s.Top >= -32768 && s.Top <= 32767, "Top within its range");
    FUZZ_CHECK(s.Left >= -32768 && s.Left <= 32767, "Left within its range");
    FUZZ_CHECK(s.Width >= 200 && s.Width <= 32767, "Width within its range");
    FUZZ_CHECK(s.Height >= 200 && s.Height <= 32767, "Height within its range");
    FUZZ_CHECK(s.DisplayUpdateChunk >= 1 && s.DisplayUpdateChunk <= 1000000, "DisplayUpdateChunk within its range");
    FUZZ_CHECK(IsPortName(s.Port), "the port is a device name or path");
    FUZZ_CHECK(s.ConfigFileName.find('/') != std::string::npos, "the configuration file has its folder");
}

std::string difference(const LumtarSettings& a, const LumtarSettings& b)
{
    if (a.IniVersion != b.IniVersion)
        return "version";
    if (a.Top != b.Top || a.Left != b.Left || a.Width != b.Width || a.Height != b.Height)
        return "window place";
    if (a.ConfigFileName != b.ConfigFileName)
        return "configuration file";
    if (a.DisplayUpdateChunk != b.DisplayUpdateChunk)
        return "display update chunk";
    if (a.Port != b.Port)
        return "port";
    return std::string();
}

// (c) Lumtar's own settings.
void checkLumtar(const std::string& file, const std::vector<std::string>& values, const uint8_t* data, size_t size)
{
    LumtarSettings read;
    read.Load(file);
    checkRanges(read);
    std::string error;
    FUZZ_CHECK(read.Save(file, &error), "Lumtar's settings save: " + error);
    LumtarSettings back;
    back.Load(file);
    FUZZ_CHECK(difference(read, back).empty(), "Lumtar's settings read back the same: " + difference(read, back));

    // Settings made from the input, as closing writes them.
    auto number = [&](size_t i, int low, int high) {
        const uint32_t raw = size > i ? data[i] * 65599u + data[size - 1 - i] * 257u : 0;
        return low + static_cast<int>(raw % static_cast<uint32_t>(high - low + 1));
    };
    LumtarSettings made;
    made.IniVersion = values[0];
    made.ConfigFileName = "/" + values[1];
    made.Port = values[2];
    made.Top = number(0, -32768, 32767);
    made.Left = number(1, -32768, 32767);
    made.Width = number(2, 200, 32767);
    made.Height = number(3, 200, 32767);
    made.DisplayUpdateChunk = number(4, 1, 1000000);
    FUZZ_CHECK(made.Save(file, &error), "Lumtar's settings save: " + error);
    LumtarSettings madeBack;
    madeBack.Load(file);
    // A port that is neither a device name nor a device path gives the default.
    if (!IsPortName(made.Port))
        made.Port = LumtarSettings::kDefaultPort;
    FUZZ_CHECK(difference(made, madeBack).empty(), "Lumtar's settings read back as set: " + difference(made, madeBack));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string here = [] {
        const std::string folder = scratchPath("");
        ::setenv("QALVO_SUITE_CONFIG", (folder + "settings.ini").c_str(), 1);
        return folder;
    }();
    const std::string input(reinterpret_cast<const char*>(data), size);
    test::RecordingDialogs dialogs;

    const std::string settings = here + "settings.ini";
    writeScratchFile(settings, input);
    checkStore(settings);

    // Four values cut from the input.
    std::vector<std::string> values;
    for (size_t i = 0; i < 4; ++i)
        values.push_back(input.substr(i * size / 4, (i + 1) * size / 4 - i * size / 4));
    checkRegistry(settings, values);

    const std::string lumtar = here + "lumtar.ini";
    writeScratchFile(lumtar, input);
    checkLumtar(lumtar, values, data, size);
    FUZZ_CHECK(dialogs.records.empty(), "no message");
    return 0;
}
