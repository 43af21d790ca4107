/*
 * Checks rawObdData, which turns a typed mode and PID into a single request index and does no
 * decoding. The index holds the mode in its top byte and the PID in its low bytes. From that index
 * come the device code, the display names, the definition line, and lookups back from the code or
 * the device code. Refused input must show exactly one dialog message and give no index, and
 * undecoded replies pass through as plain text.
 */
#include "parameters/Decode.h"
#include "parameters/DecodeList.h"
#include "parameters/RawObdData.h"
#include "tests/parameters/CodeText.h"
#include "tests/support/RecordingDialogs.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace qalvo;
using qalvo::test::hex16;
using qalvo::test::RecordingDialogs;

TEST(rawObdData, RequestsCodesNamesLinesAndReload)
{
    rawObdData t(false);
    // Each case gives the typed text, then what every accessor must return for the resulting
    // index. In the expected device codes, modes 01, 06 and 21 start with B, 22 with C and 23 with
    // D, and other modes are eight hex digits with no letter. PIDs are padded to the width of
    // their mode.
    struct Case {
        const char* mode;
        const char* pid;
        const char* deviceCode;
        const char* name;
        const char* line;
        const char* key;
    } cases[] = {
        {"22", "1234", "C00221234", "Raw decode for Mode 22 Pid 1234",
         "22\\1234\\0^1^2^3^4^5^6^7\\FFFFFFFFFFFFFFFF\\Raw decode for Mode 22 Pid 1234\\X", "2200000000001234"},
        {"22", "12", "C00220012", "Raw decode for Mode 22 Pid 12",
         "22\\0012\\0^1^2^3^4^5^6^7\\FFFFFFFFFFFFFFFF\\Raw decode for Mode 22 Pid 12\\X", "2200000000000012"},
        {"01", "0c", "B0000010C", "Raw decode for Mode 01 Pid 0C",
         "01\\0C\\0^1^2^3^4^5^6^7\\FFFFFFFFFFFFFFFF\\Raw decode for Mode 01 Pid 0C\\X", "010000000000000C"},
        {"06", "0B", "B0000060B", "Raw decode for Mode 06 Pid 0B",
         "06\\0B\\0^1^2^3^4^5^6^7\\FFFFFFFFFFFFFFFF\\Raw decode for Mode 06 Pid 0B\\X", "060000000000000B"},
        {"21", "12", "B00002112", "Raw decode for Mode 21 Pid 12",
         "21\\12\\0^1^2^3^4^5^6^7\\FFFFFFFFFFFFFFFF\\Raw decode for Mode 21 Pid 12\\X", "2100000000000012"},
        {"23", "ABCDEF", "D23ABCDEF", "Raw decode for Mode 23 Pid ABCDEF",
         "23\\ABCDEF\\0^1^2^3^4^5^6^7\\FFFFFFFFFFFFFFFF\\Raw decode for Mode 23 Pid ABCDEF\\X", "2300000000ABCDEF"},
        {"09", "2", "09000002", "Raw decode for Mode 09 Pid 02",
         "09\\02\\0^1^2^3^4^5^6^7\\FFFFFFFFFFFFFFFF\\Raw decode for Mode 09 Pid 02\\X", "0900000000000002"},
        // Modes from 10 on are written in hexadecimal, as everywhere in a device code.
        {"10", "5", "10000005", "Raw decode for Mode 10 Pid 05",
         "10\\05\\0^1^2^3^4^5^6^7\\FFFFFFFFFFFFFFFF\\Raw decode for Mode 10 Pid 05\\X", "1000000000000005"},
        {"0x3E", "FF", "3E0000FF", "Raw decode for Mode 3E Pid FF",
         "3E\\FF\\0^1^2^3^4^5^6^7\\FFFFFFFFFFFFFFFF\\Raw decode for Mode 3E Pid FF\\X", "3E000000000000FF"},
        // Modes 80 to FF make negative indexes.
        {"A0", "12", "A0000012", "Raw decode for Mode A0 Pid 12",
         "A0\\12\\0^1^2^3^4^5^6^7\\FFFFFFFFFFFFFFFF\\Raw decode for Mode A0 Pid 12\\X", "A000000000000012"},
        {"FF", "0", "FF000000", "Raw decode for Mode FF Pid 00",
         "FF\\00\\0^1^2^3^4^5^6^7\\FFFFFFFFFFFFFFFF\\Raw decode for Mode FF Pid 00\\X", "FF00000000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deviceCode);
        // RecordingDialogs captures any message shown while it lives; an accepted request must
        // show none.
        RecordingDialogs dialogs;
        auto list = t.selectedIndexes(c.mode, c.pid);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_TRUE(dialogs.records.empty());
        int64_t index = list[0];
        EXPECT_EQ(hex16(index), c.key);
        EXPECT_EQ(t.deviceCode(index), c.deviceCode);
        EXPECT_EQ(t.displayName(index, 0), c.name);
        EXPECT_EQ(t.displayNameUnits(index), c.name);
        EXPECT_EQ(t.csvHeader(index), c.name);
        EXPECT_EQ(t.rawHeader(uint64_t(index)), std::string(c.name) + ",");
        EXPECT_EQ(t.definitionLine(index), c.line);
        EXPECT_EQ(t.indexOfCode(c.key), index);
        // codeAt gives the same index whether it is handed the index, the device code, or both.
        EXPECT_EQ(t.codeAt(index, c.deviceCode, ""), uint64_t(index));
        EXPECT_EQ(t.codeAt(index, "", ""), uint64_t(index));
        // Read back from the device code alone.
        EXPECT_EQ(t.codeAt(-1, c.deviceCode, ""), uint64_t(index));
        // The same request through a chooser choice of "mode pid".
        ChooserChoice choice;
        choice.text = std::string(c.mode) + " " + c.pid;
        EXPECT_EQ(t.selectedIndexes(choice), list);
    }
}

// Mode text must be hex from 01 to FF, and the PID must fit the mode's width: one byte for 01, two
// for 22, three for 23. Each refusal gives an empty list and a single message.
TEST(rawObdData, RefusedRequests)
{
    rawObdData t(false);
    struct Bad {
        const char* mode;
        const char* pid;
        const char* message;
    } bad[] = {
        {"Mode", "0C", "Could not interpret the mode: Mode"},
        {"", "0C", "Could not interpret the mode: "},
        {"00", "0C", "The mode must lie between 01 and FF: 00"},
        {"100", "0C", "The mode must lie between 01 and FF: 100"},
        {"01", "", "Could not interpret the PID: "},
        {"01", "xyz", "Could not interpret the PID: xyz"},
        {"01", "100", "The PID of mode 01 must lie between 0 and FF: 100"},
        {"22", "10000", "The PID of mode 22 must lie between 0 and FFFF: 10000"},
        {"23", "1000000", "The PID of mode 23 must lie between 0 and FFFFFF: 1000000"},
    };
    for (const auto& c : bad) {
        RecordingDialogs dialogs;
        EXPECT_TRUE(t.selectedIndexes(c.mode, c.pid).empty()) << c.mode << " " << c.pid;
        EXPECT_EQ(dialogs.messages(), std::vector<std::string>{c.message});
    }
    // Codes that name no request.
    for (const char* code : {"0000000000000012", "0100000000000100", "0100000100000001", "zz"})
        EXPECT_EQ(t.indexOfCode(code), -1) << code;
    // indexOfCode gives -1 for mode 00, for a PID wider than mode 01 allows, for stray bits
    // between mode and PID, and for non-hex text. codeAt gives all bits set for a device code it
    // cannot read.
    for (const char* dc : {"", "B000001", "Z0000010C", "1000000", "GG000012"})
        EXPECT_EQ(t.codeAt(-1, dc, ""), ~uint64_t(0)) << dc;
}

// A raw request keeps no stored records, so indexes() is empty and recordCount is INT64_MAX.
// Replies come back unchanged and every decoder is raw. The raw decoder writes each byte as two
// hex digits and ends with a comma, so 0xAA 0x01 gives "AA01,".
TEST(rawObdData, RecordsUndecoded)
{
    rawObdData t(false);
    int64_t index = rawObdData::requestIndex(0x22, 0x1234);
    EXPECT_TRUE(t.indexes().empty());
    EXPECT_EQ(t.recordCount(), INT64_MAX);
    EXPECT_EQ(t.decodeValue(index, "621234AABB", 7), "621234AABB");
    EXPECT_EQ(t.decodePlain(index, "62"), "62");
    EXPECT_TRUE(t.makeDecoder(index)->isRaw());
    DecodeList list = t.decodersForAddress(0x12345678);
    ASSERT_EQ(list.count(), 1u);
    EXPECT_TRUE(list.at(0)->isRaw());
    const uint8_t bytes[] = {0xAA, 0x01};
    EXPECT_EQ(list.decodeAll(bytes, 2), "AA01,");
    EXPECT_EQ(t.yearsOf(index), std::vector<int>{0});
    EXPECT_EQ(t.modelsOf(index), std::vector<std::string>{"ALL"});
    EXPECT_EQ(rawObdData::modeChoices(), (std::vector<std::string>{"01", "06", "21", "22", "23"}));
}
