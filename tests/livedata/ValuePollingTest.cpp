// Polling one item: request numbers, the texts of each page, and the
// configurable page read from a configuration file.
#include "livedata/ValuePolling.h"

#include "parameters/OBDData.h"
#include "parameters/PidFormatTable.h"
#include "tests/support/RecordingDialogs.h"
#include "tests/support/TestFiles.h"
#include "tools/logger-sim/ReplyDamage.h"
#include "tests/livedata/LinkText.h"

#include <gtest/gtest.h>

using namespace qalvo;

namespace {

// Answers as the reply reader gives them: one per ECU text.
std::vector<EcuMessage> answers(std::initializer_list<std::string> texts)
{
    // Each text becomes one answer with ECU -1 and an empty line list, so the functions under test
    // see answers that name no ECU and carry no reply lines.
    std::vector<EcuMessage> out;
    for (const std::string& text : texts)
        out.push_back({-1, text, {}});
    return out;
}

} // namespace

TEST(ValuePolling, RequestNumbers)
{
    // The engine-speed row's request puts mode 01 above PID 0x0C, giving 0x010C.
    EXPECT_EQ(mode01RequestNumber(findPidRow(0x0C)), 0x010Cu);
    // The digits after the leading letter are read as hex: "0000010C" gives 0x10C.
    EXPECT_EQ(deviceCodeRequestNumber("B0000010C"), 0x10Cu);
    // Test id 0x1F goes under mode 06: 0x600 + 0x1F = 0x61F.
    EXPECT_EQ(tidRequestNumber("0x1f"), 0x61Fu);
    uint32_t n = 0;
    // Mode 0x22 takes a two-byte item, so the mode is shifted by 16: 0x220000 + 0x1234 = 0x221234.
    ASSERT_TRUE(scanRequestNumber(0x22, 0x1234, n));
    EXPECT_EQ(n, (0x22u << 16) + 0x1234);
    // Mode 0x01 refuses the item 0x100, and mode 0x22 refuses 0xFFFF; both return false.
    EXPECT_FALSE(scanRequestNumber(0x01, 0x100, n));
    EXPECT_FALSE(scanRequestNumber(0x22, 0xFFFF, n));
    // Mode 0x23 takes a wider item with the mode shifted by 24: 0x23000000 + 0x10000 = 0x23010000.
    ASSERT_TRUE(scanRequestNumber(0x23, 0x10000, n));
    EXPECT_EQ(n, (0x23u << 24) + 0x10000);
    EXPECT_FALSE(scanRequestNumber(0x23, (1u << 24) - 1, n));
    // Mode 0x09 is built like mode 01: mode byte above a one-byte item, 0x0902.
    ASSERT_TRUE(scanRequestNumber(0x09, 0x02, n));
    EXPECT_EQ(n, 0x0902u);
}

TEST(ValuePolling, ValueAndReturnOfAReply)
{
    // The reply's first two bytes, mode and PID, are dropped: "410C1AF8" leaves "1AF8". A 7F
    // refusal gives "Pid Error".
    EXPECT_EQ(pollValueText(answers({"410C1AF8"})), "1AF8");
    EXPECT_EQ(pollValueText(answers({"7f0112"})), "Pid Error");
    // The value counts only when the reply echoes the requested PID: 410D for a 010C request, a
    // reply with no data bytes and no answer at all each give 0.
    EXPECT_EQ(pollReturnValue(answers({"410C1AF8"}), 0x010C), 0x1AF8u);
    EXPECT_EQ(pollReturnValue(answers({"410D1AF8"}), 0x010C), 0u);
    EXPECT_EQ(pollReturnValue(answers({"410C"}), 0x010C), 0u);
    EXPECT_EQ(pollReturnValue(answers({}), 0x010C), 0u);
}

TEST(ValuePolling, Mode01TextPerEcu)
{
    const int rpm = findPidRow(0x0C);
    // 0x1AF8 is 6904, and the rpm row's scaling gives 6904 / 4 = 1726.0. Several ECUs' texts are
    // joined with " | ", and a "0" answer shows "No Data".
    EXPECT_EQ(mode01PollText(answers({"410C1AF8"}), rpm), "1726.0 rpm");
    EXPECT_EQ(mode01PollText(answers({"410C1AF8", "7F0112", "0"}), rpm), "1726.0 rpm | Pid Error | No Data");
    // Only 0x1A follows the PID where the rpm row needs two bytes, so the text names the
    // shortfall.
    EXPECT_EQ(mode01PollText(answers({"410C1A"}), rpm), "Error: 1 bytes (2 expected)");
}

TEST(ValuePolling, TestResults)
{
    // Component 0x11 (a minimum) passes, component 0x85 (a maximum) fails.
    TidPollResult r = tidPollTexts(answers({"460111006400C8"}));
    // Bytes after 46 01: component 0x11, then 0x0064 = 100 and 0x00C8 = 200 as the two number
    // columns.
    EXPECT_EQ(r.columns[0], "0x11");
    EXPECT_EQ(r.columns[1], "100");
    EXPECT_EQ(r.columns[2], "200");
    EXPECT_EQ(r.columns[3], "Minimum");
    EXPECT_TRUE(r.failed);
    r = tidPollTexts(answers({"460185006400C8"}));
    EXPECT_EQ(r.columns[3], "Maximum");
    EXPECT_FALSE(r.failed);
    // A 7F refusal fills the columns with "PidError" and leaves the limit-kind column empty; a "0"
    // answer fills every column with "NoData".
    r = tidPollTexts(answers({"7F0612"}));
    EXPECT_EQ(r.columns[0], "PidError");
    EXPECT_EQ(r.columns[2], "PidError");
    EXPECT_EQ(r.columns[3], "");
    r = tidPollTexts(answers({"0"}));
    for (const auto& c : r.columns)
        EXPECT_EQ(c, "NoData");
}

TEST(ValuePolling, ScanTexts)
{
    // The item is shown as two hex digits, or four for 0xF190. The result joins mode and item in
    // lower-case hex without leading zeros to the raw text: "1,c,410C1AF8".
    ScanPollResult r = scanPollTexts(0x01, 0x0C, answers({"410C1AF8"}));
    EXPECT_EQ(r.modeText, "0x01");
    EXPECT_EQ(r.itemText, "0x0C");
    EXPECT_TRUE(r.answered);
    EXPECT_EQ(r.value, "41 0C 1A F8");
    EXPECT_EQ(r.status, "0x0C - 41 0C 1A F8");
    EXPECT_EQ(r.result, "1,c,410C1AF8");
    r = scanPollTexts(0x22, 0xF190, answers({"62F19041"}));
    EXPECT_EQ(r.itemText, "0xF190");
    EXPECT_EQ(r.result, "22,f190,62F19041");
    // A refusal, a "0" and NO DATA all count as unanswered: the value stays "Scanning..." and no
    // result line is made.
    for (const char* none : {"7F2231", "0", "NO DATA"}) {
        r = scanPollTexts(0x01, 0x0C, answers({none}));
        EXPECT_FALSE(r.answered) << none;
        EXPECT_EQ(r.value, "Scanning...");
        EXPECT_EQ(r.result, "");
    }
    EXPECT_FALSE(scanPollTexts(0x01, 0x0C, answers({})).answered);
    // For mode 09 item 02, the bytes after "490201" are shown as characters, with the raw text
    // kept below them.
    r = scanPollTexts(0x09, 0x02, answers({"4902013144344750303052353542313233343536"}));
    EXPECT_EQ(r.vinMessage, "VIN: 1D4GP00R55B123456\nRaw: 4902013144344750303052353542313233343536");
}

// An answer that could not be read is named in every page's place for it,
// never shown as "No Data" or as a value.
TEST(ValuePolling, AnAnswerThatCannotBeReadNamesItsLine)
{
    const ReplyFormat can{6, true};
    // The 7E8 line ends in an adapter note and is named. 7E9 reads 0x0BB8 = 3000, and 3000 / 4 =
    // 750.0 rpm. The parts keep ECU order.
    const std::vector<EcuMessage> damaged =
        ecuMessages(replyLines("7E8 04 41 0C 1A <DATA ERROR\r7E9 04 41 0C 0B B8\r\r>"), can);
    const std::string note = "Unreadable reply line: 7E8 04 41 0C 1A <DATA ERROR";
    EXPECT_EQ(mode01PollText(damaged, findPidRow(0x0C)), note + " | 750.0 rpm");
    EXPECT_EQ(pollValueText(damaged), note);
    EXPECT_EQ(pollReturnValue(damaged, 0x010C), 0u);

    // The trailing "Y" token makes the line unreadable. The note takes the value column and the
    // result is not marked failed.
    const std::vector<EcuMessage> tid = ecuMessages(replyLines("7E8 07 46 01 11 00 64 00 C8 Y\r\r>"), can);
    const TidPollResult r = tidPollTexts(tid);
    EXPECT_EQ(r.columns[1], "Unreadable reply line: 7E8 07 46 01 11 00 64 00 C8 Y");
    EXPECT_FALSE(r.failed);

    // The first frame announces 0x14 = 20 bytes, but the two frames carry 6 + 6 = 12, so the
    // consecutive frame's line is named and no VIN is shown.
    const std::vector<EcuMessage> vin =
        ecuMessages(replyLines("7E8 10 14 49 02 01 31 44 34\r7E8 21 47 50 30 30 52 35\r\r>"), can);
    const ScanPollResult scan = scanPollTexts(0x09, 0x02, vin);
    EXPECT_FALSE(scan.answered);
    EXPECT_TRUE(scan.unreadable);
    EXPECT_EQ(scan.value, "Unreadable reply line: 7E8 21 47 50 30 30 52 35");
    EXPECT_EQ(scan.status, "0x02 - " + scan.value);
    EXPECT_EQ(scan.result, "");
    EXPECT_EQ(scan.vinMessage, "");
}

// Random bytes in a polled answer: every value shown is an ECU's, or names
// the line it could not read; none is a wrong value or "No Data".
TEST(ValuePolling, RandomDamageGivesRightValuesOrNamesTheLine)
{
    const ReplyFormat can{6, true};
    const int rpm = findPidRow(0x0C);
    sim::ReplyDamage damage;
    damage.randomBytes = 4;
    // A fixed seed makes the 3000 damaged answers the same on every run.
    std::mt19937 random(9);
    for (int i = 0; i < 3000; ++i) {
        const std::string sent =
            sim::damageAnswer("010C", "7E8 04 41 0C 1A F8\r7E9 04 41 0C 0B B8\r\r>", damage, true, random);
        const std::string reply = test::textThroughLink(sent);
        // The appended separator lets the loop's find also end the last part.
        const std::string text = mode01PollText(ecuMessages(replyLines(reply), can), rpm) + " | ";
        for (size_t at = 0, end; (end = text.find(" | ", at)) != std::string::npos; at = end + 3) {
            const std::string part = text.substr(at, end - at);
            // rfind at position 0 tests that the part starts with the note.
            EXPECT_TRUE(part == "1726.0 rpm" || part == "750.0 rpm" || part.rfind("Unreadable reply line: ", 0) == 0)
                << part << " from " << testing::PrintToString(sent);
        }
    }
}

namespace {

class ConfigPage : public ::testing::Test {
protected:
    // at(0) throws if OBDData lists no code for the PID, so a missing table entry fails the test
    // loudly.
    std::string m01(const char* pid) { return obd.codesForPid("M01", pid).at(0); }

    // Declared before obd and page, so the settings folder exists before they are built.
    qalvo::test::TestSettings settings;
    qalvo::test::RecordingDialogs dialogs;
    OBDData obd{false};
    ConfigDiagnostics page;
};

} // namespace

TEST_F(ConfigPage, TwoKnownCodesAndAFingerprintGiveTwoRows)
{
    // From the first line only the B device codes are kept. The second line gives three parameter
    // codes: the fingerprint and two PIDs. One row is made per device code.
    const std::string file = settings / "config.txt";
    qalvo::test::WriteFile(file, "K00000001|B0000010C|L00000005|B0000010D\nDBC12AB|" + m01("0C") + "|" +
                                     m01("0D") + "\n");
    ASSERT_TRUE(page.loadConfigFile(file, obd));
    EXPECT_EQ(page.deviceCodes, (std::vector<std::string>{"B0000010C", "B0000010D"}));
    EXPECT_EQ(page.paramCodes.size(), 3u);
    ASSERT_EQ(page.rows.size(), 2u);
    EXPECT_EQ(page.rows[0].deviceCode, "B0000010C");
    EXPECT_EQ(page.rows[0].pcode, m01("0C"));
    EXPECT_FALSE(page.rows[0].name.empty());
    ASSERT_EQ(page.deviceParamCodes.size(), 2u);
    EXPECT_EQ(page.deviceParamCodes[0], std::vector<std::string>{m01("0C")});

    // A poll of the engine speed: its row takes the value, the counter -1.
    std::string status = page.poll(0, answers({"410C1AF8"}), obd, false, false);
    // The status joins the device code and the raw answer text.
    EXPECT_EQ(status, "B0000010C - 410C1AF8");
    EXPECT_NE(page.rows[0].data.find("1726"), std::string::npos) << page.rows[0].data;
    ASSERT_EQ(page.errorCount.size(), 2u);
    EXPECT_EQ(page.errorCount[0], -1);
    // After a 7F refusal the row shows "Pid Error" and the counter moves from -1 to -2.
    page.poll(0, answers({"7F010C"}), obd, false, false);
    EXPECT_EQ(page.rows[0].data, "Pid Error");
    EXPECT_EQ(page.errorCount[0], -2);
}

TEST_F(ConfigPage, AParameterListedTwiceFillsBothRows)
{
    const std::string file = settings / "config.txt";
    // The one device code matches both listed copies of the PID, so one poll of index 0 writes
    // both rows, "No Data" included.
    qalvo::test::WriteFile(file, "B0000010C\n" + m01("0C") + "|" + m01("0C") + "\n");
    ASSERT_TRUE(page.loadConfigFile(file, obd));
    ASSERT_EQ(page.rows.size(), 2u);
    page.poll(0, answers({"410C1AF8"}), obd, false, false);
    EXPECT_NE(page.rows[0].data.find("1726"), std::string::npos);
    EXPECT_EQ(page.rows[1].data, page.rows[0].data);
    page.poll(0, answers({"0"}), obd, false, false);
    EXPECT_EQ(page.rows[1].data, "No Data");
}

TEST_F(ConfigPage, TripValuesAreRowsComputedFromSpeedAndTime)
{
    const std::string file = settings / "config.txt";
    // Five rows come from dT, the speed code and dD. The interval time is at row 1 and the total
    // distance at row 4. isTrip takes device indexes 0 and 2.
    qalvo::test::WriteFile(file, "dT|B0000010D|dD\n" + m01("0D") + "\n");
    ASSERT_TRUE(page.loadConfigFile(file, obd));
    ASSERT_EQ(page.rows.size(), 5u);
    EXPECT_EQ(page.rows[1].deviceCode, "dT");
    EXPECT_EQ(page.rows[1].pcode, "DT00000000000000001");
    EXPECT_EQ(page.rows[1].name, "Interval Time (s)");
    EXPECT_EQ(page.rows[4].name, "Total Distance (mi)");
    EXPECT_TRUE(page.isTrip(0));
    EXPECT_FALSE(page.isTrip(1));
    EXPECT_TRUE(page.isTrip(2));

    // A cycle each second at 100 km/h (0x64): the time first, then the
    // speed, then the distance it covered.
    for (uint64_t now : {10000, 11000, 12000}) {
        // The first trip poll has no earlier time, so its interval is 0. Later polls are 1000 ms
        // apart and report 100, a time in hundredths.
        EXPECT_EQ(page.pollTrip(0, now, obd), "dT - " + std::to_string(now == 10000 ? 0 : 100));
        page.poll(1, answers({"410D64"}), obd, false, false);
        page.pollTrip(2, now, obd);
    }
    EXPECT_EQ(page.rows[1].data, "1.00 s");
    EXPECT_EQ(page.rows[2].data, "2.00 s");
    // 100 km/h for a second is 0.01726 mi, twice.
    EXPECT_EQ(page.rows[3].data, "0.01726 mi");
    // Row 3 holds only the last interval's distance, while row 4 adds them up. The first cycle
    // adds nothing because its interval is 0.
    EXPECT_EQ(page.rows[4].data, "0.03452 mi");
    // Trip polls move the counter as a success does.
    EXPECT_EQ(page.errorCount[0], -1);
}

TEST_F(ConfigPage, TotalTimeKeepsTimeWhateverThePollsInterval)
{
    const std::string file = settings / "config.txt";
    qalvo::test::WriteFile(file, "dT\n\n");
    ASSERT_TRUE(page.loadConfigFile(file, obd));
    // Polls 7 ms apart: no interval is a whole hundredth, 7 s in all.
    for (uint64_t now = 50000; now <= 57000; now += 7)
        page.pollTrip(0, now, obd);
    // The polls span 7000 ms in 7 ms steps. The total reaches 7.00 s only if the part of each
    // interval below a hundredth is carried on and not dropped.
    EXPECT_EQ(page.rows[1].data, "7.00 s");
}

TEST_F(ConfigPage, AnAnswerThatCannotBeReadIsNamedAndCountsAsAFailure)
{
    const std::string file = settings / "config.txt";
    qalvo::test::WriteFile(file, "B0000010C\n" + m01("0C") + "\n");
    ASSERT_TRUE(page.loadConfigFile(file, obd));
    const ReplyFormat can{6, true};
    // The three-digit token "8F8" makes the line unreadable, and the counter goes to 1 as for a
    // failure.
    const std::string status =
        page.poll(0, ecuMessages({"7E8 04 41 0C 1A 8F8"}, can), obd, false, false);
    EXPECT_EQ(page.rows[0].data, "Unreadable reply line: 7E8 04 41 0C 1A 8F8");
    EXPECT_EQ(status, "B0000010C - Unreadable reply line: 7E8 04 41 0C 1A 8F8");
    EXPECT_EQ(page.errorCount[0], 1);
    // Another ECU's damaged line beside a good answer is named beside its value.
    page.poll(0, ecuMessages({"7E8 04 41 0C 1A F8", "7E9 04 41 0C 0B"}, can), obd, false, false);
    EXPECT_NE(page.rows[0].data.find("1726"), std::string::npos) << page.rows[0].data;
    EXPECT_NE(page.rows[0].data.find(" | Unreadable reply line: 7E9 04 41 0C 0B"), std::string::npos)
        << page.rows[0].data;
}

TEST_F(ConfigPage, TenFailuresSwitchTheRowOff)
{
    const std::string file = settings / "config.txt";
    qalvo::test::WriteFile(file, "B0000010D\n" + m01("0D") + "\n");
    ASSERT_TRUE(page.loadConfigFile(file, obd));
    // Nine "0" answers leave the counter at 9 and the row still active.
    for (int i = 0; i < 9; ++i)
        page.poll(0, answers({"0"}), obd, false, false);
    EXPECT_EQ(page.rows[0].data, "No Data");
    EXPECT_FALSE(page.rows[0].grey);
    // While logging the count stands still.
    page.poll(0, answers({"0"}), obd, false, true);
    EXPECT_EQ(page.errorCount[0], 9);
    page.poll(0, answers({"0"}), obd, false, false);
    EXPECT_EQ(page.errorCount[0], 10);
    EXPECT_TRUE(page.rows[0].grey);
}

TEST_F(ConfigPage, SettingsOnlyMissingFileAndFolder)
{
    const std::string file = settings / "config.txt";
    // The K, L and J codes leave no device codes and no rows, and the load still succeeds.
    qalvo::test::WriteFile(file, "K00000001|L0000000A|J00000064\n\n");
    ASSERT_TRUE(page.loadConfigFile(file, obd));
    EXPECT_TRUE(page.deviceCodes.empty());
    EXPECT_TRUE(page.rows.empty());
    page.deviceCodes = {"kept"};
    // A file that cannot be opened returns false and leaves the page's lists as they were.
    EXPECT_FALSE(page.loadConfigFile(settings / "missing.txt", obd));
    EXPECT_EQ(page.deviceCodes, std::vector<std::string>{"kept"});
    // The picker starts on the save folder: a folder is no file, and the page
    // keeps what it shows.
    page.rows.push_back({"B0000010C", "Engine RPM", m01("0C"), "", false});
    EXPECT_FALSE(page.loadConfigFile(settings.savePath(), obd));
    EXPECT_EQ(page.deviceCodes, std::vector<std::string>{"kept"});
    EXPECT_EQ(page.rows.size(), 1u);
}
