/*
 * Checks ConfigList's row editing (moving up and down, removing, inserting) and the selection
 * index each edit returns. five builds rows A to E whose other fields are the letter plus a
 * suffix. order checks that the four fields of each row moved together, and returns the device
 * codes as a string such as "ABCDE".
 */
#include "setup/ConfigList.h"

#include <gtest/gtest.h>

using namespace qalvo;

namespace {

// Five rows A..E whose four fields all carry the letter.
ConfigList five()
{
    ConfigList list;
    for (const char* s : {"A", "B", "C", "D", "E"})
        list.append(ConfigRow{s, s + std::string("-desc"), s + std::string("-name"), s + std::string("-code")});
    return list;
}

std::string order(const ConfigList& list)
{
    std::string s;
    for (const ConfigRow& r : list.rows()) {
        // All four fields must have travelled together.
        EXPECT_EQ(r.description, r.deviceCode + "-desc");
        EXPECT_EQ(r.name, r.deviceCode + "-name");
        EXPECT_EQ(r.pcode, r.deviceCode + "-code");
        s += r.deviceCode;
    }
    return s;
}

} // namespace

TEST(ConfigList, MovesAndDeletesWithTheSelectionThatFollows)
{
    struct Case {
        const char* op;
        long row;
        std::string after;
        long selected;
    } cases[] = {
        {"up", 0, "ABCDE", -1},   {"up", 1, "BACDE", 0},    {"up", 4, "ABCED", 3},   {"up", -1, "ABCDE", -1},
        {"up", 5, "ABCDE", -1},   {"down", 4, "ABCDE", -1}, {"down", 0, "BACDE", 1}, {"down", 3, "ABCED", 4},
        {"down", -1, "ABCDE", -1}, {"delete", 4, "ABCD", 3}, {"delete", 1, "ACDE", 1}, {"delete", 0, "BCDE", 0},
        {"delete", -1, "ABCDE", -1}, {"delete", 5, "ABCDE", -1},
    };
    // The returned index is where the selection goes: the moved row's new position, or after a
    // delete the row now at that index, clamped to the last. An edit that cannot happen (an edge
    // row, -1 or 5) returns -1 and leaves the order unchanged.
    for (const auto& c : cases) {
        ConfigList list = five();
        std::string op = c.op;
        long sel = op == "up" ? list.moveUp(c.row) : op == "down" ? list.moveDown(c.row) : list.remove(c.row);
        EXPECT_EQ(order(list), c.after) << op << " " << c.row;
        EXPECT_EQ(sel, c.selected) << op << " " << c.row;
    }
    ConfigList one;
    one.append(ConfigRow{"A", "A-desc", "A-name", "A-code"});
    // Removing the only row leaves nothing to select, so the result is -1.
    EXPECT_EQ(one.remove(0), -1);
    EXPECT_EQ(one.count(), 0);
}

TEST(ConfigList, UpDownApplyByPosition)
{
    ConfigList list = five();
    EXPECT_FALSE(list.canMoveUp(0));
    EXPECT_TRUE(list.canMoveDown(0));
    EXPECT_TRUE(list.canMoveUp(4));
    EXPECT_FALSE(list.canMoveDown(4));
    EXPECT_FALSE(list.canMoveUp(-1));
    EXPECT_FALSE(list.canMoveDown(-1));
}

TEST(ConfigList, InsertsAtAClampedPosition)
{
    ConfigList list = five();
    list.insertRow(2, "X", "X-desc", "X-code");
    list.insertRow(99, "Y", "Y-desc", "Y-code");
    list.insertRow(-3, "Z", "Z-desc", "Z-code");
    std::string s;
    for (const ConfigRow& r : list.rows())
        s += r.deviceCode;
    // Positions are clamped: 99 appends Y and -3 puts Z first, giving ZABXCDEY, so X, inserted at
    // 2, ends up at index 3.
    EXPECT_EQ(s, "ZABXCDEY");
    // The registry's rows carry the display name in the description and the name list.
    EXPECT_EQ(list.at(3).description, "X-desc");
    // insertRow takes no separate name, so the name repeats the description.
    EXPECT_EQ(list.at(3).name, "X-desc");
}
