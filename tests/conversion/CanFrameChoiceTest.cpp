/*
 * Exercises CanFrameChoice against a small CAN1 database and a fixed set of seen identifiers, with
 * RecordingDialogs collecting any message box. The choice lists identifiers sorted by type and
 * identifier, then lists the messages of the identifiers the user picks. It remembers, per
 * identifier, which messages stay chosen, and writes the chosen ones into a ColumnTable. The tests
 * also cover the J1939 lookup switch, the OK flow when nothing is chosen, and flags that no longer
 * match the listed rows.
 */
#include "conversion/CanFrameChoice.h"
#include "parameters/Decode.h"
#include "parameters/OBDData.h"
#include "tests/support/RecordingDialogs.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

using namespace qalvo;
using qalvo::test::RecordingDialogs;

namespace {

class CanChoice : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Message 291 is identifier 0x123 and 292 is 0x124; Temp has offset -40, which the
        // writeBack check below relies on.
        qalvo::test::WriteFile(settings / "a.dbc", "BO_ 291 First: 8 X\n"
                                                   " SG_ Speed : 0|8@1+ (1,0) [0|0] \"km/h\" X\n"
                                                   " SG_ Temp : 8|8@1- (1,-40) [0|0] \"C\" X\n"
                                                   "BO_ 292 Second: 8 X\n"
                                                   " SG_ Gear : 0|4@1+ (1,0) [0|0] \"\" X\n");
        // A load that does not return 0 stops the test, since every expectation below relies on
        // the database's messages.
        ASSERT_EQ(obd.loadCan1Database(settings / "a.dbc", true), 0);
        // Seen in this order; the chooser lists them by type, then identifier.
        seen.count(0xE2, 0x300);
        seen.count(0xE0, 0x124);
        // 0x123 is counted twice, which the identifier listing shows as a count of 2.
        seen.count(0xE0, 0x123);
        seen.count(0xE0, 0x123);
        seen.count(0xE1, 0x0CF00400);
    }
    // Gives row names in listing order; with chosenOnly set, it keeps only rows whose selected
    // flag is set.
    static std::vector<std::string> names(const std::vector<CanFrameChoice::MessageRow>& rows, bool chosenOnly = false)
    {
        std::vector<std::string> out;
        for (const auto& r : rows)
            if (!chosenOnly || r.selected)
                out.push_back(r.name);
        return out;
    }

    qalvo::test::TestSettings settings;
    RecordingDialogs dialogs;
    OBDData obd{false};
    SeenIdentifiers seen;
};

} // namespace

TEST_F(CanChoice, ListsIdentifiersSortedWithTheirCounts)
{
    CanFrameChoice choice(obd, seen);
    EXPECT_EQ(choice.identifierLines(), (std::vector<std::string>{"CAN1 123 - 2", "CAN1 124 - 1",
                                                                  "CAN1 0CF00400 - 1", "CAN2 300 - 1"}));
    EXPECT_EQ(CanFrameChoice::IdentifierLine(0xE5, 0x1FFFFFFF, 12345678901ull), "CAN3 1FFFFFFF - 12345678901");
    EXPECT_TRUE(choice.hasBus(1));
    EXPECT_TRUE(choice.hasBus(2));
    EXPECT_FALSE(choice.hasBus(3));
}

TEST_F(CanChoice, MessagesOfSelectedIdentifiersKeepTheirChoice)
{
    CanFrameChoice choice(obd, seen);
    // The identifiers are passed in the order 1, 0, yet the rows come out in identifier order:
    // Speed and Temp of 0x123 come before Gear of 0x124.
    auto rows = choice.listMessages({1, 0});
    EXPECT_EQ(names(rows), (std::vector<std::string>{"Speed (km/h)", "Temp", "Gear"}));
    EXPECT_EQ(names(rows, true), names(rows));  // shown for the first time: all chosen
    // For each identifier, these hold the first and last row it got in this listing; -1 marks
    // identifiers that were not listed.
    EXPECT_EQ(choice.firstRow, (std::vector<int64_t>{0, 2, -1, -1}));
    EXPECT_EQ(choice.lastRow, (std::vector<int64_t>{1, 2, -1, -1}));

    // Indices are rows of the last listing, so keeping 1 and 2 drops row 0, which is Speed.
    choice.takeMessageSelection({1, 2});  // Speed dropped
    rows = choice.listMessages({1});
    EXPECT_EQ(names(rows, true), std::vector<std::string>{"Gear"});
    rows = choice.listMessages({0, 1});
    EXPECT_EQ(names(rows, true), (std::vector<std::string>{"Temp", "Gear"}));

    ColumnTable columns;
    // Only chosen messages become columns, one per identifier in identifier order, and each keeps
    // its record type and identifier.
    choice.writeBack({0, 1}, false, columns);
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(columns.names, (std::vector<std::vector<std::string>>{{"Temp"}, {"Gear"}}));
    EXPECT_EQ(columns.kinds, (std::vector<uint8_t>{0xE0, 0xE0}));
    EXPECT_EQ(columns.keys, (std::vector<uint64_t>{0x123, 0x124}));
    // Byte 1 is Temp's byte: 60 with offset -40 gives the expected 20.
    const uint8_t frame[8] = {50, 60, 3};
    EXPECT_EQ(columns.decoders[0].decodeAll(frame, 8), "20,");

    // A database change or the J1939 switch chooses everything again.
    choice.reset();
    EXPECT_EQ(names(choice.listMessages({0}), true), (std::vector<std::string>{"Speed (km/h)", "Temp"}));
    EXPECT_TRUE(dialogs.records.empty());
}

TEST_F(CanChoice, J1939NamesAndIgnoringRawMessages)
{
    CanFrameChoice choice(obd, seen);
    // Without a database entry the 29-bit frame is one raw message.
    EXPECT_EQ(choice.listMessages({2}).size(), 1u);
    ColumnTable columns;
    // With the flag set, an identifier whose only message is raw yields no column; with it clear,
    // the raw message gets one.
    choice.writeBack({2}, true, columns);
    EXPECT_EQ(columns.size(), 0u);
    choice.writeBack({2}, false, columns);
    ASSERT_EQ(columns.size(), 1u);
    EXPECT_TRUE(columns.decoders[0].at(0)->isRaw());

    choice.toggleJ1939();
    choice.reset();
    // After the switch and the reset, the 29-bit identifier at index 2 is looked up as type 0xD1
    // instead of its record type.
    EXPECT_EQ(choice.lookupType(2), 0xD1);
    const auto rows = choice.listMessages({2});
    EXPECT_GT(rows.size(), 1u);
    EXPECT_EQ(names(rows, true), names(rows));
    // The first row's name is a prefix of the raw record header for the same lookup type and
    // identifier.
    EXPECT_EQ(rows[0].name, obd.rawRecordHeader(0xD1, 0x0CF00400, true).substr(0, rows[0].name.size()));
    ColumnTable j1939;
    choice.writeBack({2}, true, j1939);
    ASSERT_EQ(j1939.size(), 1u);
    EXPECT_EQ(j1939.kinds[0], 0xE1);  // the record type, not the lookup type
    // The single column for this identifier holds one decoder for each listed row.
    EXPECT_EQ(j1939.decoders[0].count(), rows.size());
}

TEST_F(CanChoice, OkWithNothingChosenWarnsOnceThenCloses)
{
    CanFrameChoice choice(obd, seen);
    // The first OK with nothing chosen only warns; the second closes without warning again, and OK
    // with something chosen accepts.
    EXPECT_EQ(choice.ok(false), CanFrameChoice::OkResult::Warned);
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{CanFrameChoice::kEmptyWarning});
    EXPECT_EQ(choice.ok(false), CanFrameChoice::OkResult::Close);
    EXPECT_EQ(choice.ok(true), CanFrameChoice::OkResult::Accept);
    EXPECT_EQ(dialogs.messages().size(), 1u);
}

TEST_F(CanChoice, MismatchedRowsReportSizeError)
{
    CanFrameChoice choice(obd, seen);
    choice.listMessages({0});
    // There are now three flags for two listed rows.
    choice.messageFlags[0].push_back(true);  // flags no longer match the rows
    choice.takeMessageSelection({});
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{"Size Error"});
    // The mismatch is reported, and the stored flags are left as they were.
    EXPECT_EQ(choice.messageFlags[0], (std::vector<bool>{true, true, true}));
}
