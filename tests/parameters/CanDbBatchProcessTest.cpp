// A recording converted on the command line with "-d1 file.dbc": float,
// 64-bit and CAN FD signals, as a user runs it.
#include "parameters/CanDatabase.h"
#include "platform/Registry.h"
#include "tests/conversion/RecordWriter.h"
#include "tests/fixtures/DbcFixtures.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>

using qalvo::test::ReadFile;
using qalvo::test::RecordWriter;
using qalvo::test::ShellQuoted;

namespace {

// The batch program run with `args` and no display; `err` holds its messages.
qalvo::test::ShellRun runBatch(const qalvo::test::TestSettings&, const std::string& args)
{
    qalvo::test::TempDir runtime;
    return qalvo::test::RunShell("QALVO_DIALOGS=stderr DISPLAY= WAYLAND_DISPLAY= XDG_RUNTIME_DIR=" +
                                 ShellQuoted(runtime.path()) + " timeout 60 " + ShellQuoted(QALVO_SUITE_PROGRAM) +
                                 " " + args);
}

// The parameter code of a signal of bus 1.
std::string code(uint64_t id, uint64_t startBit)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "CDB%016llX", static_cast<unsigned long long>(id * 64 + startBit));
    return buf;
}

std::vector<uint8_t> littleEndian(uint64_t bits)
{
    std::vector<uint8_t> b;
    for (int i = 0; i < 8; ++i)
        b.push_back(uint8_t(bits >> (8 * i)));
    return b;
}

const char* const kBus = "VERSION \"\"\n\n"
                         "BO_ 256 Floats: 8 ECU\n"
                         " SG_ Single : 0|32@1- (1,0) [0|0] \"\" X\n"
                         " SG_ Scaled : 39|32@0- (2,1) [0|0] \"bar\" X\n"
                         "\n"
                         "BO_ 257 Wide: 8 ECU\n"
                         " SG_ Unsigned : 0|64@1+ (1,0) [0|0] \"\" X\n"
                         "\n"
                         "BO_ 260 WideSigned: 8 ECU\n"
                         " SG_ Signed : 7|64@0- (1,0) [0|0] \"\" X\n"
                         "\n"
                         "BO_ 258 Precise: 8 ECU\n"
                         " SG_ Double : 0|64@1- (1,0) [0|0] \"\" X\n"
                         "\n"
                         "BO_ 259 Distance: 8 ECU\n"
                         " SG_ Dist : 0|16@1+ (0.01,0) [0|655.35] \"km\" X\n"
                         "\n"
                         "BO_ 2147484160 FdFrame: 64 ECU\n"
                         " SG_ Far : 500|8@1+ (1,0) [0|0] \"\" X\n"
                         "\n"
                         "SIG_VALTYPE_ 256 Single : 1;\n"
                         "SIG_VALTYPE_ 256 Scaled : 1;\n"
                         "SIG_VALTYPE_ 258 Double : 2;\n";

} // namespace

TEST(CanDbBatchProcess, ConvertsFloat64BitSignalsAndNamesFdSignals)
{
    qalvo::test::TestSettings settings;
    const std::string bus = settings / "bus.dbc";
    qalvo::test::WriteFile(bus, kBus);
    // A large database remembered from an earlier session; the run names
    // another, so this one is never read (reading it would name its FD signal).
    std::string remembered = "BO_ 1 Old: 64 X\n SG_ OldFar : 300|8@1+ (1,0) [0|0] \"\" X\n";
    remembered += ReadFile(qalvo::test::GeneratedDbcPath());
    ASSERT_GT(remembered.size(), 1000000u);
    qalvo::test::WriteFile(settings / "remembered.dbc", remembered);
    ASSERT_TRUE(qalvo::Set_registry_value("LastCanDbFile", settings / "remembered.dbc"));

    qalvo::CanDatabase db;
    ASSERT_TRUE(db.parse(kBus));
    char fingerprint[24];
    std::snprintf(fingerprint, sizeof fingerprint, "DBC%llX", static_cast<unsigned long long>(db.fingerprint()));

    float single = 12.75f, negative = -0.1f;
    uint32_t singleBits, negativeBits;
    std::memcpy(&singleBits, &single, 4);
    std::memcpy(&negativeBits, &negative, 4);
    double precise = 1234.5678;
    uint64_t preciseBits;
    std::memcpy(&preciseBits, &precise, 8);
    std::vector<uint8_t> floats = littleEndian(singleBits);
    floats.resize(4);
    for (int i = 3; i >= 0; --i) // Motorola: most significant byte first
        floats.push_back(uint8_t(negativeBits >> (8 * i)));

    RecordWriter w;
    w.text(0x02, 0, 0,
           std::string(fingerprint) + "|" + code(256, 0) + "|" + code(256, 39) + "|" + code(257, 0) + "|" + code(260, 7) +
               "|" + code(258, 0) + "|" + code(259, 0));
    w.record(0xE0, 10, 256, floats);
    w.record(0xE0, 10, 257, littleEndian(~uint64_t(0)));
    w.record(0xE0, 10, 260, {0x80, 0, 0, 0, 0, 0, 0, 0});
    w.record(0xE0, 10, 258, littleEndian(preciseBits));
    w.record(0xE0, 10, 259, {0xFF, 0x3F});
    qalvo::test::WriteFile(settings / "drive.qrd", w.str());

    const qalvo::test::ShellRun run = runBatch(settings, "-d1 " + ShellQuoted(bus) + " -r0 " + ShellQuoted(settings / "drive.qrd"));
    EXPECT_EQ(run.status, 0) << run.err;
    // One message names the signal the logger cannot record; the remembered
    // database was not read.
    EXPECT_NE(run.err.find("FdFrame.Far"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("OldFar"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("does not match"), std::string::npos) << run.err;

    const std::string csv = ReadFile(settings / "drive.csv");
    EXPECT_EQ(csv, "Time (s),Single,Scaled (bar),Unsigned,Signed,Double,Dist (km),\r\n"
                   "0.0010,12.75,0.7999999970197678,No Data,No Data,No Data,No Data,\r\n"
                   "0.0020,12.75,0.7999999970197678,18446744073709551615,No Data,No Data,No Data,\r\n"
                   "0.0030,12.75,0.7999999970197678,18446744073709551615,-9223372036854775808,No Data,No Data,\r\n"
                   "0.0040,12.75,0.7999999970197678,18446744073709551615,-9223372036854775808,1234.5678,No Data,\r\n"
                   "0.0050,12.75,0.7999999970197678,18446744073709551615,-9223372036854775808,1234.5678,163.83,\r\n");
}

TEST(CanDbBatchProcess, ValuesAsRecordedAndTheDatabaseRememberedInFull)
{
    qalvo::test::TestSettings settings;
    qalvo::test::MakeDirs(settings / "db");
    qalvo::test::MakeDirs(settings / "elsewhere");
    const char* const dbc = "BO_ 1 Brake: 8 ESP\n"
                            " SG_ ESP_brakeTorqueTarget : 51|13@1+ (2,0) [0|0] \"Nm\" X\n"
                            " SG_ Fine : 0|16@1- (0.0625,0) [0|0] \"degC\" X\n"
                            " SG_ Odd : 16|8@2+ (1,0) [0|0] \"\" X\n"
                            "BO_ 2 Float: 8 ECU\n"
                            " SG_ Tiny : 0|32@1- (1,0) [0|0] \"\" X\n"
                            "VAL_ 1 ESP_brakeTorqueTarget 8191 \"SNA\" ;\n"
                            "SIG_VALTYPE_ 2 Tiny : 1;\n";
    qalvo::test::WriteFile(settings / "db/tesla.dbc", dbc);
    qalvo::CanDatabase db;
    ASSERT_TRUE(db.parse(dbc));
    char fingerprint[24];
    std::snprintf(fingerprint, sizeof fingerprint, "DBC%llX", static_cast<unsigned long long>(db.fingerprint()));

    RecordWriter w;
    w.text(0x02, 0, 0, std::string(fingerprint) + "|" + code(1, 51) + "|" + code(1, 0) + "|" + code(2, 0));
    // Torque raw 3937 (7874 Nm), Fine raw -4790 (-299.375 degC).
    const uint64_t brake = (uint64_t(3937) << 51) | (uint64_t(-4790) & 0xFFFF);
    w.record(0xE0, 10, 1, littleEndian(brake));
    const float tiny = 3.454e-12f;
    uint32_t tinyBits;
    std::memcpy(&tinyBits, &tiny, 4);
    w.record(0xE0, 10, 2, littleEndian(tinyBits));
    w.record(0xE0, 10, 1, littleEndian(uint64_t(8191) << 51));
    qalvo::test::WriteFile(settings / "db/brake.qrd", w.str());

    // The database named relative to the folder the run starts in.
    qalvo::test::TempDir runtime;
    auto runIn = [&](const std::string& folder, const std::string& args) {
        return qalvo::test::RunShell("cd " + ShellQuoted(folder) +
                                     " && QALVO_DIALOGS=stderr DISPLAY= WAYLAND_DISPLAY= XDG_RUNTIME_DIR=" +
                                     ShellQuoted(runtime.path()) + " timeout 60 " + ShellQuoted(QALVO_SUITE_PROGRAM) +
                                     " " + args);
    };
    const qalvo::test::ShellRun first = runIn(settings / "db", "-d1 tesla.dbc brake.qrd");
    EXPECT_EQ(first.status, 0) << first.err;
    // The signal with a byte order the format does not have is named and left out.
    EXPECT_NE(first.err.find("byte order other than @0 or @1"), std::string::npos) << first.err;
    EXPECT_NE(first.err.find("Brake.Odd"), std::string::npos) << first.err;
    const std::string expected = "Time (s),ESP_brakeTorqueTarget (Nm),Fine (degC),Tiny,\r\n"
                                 "0.0010,7874,-299.3750,No Data,\r\n"
                                 "0.0020,7874,-299.3750,3.454e-12,\r\n"
                                 "0.0030,SNA,0.0000,3.454e-12,\r\n";
    EXPECT_EQ(ReadFile(settings / "db/brake.csv"), expected);
    EXPECT_EQ(qalvo::Get_registry_value("LastCanDbFile"), settings / "db/tesla.dbc");
    const std::string stored = ReadFile(settings.file());
    EXPECT_EQ(stored.back(), '\n') << "the settings file ends its last line";

    // A later run from another folder reads the remembered database (and
    // says again what it left out of it).
    const qalvo::test::ShellRun later = runIn(settings / "elsewhere", "../db/brake.qrd}out.csv");
    EXPECT_EQ(later.status, 253) << later.err;
    EXPECT_NE(later.err.find("Brake.Odd"), std::string::npos) << later.err;
    EXPECT_EQ(ReadFile(settings / "elsewhere/out.csv"), expected);
}
