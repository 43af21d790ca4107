/*
 * Exercises ReadoutChooser over the fixture's registry. It covers the static model and wildcard
 * matching and the per-year and per-model rows with their filters. It also covers sort keys from
 * column clicks, the insertion of chosen rows into a ConfigList, J1939 source addresses kept per
 * chooser, and control-key numbering. The fixture's open() points the registry at a table before
 * building the chooser. The insert test shows that a chooser keeps its own table when the registry
 * cursor later moves.
 */
#include "setup/ReadoutChooser.h"

#include "parameters/J1939PidData.h"
#include "tests/setup/SetupFixture.h"

#include <algorithm>

using namespace qalvo;

namespace {

class ReadoutChooserTest : public qalvo::test::SetupFixture {
protected:
    // The chooser over a table, as "Choose Readouts" opens it.
    ReadoutChooser open(const std::string& mcode)
    {
        // The chooser reads its table from the registry's current entry, so the cursor is set
        // first; a failed lookup shows up here as a test failure.
        EXPECT_TRUE(obd.setCurrent(0, obd.findEntry(mcode)));
        return ReadoutChooser(obd);
    }
    // Turns row indices into "description/year" strings, with the year through yearText so a
    // record for all years reads "ALL", e.g. "Sample Gear Selected/ALL".
    static std::vector<std::string> descriptions(const ReadoutChooser& c, const std::vector<size_t>& list)
    {
        std::vector<std::string> out;
        for (size_t i : list)
            out.push_back(c.rows()[i].description + "/" + ReadoutChooser::yearText(c.rows()[i].year));
        return out;
    }
};

} // namespace

// Trailing text after a shared model stem matches ("Camry 2.4"), and so does a trailing newline. A
// shorter stem ("Cam") does not, nor does a non-empty model against an empty one.
TEST(ReadoutMatch, ModelsMatchUpToTheLastLetter)
{
    struct Case {
        const char* a;
        const char* b;
        bool match;
    } cases[] = {
        {"Camry", "Camry 2.4", true}, {"Camry", "Cam", false}, {"F150", "F250", true}, {"Camry\n", "Camry", true},
        {"Sample Sedan", "Sample Wagon", false}, {"", "", true}, {"123", "456", false}, {"A", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadoutChooser::modelsMatch(c.a, c.b), c.match) << c.a << " / " << c.b;
}

// Matching is case-sensitive. "*" takes any run, including an empty one, and "?" takes exactly one
// character, so "A12B" fails "*1?2*". "AAAB" against "*AAB" needs the star to give back a
// character after a false start.
TEST(ReadoutMatch, Wildcards)
{
    struct Case {
        const char* text;
        const char* pattern;
        bool match;
    } cases[] = {
        {"ENGINE RPM", "*RPM*", true}, {"ENGINE RPM", "*rpm*", false}, {"A1X2B", "*1?2*", true},
        {"A12B", "*1?2*", false},      {"", "*", true},                {"", "**", true},
        {"ABC", "A*C", true},          {"ABC", "A*D", false},          {"AAAB", "*AAB", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadoutChooser::wildcardMatch(c.text, c.pattern), c.match) << c.text << " " << c.pattern;
}

TEST_F(ReadoutChooserTest, RowsPerYearAndModelWithFilters)
{
    // Ford: a 2004 and 2005 pickup record and two records for every model.
    ReadoutChooser c = open("FRD");
    EXPECT_TRUE(c.yearsVary());
    EXPECT_TRUE(c.modelsVary());
    EXPECT_FALSE(c.shortNamesVary());
    ASSERT_EQ(c.rows().size(), 4u);
    EXPECT_EQ(c.rows()[0].year, 2004);
    EXPECT_EQ(c.rows()[0].deviceCode, "C00221234");
    EXPECT_EQ(c.yearChoices(), (std::vector<std::string>{"ALL", "2004", "2005"}));

    // With year "2004" and filterAll left as constructed, only the record for exactly 2004 is
    // listed.
    ReadoutFilter f;
    f.year = "2004";
    f.model = "ALL";
    EXPECT_EQ(descriptions(c, c.filtered(f)),
              std::vector<std::string>{"Sample Transmission Fluid Temperature (C)/2004"});
    f.filterAll = false;
    // Clearing filterAll adds the records that apply to all years, giving three rows.
    EXPECT_EQ(c.filtered(f).size(), 3u);  // the records for all years as well
    f.year = "ALL";
    // "*gear*" finds "Sample Gear Selected" although wildcardMatch alone is case-sensitive, so the
    // filter's search matches without regard to case.
    f.searchPattern = "*gear*";
    EXPECT_EQ(descriptions(c, c.filtered(f)), std::vector<std::string>{"Sample Gear Selected/ALL"});
    f.searchPattern = "*";
    f.model = "Sample Pickup";
    f.filterAll = true;
    // A named model with filterAll set leaves two rows.
    EXPECT_EQ(c.filtered(f).size(), 2u);
}

TEST_F(ReadoutChooserTest, ColumnClicksSortByKeys)
{
    ReadoutChooser c = open("TYT");  // years and models vary: columns Year, Model, Pid, Description
    // With both years and models varying, the visible columns map to sort keys 1, ?, ?, 5, 0 in
    // order.
    EXPECT_EQ(c.columnKey(0), 1);
    EXPECT_EQ(c.columnKey(3), 5);
    EXPECT_EQ(c.columnKey(4), 0);
    // Clicking a column moves its key to the front, negated; clicking it again flips the sign.
    // Clicking column 2 (key 3) then gives {-3, 5, 1, 2, 4}, keeping the earlier key second.
    c.clickColumn(3);
    EXPECT_EQ(c.sortOrder(), (ReadoutChooser::SortOrder{-5, 1, 2, 3, 4}));
    c.clickColumn(3);
    EXPECT_EQ(c.sortOrder(), (ReadoutChooser::SortOrder{5, 1, 2, 3, 4}));
    c.clickColumn(2);
    EXPECT_EQ(c.sortOrder(), (ReadoutChooser::SortOrder{-3, 5, 1, 2, 4}));

    // Descending device code first, then description ascending.
    std::vector<size_t> order(c.rows().size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&c](size_t a, size_t b) { return c.compareRows(a, b) < 0; });
    for (size_t i = 1; i < order.size(); ++i)
        EXPECT_GE(c.rows()[order[i - 1]].deviceCode, c.rows()[order[i]].deviceCode);
    EXPECT_EQ(c.compareRows(0, 0), 0);
}

TEST_F(ReadoutChooserTest, InsertsInChooserOrderIntoThePinnedTable)
{
    ReadoutChooser c = open("M01");
    EXPECT_FALSE(c.yearsVary());
    EXPECT_FALSE(c.modelsVary());
    ConfigList list;
    for (const char* s : {"A", "B", "C"})
        list.append(ConfigRow{s, s, s, s});
    // The cursor moves after construction, yet the inserted rows still come from M01.
    obd.setCurrent(0, obd.findEntry("FRD"));  // another window moves the cursor
    // Rows 5, 1 and 3 go in at position 1 in that order, so the list reads A, row5, row1, row3, B,
    // C.
    ASSERT_TRUE(c.insert({5, 1, 3}, 1, list));
    ASSERT_EQ(list.count(), 6);
    EXPECT_EQ(list.at(0).deviceCode, "A");
    for (int i = 0; i < 3; ++i) {
        const ReadoutRow& r = c.rows()[std::vector<size_t>{5, 1, 3}[size_t(i)]];
        EXPECT_EQ(list.at(i + 1).deviceCode, r.deviceCode);
        EXPECT_EQ(list.at(i + 1).description, r.description);
        EXPECT_EQ(list.at(i + 1).pcode.substr(0, 3), "M01");
        // Each inserted pcode resolves back to the exact record the chooser row came from.
        ASSERT_TRUE(obd.selectCode(list.at(i + 1).pcode));
        EXPECT_EQ(obd.currentRecord(), r.index);
    }
    EXPECT_EQ(list.at(4).deviceCode, "B");
}

TEST_F(ReadoutChooserTest, J1939SourceAddressOfTheChooser)
{
    ReadoutChooser c = open("JLG");
    auto* j1939 = dynamic_cast<J1939PidData*>(obd.table("JLG"));
    ASSERT_NE(j1939, nullptr);
    ConfigList list;
    for (const char* source : {"1C", "FF (00-FE, FF all)", "80"}) {
        // The source text is keyed by this chooser's control key, so each insert below uses the
        // source set just before it.
        j1939->setSourceText(c.controlKey(), source);
        ASSERT_TRUE(c.insert({3}, list.count(), list)) << source;
    }
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(list.at(0).deviceCode, "P1C00F004");
    // Source 1C gives device code P1C… and pcode prefix JLG1B; FF gives JLGFE and 80 gives JLG7F,
    // each one below the source byte.
    EXPECT_EQ(list.at(0).pcode.substr(0, 5), "JLG1B");
    EXPECT_EQ(list.at(1).deviceCode, "PFF00F004");
    EXPECT_EQ(list.at(1).pcode.substr(0, 5), "JLGFE");
    EXPECT_EQ(list.at(2).deviceCode, "P8000F004");
    EXPECT_EQ(list.at(2).pcode.substr(0, 5), "JLG7F");
    // Every row names the same record.
    for (long i = 0; i < 3; ++i)
        EXPECT_EQ(list.at(i).pcode.substr(5), list.at(0).pcode.substr(5));

    // "1FF" is rejected: insert returns false, the list keeps its three rows, and one message
    // dialog is shown.
    j1939->setSourceText(c.controlKey(), "1FF");
    EXPECT_FALSE(c.insert({3}, 0, list));
    EXPECT_EQ(list.count(), 3);
    EXPECT_EQ(dialogs.count("message"), 1u);
    // Removes this chooser's source entry from the shared J1939 table.
    j1939->forgetSource(c.controlKey());
}

TEST_F(ReadoutChooserTest, EachChooserTakesItsOwnControlKey)
{
    ReadoutChooser a = open("M01");
    ReadoutChooser b = open("M01");
    // Each construction takes the next key from chooserKeyCounter, which then holds the key the
    // next chooser will get.
    EXPECT_EQ(b.controlKey(), a.controlKey() + 1);
    EXPECT_EQ(chooserKeyCounter, b.controlKey() + 1);
}

TEST_F(ReadoutChooserTest, ValueTablesListNothing)
{
    // These tables hold values rather than records, so a chooser over any of them lists no rows.
    for (const char* mcode : {"C01", "ORW", "MTP"}) {
        ReadoutChooser c = open(mcode);
        EXPECT_TRUE(c.rows().empty()) << mcode;
    }
}
