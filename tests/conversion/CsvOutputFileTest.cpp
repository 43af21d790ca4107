// Outputs are put in place whole or not at all, never over their input; and
// every field is written as RFC 4180 has it.
#include "conversion/AccelerometerFile.h"
#include "conversion/CanLogFile.h"
#include "conversion/CsvOutputFile.h"
#include "conversion/CsvText.h"
#include "conversion/RecordCsvConverter.h"
#include "parameters/DecodeList.h"
#include "parameters/OBDData.h"
#include "tests/conversion/AccWriter.h"
#include "tests/conversion/RecordWriter.h"
#include "tests/conversion/StrictCsv.h"
#include "tests/support/RecordingDialogs.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace qalvo;
using qalvo::test::ReadFile;
using qalvo::test::WriteFile;

namespace {

// Counts the entries directly in a folder, not below it, so a test can prove that no temporary or
// extra file was left behind.
size_t entries(const std::string& folder)
{
    return size_t(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
}

class Outputs : public ::testing::Test {
protected:
    qalvo::test::TestSettings settings;
    qalvo::test::RecordingDialogs dialogs;
    OBDData obd{false};
    qalvo::test::TempDir dir;

    // Pairs one converter entry point with a good input, so each output rule below is checked for
    // the record, accelerometer and text log converters alike.
    struct Converter {
        const char* name;
        std::string input;  // bytes of a good input
        std::function<bool(const std::string&, const std::string&, ConversionReport&)> run;
    };
    std::vector<Converter> converters()
    {
        // Builds a minimal record input with RecordWriter: one text record followed by one frame
        // record.
        qalvo::test::RecordWriter qrd;
        qrd.text(0x02, 0, 0, "C0100000000000007DF");
        qrd.record(0xE0, 10000, 0x7DF, {0x02, 0x01, 0x0C});
        return {
            {"record", qrd.str(),
             [this](const std::string& in, const std::string& out, ConversionReport& r) {
                 return ConvertRecordFile(in, out, "0", false, obd, nullptr, &r);
             }},
            {"accelerometer", "a\nb\n" + qalvo::test::AccBlock("1000"),
             [](const std::string& in, const std::string& out, ConversionReport& r) {
                 return ConvertAccFile(in, out, &r);
             }},
            {"text log", "1 18FEF100 01 02 03 04 05 06 07 08\n",
             [this](const std::string& in, const std::string& out, ConversionReport& r) {
                 return ConvertLogFile(in, out, obd, &r);
             }},
        };
    }
};

} // namespace

TEST_F(Outputs, AnOutputThatIsTheInputIsRefusedBeforeAnythingIsWritten)
{
    for (const Converter& c : converters()) {
        SCOPED_TRACE(c.name);
        qalvo::test::TempDir d;
        const std::string in = d / "rec.bin";
        WriteFile(in, c.input);
        ASSERT_EQ(::symlink("rec.bin", (d / "link.csv").c_str()), 0);
        ASSERT_EQ(::link(in.c_str(), (d / "hard.csv").c_str()), 0);
        // Each way of naming the input as the output must be refused: the same path, a path
        // through ./, a symbolic link to it and a hard link to it.
        for (const std::string& out : {in, d.path() + "/./rec.bin", d / "link.csv", d / "hard.csv"}) {
            SCOPED_TRACE(out);
            ConversionReport report;
            EXPECT_FALSE(c.run(in, out, report));
            // The refusal is reported, and the input's bytes are unchanged.
            EXPECT_NE(report.problem.find("is the input file itself"), std::string::npos) << report.problem;
            EXPECT_EQ(ReadFile(in), c.input);
        }
        // Only rec.bin, link.csv and hard.csv exist, so no refused run left a partial or temporary
        // file.
        EXPECT_EQ(entries(d.path()), 3u) << "nothing was created";
        // A good output converts as before.
        ConversionReport report;
        EXPECT_TRUE(c.run(in, d / "out.csv", report)) << report.problem;
        // A good output adds exactly one entry, out.csv.
        EXPECT_EQ(entries(d.path()), 4u);
    }
}

TEST_F(Outputs, AnOutputLinkedToAnotherFileReplacesThatFile)
{
    for (const Converter& c : converters()) {
        SCOPED_TRACE(c.name);
        qalvo::test::TempDir d;
        qalvo::test::MakeDirs(d / "results");
        WriteFile(d / "in.bin", c.input);
        WriteFile(d / "results/target.csv", "old");
        ::chmod((d / "results/target.csv").c_str(), 0640);
        ASSERT_EQ(::symlink("results/target.csv", (d / "out.csv").c_str()), 0);
        ConversionReport report;
        // The converter writes through the link out.csv.
        ASSERT_TRUE(c.run(d / "in.bin", d / "out.csv", report)) << report.problem;
        EXPECT_TRUE(std::filesystem::is_symlink(d / "out.csv"));
        EXPECT_NE(ReadFile(d / "results/target.csv"), "old");
        struct stat st;
        ASSERT_EQ(::stat((d / "results/target.csv").c_str(), &st), 0);
        // The target's permission bits survive the replace.
        EXPECT_EQ(st.st_mode & 0777, 0640u);
        // No temporary file is left next to the target.
        EXPECT_EQ(entries(d / "results"), 1u);
    }
}

namespace {

// Returns the type bits of the path itself, not of a link's target, since lstat does not follow
// links; returns 0 when the path does not exist.
mode_t typeOf(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

} // namespace

TEST_F(Outputs, AFifoADeviceOrALinkNamedAsOutputStaysWhatItWas)
{
    // Takes the record converter; its output to a plain file is the reference for the special
    // outputs.
    const Converter c = converters().front();
    qalvo::test::TempDir d;
    const std::string in = d / "in.qrd";
    WriteFile(in, c.input);
    ConversionReport report;
    ASSERT_TRUE(c.run(in, d / "plain.csv", report)) << report.problem;
    const std::string csv = ReadFile(d / "plain.csv");

    // A FIFO gives its reader the rows and stays a FIFO.
    ASSERT_EQ(::mkfifo((d / "fifo.csv").c_str(), 0600), 0);
    {
        // The reader is created before the run, and the text it collects must equal the plain
        // file's text.
        qalvo::test::FifoReader reader(d / "fifo.csv");
        EXPECT_TRUE(c.run(in, d / "fifo.csv", report)) << report.problem;
        EXPECT_EQ(reader.text(), csv);
    }
    EXPECT_EQ(typeOf(d / "fifo.csv"), mode_t(S_IFIFO));

    // A character device takes them and stays a device, also through a link.
    const std::string device = qalvo::test::CharacterDevice(d);
    ASSERT_EQ(::symlink(device.c_str(), (d / "null.csv").c_str()), 0);
    for (const std::string& out : {device, d / "null.csv"}) {
        // The same check runs with the device named directly and through the link.
        EXPECT_TRUE(c.run(in, out, report)) << report.problem;
        EXPECT_EQ(typeOf(device), mode_t(S_IFCHR)) << out;
    }
    EXPECT_EQ(typeOf(d / "null.csv"), mode_t(S_IFLNK));

    // A link whose target is missing gets its target made; the link stays.
    qalvo::test::MakeDirs(d / "other");
    ASSERT_EQ(::symlink("other/nothere.csv", (d / "d.csv").c_str()), 0);
    // The folder other exists, so the run creates other/nothere.csv through the dangling link.
    EXPECT_TRUE(c.run(in, d / "d.csv", report)) << report.problem;
    EXPECT_EQ(typeOf(d / "d.csv"), mode_t(S_IFLNK));
    EXPECT_EQ(ReadFile(d / "other/nothere.csv"), csv);
    // Where the target's folder is missing too, nothing is made.
    ASSERT_EQ(::symlink("gone/x.csv", (d / "g.csv").c_str()), 0);
    // With the target's folder missing, the error names the link path given as the output.
    EXPECT_FALSE(c.run(in, d / "g.csv", report));
    EXPECT_NE(report.problem.find("cannot write " + d / "g.csv"), std::string::npos) << report.problem;
    EXPECT_EQ(typeOf(d / "g.csv"), mode_t(S_IFLNK));

    // A disk is never written over.
    if (::mknod((d / "disk").c_str(), S_IFBLK | 0600, makedev(7, 0)) == 0) {
        EXPECT_FALSE(c.run(in, d / "disk", report));
        EXPECT_NE(report.problem.find("it is a block device"), std::string::npos) << report.problem;
        EXPECT_EQ(typeOf(d / "disk"), mode_t(S_IFBLK));
    }
    // in.qrd, plain.csv, fifo.csv, null.csv, other, d.csv, g.csv and the nodes made here.
    EXPECT_EQ(entries(d.path()), 7u + (device != "/dev/null") + (typeOf(d / "disk") != 0)) << "nothing else";
}

TEST(CsvOutputFile, AFifoWhoseReaderLeavesFailsTheOutputNotTheProgram)
{
    qalvo::test::TempDir d;
    WriteFile(d / "in", "x");
    ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0);
    qalvo::test::FifoReader reader(d / "fifo", 10);
    CsvOutputFile out;
    ASSERT_TRUE(out.open(d / "in", d / "fifo"));
    out.write(std::string(4 << 20, 'a'));  // more than the pipe holds: the reader leaves on the way
    // The failed write is reported by commit, with the system's Broken pipe text in problem(),
    // while the test process keeps running.
    EXPECT_FALSE(out.commit());
    EXPECT_NE(out.problem().find("Broken pipe"), std::string::npos) << out.problem();
    // What the reader took starts with the written bytes.
    EXPECT_EQ(reader.text().substr(0, 10), "aaaaaaaaaa");
    // The FIFO is not replaced by a regular file.
    EXPECT_EQ(typeOf(d / "fifo"), mode_t(S_IFIFO));
}

TEST(CsvOutputFile, NothingReachesTheOutputUntilCommit)
{
    qalvo::test::TempDir d;
    WriteFile(d / "in", "x");
    WriteFile(d / "out.csv", "older");
    {
        CsvOutputFile out;
        ASSERT_TRUE(out.open(d / "in", d / "out.csv"));
        out.write(std::string(3 << 20, 'a'));  // more than one buffer's worth reaches the new file
        EXPECT_EQ(entries(d.path()), 2u);          // which has no name yet
        // The old output stays readable and unchanged while the writing goes on.
        EXPECT_EQ(ReadFile(d / "out.csv"), "older");
    }  // dropped without commit
    // Dropping the object without commit leaves no file behind and leaves the old output as it
    // was.
    EXPECT_EQ(entries(d.path()), 2u);
    EXPECT_EQ(ReadFile(d / "out.csv"), "older");

    CsvOutputFile out;
    ASSERT_TRUE(out.open(d / "in", d / "out.csv"));
    out.write("new\r\n");
    // Commit replaces out.csv with the new content without adding an entry.
    ASSERT_TRUE(out.commit());
    EXPECT_EQ(ReadFile(d / "out.csv"), "new\r\n");
    EXPECT_EQ(entries(d.path()), 2u);

    // The folder renamed while the output is made: the output lands whole in
    // the folder it was made in, under its new name, and nothing else does.
    qalvo::test::MakeDirs(d / "trip");
    CsvOutputFile moved;
    ASSERT_TRUE(moved.open(d / "in", d / "trip/out.csv"));
    moved.write("whole\r\n");
    ASSERT_EQ(::rename((d / "trip").c_str(), (d / "renamed").c_str()), 0);
    ASSERT_TRUE(moved.commit()) << moved.problem();
    EXPECT_EQ(ReadFile(d / "renamed/out.csv"), "whole\r\n");
    // The folder renamed holds only out.csv.
    EXPECT_EQ(entries(d / "renamed"), 1u);

    // A file in a missing folder and a path that is a folder both fail at open, before any write.
    for (const std::string& bad : {d / "missing/out.csv", d.path()}) {
        CsvOutputFile o;
        EXPECT_FALSE(o.open(d / "in", bad));
        EXPECT_NE(o.problem().find("cannot write"), std::string::npos) << o.problem();
    }
}

TEST(CsvText, FieldsAreQuotedOnlyWhenTheyMustBe)
{
    const struct {
        const char* field;
        const char* written;
    } cases[] = {
        {"", ""},
        {"Engine Speed (rpm)", "Engine Speed (rpm)"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\r", "\"cr\r\""},
        {"\"", "\"\"\"\""},
    };
    std::string row;
    for (const auto& c : cases) {
        // csvField quotes a field only if it holds a comma, a quote, an LF or a CR, and doubles
        // each quote inside it.
        EXPECT_EQ(csvField(c.field), c.written) << c.field;
        // appendCsvCell adds the written field and a comma, so the row ends in a comma.
        appendCsvCell(row, c.field);
    }
    // Read back strictly, every field is what was written.
    qalvo::test::CsvRows rows;
    std::string error;
    ASSERT_TRUE(qalvo::test::ReadStrictCsv(row + "\r\n", rows, error)) << error;
    ASSERT_EQ(rows.size(), 1u);
    // The trailing comma gives one more field, an empty one, than there are cases.
    ASSERT_EQ(rows[0].size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(rows[0][i], cases[i].field);

    // Decoded values are fields like any other.
    struct Texts : Decode {
        // Returns text that needs quoting when the first byte is nonzero, and plain text
        // otherwise.
        std::string decode(const uint8_t* data, unsigned) const override { return data[0] ? "a,\"b\"" : "plain"; }
    } texts;
    DecodeList list;
    list.add(&texts);
    // Adding the same decoder twice gives two cells per call.
    list.add(&texts);
    std::string cells;
    const uint8_t one = 1, zero = 0;
    appendDecodedCells(cells, list, &one, 1);
    appendDecodedCells(cells, list, &zero, 1);
    // Each call appends one cell per decoder, quoted where needed, each followed by a comma.
    EXPECT_EQ(cells, "\"a,\"\"b\"\"\",\"a,\"\"b\"\"\",plain,plain,");

    // The reader itself refuses what RFC 4180 does not allow.
    for (const char* bad : {"a\"b,\r\n", "\"a\"b,\r\n", "a\nb\r\n", "a\rb\r\n", "\"open,\r\n"})
        EXPECT_FALSE(qalvo::test::ReadStrictCsv(bad, rows, error)) << bad;
}
