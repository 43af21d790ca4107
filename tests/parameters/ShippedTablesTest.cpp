// The table files the build makes from data/tables, loaded as the program loads them.
#include "parameters/TableFile.h"

#include "tools/tablegen/TableGen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace qalvo;

namespace {

struct ShippedTable {
    const char* file;
    int tableType;
    size_t records;
};

const ShippedTable kTables[] = {
    {"toyotaENC.dat", 22, 5}, {"suzukiENC.dat", 21, 3}, {"fordENC.dat", 6, 3},
    {"nissanENC.dat", 17, 3}, {"mazdaENC.dat", 15, 3},  {"mode01ENC.dat", 0, 51},
    {"j1939ENC.dat", 0, 22},  {"mode06ENC.dat", 0, 30}, {"qalvoENC.dat", 0, 10},
};

std::vector<PidRecord> load(const char* file, int tableType)
{
    return readTableFile(file, tableType, true);
}

const PidRecord* findByName(const std::vector<PidRecord>& records, const std::string& name)
{
    for (const PidRecord& r : records)
        if (r.name == name)
            return &r;
    return nullptr;
}

size_t countPid(const std::vector<PidRecord>& records, int32_t pid)
{
    return std::count_if(records.begin(), records.end(), [&](const PidRecord& r) { return r.pid == pid; });
}

} // namespace

TEST(ShippedTables, EveryFileLoadsWithUniqueKeys)
{
    for (const auto& t : kTables) {
        SCOPED_TRACE(t.file);
        std::vector<PidRecord> records;
        ASSERT_NO_THROW(records = load(t.file, t.tableType));
        EXPECT_EQ(records.size(), t.records);
        std::set<uint64_t> keys;
        for (const PidRecord& r : records) {
            EXPECT_TRUE(keys.insert(r.key).second) << r.name;
            EXPECT_FALSE(r.positions.empty()) << r.name;
            EXPECT_NE(r.mask, 0u) << r.name;
            EXPECT_EQ(r.name.find(','), std::string::npos) << r.name; // names become CSV headers
            ASSERT_EQ(r.years.size(), r.models.size());
            for (const std::string& m : r.models)
                EXPECT_EQ(m.find_first_of("\r\n"), std::string::npos) << r.name;
        }
        EXPECT_EQ(findTableKeyProblem(records), "");
    }
}

TEST(ShippedTables, TablesOnlyOpenWithTheirOwnKey)
{
    EXPECT_THROW(load("mode01ENC.dat", 22), int);
    EXPECT_THROW(load("toyotaENC.dat", 0), int);
}

TEST(ShippedTables, ModeOneHasTheTripValueHeadersAndEngineSpeedFirstOfItsRun)
{
    const auto records = load("mode01ENC.dat", 0);
    for (const PidRecord& r : records)
        EXPECT_EQ(r.mode, 1);
    const auto rpm = std::find_if(records.begin(), records.end(), [](const PidRecord& r) { return r.pid == 0x0C; });
    ASSERT_NE(rpm, records.end());
    EXPECT_EQ(rpm->key, 0xFF0000000098C560ull);
    EXPECT_EQ(rpm->name, "Engine RPM");
    EXPECT_EQ(rpm->positions, (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(rpm->decodeSpec, "V\\rpm\\1/4\\0\\0");
    // Headers are name and units: "VSS (MPH)" and "MAF (g/s)".
    const PidRecord* vss = findByName(records, "VSS");
    const PidRecord* maf = findByName(records, "MAF");
    ASSERT_TRUE(vss && maf);
    EXPECT_EQ(vss->pid, 0x0D);
    EXPECT_EQ(vss->decodeSpec.substr(0, 6), "V\\MPH\\");
    EXPECT_EQ(maf->pid, 0x10);
    EXPECT_EQ(maf->decodeSpec.substr(0, 6), "V\\g/s\\");
}

TEST(ShippedTables, ModeSixTestsHaveTheirSelectableRecords)
{
    const auto records = load("mode06ENC.dat", 0);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].mode, 6);
    EXPECT_EQ(records[0].pid, 1);
    EXPECT_EQ(records[0].key, 0xFF00000003938AE8ull);
    for (int32_t tid = 1; tid <= 5; ++tid) {
        SCOPED_TRACE(tid);
        std::vector<const PidRecord*> test;
        for (const PidRecord& r : records)
            if (r.pid == tid)
                test.push_back(&r);
        ASSERT_EQ(test.size(), 6u);
        // The header (position 0, mask 01) comes first; then what each check box selects.
        EXPECT_EQ(test[0]->positions[0], 0);
        EXPECT_EQ(test[0]->mask, 0x01u);
        auto has = [&](auto pred) { return std::any_of(test.begin(), test.end(), pred); };
        EXPECT_TRUE(has([](const PidRecord* r) { return r->mask == 0x7F; }));
        EXPECT_TRUE(has([](const PidRecord* r) { return r->mask == 0x80; }));
        EXPECT_TRUE(has([](const PidRecord* r) { return r->positions[0] == 1; }));
        EXPECT_TRUE(has([](const PidRecord* r) { return r->positions[0] == 3; }));
        EXPECT_TRUE(has([](const PidRecord* r) {
            return r->name == "Test Passed" && r->positions[0] == 0 && r->mask != 0x7F && r->mask != 0x01 &&
                   r->mask != 0x80;
        }));
    }
}

TEST(ShippedTables, J1939HasSeveralParametersOfTheMainGroups)
{
    const auto records = load("j1939ENC.dat", 0);
    for (const PidRecord& r : records)
        EXPECT_EQ(r.mode, -3);
    EXPECT_GE(records.size(), 12u);
    for (int32_t pgn : {0xF004, 0xFEF1, 0xFEEE})
        EXPECT_GE(countPid(records, pgn), 2u) << std::hex << pgn;
    const PidRecord* speed = findByName(records, "Engine Speed");
    ASSERT_TRUE(speed);
    EXPECT_EQ(speed->pid, 0xF004);
    EXPECT_EQ(speed->decodeSpec, "J\\rpm\\0.125\\0\\1");
}

TEST(ShippedTables, BuiltInSensorsAreTheLoggersTenRecords)
{
    const auto records = load("qalvoENC.dat", 0);
    const int32_t pids[] = {0x00, 0x01, 0x02, 0x03, 0x11, 0x21, 0x22, 0x23, 0x24, 0x25};
    ASSERT_EQ(records.size(), std::size(pids));
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].mode, -1);
        EXPECT_EQ(records[i].pid, pids[i]);
    }
    EXPECT_EQ(records[0].name, "Cabin Temperature");
    EXPECT_EQ(records[4].name, "Set Physical Address to ECU#1");
    EXPECT_EQ(records[9].name, "Wireless DAQ Module #5");
}

TEST(ShippedTables, MakerTablesAreMarkedSamplesOfModes21And22)
{
    bool wide = false;
    const ShippedTable* makers = kTables;
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(makers[i].file);
        const auto records = load(makers[i].file, makers[i].tableType);
        const int32_t mode = i < 2 ? 21 : 22;
        for (const PidRecord& r : records) {
            EXPECT_EQ(r.mode, mode);
            EXPECT_EQ(r.name.rfind("Sample ", 0), 0u) << r.name;
            wide = wide || r.pid > 0xFF;
        }
    }
    EXPECT_TRUE(wide) << "no 16-bit PID";
}
