// The simulated logger's recordings of its scripted drive, read back with the
// recorded-file reader: what the options ask for, raw and bit-packed alike,
// under a configuration whose codes the program's tables resolve.
#include "conversion/PackedReader.h"
#include "conversion/RecordScanner.h"
#include "parameters/OBDData.h"
#include "tests/support/TestFiles.h"
#include "tools/logger-sim/DriveRecorder.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

using namespace qalvo;

namespace {

// Tallies of one recording as scanFile reads it: info records (type 0x05) counted by kind, the
// last configuration text (type 0x02), and every other record counted by type, with 0xFF records
// also counted by identifier; allValid stays false once any record reads invalid.
struct Scan {
    std::map<uint8_t, int> byType;       // data records by type
    std::map<uint64_t, int> byKey;       // OBD replies by responder << 32 | reply key
    std::map<uint64_t, int> infos;       // info records by kind
    std::string vin, configuration;
    uint64_t lastTotal = 0;
    bool allValid = true;
};

// Reads through a RecordScanner over a PackedReader, so raw and bit-packed recordings go through
// the same loop; a failed open is reported by EXPECT_TRUE but does not stop the test.
Scan scanFile(const std::string& path)
{
    Scan s;
    PackedReader reader;
    RecordScanner scanner(reader);
    EXPECT_TRUE(scanner.open(path));
    DataRecord r;
    while (scanner.next(r)) {
        s.allValid = s.allValid && r.valid;
        const std::string data(reinterpret_cast<const char*>(r.data), r.length);
        if (r.type == 0x05) {
            ++s.infos[r.identifier];
            if (r.identifier == 1)
                s.vin = data;
        } else if (r.type == 0x02) {
            s.configuration = data;
        } else {
            ++s.byType[r.type];
            if (r.type == 0xFF)
                ++s.byKey[r.identifier];
            // Only data records move lastTotal, so info or configuration records read later leave
            // it at the last data record.
            s.lastTotal = r.total;
        }
    }
    return s;
}

// Splits at each '|': empty text gives no items, "a||b" gives an empty middle item, and a trailing
// '|' adds no empty last one.
std::vector<std::string> items(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string item; std::getline(in, item, '|');)
        out.push_back(item);
    return out;
}

// Responder identifiers shifted into the upper 32 bits, so kEngine | 0x410C is the byKey entry for
// a 0x410C reply from 0x7E8.
constexpr uint64_t kEngine = 0x7E8ull << 32, kGearbox = 0x7E9ull << 32;

} // namespace

TEST(DriveRecording, HoldsWhatTheOptionsAskForRawAndPacked)
{
    // Counts follow from the timing below: 20 rounds at 0, 500, …, 9500 ms times three replies
    // (engine 0C and 0D, gearbox 0D) give 60 records of type 0xFF; 0C9 at 100…9900 ms gives 99,
    // 3E9 at 250…9750 ms adds 39, and 18FEF100 at 500…9500 ms gives 19.
    struct Case {
        const char* name;
        std::vector<uint8_t> pids;
        bool everyCanFrame;
        std::vector<uint32_t> canIds;
        std::map<uint8_t, int> byType;
        std::map<uint64_t, int> byKey;
        std::vector<std::string> configuration;
    };
    // Ten seconds, a round of requests every 500 ms from 0; bus frames from
    // their first period on: 0C9 every 100 ms, 3E9 every 250 ms, 18FEF100
    // (29-bit, bus 2) every 500 ms.
    const Case cases[] = {
        {"two PIDs, one frame", {0x0C, 0x0D}, false, {0x0C9},
         {{0xFF, 60}, {0xE0, 99}},
         {{kEngine | 0x410C, 20}, {kEngine | 0x410D, 20}, {kGearbox | 0x410D, 20}},
         {"M01FF0000000098C560", "M01FF0000000098C948", "C0100000000000000C9"}},
        {"no PIDs, every frame", {}, true, {},
         {{0xE0, 99 + 39}, {0xE3, 19}},
         {},
         {"C0100000000000000C9", "C0100000000000003E9", "C020000000018FEF100"}},
        {"a PID no unit has", {0x0C, 0x5C}, false, {},
         {{0xFF, 20}},
         {{kEngine | 0x410C, 20}},
         {"M01FF0000000098C560", "M01FF0000000099FDE0"}},
    };
    qalvo::test::TempDir dir;
    // Every case and mode rewrites the same drive.qrd; SCOPED_TRACE tells the runs apart in
    // failure output.
    for (const Case& c : cases) {
        for (bool packed : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (packed ? ", packed" : ", raw"));
            sim::RecordingOptions options;
            options.durationMs = 10000;
            options.pids = c.pids;
            options.everyCanFrame = c.everyCanFrame;
            options.canIds = c.canIds;
            options.packed = packed;
            std::string error;
            // A failed write shows the recorder's error text and stops the test before a stale
            // file is scanned.
            ASSERT_TRUE(sim::DriveRecorder(sim::Vehicle::standard(), sim::Drive::standard(), options)
                            .writeFile(dir / "drive.qrd", &error))
                << error;

            const Scan s = scanFile(dir / "drive.qrd");
            EXPECT_TRUE(s.allValid);
            EXPECT_EQ(s.byType, c.byType);
            EXPECT_EQ(s.byKey, c.byKey);
            EXPECT_EQ(items(s.configuration), c.configuration);
            EXPECT_EQ(s.vin, "1QSIM00000A123456");
            // Info kind 6 appears exactly once in a packed recording and never in a raw one.
            EXPECT_EQ(s.infos.count(6), packed ? 1u : 0u);
            // The last data record's total must fall strictly inside the drive's last half second,
            // at the ten units per millisecond these bounds count.
            EXPECT_LT(s.lastTotal, 10000u * 10);
            EXPECT_GT(s.lastTotal, 9500u * 10);
        }
    }
}

// configuration() gives the code list without writing a file: the four PID codes in option order,
// each the first code the table has for its PID, then three bus codes whose device codes name 0C9,
// 3E9 and 18FEF100 in that order.
TEST(DriveRecording, ConfigurationNamesTheTablesParameters)
{
    qalvo::test::TestSettings settings;
    OBDData obd{false};
    sim::RecordingOptions options;
    options.pids = {0x04, 0x0C, 0x0D, 0x11};
    const std::vector<std::string> codes =
        items(sim::DriveRecorder(sim::Vehicle::standard(), sim::Drive::standard(), options).configuration());
    ASSERT_EQ(codes.size(), 4u + 3u);
    const char* pids[] = {"04", "0C", "0D", "11"};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(codes[i], obd.codesForPid("M01", pids[i]).at(0)) << pids[i];
    const char* deviceCodes[] = {"E000000C9", "E000003E9", "F18FEF100"};
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(obd.selectCode(codes[4 + i])) << codes[4 + i];
        EXPECT_EQ(obd.currentDeviceCode(), deviceCodes[i]);
    }
}

// Three refusals: an OBD period of 0 ms, a drive with no points, and a target in a directory that
// does not exist, whose error must name the path.
TEST(DriveRecording, RefusesAPeriodOrDurationBelowOneMillisecond)
{
    qalvo::test::TempDir dir;
    sim::RecordingOptions noPeriod;
    noPeriod.obdPeriodMs = 0;
    sim::Drive standing;  // no points: a drive of no length
    std::string error;
    EXPECT_FALSE(sim::DriveRecorder(sim::Vehicle::standard(), sim::Drive::standard(), noPeriod)
                     .writeFile(dir / "a.qrd", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(sim::DriveRecorder(sim::Vehicle::standard(), standing).writeFile(dir / "b.qrd", &error));
    EXPECT_FALSE(sim::DriveRecorder(sim::Vehicle::standard(), sim::Drive::standard())
                     .writeFile(dir / "missing/c.qrd", &error));
    EXPECT_NE(error.find("missing/c.qrd"), std::string::npos) << error;
}
