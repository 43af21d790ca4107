/*
 * Tests ConvertRecordFile and the static text helpers of RecordCsvConverter. Each test builds a
 * record file with RecordWriter in a temporary directory, converts it to CSV and checks several
 * things: the exact output text, the report's problem text, the dialog messages recorded, and how
 * often the chooser was shown. Failures surface in two ways: with quiet set they are thrown as int
 * codes, otherwise they are shown as messages and the call returns false. Other tests cover rate
 * sampling, quoting, packed and damaged input, and that a failed run leaves an earlier output and
 * the input file untouched.
 */
#include "conversion/CanFrameChoice.h"
#include "conversion/RecordCsvConverter.h"
#include "parameters/OBDData.h"
#include "tests/conversion/AcceptAllChooser.h"
#include "tests/conversion/RecordWriter.h"
#include "tests/conversion/StrictCsv.h"
#include "tests/parameters/LocaleFixture.h"
#include "tests/support/RecordingDialogs.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>

using namespace qalvo;
using qalvo::test::Bytes;
using qalvo::test::RecordWriter;
using qalvo::test::RecordingDialogs;

namespace {

using AcceptAll = qalvo::test::AcceptAllChooser;

class RecordCsv : public ::testing::Test {
protected:
    qalvo::test::TestSettings settings;
    // Records every message and file dialog the converter opens, so tests read them from here
    // instead of a user seeing them.
    RecordingDialogs dialogs;
    OBDData obd{false};
    qalvo::test::TempDir dir;
    // Built from obd, so obd must stay declared above it: members are initialized in declaration
    // order. Tests read its shown counter and set its answer flag.
    AcceptAll chooser{obd};

    // at() throws when the PID has fewer codes than n, so a wrong index fails the test instead of
    // reading past the list.
    std::string m01(const char* pid, size_t n = 0) { return obd.codesForPid("M01", pid).at(n); }
    // The header name of a parameter code, as the converter writes it.
    std::string name(const std::string& code) { return obd.nameForCode(code, true); }
    // Returns the path so it can be handed straight to ConvertRecordFile.
    std::string write(const RecordWriter& w, const std::string& file = "in.qrd")
    {
        qalvo::test::WriteFile(dir / file, w.str());
        return dir / file;
    }
    // Converts and returns the output (a strict CSV reader must take it), or "<failed>".
    std::string convert(const RecordWriter& w, const std::string& rate = "0", bool quiet = false)
    {
        const std::string in = write(w);
        // The output always goes to out.csv, so each call replaces the previous result; report
        // keeps the problem text of the latest call.
        if (!ConvertRecordFile(in, dir / "out.csv", rate, quiet, obd, &chooser, &report))
            return "<failed>";
        const std::string csv = qalvo::test::ReadFile(dir / "out.csv");
        qalvo::test::CsvRows rows;
        std::string error;
        // EXPECT rather than ASSERT because this helper returns a value; a CSV that fails the
        // strict reader is still returned for the caller's own checks.
        EXPECT_TRUE(qalvo::test::ReadStrictCsv(csv, rows, error)) << error;
        return csv;
    }
    // Filled by every call that passes &report and kept across calls, so a test must read it right
    // after the call it is about.
    ConversionReport report;
    static Bytes reply(std::initializer_list<uint8_t> b) { return Bytes(b); }
};

} // namespace

// Two responders to the same PID get two columns, each named with its responder suffix. Times are
// in 0.1 ms ticks: the steps 1000, 1000 and 3456 give 0.1000, 0.2000 and 0.5456 s. 0x1AF8 = 6904
// and 6904/4 = 1726 rpm; 0x0BB8 = 3000 gives 750. 7E9 has not answered by the first row, so that
// cell is No Data; later rows carry its last value.
TEST_F(RecordCsv, OneColumnPerRespondingUnit)
{
    // PID 0x0D is configured but never answers: no column.
    RecordWriter w;
    w.record(0x05, 0, 1, Bytes{'V', 'I', 'N', '1'});
    w.text(0x02, 0, 0, m01("0C") + "|" + m01("0D"));
    w.record(0xFF, 1000, 0x7E8, {0x41, 0x0C, 0x1A, 0xF8});
    w.record(0xFF, 1000, 0x7E9, {0x41, 0x0C, 0x0B, 0xB8});
    w.record(0xFF, 3456, 0x7E8, {0x41, 0x0C, 0x00, 0x04});
    const std::string rpm = name(m01("0C"));
    EXPECT_EQ(convert(w), "VIN:,VIN1\r\n"
                          "Time (s)," + rpm + "(7E8)," + rpm + "(7E9),\r\n"
                          "0.1000,1726,No Data,\r\n"
                          "0.2000,1726,750,\r\n"
                          "0.5456,1,750,\r\n");
    // The configuration names every column, so no dialog opens and the chooser is never shown.
    EXPECT_TRUE(dialogs.records.empty());
    EXPECT_EQ(chooser.shown, 0);
}

// PID 0x14 yields two parameters from one reply; both columns take the responder suffix and are
// filled from that single record.
TEST_F(RecordCsv, ParametersOfOneReplyShareAColumn)
{
    RecordWriter w;
    w.text(0x02, 0, 0, m01("14", 0) + "|" + m01("14", 1));
    w.record(0xFF, 20, 0x7E8, {0x41, 0x14, 0x80, 0x80});
    const std::string out = convert(w);
    const std::string header = "Time (s)," + name(m01("14", 0)) + "(7E8)," + name(m01("14", 1)) + "(7E8),\r\n";
    ASSERT_EQ(out.substr(0, header.size()), header);
    const std::string row = out.substr(header.size());
    EXPECT_EQ(row.substr(0, 7), "0.0020,");
    // Three commas: one after the time, one after each value, because every row ends in a comma.
    EXPECT_EQ(std::count(row.begin(), row.end(), ','), 3) << row;
    EXPECT_EQ(row.find("No Data"), std::string::npos) << row;
}

// The records are 1000 ticks (0.1 s) apart, so 36 records span 0 to 3.5 s. A rate of 1000 ms keeps
// rows only at whole seconds.
TEST_F(RecordCsv, RowsFollowTheRate)
{
    // A record every 100 ms from time 0 to 3.5 s.
    RecordWriter w;
    w.text(0x02, 0, 0, m01("0C"));
    for (int i = 0; i <= 35; ++i)
        w.record(0xFF, i == 0 ? 0 : 1000, 0x7E8, {0x41, 0x0C, 0x00, uint8_t(4 * i)});
    // Collects the text before the first comma of each line after the header. This relies on every
    // line, the last one included, ending in "\r\n": p then lands exactly on csv.size().
    auto times = [](const std::string& csv) {
        std::vector<std::string> t;
        size_t p = csv.find("\r\n") + 2;
        while (p < csv.size()) {
            t.push_back(csv.substr(p, csv.find(',', p) - p));
            p = csv.find("\r\n", p) + 2;
        }
        return t;
    };
    EXPECT_EQ(times(convert(w, "1000")), (std::vector<std::string>{"1.0000", "2.0000", "3.0000"}));
    // A rate of zero, a negative rate or text that does not parse all give one row per record.
    EXPECT_EQ(times(convert(w, "0")).size(), 36u);
    EXPECT_EQ(times(convert(w, "-5")).size(), 36u);
    EXPECT_EQ(times(convert(w, "abc")).size(), 36u);
    // Values of the records between rows are kept as the last value.
    EXPECT_NE(convert(w, "1000").find("1.0000,10,\r\n"), std::string::npos);
}

// TimeText turns ticks of 0.1 ms into seconds with four decimals and a trailing comma. ParseRate
// skips a leading space and a trailing "ms", turns negatives into 0 and clamps overflow to
// 2147483647. WithIdentifier leaves the first name alone and appends the hex identifier to the
// rest. WithResponder appends the responder to every name, commas included.
TEST_F(RecordCsv, NumberTexts)
{
    EXPECT_EQ(RecordCsvConverter::TimeText(123456), "12.3456,");
    EXPECT_EQ(RecordCsvConverter::TimeText(5), "0.0005,");
    EXPECT_EQ(RecordCsvConverter::ParseRate(" 250ms"), 250);
    EXPECT_EQ(RecordCsvConverter::ParseRate("-3"), 0);
    EXPECT_EQ(RecordCsvConverter::ParseRate("99999999999"), 2147483647);
    using Names = std::vector<std::string>;
    EXPECT_EQ(RecordCsvConverter::WithIdentifier({"A", "B"}, 0x18FEF100), (Names{"A", "B (0x18FEF100)"}));
    EXPECT_EQ(RecordCsvConverter::WithResponder({"A", "B,C"}, 0x7E8), (Names{"A(7E8)", "B,C(7E8)"}));
    EXPECT_EQ(RecordCsvConverter::KindOfItem("ORW2200000000001234"), kMode22Request);
    EXPECT_EQ(RecordCsvConverter::KindOfItem("ORW0100000000001234"), kMode06Request);
    EXPECT_EQ(RecordCsvConverter::KindOfItem("MTP000000000000000A"), 0);
}

// With a configuration present, the raw bus record gets no column, so no row is written even
// though records exist.
TEST_F(RecordCsv, NoDataRowIsNoConversion)
{
    // Records, but none that a column takes: an older output stays.
    RecordWriter w;
    w.record(0x05, 0, 1, Bytes{'X'});
    w.text(0x02, 0, 0, m01("0C") + "|MTP000000000000000A");
    w.record(0x01, 10, 5, {1, 2});
    // A prior output that must survive the failed conversion.
    qalvo::test::WriteFile(dir / "out.csv", "earlier");
    EXPECT_EQ(convert(w), "<failed>");
    EXPECT_EQ(report.problem, "no data rows in " + dir / "in.qrd");
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{RecordCsvConverter::kNoData});
    EXPECT_EQ(qalvo::test::ReadFile(dir / "out.csv"), "earlier");

    // A file without any record, and one that cannot be read, convert to nothing and say so.
    struct Case {
        const char* what;
        std::string bytes;
        const char* problem;
        const char* message;
    };
    // Zero bytes read as padding, so a file of 70000 of them holds no records, just like an empty
    // one.
    const Case cases[] = {
        {"empty", "", "no records in ", RecordCsvConverter::kNoRecords},
        {"all zero", std::string(70000, '\0'), "no records in ", RecordCsvConverter::kNoRecords},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared so that messages() holds only this case's dialog.
        dialogs.records.clear();
        qalvo::test::WriteFile(dir / "none.qrd", c.bytes);
        EXPECT_FALSE(ConvertRecordFile(dir / "none.qrd", dir / "out.csv", "0", false, obd, &chooser, &report));
        EXPECT_EQ(report.problem, c.problem + dir / "none.qrd");
        EXPECT_EQ(dialogs.messages(), std::vector<std::string>{c.message});
        EXPECT_EQ(qalvo::test::ReadFile(dir / "out.csv"), "earlier");
    }
    // A directory with a record-file name gets past the no-records checks but fails on read; the
    // report carries the system's error text.
    ASSERT_TRUE(std::filesystem::create_directory(dir / "d.qrd"));
    EXPECT_FALSE(ConvertRecordFile(dir / "d.qrd", dir / "out.csv", "0", false, obd, &chooser, &report));
    EXPECT_EQ(report.problem, "cannot read " + dir / "d.qrd" + ": Is a directory");
    EXPECT_EQ(qalvo::test::ReadFile(dir / "out.csv"), "earlier");
}

// Only raw logger records (types 0x01 and 0x03), with no configuration, so columns come from the
// records themselves and the chooser is not needed. The quiet flag throws nothing here.
TEST_F(RecordCsv, WithoutConfigurationOrCanFramesNoChooserIsNeeded)
{
    RecordWriter w;
    w.record(0x01, 10, 5, {0xAB, 0x01});
    w.record(0x03, 10, 7, {0x10});
    w.record(0x01, 10, 5, {0xAB, 0x02});
    const std::string out = convert(w, "0", true);
    ASSERT_NE(out, "<failed>") << report.problem;
    EXPECT_EQ(chooser.shown, 0);
    EXPECT_EQ(out.substr(0, out.find(',')), "Time (s)");
    // Four lines: the header and one row per record; no VIN record means no VIN line.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 4) << out;
    // At the third record (30 ticks = 0.0030 s), address 5 holds its latest value.
    EXPECT_NE(out.find("\r\n0.0030,AB02,"), std::string::npos) << out;
    // Nor without a chooser at all, as in a batch run.
    EXPECT_TRUE(ConvertRecordFile(write(w), dir / "n.csv", "0", false, obd, nullptr));
    EXPECT_EQ(qalvo::test::ReadFile(dir / "n.csv"), out);
}

// The signal's unit contains a comma, so the generated header name contains one too, which the
// strict reader only accepts when the field is quoted.
TEST_F(RecordCsv, FieldsWithCommasAndQuotesAreQuoted)
{
    // A VIN and a signal unit with a comma and a quote.
    qalvo::test::WriteFile(dir / "q.dbc", "BO_ 291 Msg: 8 X\n SG_ Mode : 0|8@1+ (1,0) [0|255] \"a,b\" X\n");
    ASSERT_EQ(obd.loadCan1Database(dir / "q.dbc", true), 0);
    ASSERT_TRUE(obd.setCurrent(0, obd.findEntry("CDB")));
    const std::string code = obd.currentKeyCode();
    ASSERT_NE(name(code).find(','), std::string::npos) << name(code);
    char fp[24];
    // %llX writes uppercase hex with no leading zeros; 24 bytes hold the at most 16 digits and the
    // terminator.
    std::snprintf(fp, sizeof fp, "%llX", static_cast<unsigned long long>(obd.can1DatabaseChecksum()));
    RecordWriter w;
    w.record(0x05, 0, 1, Bytes{'1', ',', '"', 'X'});
    // The DBC item carries the checksum of the loaded database, so no mismatch warning arises;
    // frame 0x123 is 291, the message id in q.dbc.
    w.text(0x02, 0, 0, std::string("DBC") + fp + "|" + code);
    w.record(0xE0, 10, 0x123, {7});
    const std::string out = convert(w);
    qalvo::test::CsvRows rows;
    std::string error;
    ASSERT_TRUE(qalvo::test::ReadStrictCsv(out, rows, error)) << error;
    // The trailing comma of each line reads as a final empty field.
    EXPECT_EQ(rows, (qalvo::test::CsvRows{{"VIN:", "1,\"X"}, {"Time (s)", name(code), ""}, {"0.0010", "7", ""}}));
    // The VIN field is quoted and its inner quote doubled.
    EXPECT_EQ(out.substr(0, out.find("\r\n")), "VIN:,\"1,\"\"X\"");
}

// No configuration, but CAN frames are present: the chooser is shown once and decides the frame
// column. The raw record precedes every frame, so the first row has No Data for the frame column.
TEST_F(RecordCsv, WithoutConfigurationTheChooserDecides)
{
    RecordWriter w;
    w.record(0x01, 10, 5, {0xAB, 0x01});
    w.record(0xE0, 10, 0x123, {1, 2, 3});
    w.record(0xE0, 10, 0x123, {4, 5, 6});
    // Raw logger records get a raw column of their own, the frames the chooser's.
    EXPECT_EQ(convert(w), "Time (s),Raw Data for Bus(1) Address(5),Raw Data For High Speed Can Address 123,\r\n"
                          "0.0010,AB01,No Data,\r\n"
                          "0.0020,AB01,010203,\r\n"
                          "0.0030,AB01,040506,\r\n");
    EXPECT_EQ(chooser.shown, 1);

    // Declining the chooser stops the conversion.
    chooser.answer = false;
    EXPECT_EQ(convert(w), "<failed>");
    EXPECT_THROW(
        try { ConvertRecordFile(write(w), dir / "q.csv", "0", true, obd, &chooser); } catch (int code) {
            EXPECT_EQ(code, RecordCsvConverter::kChooserNeeded);
            throw;
        },
        int);

    // Without a chooser (a run without windows) the file is not converted, and says so.
    EXPECT_FALSE(ConvertRecordFile(write(w), dir / "n.csv", "0", false, obd, nullptr));
    EXPECT_EQ(dialogs.messages().back(), RecordCsvConverter::kNoChooser);
}

TEST_F(RecordCsv, WholeBusItemBringsTheChooser)
{
    RecordWriter w;
    // Even with a configuration, an item for the whole bus needs the chooser; the frame's two
    // bytes print as "0102".
    w.text(0x02, 0, 0, "C0100000000FFFFFFFF");
    w.record(0xE1, 10, 0x18FEF100, {1, 2});
    EXPECT_EQ(convert(w), "Time (s),Raw Data For High Speed Can Address 18FEF100,\r\n0.0010,0102,\r\n");
    EXPECT_EQ(chooser.shown, 1);
}

// Returns the int a call throws, or 0 when it throws nothing; other exception types pass through.
int thrown(const std::function<void()>& f)
{
    try {
        f();
    } catch (int code) {
        return code;
    }
    return 0;
}

// Each case fails a quiet run with its code and no dialog, while a run with windows converts
// anyway and ends with the case's warning.
TEST_F(RecordCsv, FailuresAreReportedOrThrown)
{
    struct Case {
        const char* what;
        RecordWriter file;
        int code;
        const char* message;
        bool converted;
    };
    RecordWriter newer, longVersion, database;
    // A type 0x05 record with identifier 0, whose data the case labels name as a version.
    newer.record(0x05, 0, 0, {3}).text(0x02, 0, 0, m01("0C"));
    longVersion.record(0x05, 0, 0, {1, 0}).text(0x02, 0, 0, m01("0C"));
    // The file claims a database checksum while none is loaded, which causes the database
    // mismatch.
    database.text(0x02, 0, 0, "DBC1234|" + m01("0C"));
    for (RecordWriter* w : {&newer, &longVersion, &database})
        w->record(0xFF, 10, 0x7E8, {0x41, 0x0C, 0, 4});
    const Case cases[] = {
        {"version 3", newer, RecordCsvConverter::kNewerVersion, RecordCsvConverter::kVersionWarning, true},
        {"long version", longVersion, RecordCsvConverter::kNewerVersion, RecordCsvConverter::kVersionWarning, true},
        {"database", database, RecordCsvConverter::kDatabaseMismatch, RecordCsvConverter::kDatabaseWarning, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.records.clear();
        const std::string in = write(c.file);
        EXPECT_EQ(thrown([&] { ConvertRecordFile(in, dir / "q.csv", "0", true, obd, &chooser); }), c.code);
        EXPECT_TRUE(dialogs.records.empty());
        EXPECT_EQ(ConvertRecordFile(in, dir / "m.csv", "0", false, obd, &chooser), c.converted);
        EXPECT_EQ(dialogs.messages().back(), c.message);
    }
    // The database check lets the user pick the file first (cancelled here).
    EXPECT_EQ(dialogs.count("file"), 1u);
    // A run without windows asks for no file: it warns only.
    dialogs.records.clear();
    // Without a chooser, the database mismatch only warns and still converts.
    EXPECT_TRUE(ConvertRecordFile(write(database), dir / "m.csv", "0", false, obd, nullptr));
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{RecordCsvConverter::kDatabaseWarning});
    EXPECT_EQ(dialogs.count("file"), 0u);

    dialogs.records.clear();
    // A missing input throws kOpenFailed when quiet. Otherwise it returns false with "Unable to
    // open file!", as does an output path in a folder that does not exist.
    const std::string missing = dir / "missing.qrd";
    EXPECT_EQ(thrown([&] { ConvertRecordFile(missing, dir / "q.csv", "0", true, obd, &chooser); }),
              RecordCsvConverter::kOpenFailed);
    EXPECT_FALSE(ConvertRecordFile(missing, dir / "m.csv", "0", false, obd, &chooser));
    EXPECT_FALSE(ConvertRecordFile(write(newer), dir / "no/such/folder.csv", "0", false, obd, &chooser));
    EXPECT_EQ(dialogs.messages(), (std::vector<std::string>{"Unable to open file!", "Unable to open file!"}));
}

TEST_F(RecordCsv, NeverWritesOverItsInput)
{
    RecordWriter w;
    w.text(0x02, 0, 0, m01("0C"));
    w.record(0xFF, 10, 0x7E8, {0x41, 0x0C, 0, 4});
    const std::string in = write(w);
    // The output path equal to the input path is refused.
    EXPECT_FALSE(ConvertRecordFile(in, in, "0", false, obd, &chooser));
    // A spelling of the same path through "/./" is refused too, and when quiet this is thrown as
    // kOpenFailed.
    EXPECT_EQ(thrown([&] { ConvertRecordFile(in, dir.path() + "/./in.qrd", "0", true, obd, &chooser); }),
              RecordCsvConverter::kOpenFailed);
    EXPECT_EQ(qalvo::test::ReadFile(in), w.str());
}

// The checksum is written without leading zeros and must still match. Frame 0x124 carries no
// signal, so it makes no row; its 10 ticks still count, so the only row is at 0.0020.
TEST_F(RecordCsv, MatchingDatabaseFingerprintWithFewDigits)
{
    qalvo::test::WriteFile(dir / "a.dbc", "BO_ 291 Msg: 8 X\n SG_ Speed : 0|8@1+ (1,0) [0|255] \"km/h\" X\n");
    ASSERT_EQ(obd.loadCan1Database(dir / "a.dbc", true), 0);
    char fp[24];
    std::snprintf(fp, sizeof fp, "%llX", static_cast<unsigned long long>(obd.can1DatabaseChecksum()));
    ASSERT_TRUE(obd.setCurrent(0, obd.findEntry("CDB")));
    RecordWriter w;
    w.text(0x02, 0, 0, std::string("DBC") + fp + "|" + obd.currentKeyCode());
    w.record(0xE0, 10, 0x124, {9});
    w.record(0xE0, 10, 0x123, {42});
    const std::string out = convert(w);
    EXPECT_TRUE(dialogs.records.empty());
    EXPECT_EQ(out.substr(out.find("\r\n") + 2), "0.0020,42,\r\n") << out;
    // The header name is the signal name followed by its unit in parentheses, after a space.
    EXPECT_EQ(out.substr(0, out.find("\r\n")), "Time (s),Speed (km/h),");
}

TEST_F(RecordCsv, PackedFileGivesTheSameRows)
{
    // The same 2000 records at 7 ticks each, raw or after a switch to packed data; endOfData is
    // written only for packed data.
    auto build = [&](bool packed) {
        RecordWriter w;
        w.text(0x02, 0, 0, m01("0C"));
        if (packed)
            w.switchToPacked();
        for (int i = 0; i < 2000; ++i)
            w.record(0xFF, 7, 0x7E8, {0x41, 0x0C, uint8_t(i >> 8), uint8_t(i)});
        if (packed)
            w.endOfData();
        return w;
    };
    const std::string raw = convert(build(false));
    EXPECT_EQ(convert(build(true)), raw);
    // 2001 lines: the header and one row per record.
    EXPECT_EQ(std::count(raw.begin(), raw.end(), '\n'), 2001);
}

// The speed record behind the damage still adds its column. The rpm values 4 and 8 divided by 4
// give 1 and 2. Rows at 0.0010, 0.0020 and 0.0030 show that the 4 damaged bytes added no ticks.
TEST_F(RecordCsv, ADamagedRecordIsSkippedAndLaterTimesStayRight)
{
    RecordWriter w;
    w.text(0x02, 0, 0, m01("0C") + "|" + m01("0D"));
    w.record(0xFF, 10, 0x7E8, {0x41, 0x0C, 0, 4});
    // The offset where the damage starts, which the message must report.
    const size_t damagedAt = w.str().size();
    w.bytes({0x77, 0x80, 0x01, 0x33});  // a type byte that names no record, and what followed it
    w.record(0xFF, 10, 0x7E8, {0x41, 0x0D, 50});
    w.record(0xFF, 10, 0x7E8, {0x41, 0x0C, 0, 8});
    qalvo::test::CsvRows out;
    std::string error;
    ASSERT_TRUE(qalvo::test::ReadStrictCsv(convert(w), out, error)) << error;
    // The column of the record after the damage is found too; the damage adds no time.
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0], (std::vector<std::string>{"Time (s)", name(m01("0C")) + "(7E8)", name(m01("0D")) + "(7E8)", ""}));
    const std::string speed = out[2][2];
    EXPECT_NE(speed, "No Data");
    EXPECT_EQ(out[1], (std::vector<std::string>{"0.0010", "1", "No Data", ""}));
    EXPECT_EQ(out[2], (std::vector<std::string>{"0.0020", "1", speed, ""}));
    EXPECT_EQ(out[3], (std::vector<std::string>{"0.0030", "2", speed, ""}));
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0], "Damaged data in " + dir / "in.qrd" + " was skipped at byte offset " +
                                         std::to_string(damagedAt) +
                                         " (4 bytes); the records after it keep their own times.");
    // The stretch was no record of any type: it adds no time.

    // The type byte of one record in the middle of a long recording
    // damaged: every later row keeps its time, only that record is lost.
    RecordWriter longer;
    longer.text(0x02, 0, 0, m01("0C"));
    size_t middle = 0;
    for (int i = 0; i < 40000; ++i) {
        // The offset of record 20000's type byte, which is overwritten below.
        if (i == 20000)
            middle = longer.str().size();
        longer.record(0xFF, 10, 0x7E8, {0x41, 0x0C, uint8_t(i >> 8), uint8_t(i)});
    }
    std::string bytes = longer.str();
    bytes[middle] = char(0x9A);
    qalvo::test::WriteFile(dir / "in.qrd", bytes);
    dialogs.records.clear();
    ASSERT_TRUE(ConvertRecordFile(dir / "in.qrd", dir / "out.csv", "0", false, obd, &chooser, &report));
    qalvo::test::CsvRows rows;
    ASSERT_TRUE(qalvo::test::ReadStrictCsv(qalvo::test::ReadFile(dir / "out.csv"), rows, error)) << error;
    ASSERT_EQ(rows.size(), 40000u);  // the header and every record but the damaged one
    for (size_t r = 1; r < rows.size(); ++r) {
        // Rows up to 20000 are records 0 to 19999; later rows skip record 20000. Later times still
        // count its ticks, so row 20001 is record 20001 at 10 × 20002 ticks = 20.0020 s.
        const size_t record = r <= 20000 ? r - 1 : r;  // from 0, the damaged one left out
        // The substr drops the trailing comma that TimeText appends, since a CSV field holds none.
        ASSERT_EQ(rows[r][0], RecordCsvConverter::TimeText(10 * (record + 1)).substr(0, rows[r][0].size()))
            << "row " << r;
    }
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_NE(dialogs.messages()[0].find("at byte offset " + std::to_string(middle) + " ("), std::string::npos)
        << dialogs.messages()[0];
}

TEST_F(RecordCsv, DamageThatReadsAsAConfigurationIsSkippedAndTheRealOneRead)
{
    // Bytes in front of a late configuration that read as a configuration
    // record of 64,257 bytes: it would swallow the real one and the records
    // after it. Each variant is damage; the file converts as if it were not there.
    RecordWriter before, after;
    before.record(0x05, 0, 1, Bytes{'V'});
    for (int i = 0; i < 200; ++i)
        before.record(0xE0, 10, 0x7DF, {0x02, 0x01, uint8_t(i)});
    after.text(0x02, 0, 0, "C0100000000000007DF");
    for (int i = 0; i < 12000; ++i)
        after.record(0xE0, 10, 0x7DF, {0x02, 0x01, uint8_t(i), uint8_t(i >> 8)});
    const std::string intact = before.str() + after.str();
    qalvo::test::WriteFile(dir / "intact.qrd", intact);
    // The undamaged file's output serves as the reference each damaged variant must match exactly.
    ASSERT_TRUE(ConvertRecordFile(dir / "intact.qrd", dir / "intact.csv", "0", false, obd, &chooser, &report))
        << report.problem;
    const struct {
        const char* what;
        std::string damage;
    } cases[] = {
        {"binary", std::string("\x02\x80\x05\xFB\x01\x9A\x13\xC4\x77\x01\xEE\x5D\x80\x2B", 14)},
        {"no item before its end", std::string("\x02\x80\x05\xFB\x01\x00M01", 9)},
        {"only separators", std::string("\x02\x80\x05\xFB\x01| |\n", 9)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each damage variant is inserted between the two halves, at the offset the message must
        // name.
        qalvo::test::WriteFile(dir / "in.qrd", before.str() + c.damage + after.str());
        dialogs.records.clear();
        ASSERT_TRUE(ConvertRecordFile(dir / "in.qrd", dir / "out.csv", "0", false, obd, &chooser, &report))
            << report.problem;
        EXPECT_EQ(qalvo::test::ReadFile(dir / "out.csv"), qalvo::test::ReadFile(dir / "intact.csv"));
        EXPECT_EQ(dialogs.messages(), std::vector<std::string>{"Damaged data in " + dir / "in.qrd" +
                                                               " was skipped at byte offset " +
                                                               std::to_string(before.str().size()) + " (" +
                                                               std::to_string(c.damage.size()) +
                                                               " bytes); the records after it keep their own times."});
    }
}

// The same configuration written three more times must give the same header and rows as writing it
// once.
TEST_F(RecordCsv, ARepeatedConfigurationAddsNoColumn)
{
    RecordWriter once, again;
    for (RecordWriter* w : {&once, &again}) {
        w->text(0x02, 0, 0, m01("0C") + "|C0100000000000007DF");
        w->record(0xFF, 10, 0x7E8, {0x41, 0x0C, 0, 4});
        w->record(0xE0, 10, 0x7DF, {2, 1, 0x0C});
    }
    for (int i = 0; i < 3; ++i)
        again.text(0x02, 0, 0, m01("0C") + "|C0100000000000007DF");
    again.record(0xE0, 10, 0x7DF, {2, 1, 0x0D});
    once.record(0xE0, 10, 0x7DF, {2, 1, 0x0D});
    EXPECT_EQ(convert(again), convert(once));
}

// The identifiers 0x0CF00400 and 0x0CF00417 differ only in the low byte, so each gets its own
// column with the identifier appended. The second byte minus 125 gives the value: 150 → 25, 130 →
// 5, 100 → -25. The last two frames make no rows, so the output has three.
TEST_F(RecordCsv, J1939FromAnyNodeGivesAColumnPerIdentifier)
{
    // The key's top byte 0xFE stands for source address 0xFF: any node.
    const std::string torque = "JLGFE00000001DFCC21";
    RecordWriter w;
    w.text(0x02, 0, 0, torque);
    w.record(0xE1, 10, 0x0CF00400, {0xFF, 150, 0, 0, 0, 0, 0, 0});
    w.record(0xE1, 10, 0x0CF00417, {0xFF, 130, 0, 0, 0, 0, 0, 0});
    w.record(0xE1, 10, 0x0CF00400, {0xFF, 100, 0, 0, 0, 0, 0, 0});
    w.record(0xE1, 10, 0x18FEF100, {1, 2, 3, 4, 5, 6, 7, 8});  // another group: no column
    w.record(0xE1, 10, 0x0DF00400, {0xFF, 120, 0, 0, 0, 0, 0, 0});  // PGN 1F004 on data page 1: no column
    const std::string n = name(torque);
    EXPECT_EQ(convert(w), "Time (s)," + n + " (0x0CF00400)," + n + " (0x0CF00417),\r\n"
                          "0.0010,25,No Data,\r\n"
                          "0.0020,25,5,\r\n"
                          "0.0030,-25,5,\r\n");
}

namespace {

// Runs under each locale of the suite; it has no chooser or report, so the call below uses the
// default arguments.
class RecordCsvLocales : public qalvo::test::LocaleTest {
protected:
    qalvo::test::TestSettings settings;
    RecordingDialogs dialogs;
    OBDData obd{false};
    qalvo::test::TempDir dir;
};
QALVO_LOCALE_SUITE(RecordCsvLocales);

} // namespace

// 12345 ticks give 1.2345 s. Under each locale, values keep '.' as the decimal point and ',' stays
// the field separator.
TEST_P(RecordCsvLocales, DecimalsKeepTheirPoint)
{
    const std::vector<std::string> codes = obd.codesForPid("M01", "14");
    RecordWriter w;
    w.text(0x02, 0, 0, codes.at(0) + "|" + codes.at(1));
    w.record(0xFF, 12345, 0x7E8, {0x41, 0x14, 0x80, 0x81});
    qalvo::test::WriteFile(dir / "in.qrd", w.str());
    ASSERT_TRUE(ConvertRecordFile(dir / "in.qrd", dir / "out.csv", "0", false, obd));
    const std::string csv = qalvo::test::ReadFile(dir / "out.csv");
    EXPECT_EQ(csv.substr(csv.find("\r\n") + 2), "1.2345,0.640,0.7,\r\n");
}

// The checks here only ask that every call returns. The cut loop tries every prefix length, from
// empty to the whole file.
TEST_F(RecordCsv, DamagedFilesNeverCrash)
{
    // Valid records cut at every length, then random bytes with and without
    // a configuration and a packing switch in front.
    RecordWriter good;
    good.record(0x05, 0, 1, Bytes{'V'});
    // One item of each kind, so the cut loop reaches every branch that reads these records.
    good.text(0x02, 0, 0, m01("0C") + "|JLGFE00000001DFCC21|C0100000000FFFFFFFF");
    good.record(0xFF, 10, 0x7E8, {0x41, 0x0C, 1, 2});
    good.record(0xFF, 10, 0x7E8, {0x62});  // shorter than its key
    good.record(0xE1, 10, 0x0CF00400, {1, 2, 3});
    good.record(0x03, 10, 7, {9});
    const std::string whole = good.str();
    for (size_t n = 0; n <= whole.size(); ++n) {
        qalvo::test::WriteFile(dir / "cut.qrd", whole.substr(0, n));
        ConvertRecordFile(dir / "cut.qrd", dir / "cut.csv", "0", false, obd, &chooser);
    }
    uint32_t seed = 12345;
    // A fixed linear congruential generator, so every run feeds the same noise.
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return uint8_t(seed >> 16);
    };
    for (int round = 0; round < 60; ++round) {
        RecordWriter w;
        // Rounds cycle through noise after a configuration, noise after a packing switch, and bare
        // noise.
        if (round % 3 == 1)
            w.text(0x02, 0, 0, m01("0C"));
        if (round % 3 == 2)
            w.switchToPacked();
        // The noise length grows by 37 bytes per round, from 50 to 2233.
        Bytes noise(size_t(50 + round * 37));
        for (auto& b : noise)
            b = next();
        w.bytes(noise);
        qalvo::test::WriteFile(dir / "noise.qrd", w.str());
        ConvertRecordFile(dir / "noise.qrd", dir / "noise.csv", "10", false, obd, &chooser);
        // The input file must be left unchanged.
        EXPECT_EQ(qalvo::test::ReadFile(dir / "noise.qrd"), w.str());
    }
    // The whole file still converts, with every column it asked for.
    EXPECT_EQ(qalvo::test::ReadFile(dir / "cut.csv").rfind("VIN:,V\r\nTime (s)," + name(m01("0C")) + "(7E8),", 0), 0u);
}

// Declining the chooser fails both the quiet and the windowed run, and the existing output keeps
// its content.
TEST_F(RecordCsv, StoppedConversionLeavesOlderOutputAlone)
{
    RecordWriter w;
    w.record(0xE0, 10, 0x123, {1});  // no configuration: the chooser decides
    const std::string in = write(w);
    qalvo::test::WriteFile(dir / "old.csv", "earlier result");
    chooser.answer = false;
    EXPECT_FALSE(ConvertRecordFile(in, dir / "old.csv", "0", false, obd, &chooser));
    EXPECT_EQ(thrown([&] { ConvertRecordFile(in, dir / "old.csv", "0", true, obd, &chooser); }),
              RecordCsvConverter::kChooserNeeded);
    EXPECT_EQ(qalvo::test::ReadFile(dir / "old.csv"), "earlier result");
    // Without a chooser, the report marks the file as skipped and no output file is created.
    EXPECT_FALSE(ConvertRecordFile(in, dir / "new.csv", "0", false, obd, nullptr, &report));
    EXPECT_TRUE(report.skipped);
    EXPECT_FALSE(qalvo::test::FileExists(dir / "new.csv"));
}
