/*
 * Checks how LiveSelection::fromRows builds the live selection from configured rows. It keeps the
 * rows that still resolve and the pcode of every row. It lists each device code once and groups
 * repeated pcodes under their device code. One test mixes file-table, MTP and RQI rows with a
 * stale row; the other shows that empty input leaves every field empty.
 */
#include "setup/LiveSelection.h"

#include "tests/setup/SetupFixture.h"

using namespace qalvo;

namespace {
class LiveSelectionTest : public qalvo::test::SetupFixture {};
} // namespace

TEST_F(LiveSelectionTest, UpdateGroupsCodesByDeviceCode)
{
    const std::string rpm = "M01FF0000000098C560";
    const std::string vss = obd.codesForPid("M01", "0D").at(0);
    ConfigList rows;
    add(rows, "M01", obd.table("M01")->indexOfCode(rpm.substr(3)));
    add(rows, "MTP", 10);
    add(rows, "M01", obd.table("M01")->indexOfCode(vss.substr(3)));
    add(rows, "M01", obd.table("M01")->indexOfCode(rpm.substr(3)));
    add(rows, "RQI", 0x7DF);
    rows.append(ConfigRow{"B0000010C", "gone", "gone", "M01FF00000000FFFFFF"});  // no longer resolves

    LiveSelection s = LiveSelection::fromRows(rows, obd);
    // Only the two M01 device codes appear, each once, although the rpm record was added twice;
    // the MTP and RQI rows contribute none here.
    EXPECT_EQ(s.deviceCodes, (std::vector<std::string>{"B0000010C", "B0000010D"}));
    // All six input rows keep their pcode, in input order, so the stale row's pcode is the last
    // one.
    EXPECT_EQ(s.pcodes.size(), 6u);
    EXPECT_EQ(s.pcodes.back(), "M01FF00000000FFFFFF");
    // The stale row is dropped from rows, so six inputs give five; rows[1] is the MTP row.
    ASSERT_EQ(s.rows.size(), 5u);
    EXPECT_EQ(s.rows[0].deviceCode, "B0000010C");
    EXPECT_EQ(s.rows[0].name, "Engine RPM");  // without units
    EXPECT_EQ(s.rows[1].deviceCode, "L0000000A");
    EXPECT_EQ(s.rows[4].pcode, "RQI00000000000007DF");
    ASSERT_EQ(s.pcodeGroups.size(), 2u);
    // The first group holds both rpm entries in input order; the vehicle-speed code forms its own
    // group.
    EXPECT_EQ(s.pcodeGroups[0], (std::vector<std::string>{rpm, rpm}));
    EXPECT_EQ(s.pcodeGroups[1], (std::vector<std::string>{vss}));
}

TEST_F(LiveSelectionTest, EmptyRowsGiveEmptySelection)
{
    LiveSelection s = LiveSelection::fromRows(ConfigList(), obd);
    EXPECT_TRUE(s.rows.empty());
    EXPECT_TRUE(s.deviceCodes.empty());
    EXPECT_TRUE(s.pcodes.empty());
    EXPECT_TRUE(s.pcodeGroups.empty());
}
