#pragma once
// A registry over the shipped tables with a small CAN database on bus 1,
// and the rows of one parameter of each kind as the device-setup window
// gets them from the registry.
#include "parameters/OBDData.h"
#include "setup/ConfigList.h"
#include "tests/support/RecordingDialogs.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qalvo::test {

inline const char* const kSmallDbc =
    "VERSION \"\"\n"
    "\n"
    "BO_ 1 A: 8 X\n"
    " SG_ S : 0|8@1+ (1,0) [0|255] \"rpm\" X\n"
    "\n";

class SetupFixture : public ::testing::Test {
protected:
    SetupFixture()
    {
        WriteFile(dir / "small.dbc", kSmallDbc);
        EXPECT_EQ(obd.loadCan1Database(dir / "small.dbc", true), 0);
    }

    // Appends the row of one record of a table, as "Insert" makes it.
    void add(ConfigList& list, const std::string& mcode, int64_t index)
    {
        ASSERT_TRUE(obd.insertParameters(obd.findEntry(mcode), {index}, list.count(), list)) << mcode;
    }
    // One row of each kind: file table, J1939 with source 1C, raw CAN,
    // minimum time, OBD request id, raw OBD request, CAN database signal.
    ConfigList everyKind()
    {
        ConfigList list;
        add(list, "M01", obd.table("M01")->indexOfCode("FF0000000098C560"));
        add(list, "JLG", 3 + (int64_t(0x1C) << 24));
        add(list, "C01", 0x7DF);
        add(list, "MTP", 10);
        add(list, "RQI", 0x7DF);
        add(list, "ORW", (int64_t(0x22) << 56) + 0x1234);
        add(list, "CDB", 0);
        return list;
    }

    TestSettings settings;
    TempDir dir;
    RecordingDialogs dialogs;
    OBDData obd{true};
};

} // namespace qalvo::test
