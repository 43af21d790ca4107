#include "tools/tablegen/TableGen.h"

#include "parameters/TableFile.h"

#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace qalvo;
using namespace qalvo::test;

namespace {

std::string line(int mode, const char* pid)
{
    return std::to_string(mode) + "\\" + pid + "\\2\\FF\\n\\X\\ALL\n";
}

std::string repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// The error text of buildTableFile, or empty when it accepts the source.
std::string refusal(const std::string& source)
{
    try {
        buildTableFile(source, 0);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return {};
}

} // namespace

TEST(TableGen, RefusesSourcesWhoseRecordsWouldShareKeys)
{
    const struct {
        std::string source;
        const char* expected; // part of the refusal, or empty when accepted
    } cases[] = {
        {line(1, "0C") + line(1, "0C") + line(1, "0D"), ""},
        {line(1, "0C") + line(1, "0D") + line(1, "0C"), "line 3: the records of mode 1, PID C are interrupted"},
        {line(1, "0C") + line(6, "0C") + line(1, "0C"), "line 3"},
        {repeat(line(22, "1234"), 999) + line(22, "1235"), ""},
        {repeat(line(22, "1234"), 1000), "line 1000: the run of mode 22, PID 1234 reaches 1000 records"},
        {line(1, "270F") + line(2, "0"), ""},
        {line(1, "2710") + line(2, "0"), "line 1: PID of mode 1, PID 2710 is outside 0 to 9999"},
        {line(1, "0") + line(2, "FFFFFFFF"), "line 2: PID of mode 2, PID FFFFFFFF is outside"},
        // One mode throughout: large PIDs (J1939 parameter groups) cannot collide.
        {line(-3, "F004") + line(-3, "F004") + line(-3, "FEF1") + line(-3, "2710"), ""},
    };
    for (const auto& c : cases) {
        const std::string why = refusal(c.source);
        if (*c.expected == '\0')
            EXPECT_EQ(why, "") << c.source.substr(0, 80);
        else
            EXPECT_NE(why.find(c.expected), std::string::npos) << why;
    }
}

TEST(TableGen, KeyProblemNamesTheRecord)
{
    std::vector<PidRecord> records(3);
    records[0].mode = records[1].mode = records[2].mode = 1;
    records[0].pid = records[2].pid = 0x0C;
    records[1].pid = 0x0D;
    size_t bad = 99;
    EXPECT_NE(findTableKeyProblem(records, &bad), "");
    EXPECT_EQ(bad, 2u);
    records[2].pid = 0x0E;
    EXPECT_EQ(findTableKeyProblem(records, &bad), "");
    EXPECT_EQ(findTableKeyProblem({}), "");
}

TEST(TableGen, RefusesWhatTheLoaderWouldRefuse)
{
    const struct {
        std::string source;
        const char* expected;
    } cases[] = {
        {"# only a comment\n\n", "no table lines"},
        {line(1, "0C") + "5a\\0C\\2\\FF\\n\\X\\ALL\n", "line 2: bad mode field"},
        {"# comment\n" + line(1, "0C") + "01\\0C\\2\\FF\\n\\C\\1\\F\\F\\a\\b\\ALL\n", "line 3: decode spec letter"},
        {line(1, "0C") + "01\\0C\\2\\FF\\n\\V\\rpm\\1\n", "line 2: bad mode field or missing separator"},
        {"+1\\0C\\2\\FF\\n\\X\\ALL\n", "must start with '-' or a digit"},
        {line(1, "0C") + "0\n", "line 2: not a table line"},
        {"01\\0C\\2\\FF\\" + std::string(9000, 'n') + "\\X\\ALL\n", "line 1: longer than the loader reads"},
    };
    for (const auto& c : cases) {
        const std::string why = refusal(c.source);
        EXPECT_NE(why.find(c.expected), std::string::npos) << why;
    }
}

TEST(TableGen, OutputLoadsBackWithTheKeyOfItsType)
{
    const std::string source = "# a comment line\r\n\r\n" + line(22, "1234") + "\r\n" +
                               "22\\1234\\3\\FF\\Second\\V\\C\\1\\-40\\0\\2005Camry^ALL";
    TempDir dir;
    WriteFile(dir / "t.dat", buildTableFile(source, 22));
    const auto records = readTableFile(dir / "t.dat", 22, true);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].name, "Second");
    EXPECT_EQ(records[1].models, (std::vector<std::string>{"Camry", "ALL"}));
    EXPECT_EQ(records[1].key, tableRecordKey(22, 0x1234, 1));
    EXPECT_THROW(readTableFile(dir / "t.dat", 21, true), int);
}
