// The converters' output, byte for byte, for recordings that reach every
// kind of column (configured OBD replies of every mode, CAN database
// messages on both buses, J1939 templates, raw CAN on three buses, built-in
// sensors, the chooser's columns, raw logger records), packed and raw, at
// two rates; and for an accelerometer file and a text log. The golden files
// were made by the converters themselves; any change in them is a change in
// what users get. QALVO_UPDATE_GOLDEN=1 writes them anew.
#include "conversion/AccelerometerFile.h"
#include "conversion/CanLogFile.h"
#include "conversion/RecordCsvConverter.h"
#include "parameters/OBDData.h"
#include "tests/conversion/AcceptAllChooser.h"
#include "tests/conversion/AccWriter.h"
#include "tests/conversion/RecordWriter.h"
#include "tests/support/RecordingDialogs.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

using namespace qalvo;
using qalvo::test::Bytes;
using qalvo::test::RecordWriter;

namespace {

// Golden files are found under QALVO_SOURCE_DIR, or under the working directory when it is unset.
std::string goldenPath(const std::string& name)
{
    const char* src = std::getenv("QALVO_SOURCE_DIR");
    return std::string(src ? src : ".") + "/tests/conversion/golden/" + name;
}

// Compares with the golden file, or writes it when asked to.
void expectGolden(const std::string& name, const std::string& actual)
{
    // In update mode the output is written and nothing is compared, so the test passes whatever
    // the converters produce.
    const char* update = std::getenv("QALVO_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        qalvo::test::WriteFile(goldenPath(name), actual);
        return;
    }
    // A missing golden file ends only this helper, since ASSERT returns from the function it is
    // in.
    ASSERT_TRUE(qalvo::test::FileExists(goldenPath(name))) << goldenPath(name);
    const std::string golden = qalvo::test::ReadFile(goldenPath(name));
    if (golden == actual)
        return;
    // Finds the first differing byte and shows 200 bytes starting 80 before it: a difference at
    // byte 500 shows bytes 420 to 619, one at byte 30 shows from byte 0.
    size_t at = 0;
    while (at < golden.size() && at < actual.size() && golden[at] == actual[at])
        ++at;
    const size_t from = at < 80 ? 0 : at - 80;
    ADD_FAILURE() << name << " differs from byte " << at << "\ngolden: " << golden.substr(from, 200)
                  << "\nactual: " << actual.substr(from, 200);
}

// Messages 291 and 292 are 0x123 and 0x124, the bus-1 frames written below; in DBC notation @1 is
// Intel and @0 Motorola byte order, + unsigned and - signed.
const char* const kBus1Dbc = "BO_ 291 Engine: 8 ECU\n"
                             " SG_ Rpm : 0|16@1+ (0.25,0) [0|16383.75] \"rpm\" X\n"
                             " SG_ Temp : 16|8@1- (1,-40) [-40|215] \"degC\" X\n"
                             " SG_ Load : 31|8@0+ (0.5,0) [0|127.5] \"%\" X\n"
                             "BO_ 292 Gear: 2 ECU\n"
                             " SG_ Gear : 0|4@1+ (1,0) [0|15] \"\" X\n";
// 2566852608 is 0x98FF1000; the 0x80000000 bit marks a DBC extended identifier, leaving
// 0x18FF1000, the identifier of the 0xE3 frames below.
const char* const kBus2Dbc = "BO_ 2566852608 Body: 8 BCM\n"
                             " SG_ Speed : 7|16@0+ (0.01,0) [0|655.35] \"km/h\" X\n"
                             " SG_ Odometer : 16|24@1+ (0.1,0) [0|1677721.5] \"km\" X\n";

class Golden : public ::testing::Test {
protected:
    void SetUp() override
    {
        qalvo::test::WriteFile(dir / "bus1.dbc", kBus1Dbc);
        qalvo::test::WriteFile(dir / "bus2.dbc", kBus2Dbc);
        // Each loader must return 0, or the test stops before any conversion.
        ASSERT_EQ(obd.loadCan1Database(dir / "bus1.dbc", true), 0);
        ASSERT_EQ(obd.loadCan2Database(dir / "bus2.dbc", true), 0);
    }

    // The parameter code of record `n` of a table.
    std::string code(const char* mcode, int64_t n)
    {
        // Selects record n of the table whose code is mcode and returns that record's parameter
        // code.
        EXPECT_TRUE(obd.setCurrent(n, obd.findEntry(mcode))) << mcode;
        return obd.currentKeyCode();
    }
    // The bytes an OBD reply to the configured request starts with.
    Bytes replyKeyOf(const std::string& pcode)
    {
        EXPECT_TRUE(obd.selectCode(pcode)) << pcode;
        const std::string device = obd.currentDeviceCode();
        // The device code after its first character is read as hex, and 0x40 is added to its top
        // byte: hex 010C gives 0x410C and the bytes 41 0C, while 22F190 gives 62 F1 90.
        uint32_t key = uint32_t(std::strtoul(device.substr(1).c_str(), nullptr, 16));
        key += key >> 24 ? 0x40000000u : (key >> 16) ? 0x400000u : 0x4000u;
        const unsigned width = (key >> 24) ? 4 : (key >> 16) ? 3 : 2;
        Bytes b;
        for (unsigned i = width; i-- > 0;)
            b.push_back(uint8_t(key >> (8 * i)));
        return b;
    }
    // The checksum in upper-case hex without leading zeros, as written after DBC and D2C in the
    // configuration text.
    std::string fingerprint(uint64_t f)
    {
        char text[24];
        std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(f));
        return text;
    }

    // Each call overwrites drive.qrd and drive.csv, so one rate's output must be taken before the
    // next conversion.
    std::string convert(const RecordWriter& w, const std::string& rate)
    {
        qalvo::test::WriteFile(dir / "drive.qrd", w.str());
        ConversionReport report;
        EXPECT_TRUE(ConvertRecordFile(dir / "drive.qrd", dir / "drive.csv", rate, false, obd, &chooser, &report))
            << report.problem;
        return qalvo::test::ReadFile(dir / "drive.csv");
    }

    qalvo::test::TestSettings settings;
    qalvo::test::RecordingDialogs dialogs;
    OBDData obd{false};
    qalvo::test::TempDir dir;
    // Declared after obd, and so built after it, because the chooser is given obd.
    qalvo::test::AcceptAllChooser chooser{obd};
};

} // namespace

TEST_F(Golden, ConfiguredRecordingWithEveryColumnKind)
{
    const std::vector<std::string> obdItems = {
        obd.codesForPid("M01", "0C").at(0), obd.codesForPid("M01", "0D").at(0), obd.codesForPid("M01", "14").at(0),
        obd.codesForPid("M01", "14").at(1), obd.codesForPid("M01", "05").at(0), code("M06", 0), code("TYT", 0),
        code("SZK", 0), code("FRD", 0), code("MAZ", 0), code("NSN", 0),
    };
    // The configuration text joins both database fingerprints, the OBD codes and the CAN items
    // with '|'.
    std::string items = "DBC" + fingerprint(obd.can1DatabaseChecksum()) + "|D2C" + fingerprint(obd.can2DatabaseChecksum());
    for (const auto& item : obdItems)
        items += "|" + item;
    // Database signals (bus 1 and 2), J1939 from any node and from node 00,
    // raw identifiers on three buses, a built-in sensor, a setting that makes
    // no column, raw OBD requests of modes 22 and 23, and all of bus 3 through
    // the chooser.
    const std::vector<std::string> canItems = {
        code("CDB", 0), code("CDB", 1), code("CDB", 64), code("CD2", 0), code("CD2", 1),
        "JLGFE" + obd.codesForPid("JLG", "F004").at(3).substr(5), obd.codesForPid("JLG", "FEF1").at(1),
        "C0100000000000007DF", "C0200000018DAF110", "C0300000000000004A6", code("QV6", 0),
        "MTP000000000000000A", "ORW220000000000F190", "ORW23000000001234AB", "C0300000000FFFFFFFF",
    };
    for (const auto& item : canItems)
        items += "|" + item;
    // One reply prefix per OBD item, then the raw requests of modes 22 and 23 that the ORW22 and
    // ORW23 items ask for.
    std::vector<Bytes> replyKeys;
    for (const auto& item : obdItems)
        replyKeys.push_back(replyKeyOf(item));
    replyKeys.push_back({0x62, 0xF1, 0x90});
    replyKeys.push_back({0x63, 0x12, 0x34, 0xAB});
    ASSERT_TRUE(obd.selectCode(code("QV6", 0)));
    // The built-in sensor records use the low byte of the QV6 device code as their identifier.
    const uint64_t sensor = std::strtoull(obd.currentDeviceCode().substr(1).c_str(), nullptr, 16) & 0xFF;

    RecordWriter w;
    w.record(0x05, 0, 0, {2});
    w.record(0x05, 0, 1, Bytes{'J', 'T', '2', 'A', 'E', '0', '9', 'W', '0', 'P', '0', '0', '1', '2', '3', '4', '5'});
    w.text(0x02, 0, 0, items);
    // Forty rounds with v = i × 37 mod 256 (round 7 gives 3); rounds 15 to 29 are written packed
    // and the rest raw.
    for (int i = 0; i < 40; ++i) {
        const uint8_t v = uint8_t(i * 37);
        if (i == 15)
            w.switchToPacked(3);
        if (i == 30)
            w.backToRaw();
        // Every unit answers every request, some twice.
        for (size_t k = 0; k < replyKeys.size(); ++k) {
            Bytes reply = replyKeys[k];
            reply.insert(reply.end(), {v, uint8_t(v + 1), uint8_t(255 - v), 0x00});
            // Every third round, starting with round 0, the replies come from 0x7E9 instead of
            // 0x7E8.
            w.record(0xFF, 7, i % 3 == 0 ? 0x7E9 : 0x7E8, reply);
        }
        w.record(0xE0, 25, 0x123, {uint8_t(v * 3), v, uint8_t(100 + i), uint8_t(i), 0, 0, 0, 0});
        w.record(0xE0, 25, 0x124, {uint8_t(i % 7)});
        w.record(0xE0, 25, 0x7DF, {0x02, 0x01, v});
        w.record(0xE3, 25, 0x18FF1000, {uint8_t(i), v, 1, 2, 3, 0, 0, 0});
        w.record(0xE3, 25, 0x18DAF110, {0x03, 0x22, 0xF1, v});
        w.record(0xE1, 25, 0x0CF00400, {0xF1, uint8_t(125 + i % 50), uint8_t(130 + i % 40), v, 0x1F, 0, 0xFF, 0xFF});
        // 0x0CF00417 comes every second round and 18FEF100 every fourth, so some columns have
        // gaps.
        if (i % 2 == 0)
            w.record(0xE1, 25, 0x0CF00417, {0xF3, 100, 110, v, 0x20, 0, 0xFF, 0xFF});
        if (i % 4 == 0)
            w.record(0xE3, 25, 0x18FEF100, {0, uint8_t(i), 3, 0, 0, 0x50, 0xFF, 0xFF});
        w.record(0xE4, 25, 0x4A6, {v, uint8_t(v ^ 0x5A)});
        w.record(0xE5, 25, 0x1ABCDE00, {v});
        w.record(0x03, 25, sensor, {uint8_t(i), v, 0x10, 0x20});
        // One 0x124 frame per round carries its own time bytes, with a different value every tenth
        // round.
        w.recordWithTime(0xE0, i % 10 == 0 ? Bytes{0xFF, 0xFF, 0x12, 0x34} : Bytes{0x00, 0x00, 0x80, 0x00}, 0x124,
                         {uint8_t(i % 5)});
    }
    // The chooser is shown once, for the first conversion, and neither rate raises any dialog.
    const std::string all = convert(w, "0");
    EXPECT_EQ(chooser.shown, 1);
    expectGolden("configured-rate0.csv", all);
    expectGolden("configured-rate100.csv", convert(w, "100"));
    EXPECT_TRUE(dialogs.records.empty());
}

TEST_F(Golden, RecordingWithoutConfiguration)
{
    RecordWriter w;
    // There is no configuration record; the switch comes after round 30's records, so rounds 0 to
    // 30 are raw and 31 to 59 packed.
    w.record(0x05, 0, 0, {1});
    for (int i = 0; i < 60; ++i) {
        const uint8_t v = uint8_t(i * 11);
        w.record(0x01, 13, 0x05, {0xAB, v});
        w.record(0xDF, 13, 0x10, {v, 1, 2});
        w.record(0x03, 13, 0x02, {v, 0x80});
        w.record(0xFF, 13, 0x7E8, {0x41, 0x0C, v, 0x10});
        w.record(0xFF, 13, 0x7E8, {0x62, 0xF1, 0x90, v});
        w.record(0xE0, 13, 0x123, {v, v, 0x40, 1});
        w.record(0xE1, 13, 0x0CF00400, {0xF1, 125, 130, v, 0x1F, 0, 0xFF, 0xFF});
        w.record(0xE2, 13, 0x321, {v});
        if (i == 30)
            w.switchToPacked();
    }
    expectGolden("unconfigured-rate0.csv", convert(w, "0"));
    expectGolden("unconfigured-rate50.csv", convert(w, "50"));
}

TEST_F(Golden, AccelerometerAndTextLog)
{
    // The header mixes a CRLF and an LF line end, and five blocks follow, stamped 7200000 to
    // 7204000 in steps of 1000.
    std::string acc = "QALVO ACC v2\r\nRate 100 Hz, range 2 g\n";
    for (int k = 0; k < 5; ++k)
        acc += qalvo::test::AccBlock(std::to_string(7200000 + 1000 * k));
    qalvo::test::WriteFile(dir / "a.ACC", acc);
    ASSERT_TRUE(ConvertAccFile(dir / "a.ACC", dir / "a.csv"));
    expectGolden("accelerometer.csv", qalvo::test::ReadFile(dir / "a.csv"));

    std::string log = "; logger 2.1\r\n";
    for (int i = 0; i < 50; ++i) {
        char line[96];
        // Seconds come from i / 10 and the fraction from i × 7 mod 1000, so round 13 gives 1.091,
        // while the other lines use i itself, such as 3.5; the log therefore mixes line ends, and
        // its times do not rise steadily.
        std::snprintf(line, sizeof line, "%d.%03d 0CF00400 F1 %02X %02X %02X 1F 00 FF FF\r\n", i / 10, i * 7 % 1000,
                      125 + i % 50, 130 + i % 40, i * 3 % 256);
        log += line;
        if (i % 3 == 0)
            log += std::to_string(i) + ".5 18FEF100 00 " + std::to_string(10 + i % 80) + " 03 00 00 50 FF FF\n";
        if (i % 5 == 0)
            log += std::to_string(i) + ".7 18FFCD17 0102030405\n";
        if (i % 7 == 0)
            log += std::to_string(i) + ".9 18EA00F9 00 EE 00\n";
    }
    qalvo::test::WriteFile(dir / "b.LOG", log);
    ASSERT_TRUE(ConvertLogFile(dir / "b.LOG", dir / "b.csv", obd));
    expectGolden("textlog.csv", qalvo::test::ReadFile(dir / "b.csv"));
}
