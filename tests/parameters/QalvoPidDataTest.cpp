/*
 * Checks the built-in QalvoPidData table: its ten records in fixed order with key = pid × 1000,
 * lookups by the key's hex code, device codes, headers, and the decoding of sample replies. For
 * every sample, decodeValue with flags 7 and decodePlain must give the same text.
 */
#include "parameters/QalvoPidData.h"

#include <gtest/gtest.h>

using namespace qalvo;

TEST(QalvoPidData, RecordsCodesAndHeaders)
{
    QalvoPidData t;
    ASSERT_EQ(t.records().size(), 10u);
    const int pids[] = {0x00, 0x01, 0x02, 0x03, 0x11, 0x21, 0x22, 0x23, 0x24, 0x25};
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(t.records()[i].pid, pids[i]);
        EXPECT_EQ(t.records()[i].key, uint64_t(pids[i]) * 1000);
        char code[24];
        // The code is the key written as 16 uppercase hex digits. For pid 0x23 the key 35000
        // becomes 00000000000088B8.
        std::snprintf(code, sizeof code, "%016X", pids[i] * 1000);
        EXPECT_EQ(t.indexOfCode(code), int64_t(i));
    }
    // A device code is G followed by the record's PID in eight hex digits; index 7 holds 0x23.
    EXPECT_EQ(t.deviceCode(7), "G00000023");
    EXPECT_EQ(t.deviceCode(0), "G00000000");
    EXPECT_EQ(t.displayNameUnits(1), "Battery Voltage (V)");
    EXPECT_EQ(t.csvHeader(1), "Battery Voltage (V)");
    EXPECT_EQ(t.csvHeader(4), "NULL");
    // Records 7 and 9 expand to four columns, a value and a units column for each of two channels,
    // matching the shape of their decoded text.
    EXPECT_EQ(t.csvHeader(7), "AN3 CH1 Value,AN3 CH1 Units,AN3 CH2 Value,AN3 CH2 Units");
    EXPECT_EQ(t.csvHeader(9), "AN5 CH1 Value,AN5 CH1 Units,AN5 CH2 Value,AN5 CH2 Units");
}

TEST(QalvoPidData, Decoding)
{
    QalvoPidData t;
    struct Case {
        int64_t index;
        const char* reply;
        const char* value;
    } cases[] = {
        {0, "80", "54.5"},         // 128 x 0.87890625 - 58
        {1, "1C8", "12.99"},       // 456 x 0.02783203125 + 0.3
        {2, "200", "0.000"},
        {3, "0", "-3.333"},
        {3, "3FF", "3.327"},       // 511 x 0.01953125 / 3
        {4, "1234", "NULL"},
        {5, "00000FA00000", "0.4000,V,0.0000,V,"},
        {6, "110003E803E8", "0.5000,V,0.5000,V,"},     // x5 / 10000 on both channels
        {7, "220003E807D0", "0.8000,mA,1.6000,mA,"},   // x8 / 10000
        {8, "330000000000", "Disconnected,,Disconnected,,"},
        {8, "333000640032", "2.00,C,1.00,C,"},
        {9, "332000640032", "2.00,C,Disconnected,,"},
        {9, "TIMEOUT", "Timeout,,Timeout,"},
        {9, "", "0.0000,V,0.0000,V,"},
    };
    // Every case goes through both decoders, so the flags passed to decodeValue must not change
    // these results.
    for (const auto& c : cases) {
        EXPECT_EQ(t.decodeValue(c.index, c.reply, 7), c.value) << c.index << " " << c.reply;
        EXPECT_EQ(t.decodePlain(c.index, c.reply), c.value);
    }
}
