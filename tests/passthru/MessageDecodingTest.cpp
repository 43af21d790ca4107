// The library's parsers of the logger's answers: analog snapshots, CAN
// monitor lines and the battery voltage.
#include "passthru/MessageText.h"
#include "passthru/PassThruDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qalvo {
namespace {

// Reads channel c of a decoded snapshot as a little-endian 32-bit value at Data[4c]; the bytes F4
// 01 00 00 give 500. The top byte is widened before its 24-bit shift, so a byte of 0x80 or more
// does not land in an int's sign bit.
std::uint32_t Channel(const PASSTHRU_MSG& m, int c)
{
    return m.Data[4 * c] | m.Data[4 * c + 1] << 8 | m.Data[4 * c + 2] << 16 |
           static_cast<std::uint32_t>(m.Data[4 * c + 3]) << 24;
}

// Each reply goes through Decode_snapshot, and the test checks the eight channel values and one
// line of the log. The expected values trace the digits: CH3's 04D2 (1234) is expected as 123, and
// CH0's 0019 (25) as 500.
TEST(MessageDecodingTest, Snapshots)
{
    struct Case {
        const char* name;
        std::string reply;
        std::vector<std::uint32_t> values;
        // Text that must appear somewhere in the log, not the whole log.
        const char* logged;
    };
    // Byte 0 = E4: channel 0 THERMO, 1 CURRENT, 2 ANH, 3 ANL; channels 4-7 ANL.
    const std::string digits = "E4000000" "0019" "01F4" "07D0" "04D2" "0064" "0000" "0000" "FFFF";
    // What `digits` must decode to, channels 0 to 7 in order.
    const std::vector<std::uint32_t> values = {500, 400, 1000, 123, 10, 0, 0, 6553};
    // In the short answer channel 0 has only "001". Counted with a trailing 0 that is 0x0010 = 16,
    // expected as 320, the same factor of 20 as 25 to 500 in the first case.
    const std::vector<Case> cases = {
        {"plain", digits + "\r\r>", values, "CH0: 500 input: 0x19 = 25, mode THERMO, thermo -\n"},
        {"after the echo", "snap\r" + digits + "\r\r>", values, "CH1: 400 input: 0x1F4 = 500, mode CURRENT"},
        {"echo with CR LF", "snap\r\n" + digits + "\r\n>", values, "CH3: 123 input: 0x4D2 = 1234, mode ANL"},
        {"frequency inputs and thermocouples", "E400C081" "0019" "01F4" + std::string(48, '0') + "\r>",
         {25000, 500000, 0, 0, 0, 0, 0, 0}, "CH0: 25000 input: 0x19 = 25, mode FREQ, thermo C\n"},
        {"short answer counts the missing digits as 0", "E4000000001", {320, 0, 0, 0, 0, 0, 0, 0}, "mode THERMO"},
        {"nothing", "", {0, 0, 0, 0, 0, 0, 0, 0}, "CH7: 0 input: 0x0 = 0, mode ANL, thermo -\n"},
        {"no digits", "snap\rNO DATA\r>", {0, 0, 0, 0, 0, 0, 0, 0}, "mode ANL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string log;
        PASSTHRU_MSG m = Decode_snapshot(c.reply, ANALOG_IN_1, &log);
        // The record is always 32 bytes, eight channels of four, even for an empty reply or one
        // with no digits; ExtraDataIndex points at its end.
        EXPECT_EQ(m.DataSize, 32u);
        EXPECT_EQ(m.ExtraDataIndex, 32u);
        EXPECT_EQ(m.ProtocolID, static_cast<J2534_ULONG>(ANALOG_IN_1));
        for (int ch = 0; ch < 8; ++ch)
            EXPECT_EQ(Channel(m, ch), c.values[ch]) << "channel " << ch;
        // The whole log is printed on failure, to show which line differed.
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    }
}

// Parse_monitor_line turns "time id byte byte ..." into Data: the id as four big-endian bytes (7E8
// as 00 00 07 E8), then the data bytes. The cases show that at most eight data bytes are kept (the
// ninth, 77, is dropped) and that parsing stops at the first token that is not two hex digits. A
// line without an id, with a comma in its time or with an id above 1FFFFFFF is refused.
TEST(MessageDecodingTest, MonitorLines)
{
    struct Case {
        const char* line;
        bool ok;
        std::vector<unsigned char> data;
    };
    const std::vector<Case> cases = {
        {"12.345 7E8 03 41 0D", true, {0x00, 0x00, 0x07, 0xE8, 0x03, 0x41, 0x0D}},
        {"0 18FEF100 FF 00 32 FF FF FF FF FF 77", true,
         {0x18, 0xFE, 0xF1, 0x00, 0xFF, 0x00, 0x32, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"1.5 0C9", true, {0x00, 0x00, 0x00, 0xC9}},
        {"1.5 0C9 01 XYZ 02", true, {0x00, 0x00, 0x00, 0xC9, 0x01}},
        {"1.5 0C9 123", true, {0x00, 0x00, 0x00, 0xC9}},
        {"1.5", false, {}},
        {"OK", false, {}},
        {"NO DATA 0C9", false, {}},
        {"1,5 0C9 01", false, {}},
        // No CAN identifier is wider than 29 bits: a garbled line.
        {"12.345 FFFFFFFF 01 02 03", false, {}},
        {"12.345 1FFFFFFF 01", true, {0x1F, 0xFF, 0xFF, 0xFF, 0x01}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        PASSTHRU_MSG m;
        // An ASSERT, so a wrong verdict ends the test instead of checking the fields of a message
        // that was refused.
        ASSERT_EQ(Parse_monitor_line(c.line, CAN, m), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(std::vector<unsigned char>(m.Data, m.Data + m.DataSize), c.data);
        // No extra data: ExtraDataIndex sits right after the bytes.
        EXPECT_EQ(m.ExtraDataIndex, m.DataSize);
        EXPECT_EQ(m.ProtocolID, static_cast<J2534_ULONG>(CAN));
    }
}

// A reply may start with a space and may lack a decimal part ("9V" is 9000), and 11.9V is expected
// as 11899, one below 11900. A negative value, a leading V, "?" and an empty reply are refused.
TEST(MessageDecodingTest, BatteryVoltage)
{
    struct Case {
        const char* reply;
        bool ok;
        J2534_ULONG millivolts;
    };
    for (const Case& c : {Case{"12.6V\r\r>", true, 12600}, Case{"11.9V\r\r>", true, 11899},
                          Case{" 14.25V\r>", true, 14250}, Case{"9V\r>", true, 9000}, Case{"0.0V\r>", true, 0},
                          Case{"?\r\r>", false, 0}, Case{"", false, 0}, Case{"-3.0V\r>", false, 0},
                          Case{"V12\r>", false, 0}}) {
        SCOPED_TRACE(c.reply);
        // mv starts at 77 and is only compared when the reply is accepted.
        J2534_ULONG mv = 77;
        EXPECT_EQ(Parse_battery_millivolts(c.reply, mv), c.ok);
        if (c.ok) {
            EXPECT_EQ(mv, c.millivolts);
        }
    }
}

// Is_snapshot_request accepts the eight bytes 00 00 07 77 77 77 77 plus a last byte. One byte
// short, or a 77 changed to 76, is refused.
TEST(MessageDecodingTest, SnapshotRequests)
{
    PASSTHRU_MSG m = Make_message(ANALOG_IN_1, 8);
    const unsigned char request[8] = {0x00, 0x00, 0x07, 0x77, 0x77, 0x77, 0x77, 0x03};
    std::memcpy(m.Data, request, 8);
    EXPECT_TRUE(Is_snapshot_request(m));
    m.DataSize = 7;
    EXPECT_FALSE(Is_snapshot_request(m));
    m.DataSize = 8;
    m.Data[6] = 0x76;
    EXPECT_FALSE(Is_snapshot_request(m));
}

TEST(MessageDecodingTest, LogLinesAreBounded)
{
    std::string big(5000, 'x');
    // A 5000-character argument comes back cut to exactly kMaxLogLine characters.
    EXPECT_EQ(Format_log_line("%s\n", big.c_str()).size(), kMaxLogLine);
    PASSTHRU_MSG m = Make_message(CAN, 100000); // a size beyond the record
    std::string dump = Dump_message(" WRITE ProtocolID: %u, RxStatus: %u\n", m);
    // rfind from position 0 only matches at the start, so the dump must begin with the formatted
    // header line.
    EXPECT_EQ(dump.rfind(" WRITE ProtocolID: 5, RxStatus: 0\n", 0), 0u);
    EXPECT_NE(dump.find(" DataSize: 100000, ExtraDataIndex: 100000\n"), std::string::npos);
    // The header still reports 100000, but the dump stays under three characters per byte of the
    // record plus 300, so nothing past PASSTHRU_MSG_DATA_SIZE is dumped.
    EXPECT_LT(dump.size(), 3u * PASSTHRU_MSG_DATA_SIZE + 300);
}

} // namespace
} // namespace qalvo
