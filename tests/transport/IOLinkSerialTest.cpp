// The library's line I/O and its discovery against the simulated logger.
#include "transport/IO_Link.h"

#include "tests/support/TestFiles.h"
#include "tests/transport/FakeEnumerator.h"
#include "tools/logger-sim/LoggerSim.h"
#include "transport/ErrorLog.h"
#include "transport/J2534Device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <unistd.h>

using namespace qalvo;
using qalvo::test::FakeEnumerator;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// "errorlog.txt" goes to the current folder, opened once per process: the
// whole program runs in a folder of its own.
class ErrorLogFolder : public ::testing::Environment {
public:
    void SetUp() override
    {
        dir = std::make_unique<qalvo::test::TempDir>();
        ASSERT_NE(getcwd(old, sizeof old), nullptr);
        ASSERT_EQ(chdir(dir->path().c_str()), 0);
    }
    void TearDown() override
    {
        [[maybe_unused]] int r = chdir(old);
        dir.reset();
    }
    std::unique_ptr<qalvo::test::TempDir> dir;
    char old[4096] = {};
};

ErrorLogFolder* const logFolder =
    static_cast<ErrorLogFolder*>(::testing::AddGlobalTestEnvironment(new ErrorLogFolder));

std::string errorLog()
{
    return qalvo::test::ReadFile(logFolder->dir->path() + "/errorlog.txt");
}

long msSince(Clock::time_point start)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

class IOLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(sim.start(&error)) << error;
        link = std::make_unique<IO_Link>(sim.slavePath());
        ASSERT_TRUE(link->Open_port());
        // Log lines of this test only.
        Write_errorlog("");
        logStart = errorLog().size();
    }
    std::string newLog() { return errorLog().substr(logStart); }
    // Sends `bytes` as the logger and waits until they are on their way.
    void send(const std::string& bytes)
    {
        sim.sendRaw(bytes);
        ASSERT_TRUE(sim.waitUntilSent(2s));
    }

    sim::LoggerSim sim;
    std::unique_ptr<IO_Link> link;
    size_t logStart = 0;
};

} // namespace

TEST_F(IOLinkTest, LineUpToThePrompt)
{
    send("OK\r\r>");
    EXPECT_EQ(link->Get_line(), "OK\r\r>");
    EXPECT_EQ(newLog(), "Get_line called: OK\n\n> [Got prompt]\n");

    send("STOPPED%");
    EXPECT_EQ(link->Get_line(), "STOPPED%");

    // Bytes with bit 7 set never reach the text.
    send("A\xB0" "B\xFF>");
    EXPECT_EQ(link->Get_line(), "AB>");
}

TEST_F(IOLinkTest, CommandsAndTheirAnswers)
{
    link->Put_line("ATE0\r");
    std::string reply = link->Get_line();
    EXPECT_EQ(reply, "ATE0\rOK\r\r>");  // the echo is still on for this command
    link->Put_line("ATI\r");
    reply = link->Get_line();
    ASSERT_FALSE(reply.empty());
    EXPECT_EQ(reply.back(), '>');
    EXPECT_EQ(reply.find("ATI"), std::string::npos);
    EXPECT_EQ(sim.commands(), (std::vector<std::string> {"ATE0", "ATI"}));
    EXPECT_NE(newLog().find("Put_line called: ATI\r\n"), std::string::npos);

    // The logger marks its lines with a byte that is not text.
    sim::Faults faults;
    faults.highBitBytes = true;
    sim.setFaults(faults);
    link->Put_line("ATE0\r");
    EXPECT_EQ(link->Get_line(), "OK\r\r>");
}

TEST_F(IOLinkTest, BudgetsOfASilentLogger)
{
    auto start = Clock::now();
    EXPECT_EQ(link->Get_line(), "");
    long took = msSince(start);
    EXPECT_GE(took, 2000);
    EXPECT_LT(took, 3000);
    EXPECT_EQ(newLog(), "Get_line called:  [Got timeout]\n");

    start = Clock::now();
    EXPECT_EQ(link->Getline_newline(), "");
    took = msSince(start);
    EXPECT_GE(took, 100);
    EXPECT_LT(took, 1000);
    EXPECT_NE(newLog().find("Getline_newline: [Got timeout]\n"), std::string::npos);
}

TEST_F(IOLinkTest, LineEnds)
{
    send("41 0C 1A F8\r\nNEXT\r");
    EXPECT_EQ(link->Getline_newline(), "41 0C 1A F8\r");
    EXPECT_EQ(link->Getline_newline(), "\n");
    EXPECT_EQ(link->Getline_newline(), "NEXT\r");
    // Nothing is logged for a line that ended.
    EXPECT_EQ(newLog(), "");
}

TEST_F(IOLinkTest, ReplyLongerThanTheCapacity)
{
    send(std::string(1500, 'A') + ">");
    std::string reply = link->Get_line();
    EXPECT_EQ(reply, std::string(kReplyCapacity, 'A'));
    EXPECT_NE(newLog().find(" [Reply too long]\n"), std::string::npos);
    EXPECT_EQ(link->Get_line(16), std::string(16, 'A'));
    EXPECT_EQ(link->Getline_newline(4), "AAAA");

    // The endless answer of a logger that lost its prompt ends at the capacity.
    sim::Faults faults;
    faults.endless = true;
    sim.setFaults(faults);
    link->Purge();
    link->Put_line("0100\r");
    auto start = Clock::now();
    EXPECT_EQ(link->Get_line().size(), kReplyCapacity);
    EXPECT_LT(msSince(start), 2000);
}

TEST_F(IOLinkTest, EndlessStreamEndsWithinItsDeadline)
{
    std::atomic<bool> running {true};
    std::thread logger([&] {
        while (running) {
            sim.sendRaw("DATA ");
            std::this_thread::sleep_for(10ms);
        }
    });
    auto start = Clock::now();
    std::string reply = link->Get_line(1 << 20);
    long took = msSince(start);
    EXPECT_GE(took, static_cast<long>(IO_Link::kGetLineBudgetMs));
    EXPECT_LT(took, static_cast<long>(IO_Link::kGetLineBudgetMs + kReaderGraceMs + 1000));
    EXPECT_EQ(reply.compare(0, 5, "DATA "), 0);

    start = Clock::now();
    link->Getline_newline(1 << 20);
    took = msSince(start);
    EXPECT_LT(took, static_cast<long>(IO_Link::kNewlineBudgetMs + kReaderGraceMs + 1000));
    running = false;
    logger.join();
}

TEST_F(IOLinkTest, HangUpEndsTheReadAtItsBudget)
{
    sim.hangUp();
    auto start = Clock::now();
    EXPECT_EQ(link->Getline_newline(), "");
    EXPECT_LT(msSince(start), 1000);
}

TEST(LibraryDiscovery, InitialisationTranscript)
{
    sim::LoggerSim sim;
    ASSERT_TRUE(sim.start());
    DeviceBuild build = LibraryDeviceBuild();
    build.enumerator = std::make_shared<FakeEnumerator>(std::vector<SerialDeviceInfo> {
        {"Qalvo LLC", "Qalvo OBD Logger (" + sim.slavePath().substr(5) + ")", sim.slavePath()}});
    J2534Device device(std::move(build));
    ASSERT_EQ(device.Find_device(), 1) << device.Get_last_error();
    ASSERT_NE(dynamic_cast<IO_Link*>(device.Link()), nullptr);
    EXPECT_EQ(sim.commands(), (std::vector<std::string> {"\x1A", "exit", "obdecho", "ATWS", "ATE0"}));
    EXPECT_FALSE(sim.settings().echo);
    EXPECT_EQ(sim.transcriptText(), "> \\x1A\n"
                                    "> exit\\r\n"
                                    "< exit\\rOK\\r\\r>\n"
                                    "> obdecho\\r\n"
                                    "< obdecho\\rOK\\r\\r>\n"
                                    "> ATWS\\r\n"
                                    "< ATWS\\r\\rELM327 v1.3 compatible\\r\\r>\n"
                                    "> ATE0\\r\n"
                                    "< ATE0\\rOK\\r\\r>\n");

    // A logger left streaming frames by an earlier host comes back too.
    device.Release_link();
    {
        IO_Link earlier(sim.slavePath());
        ASSERT_TRUE(earlier.Open_port());
        earlier.Put_line("passthru\r");
        ASSERT_TRUE(sim.waitForCommands(6, 2s));
    }
    ASSERT_EQ(sim.mode(), sim::SessionMode::Passthru);
    sim.clearTranscript();
    ASSERT_EQ(device.Find_device(), 1) << device.Get_last_error();
    EXPECT_EQ(sim.mode(), sim::SessionMode::Text);
    EXPECT_EQ(sim.commands(), (std::vector<std::string> {"\x1A", "exit", "obdecho", "ATWS", "ATE0"}));
}

TEST(LibraryDiscovery, ALoggerThatAnswersLateStaysInStep)
{
    for (int delay : {150, 1000}) {
        SCOPED_TRACE(delay);
        sim::LoggerSim sim;
        ASSERT_TRUE(sim.start());
        sim::Faults late;
        late.replyDelayMs = delay;
        sim.setFaults(late);
        // An earlier host left the CAN monitor running: 0x1A is answered late.
        {
            IO_Link earlier(sim.slavePath());
            ASSERT_TRUE(earlier.Open_port());
            earlier.Put_line("canecho\r");
            ASSERT_TRUE(sim.waitForCommands(1, 2s));
        }
        DeviceBuild build = LibraryDeviceBuild();
        build.enumerator = std::make_shared<FakeEnumerator>(
            std::vector<SerialDeviceInfo> {{"Qalvo LLC", "Qalvo OBD Logger", sim.slavePath()}});
        J2534Device device(std::move(build));
        ASSERT_EQ(device.Find_device(), 1) << device.Get_last_error();
        EXPECT_FALSE(sim.settings().echo);
        // The next command reads its own answer, not one left from start-up.
        device.Link()->Put_line("ATRV\r");
        EXPECT_EQ(device.Link()->Get_line(), "12.6V\r\r>");
    }
}

TEST(LibraryDiscovery, PortWithoutALoggerIsRefused)
{
    sim::LoggerSim sim;
    ASSERT_TRUE(sim.start());
    sim::Faults faults;
    faults.silent = true;
    sim.setFaults(faults);
    DeviceBuild build = LibraryDeviceBuild();
    build.enumerator = std::make_shared<FakeEnumerator>(
        std::vector<SerialDeviceInfo> {{"Qalvo LLC", "Qalvo OBD Logger", sim.slavePath()}});
    J2534Device device(std::move(build));
    EXPECT_EQ(device.Find_device(), 0);
    EXPECT_EQ(device.Get_last_error(), "Unable to open device");
    EXPECT_EQ(device.Link(), nullptr);
    EXPECT_NE(errorLog().find("0: COM PORT: " + sim.slavePath() + ", NAME: Qalvo OBD Logger\n"), std::string::npos);

    // Someone else holds the port.
    IO_Link holder(sim.slavePath());
    ASSERT_TRUE(holder.Open_port());
    EXPECT_EQ(device.Find_device(), 0);
    EXPECT_EQ(device.Get_last_error(), "Unable to open COM port: the port is in use or access is denied");
}
