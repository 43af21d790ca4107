// The main program's line and frame I/O against the simulated logger.
#include "transport/IO_Module.h"

#include "platform/TraceLog.h"
#include "tests/support/RecordingDialogs.h"
#include "tests/support/TestFiles.h"
#include "tests/transport/FakeEnumerator.h"
#include "tools/logger-sim/LoggerFrame.h"
#include "tools/logger-sim/LoggerSim.h"
#include "transport/J2534Device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <thread>

using namespace qalvo;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

long msSince(Clock::time_point start)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

std::string frame(uint8_t command, std::vector<uint8_t> data, int timeBytes = 4, uint32_t id = 0x7E8,
                  std::vector<uint8_t> extra = {})
{
    return sim::LoggerFrame{command, 0x1234, timeBytes, id, std::move(data), std::move(extra)}.encode();
}

std::string bytesOf(const uint8_t* buffer, int n)
{
    return std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
}

class IOModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Close_tracelog();
        std::string error;
        ASSERT_TRUE(sim.start(&error)) << error;
        io = std::make_unique<IO_Module>(sim.slavePath());
        ASSERT_TRUE(io->Open_port());
    }
    void TearDown() override { Close_tracelog(); }
    std::string trace() { return qalvo::test::ReadFile(settings.savePath() + "/tracelog.txt"); }
    void send(const std::string& bytes)
    {
        sim.sendRaw(bytes);
        ASSERT_TRUE(sim.waitUntilSent(2s));
    }
    int message(uint32_t timeoutMs = 300) { return io->get_Message(buffer, sizeof buffer, timeoutMs); }

    qalvo::test::TestSettings settings;
    qalvo::test::RecordingDialogs dialogs;
    sim::LoggerSim sim;
    std::unique_ptr<IO_Module> io;
    uint8_t buffer[1024] = {};
};

} // namespace

TEST(IOModulePath, BareNamesGetTheDevicePrefix)
{
    EXPECT_EQ(IO_Module("ttyACM3").Path(), "/dev/ttyACM3");
    EXPECT_EQ(IO_Module("/dev/pts/4").Path(), "/dev/pts/4");
    IO_Module missing("qalvo-no-such-port");
    EXPECT_FALSE(missing.Open_port());
    EXPECT_FALSE(missing.Is_open());
    EXPECT_EQ(missing.Open_error(), kSerialFileNotFound);
    EXPECT_EQ(missing.timeoutMs, 10000u);
}

TEST_F(IOModuleTest, TextLines)
{
    send("OK\r\r>");
    EXPECT_EQ(io->Get_line(), "OK\r\r>");
    EXPECT_EQ(trace(), "Get_line called: OK\n\n> [Got prompt]\n");

    // NUL bytes are not stored; bytes with bit 7 set are.
    send(std::string("A\0B\xB0>", 5));
    EXPECT_EQ(io->Get_line(), "AB\xB0>");

    send("41 0D 32\rREST>");
    EXPECT_EQ(io->Get_singleline(), "41 0D 32\r");
    EXPECT_NE(trace().find("Get_singleline called: 41 0D 32\n [Got Endline]\n"), std::string::npos);
    EXPECT_EQ(io->Get_line(), "REST>");

    send(std::string(50, 'X') + ">");
    EXPECT_EQ(io->Get_line(10), std::string(10, 'X'));
    EXPECT_NE(trace().find(" [Reply too long]\n"), std::string::npos);
}

TEST_F(IOModuleTest, CommandsAgainstTheLogger)
{
    EXPECT_EQ(io->Put_line("ATE0\r"), 0);
    EXPECT_EQ(io->Get_line(kReplyCapacity, 1000), "ATE0\rOK\r\r>");
    EXPECT_TRUE(io->Check_identity());
    EXPECT_EQ(sim.commands(), (std::vector<std::string> {"ATE0", "ATI"}));
    EXPECT_NE(trace().find("Put_line called: ATI\r\n"), std::string::npos);

    send("12345");
    EXPECT_EQ(io->Read_bytes(5), "12345");
}

TEST_F(IOModuleTest, SilenceAndEndlessStreams)
{
    auto start = Clock::now();
    EXPECT_EQ(io->Get_line(kReplyCapacity, 300), "");
    long took = msSince(start);
    EXPECT_GE(took, 300);
    EXPECT_LT(took, 1300);
    EXPECT_EQ(trace(), "Get_line called:  [Got timeout]\n");

    // Bytes keep coming, never the prompt nor a frame: the overall deadline
    // ends each reader.
    std::atomic<bool> running {true};
    std::thread logger([&] {
        while (running) {
            sim.sendRaw("DATA ");
            std::this_thread::sleep_for(10ms);
        }
    });
    start = Clock::now();
    std::string text = io->Get_line(1 << 20, 300);
    took = msSince(start);
    EXPECT_GE(took, 300 + static_cast<long>(kReaderGraceMs));
    EXPECT_LT(took, 300 + static_cast<long>(kReaderGraceMs) + 1000);
    EXPECT_EQ(text.compare(0, 5, "DATA "), 0);

    start = Clock::now();
    EXPECT_EQ(message(300), 0);
    EXPECT_LT(msSince(start), 300 + static_cast<long>(kReaderGraceMs) + 1000);
    running = false;
    logger.join();

    // A hang-up ends a read at once, and the link knows the logger is gone.
    ASSERT_TRUE(sim.waitUntilSent(2s));
    io->Purge();
    EXPECT_FALSE(io->Lost());
    sim.hangUp();
    start = Clock::now();
    EXPECT_EQ(io->Get_line(kReplyCapacity, 5000), "");
    EXPECT_LT(msSince(start), 1000);
    EXPECT_TRUE(io->Lost());
}

TEST_F(IOModuleTest, TextRepliesAmongStreamFrames)
{
    // Frames whose bytes read as text: a prompt and line ends in the data,
    // check bytes that are letters.
    std::vector<std::string> frames;
    for (uint8_t d = 0; frames.size() < 6; ++d) {
        std::string f = frame(0xE0, {'>', '\r', d}, 4, 0x0C9);
        if (std::isalnum(static_cast<unsigned char>(f.back())))
            frames.push_back(f);
    }
    const std::string reply = "7E8 06 43 02 01 33 01 AB\r7E9 04 43 01 07 00\r\r>";
    std::string mixed = frames[0] + frames[1];
    for (size_t i = 0; i < reply.size(); ++i)
        mixed += reply.substr(i, 1) + (reply[i] == '\r' || reply[i] == ' ' ? frames[2 + i % 4] : std::string());
    send(mixed);
    EXPECT_EQ(io->Get_line(kReplyCapacity, 500), reply);
    EXPECT_NE(trace().find("Get_line called: <1 frame><1 frame>7E8 <1 frame>06 <1 frame>43"), std::string::npos) << trace();

    // Read without waiting: half a frame is kept for the next call.
    send("41 0C" + frames[0].substr(0, 4));
    std::string text;
    const auto until = Clock::now() + 2s;
    while (text.size() < 5 && Clock::now() < until)
        text += io->Read_available(100);
    EXPECT_EQ(text, "41 0C");
    send(frames[0].substr(4) + " 1A F8\r>");
    text.clear();
    const auto rest = Clock::now() + 5s;
    while (text.size() < 8 && Clock::now() < rest)
        text += io->Read_available(100);
    EXPECT_EQ(text, " 1A F8\r>");
    EXPECT_FALSE(io->Lost());

    // The simulator's port goes once its own thread lets go of it.
    sim.hangUp();
    const auto gone = Clock::now() + 2s;
    while (!io->Lost() && Clock::now() < gone)
        EXPECT_EQ(io->Read_available(100), "");
    EXPECT_TRUE(io->Lost());
}

// A stray byte that seems to begin a frame never holds a reply back for
// longer than the logger's silence shows it was none: not in the blocking
// reader, not in the reader that never waits, not across a purge.
TEST_F(IOModuleTest, AStrayByteIsNoFrameOnceTheLoggerFallsSilent)
{
    for (const char* stray : {"\xF0", "\x01", "\xFA"}) {
        SCOPED_TRACE(testing::Message() << std::hex << int(static_cast<uint8_t>(stray[0])));
        const std::string reply = "7E8 04 41 0C 1A F8\r\r>";
        const std::string sent = "7E8 04 41 0C 1A " + std::string(stray) + "F8\r\r>";

        // Blocking: the prompt comes long before the call's time-out (which
        // a loaded machine may stretch, hence the margin).
        io->Purge();
        send(sent);
        auto start = Clock::now();
        EXPECT_EQ(io->Get_line(kReplyCapacity, 3000), reply);
        EXPECT_LT(msSince(start), 2000);

        // Never waiting: the poller's reads release it too.
        io->Purge();
        send(sent);
        std::string text;
        start = Clock::now();
        while (text.find('>') == std::string::npos && msSince(start) < 3000) {
            text += io->Read_available(kReplyCapacity);
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_EQ(text, reply);

        // A purge leaves no frame open for the next reply to fall into.
        io->Purge();
        send("OK\r" + std::string(stray) + "AB");
        ASSERT_TRUE(io->Wait_input(1000));
        io->Purge();
        send("NO DATA\r\r>");
        EXPECT_EQ(io->Get_line(kReplyCapacity, 1000), "NO DATA\r\r>");
    }
}

// The raw CAN monitor's reader: every frame that has arrived at once, a
// frame cut between two reads finished by the next, broken frames counted.
TEST_F(IOModuleTest, TakeMessagesDrainsWhatHasArrived)
{
    std::vector<uint8_t> canCommands;
    for (uint8_t c = 0xE0; c <= 0xE9; ++c)
        canCommands.push_back(c);
    io->Set_message_filter(canCommands);
    std::string stream;
    std::vector<std::string> sent;
    for (uint8_t i = 0; i < 200; ++i) {
        const std::string f = frame(i % 2 ? 0xE1 : 0xE0, {i, 0x3E, 0x0D}, 2, 0x100u + i);
        stream += f;
        sent.push_back(f.substr(0, f.size() - 1));
    }
    std::string bad = frame(0xE0, {1, 2});
    bad.back() = static_cast<char>(bad.back() ^ 0x20);
    const std::string other = frame(0xF0, {1}, 4, 0x123456);  // not a CAN frame: filtered, not dropped
    // The first part ends inside a frame.
    const size_t cut = 1005;
    send(bad + other + stream.substr(0, cut));
    std::vector<std::string> got;
    const auto until = Clock::now() + 3s;
    while (got.size() < 200 && Clock::now() < until) {
        for (std::string& f : io->Take_messages(64))
            got.push_back(std::move(f));
        if (got.size() >= 50 && stream.size() > cut) {
            send(stream.substr(cut));
            stream.resize(cut);
        }
        io->Wait_input(20);
    }
    EXPECT_EQ(got, sent);
    EXPECT_EQ(io->Take_dropped(), 1u);
    EXPECT_EQ(io->Take_dropped(), 0u);

    // Half a frame left by the monitor goes to the next reader whole.
    const std::string next = frame(0xE8, {0x10, 0x20}, 2, 0x7E0);
    send(next.substr(0, 5));
    EXPECT_TRUE(io->Take_messages(10).empty());
    send(next.substr(5));
    EXPECT_EQ(message(), static_cast<int>(next.size()) - 1);
}

// Nobody reads, and still a hang-up is noticed; what had arrived waits for
// the next reader.
TEST_F(IOModuleTest, AWatchNoticesAHangUp)
{
    send("OK\r\r>");
    EXPECT_TRUE(io->Watch());
    EXPECT_EQ(io->Get_line(kReplyCapacity, 300), "OK\r\r>");
    sim.hangUp();
    const auto until = Clock::now() + 2s;
    while (io->Watch() && Clock::now() < until)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(io->Lost());
}

TEST_F(IOModuleTest, FrameReaderCases)
{
    // Command 0xE0, time 81 02, length 3, identifier 07 E1, data AA BB CC.
    const std::string good = "\xE0\x81\x02\x03\x07\xE1\xAA\xBB\xCC";
    const std::string goodFrame = good + std::string(1, static_cast<char>(sim::LoggerFrame::checkByte(good)));
    std::string badCheck = goodFrame;
    badCheck.back() = static_cast<char>(badCheck.back() ^ 1);

    struct Case {
        const char* name;
        std::string bytes;
        int n;
        std::string frame;  // the bytes expected in the buffer
    };
    const std::string next = frame(0xE1, {1, 2, 3, 4, 5, 6, 7, 8}, 4, 0x18DAF110);
    const Case cases[] = {
        {"good frame", goodFrame, 9, good},
        {"bad check byte", badCheck, 0, ""},
        {"cut frame", goodFrame.substr(0, 6), 0, ""},
        {"junk between frames", "AT\r\x7F" + goodFrame, 9, good},
        {"bad check, then a good frame", badCheck + next, 18, next.substr(0, 18)},
        // The rest of a dropped frame is scanned as junk: no byte of it may look
        // like a command byte here.
        {"CAN length above 8", frame(0xE5, {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18}, 2, 0x44444444) + next,
         18, next.substr(0, 18)},
        {"command 0x00 with extra bytes", frame(0x00, {9, 8}, 2, 0, {7}), 8, frame(0x00, {9, 8}, 2, 0, {7}).substr(0, 8)},
        {"command 0x03", frame(0x03, {0x55}, 4, 0x21), 8, frame(0x03, {0x55}, 4, 0x21).substr(0, 8)},
        {"command 0xFA", frame(0xFA, {1}, 2, 0x123456, {2, 3}), 11, frame(0xFA, {1}, 2, 0x123456, {2, 3}).substr(0, 11)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        io->Purge();
        send(c.bytes);
        int n = message();
        EXPECT_EQ(n, c.n);
        if (n > 0) {
            EXPECT_EQ(bytesOf(buffer, n), c.frame);
            EXPECT_EQ(buffer[n], 0);  // in place of the check byte
        }
    }
    EXPECT_NE(trace().find("\nGot bad datalen: 9\n"), std::string::npos);
    EXPECT_EQ(dialogs.count("message"), 0u);

    // A frame cut off by silence is not continued by the next call.
    send(goodFrame.substr(0, 4));
    EXPECT_EQ(message(), 0);
    send(goodFrame);
    EXPECT_EQ(message(), 9);
}

TEST_F(IOModuleTest, LongFramesFilterAndCapacity)
{
    // A 0xFF frame of 384 data bytes whose body holds a well-formed 0xE0 frame.
    const std::string inner = frame(0xE0, {0x41, 0x0C, 0x1A}, 2);
    std::vector<uint8_t> body(384, 0x00);
    for (size_t i = 0; i < inner.size(); ++i)
        body[100 + i] = static_cast<uint8_t>(inner[i]);
    const std::string big = frame(0xFF, body, 4, 0x01020304);
    ASSERT_EQ(static_cast<uint8_t>(big[5]), 0x01);
    ASSERT_EQ(static_cast<uint8_t>(big[6]), 0x80);
    const std::string can = frame(0xE8, {0x10, 0x20}, 2, 0x7E0);

    // Unfiltered: the long frame is returned whole, and shown once.
    send(big);
    EXPECT_EQ(message(), 395);
    EXPECT_EQ(bytesOf(buffer, 395), big.substr(0, 395));
    ASSERT_EQ(dialogs.count("message"), 1u);
    EXPECT_EQ(dialogs.messages()[0].compare(0, 28, "ERROR RECIEVED:  FF 00 00 12"), 0);

    // Filtered to CAN frames: the long frame is skipped whole, so its body
    // yields no frame; the CAN frame after it is returned.
    std::vector<uint8_t> canCommands;
    for (uint8_t c = 0xE0; c <= 0xE9; ++c)
        canCommands.push_back(c);
    io->Set_message_filter(canCommands);
    send(big + can);
    EXPECT_EQ(message(), static_cast<int>(can.size()) - 1);
    EXPECT_EQ(bytesOf(buffer, static_cast<int>(can.size()) - 1), can.substr(0, can.size() - 1));
    EXPECT_EQ(message(), 0);

    io->Set_message_filter({});  // accepts nothing
    send(can);
    EXPECT_EQ(message(), 0);
    io->Clear_message_filter();

    // A frame that does not fit the caller's buffer is dropped with a trace line.
    send(big + can);
    EXPECT_EQ(io->get_Message(buffer, 64, 300), static_cast<int>(can.size()) - 1);
    EXPECT_NE(trace().find("\nFrame too long: 395 bytes\n"), std::string::npos);

    // Lengths are unsigned: 200 data bytes of a 0xF0 frame.
    dialogs.records.clear();
    const std::string f0 = frame(0xF0, std::vector<uint8_t>(200, 0xEE), 4, 0x123456);
    send(f0);
    EXPECT_EQ(message(), 209);
    EXPECT_EQ(dialogs.count("message"), 1u);
}

TEST_F(IOModuleTest, FramedStreamOfTheLogger)
{
    sim::Faults faults;
    faults.garbage = "\x41\x54";
    sim.setFaults(faults);
    io->Put_line("passthru\r");
    std::vector<uint8_t> canCommands;
    for (uint8_t c = 0xE0; c <= 0xE9; ++c)
        canCommands.push_back(c);
    io->Set_message_filter(canCommands);
    for (int i = 0; i < 5; ++i) {
        int n = message(1000);
        ASSERT_GT(n, 0) << i;
        EXPECT_GE(buffer[0], 0xE0);
        EXPECT_LE(buffer[0], 0xE9);
        uint8_t sum = 0;
        for (int k = 0; k < n; ++k)
            sum ^= buffer[k];
        EXPECT_NE(sum, 0);  // the check byte (now a NUL) made it 0
    }

    // Frames with a wrong check byte never come through: a stream of only
    // such frames, after the good ones were read past up to the prompt that
    // ended their stream.
    io->Put_line("\x1A");
    EXPECT_TRUE(io->Get_line(kReplyCapacity, 5000).find('>') != std::string::npos);
    faults.garbage.clear();
    faults.badChecks = true;
    sim.setFaults(faults);
    io->Put_line("passthru\r");
    EXPECT_EQ(message(400), 0);
}

TEST_F(IOModuleTest, RepliesOfEitherKind)
{
    uint8_t reply[64];
    send("OK\r");
    EXPECT_EQ(io->Get_reply(reply, sizeof reply, 300), 3);
    EXPECT_EQ(bytesOf(reply, 3), "OK\r");
    const std::string f = frame(0xE0, {0x0D, 0x0D}, 4);  // carriage returns inside a frame stay data
    send(f);
    int n = io->Get_reply(reply, sizeof reply, 300);
    EXPECT_EQ(n, static_cast<int>(f.size()) - 1);
    EXPECT_NE(trace().find(" [Got message]\n"), std::string::npos);

    // Text without its line end is kept at the time-out; half a frame is not.
    send("NO DA");
    EXPECT_EQ(io->Get_reply(reply, sizeof reply, 200), 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(reply)), "NO DA");
    send(f.substr(0, 5));
    EXPECT_EQ(io->Get_reply(reply, sizeof reply, 200), 0);
}

TEST(MainDiscovery, OpensThePortAndSendsNothing)
{
    qalvo::test::TestSettings settings;
    Close_tracelog();
    sim::LoggerSim sim;
    ASSERT_TRUE(sim.start());
    DeviceBuild build = MainDeviceBuild();
    build.enumerator = std::make_shared<qalvo::test::FakeEnumerator>(
        std::vector<SerialDeviceInfo> {{"Qalvo LLC", "Qalvo OBD Logger (pts)", sim.slavePath()}});
    J2534Device device(std::move(build));
    ASSERT_EQ(device.Find_device(), 1);
    auto* io = dynamic_cast<IO_Module*>(device.Link());
    ASSERT_NE(io, nullptr);
    EXPECT_TRUE(io->Is_open());
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(sim.commands().empty());
    EXPECT_EQ(qalvo::test::ReadFile(settings.savePath() + "/tracelog.txt"),
              "PORT Device: Qalvo LLC\n1: COM PORT: " + sim.slavePath() + ", NAME: Qalvo OBD Logger (pts)\n");

    // The tray's disconnect frees the port; it can be opened again.
    device.Release_link();
    EXPECT_EQ(device.Link(), nullptr);
    EXPECT_EQ(CSerial::CheckPort(sim.slavePath()), 0);
    Close_tracelog();
}
