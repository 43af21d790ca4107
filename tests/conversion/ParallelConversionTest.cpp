// A large recording read on several threads, in chunks for the columns and
// in stretches for the rows, gives what one thread gives, byte for byte:
// with a configuration that comes late and again, units, nodes and info
// records that first appear far into the file, damage and padding between
// records, and without a configuration (the chooser and its counts).
#include "conversion/RecordCsvConverter.h"
#include "conversion/RecordSurvey.h"
#include "parameters/OBDData.h"
#include "tests/conversion/AcceptAllChooser.h"
#include "tests/conversion/RecordWriter.h"
#include "tests/support/RecordingDialogs.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>

using namespace qalvo;
using qalvo::test::Bytes;
using qalvo::test::RecordWriter;

namespace {

const char* const kDbc = "BO_ 291 Engine: 8 ECU\n"
                         " SG_ Rpm : 0|16@1+ (0.25,0) [0|16383.75] \"rpm\" X\n"
                         " SG_ Temp : 16|8@1- (1,-40) [-40|215] \"degC\" X\n"
                         " SG_ Flag : 31|1@0+ (1,0) [0|0] \"\" X\n"
                         "VAL_ 291 Flag 1 \"On, really\" 0 \"Off\" ;\n";

// The chooser's view of a file, kept for comparing.
struct KeepingChooser : qalvo::test::AcceptAllChooser {
    using AcceptAllChooser::AcceptAllChooser;
    std::function<void()> meanwhile;  // done when asked, between the passes
    SeenIdentifiers seenLast;
    bool chooseColumns(const SeenIdentifiers& seen, ColumnTable& columns) override
    {
        seenLast = seen;
        if (meanwhile)
            meanwhile();
        return AcceptAllChooser::chooseColumns(seen, columns);
    }
};

class ParallelConversion : public ::testing::Test {
protected:
    void SetUp() override
    {
        qalvo::test::WriteFile(dir / "bus1.dbc", kDbc);
        ASSERT_EQ(obd.loadCan1Database(dir / "bus1.dbc", true), 0);
    }

    std::string code(const char* mcode, int64_t n)
    {
        EXPECT_TRUE(obd.setCurrent(n, obd.findEntry(mcode))) << mcode;
        return obd.currentKeyCode();
    }
    // The configuration item of the loaded database.
    std::string databaseItem()
    {
        char fingerprint[24];
        std::snprintf(fingerprint, sizeof fingerprint, "%llX",
                      static_cast<unsigned long long>(obd.can1DatabaseChecksum()));
        return std::string("DBC") + fingerprint;
    }
    // A drive's configuration: a PID, two database messages and a raw frame.
    std::string driveItems()
    {
        return databaseItem() + "|" + obd.codesForPid("M01", "0C").at(0) + "|" + code("CDB", 0) + "|" +
               code("CDB", 2) + "|C0100000000000007DF";
    }

    struct Result {
        bool converted;
        std::string csv;
        std::string problem;
        std::vector<std::string> messages;
        std::vector<uint64_t> seenCounts;
    };
    Result convert(const std::string& rate, unsigned threads, ConversionProgress* progress = nullptr)
    {
        dialogs.records.clear();
        chooser.seenLast = SeenIdentifiers();
        std::remove((dir / "out.csv").c_str());
        RecordCsvConverter converter(obd, &chooser);
        converter.setThreads(threads);
        if (smallStretches)
            converter.setStretches(64 << 10, 256 << 10);
        ConversionReport report;
        report.progress = progress;
        Result r;
        r.converted = converter.convert(dir / "in.qrd", dir / "out.csv", rate, false, &report);
        r.problem = report.problem;
        if (r.converted)
            r.csv = qalvo::test::ReadFile(dir / "out.csv");
        for (const auto& record : dialogs.records)
            r.messages.push_back(record.text);
        r.seenCounts = chooser.seenLast.counts;
        return r;
    }
    // What a conversion told of its progress.
    struct ToldProgress : ConversionProgress {
        std::vector<uint64_t> done;
        uint64_t total = 0;
        bool Update(uint64_t d, uint64_t t) override
        {
            done.push_back(d);
            total = t;
            return true;
        }
    };
    void expectSameOnThreads(const std::string& rate, std::initializer_list<unsigned> counts = {2u, 4u})
    {
        const Result one = convert(rate, 1);
        ASSERT_TRUE(one.converted) << one.problem;
        for (const unsigned threads : counts) {
            SCOPED_TRACE("rate " + rate + ", " + std::to_string(threads) + " threads");
            ToldProgress progress;
            const Result many = convert(rate, threads, &progress);
            // The progress goes forward only, to its total.
            EXPECT_TRUE(std::is_sorted(progress.done.begin(), progress.done.end()));
            EXPECT_LE(progress.done.empty() ? 0 : progress.done.back(), progress.total);
            ASSERT_TRUE(many.converted) << many.problem;
            ASSERT_EQ(many.csv.size(), one.csv.size());
            EXPECT_TRUE(many.csv == one.csv);
            EXPECT_EQ(many.messages, one.messages);
            EXPECT_EQ(many.seenCounts, one.seenCounts);
        }
    }

    qalvo::test::TestSettings settings;
    qalvo::test::RecordingDialogs dialogs;
    OBDData obd{false};
    qalvo::test::TempDir dir;
    KeepingChooser chooser{obd};
    // Stretches of 64 KB and chunks from 256 KB on: a file of a megabyte is
    // read as a large one is.
    bool smallStretches = false;
};

// Bytes this process has read with read() so far.
uint64_t bytesReadSoFar()
{
    const std::string io = qalvo::test::ReadFile("/proc/self/io");
    const size_t at = io.find("rchar:");
    return at == std::string::npos ? 0 : std::stoull(io.substr(at + 6));
}

// Rounds of frames and replies; `round(i, w)` writes round i. Files of 8 MB
// or more are read in chunks.
void writeRounds(const std::string& path, int rounds, const std::function<void(int, RecordWriter&)>& round)
{
    RecordWriter w;
    for (int i = 0; i < rounds; ++i)
        round(i, w);
    qalvo::test::WriteFile(path, w.str());
}

// A drive bit-packed after its configuration `items` (none when empty): a
// database frame each round and a PID's reply every third; `extra(i, w)`
// writes before round i. Its last `cut` bytes are left out.
void writePackedDrive(const std::string& path, int rounds, const std::string& items,
                      const std::function<void(int, RecordWriter&)>& extra, size_t cut = 0)
{
    RecordWriter w;
    for (int i = 0; i < rounds; ++i) {
        const uint8_t v = uint8_t(i * 37), u = uint8_t(i / 7);
        if (i == 0) {
            if (!items.empty())
                w.text(0x02, 0, 0, items);
            w.switchToPacked();
        }
        if (extra)
            extra(i, w);
        w.record(0xE0, 10 + uint32_t(i) * 7919u % 400, 0x123,
                 {v, u, uint8_t(v ^ u), uint8_t(i & 1 ? 0x80 : 0), 0, 0, 0, 0});
        if (i % 3 == 0)
            w.record(0xFF, 7, 0x7E8, {0x41, 0x0C, v, u});
    }
    const std::string bytes = w.str();
    qalvo::test::WriteFile(path, bytes.substr(0, bytes.size() - std::min(cut, bytes.size())));
}

} // namespace

TEST_F(ParallelConversion, LateConfigurationUnitsNodesAndDamage)
{
    const std::string first = databaseItem() + "|" + obd.codesForPid("M01", "0C").at(0) + "|" +
                              code("CDB", 0) + "|" + code("CDB", 2) + "|C0100000000000007DF|JLGFE" +
                              obd.codesForPid("JLG", "FEF1").at(1).substr(5) + "|ORW220000000000F190";
    const std::string second = obd.codesForPid("M01", "0D").at(0) + "|C0200000018DAF110";
    constexpr int kRounds = 180000;
    writeRounds(dir / "in.qrd", kRounds, [&](int i, RecordWriter& w) {
        const uint8_t v = uint8_t(i * 37), u = uint8_t(i / 7);
        const uint32_t step = uint32_t(i % 9 == 0 ? 0 : 10 + (i * 7919) % 400);
        if (i == 0)
            w.record(0x05, 0, 0, {2});
        if (i == 2000)
            w.text(0x02, 0, 0, first);  // before it, records make columns of their own
        if (i == kRounds * 4 / 10)
            w.record(0x05, 3, 1, Bytes{'V', 'I', 'N', '4', '2'});
        if (i == kRounds / 2)
            w.bytes({0x9A, 0x9B, 0x77});  // damage
        if (i == kRounds * 55 / 100)
            w.zeros(7);
        if (i == kRounds * 65 / 100)
            w.text(0x02, 0, 0, first + "|" + second);
        w.record(0xE0, step, 0x123, {v, u, uint8_t(v ^ u), uint8_t(i & 1 ? 0x80 : 0), 0, 0, 0, 0});
        w.record(0xE0, 11, 0x7DF, {0x02, 0x01, v});
        const uint8_t node = i < kRounds * 6 / 10 ? 0x00 : i < kRounds * 85 / 100 ? 0x17 : 0x21;
        w.record(0xE3, 5, 0x18FEF100 | node, {0, u, 3, 0, 0, v, 0xFF, 0xFF});
        if (i % 3 == 0)
            w.record(0xFF, 7, i > kRounds * 7 / 10 && i % 2 ? 0x7E9 : 0x7E8, {0x41, 0x0C, v, u});
        if (i % 5 == 0)
            w.record(0xFF, 7, 0x7E8, {0x62, 0xF1, 0x90, v});
        if (i % 4 == 0 && i > kRounds * 65 / 100) {
            w.record(0xFF, 7, 0x7E8, {0x41, 0x0D, u});
            w.record(0xE3, 3, 0x18DAF110, {0x03, 0x22, 0xF1, v});
        }
        if (i < 2000 && i % 10 == 0) {
            w.record(0x01, 2, 0x05, {0xAB, v});
            w.record(0x03, 2, 0x02, {v, 0x80});
        }
    });
    ASSERT_GE(qalvo::test::ReadFile(dir / "in.qrd").size(), 8u << 20);
    expectSameOnThreads("100");
    expectSameOnThreads("1000");
    const Result r = convert("100", 4);
    EXPECT_NE(r.csv.find("(7E9)"), std::string::npos) << "a unit first heard late has its column";
    EXPECT_NE(r.csv.find("(0x18FEF121)"), std::string::npos) << "a node first heard late has its column";
    EXPECT_EQ(r.csv.rfind("VIN:,VIN42\r\n", 0), 0u);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_NE(r.messages[0].find("Damaged data"), std::string::npos) << r.messages[0];
}

TEST_F(ParallelConversion, WithoutConfigurationTheChooserCountsEveryFrame)
{
    writeRounds(dir / "in.qrd", 260000, [](int i, RecordWriter& w) {
        const uint8_t v = uint8_t(i * 11);
        w.record(0xE0, uint32_t(5 + i % 300), 0x100 + uint32_t(i % 13), {v, 1, 2});
        w.record(0xE1, 3, 0x0CF00400 + uint32_t(i % 3), {0xF1, 125, v, 0x1F});
        w.record(0xE2, 3, 0x200 + uint32_t(i % 2), {v});
        if (i % 7 == 0)
            w.record(0xE4, 3, 0x4A6, {v, uint8_t(v ^ 0x5A)});
        if (i % 11 == 0)
            w.record(0xE5, 3, 0x1ABCDE00 + uint32_t(i / 1000), {v});
        if (i % 3 == 0)
            w.record(0xFF, 3, 0x7E8, {0x41, 0x0C, v, 0x10});
        if (i % 17 == 0)
            w.record(0x03, 3, 0x02, {v, 0x80});
    });
    ASSERT_GE(qalvo::test::ReadFile(dir / "in.qrd").size(), 8u << 20);
    expectSameOnThreads("100");
    EXPECT_EQ(chooser.shown, 3);
}

TEST_F(ParallelConversion, ARecordingThatChangesBetweenThePassesIsNotConverted)
{
    writeRounds(dir / "in.qrd", 400000, [](int i, RecordWriter& w) {
        w.record(0xE0, 10, 0x100 + uint32_t(i % 5), {uint8_t(i), 1, 2, 3, 4, 5, 6, 7});
    });
    // While the chooser is open, the logger's card is written on: a stretch
    // the first pass found no longer ends where the next begins.
    chooser.meanwhile = [this] {
        std::string bytes = qalvo::test::ReadFile(dir / "in.qrd");
        bytes.insert(bytes.size() / 2, 5, '\0');
        bytes.insert(bytes.size() / 3, "\xE0\x80\x01\x02\x01\x23\x42", 7);
        qalvo::test::WriteFile(dir / "in.qrd", bytes);
    };
    const Result r = convert("100", 4);
    EXPECT_FALSE(r.converted);
    EXPECT_NE(r.problem.find("changed while it was converted"), std::string::npos) << r.problem;
    EXPECT_FALSE(qalvo::test::FileExists(dir / "out.csv"));
}

// Bit-packed from early on, as the logger packs a drive: with damage and
// padding inside the packed data, a return to raw bytes at an odd bit and a
// second switch, and after the end mark zeros and a byte of data that no
// conversion reads. Small enough to be read in one first pass, and large
// enough for chunks; the rows are read in stretches inside the packed data.
TEST_F(ParallelConversion, BitPackedRecordingsGiveWhatOneThreadGives)
{
    const std::string items = driveItems();
    for (const int rounds : {200000, 400000}) {
        SCOPED_TRACE(std::to_string(rounds) + " rounds");
        writeRounds(dir / "in.qrd", rounds, [&](int i, RecordWriter& w) {
            const uint8_t v = uint8_t(i * 37), u = uint8_t(i / 7);
            if (i == 0) {
                w.record(0x05, 0, 0, {2});
                w.text(0x02, 0, 0, items);
                w.switchToPacked();
            }
            if (i == rounds * 2 / 10 || i == rounds * 85 / 100)
                w.bytes({0x9A, 0x9B, 0x77});  // damage, packed
            if (i == rounds * 3 / 10)
                w.zeros(9);
            if (i == rounds * 4 / 10) {
                while ((w.bitCount() + 10) % 8 == 0)
                    w.zeros(1);
                w.backToRaw();  // the raw bytes straddle the file's
            }
            if (i == rounds * 7 / 10)
                w.switchToPacked(3);
            w.record(0xE0, 10 + uint32_t(i) * 7919u % 400, 0x123, {v, u, uint8_t(v ^ u), uint8_t(i & 1 ? 0x80 : 0), 0, 0, 0, 0});
            w.record(0xE0, 11, 0x7DF, {0x02, 0x01, v});
            if (i % 3 == 0)
                w.record(0xFF, 7, 0x7E8, {0x41, 0x0C, v, u});
            if (i == rounds - 1) {
                w.endOfData();
                w.zeros(40);
                w.bytes({0x55});
            }
        });
        if (rounds > 300000) {
            ASSERT_GE(qalvo::test::ReadFile(dir / "in.qrd").size(), 8u << 20);
        }
        expectSameOnThreads("100");
        if (rounds < 300000)
            expectSameOnThreads("0");  // a row per record
        const Result r = convert("100", 4);
        ASSERT_EQ(r.messages.size(), 2u);
        EXPECT_NE(r.messages[0].find("of the unpacked data"), std::string::npos) << r.messages[0];
        EXPECT_NE(r.messages[1].find("ends early"), std::string::npos) << r.messages[1];
    }
}

TEST_F(ParallelConversion, ABitPackedRecordingThatChangesBetweenThePassesIsNotConverted)
{
    constexpr int kRounds = 400000;
    const auto write = [this](uint8_t middle) {
        writeRounds(dir / "in.qrd", kRounds, [middle](int i, RecordWriter& w) {
            if (i == 0)
                w.switchToPacked();
            w.record(0xE0, 10, 0x100 + uint32_t(i % 5), {i == kRounds / 2 ? middle : uint8_t(i), 1, 2, 3, 4, 5, 6, 7});
        });
    };
    // While the chooser is open the file changes: a byte comes in the middle
    // (the codes after it move by a byte), or a byte of data there becomes
    // one with a shorter code (the rows keep their places in the unpacked
    // data, the codes after it do not).
    const std::vector<std::function<void()>> changes = {
        [&] {
            std::string bytes = qalvo::test::ReadFile(dir / "in.qrd");
            bytes.insert(bytes.size() / 2, 1, '\x5A');
            qalvo::test::WriteFile(dir / "in.qrd", bytes);
        },
        [&] { write(0x00); },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE("change " + std::to_string(i));
        write(uint8_t(kRounds / 2));
        chooser.meanwhile = changes[i];
        const Result r = convert("100", 4);
        EXPECT_FALSE(r.converted);
        EXPECT_NE(r.problem.find("changed while it was converted"), std::string::npos) << r.problem;
        EXPECT_FALSE(qalvo::test::FileExists(dir / "out.csv"));
    }
}

// The chunks after the first begin in the packed data and are taken: the
// chain has them all, its records and times add up to one pass's.
TEST_F(ParallelConversion, ABitPackedRecordingIsSurveyedInChunks)
{
    writeRounds(dir / "in.qrd", 500000, [](int i, RecordWriter& w) {
        if (i == 0)
            w.switchToPacked();
        const uint8_t v = uint8_t(i * 37);
        w.record(0xE0, 10 + uint32_t(i) % 7, 0x100 + uint32_t(i % 5), {v, 1, 0, 0, uint8_t(v ^ 0x5A), 5, 0, 0});
        if (i % 3 == 0)
            w.record(0xFF, 7, 0x7E8, {0x41, 0x0C, v, 0x10});
    });
    const std::string path = dir / "in.qrd";
    const uint64_t size = qalvo::test::ReadFile(path).size();
    auto survey = [&](unsigned chunks, uint64_t& records, uint64_t& total) {
        RecordSurvey s;
        EXPECT_TRUE(s.read(path, size, chunks, 2 << 20, [](uint64_t) { return true; }));
        records = total = 0;
        size_t packed = 0;
        for (const RecordSurvey::Chunk* chunk : s.chain()) {
            records += chunk->records;
            total += chunk->total;
            packed += chunk->packed ? 1 : 0;
        }
        return packed;
    };
    uint64_t records = 0, total = 0, oneRecords = 0, oneTotal = 0;
    EXPECT_EQ(survey(1, oneRecords, oneTotal), 0u);
    EXPECT_EQ(survey(4, records, total), 3u);
    EXPECT_EQ(records, oneRecords);
    EXPECT_EQ(total, oneTotal);
}

// The logger returns to raw bytes and later packs again, anywhere: the
// places that chunks in the packed data note after such a switch are where
// a pass from the file's start stands, and every thread count gives one CSV.
TEST_F(ParallelConversion, ReturnsToRawAndPacksAgainAnywhere)
{
    smallStretches = true;
    const std::string items = databaseItem() + "|" + code("CDB", 0) + "|" + code("CDB", 2);
    // In thousandths of the rounds: where the data returns to raw bytes,
    // where it is packed again (0: never), where it returns to raw bytes
    // once more (0: never) and where damage lies (0: none); the bit of its
    // byte at which the first raw byte begins.
    struct Case {
        int toRaw, again, rawAgain, damage;
        unsigned bit;
    };
    const Case cases[] = {
        {198, 282, 0, 0, 6}, {562, 643, 0, 0, 0}, {757, 860, 0, 0, 4},     {478, 728, 0, 0, 2},
        {362, 499, 0, 0, 0}, {832, 871, 0, 0, 0}, {500, 0, 0, 0, 2},       {300, 310, 320, 0, 4},
        {150, 700, 760, 720, 2}, {400, 450, 0, 430, 6}, {0, 0, 0, 0, 0},       {0, 0, 0, 610, 0},
    };
    constexpr int kRounds = 60000, kPart = kRounds / 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE("raw at " + std::to_string(c.toRaw) + ", packed at " + std::to_string(c.again) + ", raw at " +
                     std::to_string(c.rawAgain) + ", damage at " + std::to_string(c.damage));
        writeRounds(dir / "in.qrd", kRounds, [&](int i, RecordWriter& w) {
            const uint8_t v = uint8_t(i * 37), u = uint8_t(i / 7);
            if (i == 0) {
                w.text(0x02, 0, 0, items);
                w.switchToPacked();
            }
            if (i == kPart * c.toRaw && c.toRaw > 0) {
                while ((w.bitCount() + 10) % 8 != c.bit)
                    w.zeros(1);
                w.backToRaw();
            }
            if (i == kPart * c.again && c.again > 0)
                w.switchToPacked(3);
            if (i == kPart * c.rawAgain && c.rawAgain > 0)
                w.backToRaw();
            if (i == kPart * c.damage && c.damage > 0)
                w.bytes({0x9A, 0x9B, 0x77});
            w.record(0xE0, 10 + uint32_t(i) * 7919u % 400, 0x123,
                     {v, u, uint8_t(v ^ u), uint8_t(i & 1 ? 0x80 : 0), 0, 0, 0, 0});
            if (i % 3 == 0)
                w.record(0xE0, 7, 0x125, {u, v});
        });
        ASSERT_GE(qalvo::test::ReadFile(dir / "in.qrd").size(), 512u << 10);
        const Result one = convert("100", 1);
        ASSERT_TRUE(one.converted) << one.problem;
        for (unsigned threads = 2; threads <= 8; ++threads) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            const Result many = convert("100", threads);
            EXPECT_TRUE(many.converted) << many.problem;
            EXPECT_TRUE(many.csv == one.csv);
            EXPECT_EQ(many.messages, one.messages);
        }
    }
}

// A recording bit-packed after its configuration has its rows made as it is
// first read: its packed data is read (and decoded) once, also where the
// logger returns to raw bytes and packs again. What comes late in the file
// and changes the columns or the header, or damage, makes them the usual
// way instead; every thread count gives what one thread gives.
TEST_F(ParallelConversion, ABitPackedRecordingIsReadOnceWhereItsColumnsAreKnownEarly)
{
    const std::string items = driveItems();
    enum Late { kNothing, kWaitedFor, kDataAfterEnd, kPackedAgain, kUnit, kVin, kConfiguration, kDamage };
    const struct {
        const char* what;
        Late late;
        bool once;  // read once
    } cases[] = {
        {"nothing", kNothing, true},
        {"a frame that a column waits for", kWaitedFor, true},
        {"data after the end mark", kDataAfterEnd, true},
        {"raw bytes, then packed again", kPackedAgain, true},
        {"a unit first heard", kUnit, false},
        {"a VIN", kVin, false},
        {"the configuration again", kConfiguration, false},
        {"damage", kDamage, false},
    };
    constexpr int kRounds = 700000, kLate = kRounds * 8 / 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("late: ") + c.what);
        writeRounds(dir / "in.qrd", kRounds, [&](int i, RecordWriter& w) {
            const uint8_t v = uint8_t(i * 37), u = uint8_t(i / 7);
            if (i == 0) {
                w.record(0x05, 0, 0, {2});
                w.text(0x02, 0, 0, items);
                w.switchToPacked();
            }
            if (i == kLate && c.late == kVin)
                w.record(0x05, 3, 1, Bytes{'V', 'I', 'N', '7'});
            if (i == kLate && c.late == kConfiguration)
                w.text(0x02, 0, 0, items);
            if (i == kLate && c.late == kDamage)
                w.bytes({0x9A, 0x9B, 0x77});
            if (i == kLate && c.late == kPackedAgain)
                w.backToRaw();
            if (i == kLate + 3000 && c.late == kPackedAgain)
                w.switchToPacked(3);
            w.record(0xE0, 10 + uint32_t(i) * 7919u % 400, 0x123,
                     {v, u, uint8_t(v ^ u), uint8_t(i & 1 ? 0x80 : 0), 0, 0, 0, 0});
            if (i % 3 == 0)
                w.record(0xFF, 7, c.late == kUnit && i > kLate && i % 2 ? 0x7E9 : 0x7E8, {0x41, 0x0C, v, u});
            if (i > kLate && c.late == kWaitedFor)
                w.record(0xE0, 11, 0x7DF, {0x02, 0x01, v});
            if (i == kRounds - 1 && c.late == kDataAfterEnd) {
                w.endOfData();
                w.zeros(40);
                w.bytes({0x55});
            }
        });
        const uint64_t size = qalvo::test::ReadFile(dir / "in.qrd").size();
        ASSERT_GE(size, 8u << 20);
        const Result one = convert("100", 1);
        ASSERT_TRUE(one.converted) << one.problem;
        for (const unsigned threads : {2u, 4u, 8u}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            const uint64_t before = bytesReadSoFar();
            const Result many = convert("100", threads);
            const uint64_t read = bytesReadSoFar() - before - many.csv.size();  // the CSV was read back too
            ASSERT_TRUE(many.converted) << many.problem;
            EXPECT_TRUE(many.csv == one.csv);
            EXPECT_EQ(many.messages, one.messages);
            if (c.once) {
                EXPECT_LT(read, size * 3 / 2) << "read " << read << " bytes of " << size;
            }
        }
        if (c.late == kNothing)
            expectSameOnThreads("1000");
    }
}

// Rows made as the file is first read, in chunks of a quarter megabyte,
// where chunks meet the file's odd places: starts that no pass from the
// file's start meets (in long replies whose codes a reader that begins at a
// wrong bit keeps misreading), raw bytes to the end (more than a chunk
// keeps, or a few records), an end mark part-way, a file cut in its packed
// data or in its last record, times past 32 bits, damage in the first or
// the last chunk, a file of one chunk, no configuration (the
// chooser decides). Every thread count gives what one thread gives.
TEST_F(ParallelConversion, OddBitPackedRecordingsReadInOnePassGiveWhatOneThreadGives)
{
    smallStretches = true;
    using Extra = std::function<void(int, RecordWriter&)>;
    const auto damageAt = [](int at) -> Extra {
        return [at](int i, RecordWriter& w) {
            if (i == at)
                w.bytes({0x9A, 0x9B, 0x77});
        };
    };
    const struct {
        const char* what;
        int rounds;
        Extra extra;
        size_t cut;        // bytes cut off its end
        bool everyRecord;  // also at the rate 0
        bool configured;
    } cases[] = {
        {"chunks that begin amiss", 75000,
         [](int i, RecordWriter& w) {
             if (i % 200 == 7) {
                 Bytes reply(6000, 0xF3);  // each a 10-bit code
                 reply[0] = 0x59;
                 reply[1] = 0x02;
                 w.record(0xFF, 7, 0x7EA, reply);
             }
         },
         0, true, true},
        {"raw bytes to the end, more than a chunk keeps", 100000,
         [](int i, RecordWriter& w) {
             if (i == 25000)
                 w.backToRaw();
             for (int k = 0; i > 25000 && k < 4; ++k)
                 w.record(0xE0, 1, 0x124, {});  // few bytes, much to keep
         },
         0, false, true},
        {"raw bytes for the last records", 75000,
         [](int i, RecordWriter& w) {
             if (i == 73000)
                 w.backToRaw();
         },
         0, false, true},
        {"an end mark part-way", 75000,
         [](int i, RecordWriter& w) {
             if (i == 45000) {
                 w.endOfData();
                 w.zeros(10);
                 w.bytes({0x55, 0x66});
             }
         },
         0, false, true},
        {"cut in its packed data", 75000, nullptr, 400000, false, true},
        {"cut in its last record", 75000, nullptr, 3, false, true},
        {"times past 32 bits", 75000,
         [](int i, RecordWriter& w) { w.record(0xE0, 0x7FFF + uint32_t(i) * 7919u % 0x10000000, 0x7DF, {2, 1, uint8_t(i)}); },
         0, true, true},
        {"damage in the first chunk", 75000, damageAt(3000), 0, false, true},
        {"damage in the last chunk", 75000, damageAt(74500), 0, false, true},
        {"a file of one chunk", 20000, nullptr, 0, true, true},
        {"no configuration", 75000, nullptr, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writePackedDrive(dir / "in.qrd", c.rounds, c.configured ? driveItems() : std::string(), c.extra, c.cut);
        const size_t size = qalvo::test::ReadFile(dir / "in.qrd").size();
        ASSERT_GE(size, 256u << 10);  // read in chunks
        ASSERT_TRUE(c.rounds > 20000 || size < 512u << 10) << size;
        expectSameOnThreads("100", {2u, 3u, 5u, 8u});
        if (c.everyRecord)
            expectSameOnThreads("0", {3u, 8u});
    }
}

// Rows made as the file is first read stop part-way, also where the one
// pass gave way to two (a unit first heard late): a cancel or a full disk
// fails the conversion, says why and leaves nothing behind.
TEST_F(ParallelConversion, ACancelOrAFullDiskStopsTheOnePassAndLeavesNothing)
{
    smallStretches = true;
    // Answers cancel from its update `at` on.
    struct CancelAt : ConversionProgress {
        explicit CancelAt(int at) : at(at) {}
        bool Update(uint64_t, uint64_t) override { return ++calls < at; }
        int at, calls = 0;
    };
    const auto entries = [this] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    for (const bool lateUnit : {false, true}) {
        SCOPED_TRACE(lateUnit ? "a unit first heard late" : "read in one pass");
        writePackedDrive(dir / "in.qrd", 120000, driveItems(), [lateUnit](int i, RecordWriter& w) {
            if (lateUnit && i > 100000 && i % 6 == 1)
                w.record(0xFF, 7, 0x7E9, {0x41, 0x0C, 1, 2});
        });
        const Result whole = convert("100", 1);
        ASSERT_TRUE(whole.converted) << whole.problem;
        std::remove((dir / "out.csv").c_str());
        const std::vector<std::string> before = entries();
        // Before the rows are made, and while the chunks after the first are read.
        for (const int at : {1, 2}) {
            SCOPED_TRACE("cancelled at update " + std::to_string(at));
            CancelAt progress(at);
            const Result r = convert("100", 4, &progress);
            EXPECT_FALSE(r.converted);
            EXPECT_EQ(r.problem, "cancelled");
            EXPECT_EQ(entries(), before);
        }
        // In the one pass, and (after a unit first heard late) when the file is read anew.
        for (const size_t limit : {whole.csv.size() * 4 / 10, whole.csv.size() * 9 / 10}) {
            SCOPED_TRACE("files up to " + std::to_string(limit) + " bytes of " + std::to_string(whole.csv.size()));
            Result r;
            {
                qalvo::test::ScopedFileSizeLimit full(limit);
                r = convert("100", 4);
            }
            EXPECT_FALSE(r.converted);
            EXPECT_NE(r.problem.find("File too large"), std::string::npos) << r.problem;
            EXPECT_EQ(entries(), before);
        }
    }
}
