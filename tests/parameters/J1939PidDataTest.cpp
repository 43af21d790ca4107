#include "parameters/Decode.h"
#include "parameters/J1939PidData.h"
#include "parameters/TableFile.h"
#include "tests/parameters/CodeText.h"
#include "tests/support/RecordingDialogs.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace qalvo;
using qalvo::test::hex16;
using qalvo::test::RecordingDialogs;

namespace {

PidRecord record(int pgn, std::vector<int32_t> positions, uint64_t mask, const char* name, const char* spec)
{
    PidRecord r;
    r.mode = -3;
    r.pid = pgn;
    r.positions = std::move(positions);
    r.mask = mask;
    r.name = name;
    r.decodeSpec = spec;
    r.years = {0};
    r.models = {"ALL"};
    return r;
}

// Six records; index 5 is PGN F004 (engine speed), FEF1 has two records, EF00 is a PDU1 group.
class J1939Table : public ::testing::Test {
protected:
    J1939Table() : t(0)
    {
        std::vector<PidRecord> records = {
            record(0xFEF1, {1, 2}, 0xFFFF, "Wheel Speed", "V\\kph\\1/256\\0\\2"),
            record(0xFEF1, {3}, 0x0C, "Brake Switch", "X"),
            record(0xEF00, {0}, 0xFF, "Proprietary A", "X"),
            record(0xFEEE, {0}, 0xFF, "Coolant Temp", "V\\C\\1\\-40\\0"),
            record(0x1F004, {0}, 0xFF, "Page One", "X"),
            record(0xF004, {3, 4}, 0xFFFF, "Engine Speed", "V\\rpm\\0.125\\0\\0"),
        };
        assignRecordKeys(records);
        for (auto& r : records)
            t.appendRecord(r);
    }
    ChooserChoice choose(int64_t index)
    {
        ChooserChoice c;
        c.index = index;
        c.text = t.chooserEntries().at(size_t(index)).text;
        return c;
    }

    J1939PidData t;
};

} // namespace

TEST_F(J1939Table, SourceAddressesInIndexCodeAndKey)
{
    uint64_t fileKey = t.records()[5].key;
    ASSERT_EQ(fileKey >> 56, 0xFFu);
    struct Case {
        const char* text;
        unsigned sa;
        unsigned top;
        const char* deviceCode;
    } cases[] = {
        {"FF (00-FE, FF all)", 0xFF, 0xFE, "PFF00F004"},
        {"00", 0x00, 0xFF, "P0000F004"},
        {"01", 0x01, 0x00, "P0100F004"},
        {"0x1c", 0x1C, 0x1B, "P1C00F004"},
        {"1C (Engine)", 0x1C, 0x1B, "P1C00F004"},
        {"  fe  ", 0xFE, 0xFD, "PFE00F004"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        RecordingDialogs dialogs;
        t.setSourceText(J1939PidData::kTableChooserKey, c.text);
        auto list = t.selectedIndexes(choose(5));
        ASSERT_EQ(list.size(), 1u);
        int64_t index = list[0];
        EXPECT_EQ(index, int64_t(c.sa) << 24 | 5);
        EXPECT_EQ(t.deviceCode(index), c.deviceCode);
        uint64_t key = t.codeAt(index, "", "");
        EXPECT_EQ(key >> 56, c.top);
        EXPECT_EQ(key & 0x00FFFFFFFFFFFFFFull, fileKey & 0x00FFFFFFFFFFFFFFull);
        EXPECT_EQ(t.indexOfCode(hex16(key)), index);
        EXPECT_TRUE(dialogs.records.empty());
    }
    // The default text when nothing was set.
    J1939PidData fresh(0);
    EXPECT_EQ(fresh.sourceText(J1939PidData::kTableChooserKey), "FF (00-FE, FF all)");
}

TEST_F(J1939Table, EverySourceAddressRoundTrips)
{
    for (unsigned sa = 0; sa <= 0xFF; ++sa) {
        int64_t index = int64_t(sa) << 24 | 5;
        uint64_t key = t.codeAt(index, "", "");
        ASSERT_EQ(t.indexOfCode(hex16(key)), index) << sa;
        char prefix[8];
        std::snprintf(prefix, sizeof prefix, "P%02X", sa);
        ASSERT_EQ(t.deviceCode(index).substr(0, 3), prefix);
        ASSERT_EQ(t.displayNameUnits(index), "Engine Speed (rpm)");
        ASSERT_EQ(t.definitionLine(index), t.definitionLine(5));
    }
    // A key that no record has.
    EXPECT_EQ(t.indexOfCode("FE00000000000000"), -1);
    EXPECT_EQ(t.indexOfCode("zz"), -1);
}

TEST_F(J1939Table, InvalidSourceTextIsRefused)
{
    for (const char* bad : {"100", "zz", "", "   ", "1G"}) {
        SCOPED_TRACE(bad);
        RecordingDialogs dialogs;
        t.setSourceText(J1939PidData::kTableChooserKey, bad);
        EXPECT_TRUE(t.selectedIndexes(choose(5)).empty());
        ASSERT_EQ(dialogs.count("message"), 1u);
        EXPECT_EQ(dialogs.messages()[0].rfind("Invalid source address: " + std::string(bad), 0), 0u);
        // A readout chooser with such a text gets no index, and checkSource says so once.
        t.setSourceText(7, bad);
        EXPECT_EQ(t.adjustCode(7, 5), ~uint64_t(0));
        EXPECT_FALSE(t.checkSource(7));
        EXPECT_EQ(dialogs.count("message"), 2u);
    }
}

TEST_F(J1939Table, ReadoutChoosersKeepTheirOwnSource)
{
    t.setSourceText(7, "1C");
    t.setSourceText(8, "00");
    EXPECT_EQ(t.adjustCode(7, 5), 0x1C000005u);
    EXPECT_EQ(t.adjustCode(8, 0xAB000005), 0x00000005u);
    EXPECT_EQ(t.adjustCode(9, 5), 0xFF000005u);  // a chooser that set nothing: all nodes
    EXPECT_TRUE(t.checkSource(7));
    EXPECT_EQ(t.codeAtWithSource(7, 0x1C000005, "", "") >> 56, 0x1Bu);
    t.forgetSource(7);
    EXPECT_EQ(t.sourceText(7), J1939PidData::kDefaultSourceText);
    // The record found by its texts, as the base finds it.
    EXPECT_EQ(t.codeAt(-1, "", "Engine Speed"), t.records()[5].key);
}

TEST_F(J1939Table, DecodingIgnoresTheSourceAddress)
{
    const std::string reply = "0000001AF8";  // bytes 3 and 4: 0x1AF8 = 6904 x 0.125 = 863
    EXPECT_EQ(t.decodeValue(0x1C000005, reply, 4), t.decodeValue(5, reply, 4));
    EXPECT_EQ(t.decodeValue(0xFF000005, reply, 4), "863 rpm");
    EXPECT_EQ(t.decodePlain(0xFF000005, reply), "863");
    EXPECT_EQ(t.pidNumber(0xFF000005), 0xF004);
    EXPECT_EQ(t.csvHeader(0xFF000005), "Engine Speed (rpm)");
    EXPECT_EQ(t.yearsOf(0xFF000005), std::vector<int>{0});
    EXPECT_EQ(t.modelsOf(0xFF000005)[0], "ALL");
    auto d = t.makeDecoder(0x1C000005);
    const uint8_t frame[] = {0, 0, 0, 0x1A, 0xF8, 0, 0, 0};
    EXPECT_EQ(d->decode(frame, 8), "863");
}

TEST_F(J1939Table, RawRecordsByParameterGroup)
{
    struct Case {
        uint64_t id;
        size_t decoders;
        const char* header;
    } cases[] = {
        {0x18FEF100, 2, "Wheel Speed (kph),Brake Switch,"},
        {0x0CFEF1FE, 2, "Wheel Speed (kph),Brake Switch,"},           // any priority and source
        {0x18EF1C00, 1, "Proprietary A,"},                             // PDU1: the destination is not part of it
        {0x18EFFF3D, 1, "Proprietary A,"},
        {0x0CF00400, 1, "Engine Speed (rpm),"},                        // PDU2: F004
        {0x0DF00400, 1, "Page One,"},                                  // the data page bit is
        {0x18123400, 1, "Raw Decode for 1200,"},                       // no record
        {0x98FEEE00, 1, "Coolant Temp (C),"},                          // bit 31 of a recorded identifier
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        DecodeList list = t.decodersForAddress(c.id);
        EXPECT_EQ(list.count(), c.decoders);
        EXPECT_EQ(t.rawHeader(c.id), c.header);
    }
    EXPECT_TRUE(t.decodersForAddress(0x18123400).at(0)->isRaw());
    // Wheel speed 0x1234 / 256 = 18.20 kph; brake bits 0x0C of 0x08 = 2.
    const uint8_t frame[] = {0xFF, 0x12, 0x34, 0x08, 0, 0, 0, 0};
    EXPECT_EQ(t.decodersForAddress(0x18FEF100).decodeAll(frame, 8), "18.20,2,");
    EXPECT_EQ(J1939PidData::pgnOfIdentifier(0x18FEF100), 0xFEF1u);
    EXPECT_EQ(J1939PidData::pgnOfIdentifier(0x18EA00F9), 0xEA00u);
    EXPECT_EQ(J1939PidData::pgnOfIdentifier(0x1BEA00F9), 0x3EA00u);
}
