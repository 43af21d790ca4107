// The logger's configuration file "config.txt", loaded as the device-setup
// window's "Load" does: any bytes load without a crash, and what loads saves
// and loads again as the same rows with the same option, without a message
// (a saved file carries the fingerprints of the loaded databases).
#include "parameters/OBDData.h"
#include "setup/ConfigFile.h"
#include "tests/fuzz/FuzzRegistry.h"
#include "tests/fuzz/FuzzSeeds.h"
#include "tests/support/RecordingDialogs.h"

#include <cstdint>

using namespace qalvo;

namespace {

const char* const kFile = "config.txt";

} // namespace

std::vector<std::string> fuzzSeeds()
{
    OBDData& obd = test::FuzzRegistry();
    test::RecordingDialogs quiet;
    // A few records of every table: rows of each kind the window makes.
    ConfigList every;
    std::vector<std::string> seeds;
    for (size_t e = 0; e < obd.entryCount(); ++e) {
        ConfigList one;
        if (!obd.insertParameters(int(e), {0, 1, 0x7DF}, 0, one))
            continue;
        for (const ConfigRow& row : one.rows())
            every.append(row);
        seeds.push_back(ConfigFile::configText(one, e % 2 == 0, obd));
    }
    seeds.push_back(ConfigFile::configText(every, true, obd));
    // Another editor's line ends, and another database's fingerprints.
    std::string crlf;
    for (char c : ConfigFile::configText(every, false, obd))
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    seeds.push_back(crlf);
    seeds.push_back(ConfigFile::configText(every, false, 0x1234, 0xABCDEF));
    seeds.push_back("K00020005|K00000001|B0000010C\nM01FF0000000098C560\n");
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OBDData& obd = test::FuzzRegistry();
    test::RecordingDialogs dialogs;
    writeScratchFile(kFile, data, size);
    const ConfigLoad first = ConfigFile::load(kFile, obd);
    if (!first.changed)
        return 0;

    FUZZ_CHECK(ConfigFile::save(".", ConfigFormat::Text, first.rows, first.engineSpeed, obd), "the rows save");
    dialogs.records.clear();
    const ConfigLoad second = ConfigFile::load(kFile, obd);
    FUZZ_CHECK(second.changed, "a saved file loads");
    FUZZ_CHECK(second.rows.rows() == first.rows.rows(), "a saved file loads the rows it was saved from");
    FUZZ_CHECK(second.engineSpeed == first.engineSpeed, "a saved file keeps the engine-speed option");
    FUZZ_CHECK(dialogs.records.empty(), "a saved file loads without a message");
    return 0;
}
