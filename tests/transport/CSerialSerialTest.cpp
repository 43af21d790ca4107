// CSerial over a pseudo-terminal: bytes, read modes and time-outs, status codes.
#include "transport/CSerial.h"

#include "tests/support/PtyPair.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace qalvo;
using namespace std::chrono_literals;
using qalvo::test::PtyPair;
using Clock = std::chrono::steady_clock;

namespace {

long msSince(Clock::time_point start)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

class CSerialTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(serial.Open(pty.slavePath()), 0); }
    PtyPair pty;
    CSerial serial;
};

} // namespace

TEST_F(CSerialTest, AllByteValuesPassBothWays)
{
    std::string all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<char>(i));

    // Raw mode: no CR/LF mapping, no XON/XOFF, no echo, no signals.
    pty.write(all);
    ASSERT_EQ(serial.SetReadMode(CSerial::ReadBlocking), 0);
    std::string in(256, '\0');
    uint32_t count = 0;
    ASSERT_EQ(serial.Read(in.data(), in.size(), &count, nullptr, 1000), 0);
    EXPECT_EQ(count, 256u);
    EXPECT_EQ(in, all);

    ASSERT_EQ(serial.Write(all.data(), all.size(), &count, nullptr, 1000), 0);
    EXPECT_EQ(count, 256u);
    EXPECT_EQ(pty.read(256), all);
    EXPECT_EQ(pty.readAvailable(50ms), "");  // nothing echoed back
}

TEST_F(CSerialTest, ReadModesAndTimeOuts)
{
    struct Case {
        const char* name;
        int mode;
        uint32_t timeoutMs;
        std::string waiting;  // bytes already sent by the device
        size_t length;        // bytes asked for
        int32_t code;
        uint32_t count;
        long minMs, maxMs;
    };
    // The upper bounds leave a busy machine's scheduler a second and a half;
    // a read that waits when it must not waits the 5 s time-out.
    const Case cases[] = {
        {"non-blocking, nothing there", CSerial::ReadNonBlocking, kSerialInfinite, "", 1, 0, 0, 0, 1500},
        {"non-blocking, fewer than asked", CSerial::ReadNonBlocking, kSerialInfinite, "ab", 4, 0, 2, 0, 1500},
        {"non-blocking ignores the time-out", CSerial::ReadNonBlocking, 5000, "", 1, 0, 0, 0, 1500},
        {"blocking, nothing within 100 ms", CSerial::ReadBlocking, 100, "", 1, kSerialTimeout, 0, 95, 1600},
        {"blocking, zero time-out", CSerial::ReadBlocking, 0, "", 1, kSerialTimeout, 0, 0, 1500},
        {"blocking, all there", CSerial::ReadBlocking, 5000, "xyz", 3, 0, 3, 0, 1500},
        {"blocking, part there", CSerial::ReadBlocking, 100, "xy", 3, kSerialTimeout, 0, 95, 1600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PtyPair device;
        CSerial port;
        ASSERT_EQ(port.Open(device.slavePath()), 0);
        ASSERT_EQ(port.SetReadMode(c.mode), 0);
        device.write(c.waiting);
        ASSERT_TRUE(device.waitArrived(c.waiting.size()));
        char buf[8] = {};
        uint32_t count = 99;
        auto start = Clock::now();
        EXPECT_EQ(port.Read(buf, c.length, &count, nullptr, c.timeoutMs), c.code);
        long took = msSince(start);
        EXPECT_EQ(port.LastError(), c.code);
        EXPECT_EQ(count, c.count);
        EXPECT_GE(took, c.minMs);
        EXPECT_LE(took, c.maxMs);
        if (c.code == kSerialTimeout && !c.waiting.empty()) {
            // A read that timed out consumed nothing.
            ASSERT_EQ(port.SetReadMode(CSerial::ReadNonBlocking), 0);
            EXPECT_EQ(port.Read(buf, sizeof buf, &count), 0);
            EXPECT_EQ(std::string(buf, count), c.waiting);
        }
    }
}

TEST_F(CSerialTest, ByteArrivingAfterTimeOutIsStillRead)
{
    ASSERT_EQ(serial.SetReadMode(CSerial::ReadBlocking), 0);
    char b = 0;
    uint32_t count = 0;
    EXPECT_EQ(serial.Read(&b, 1, &count, nullptr, 50), kSerialTimeout);
    pty.write("Q");
    EXPECT_EQ(serial.Read(&b, 1, &count, nullptr, 500), 0);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(b, 'Q');
}

TEST_F(CSerialTest, BlockingReadWaitsForLateBytes)
{
    ASSERT_EQ(serial.SetReadMode(CSerial::ReadBlocking), 0);
    std::thread device([&] {
        std::this_thread::sleep_for(30ms);
        pty.write("12");
        std::this_thread::sleep_for(30ms);
        pty.write("34");
    });
    char buf[4];
    uint32_t count = 0;
    EXPECT_EQ(serial.Read(buf, 4, &count, nullptr, 2000), 0);
    device.join();
    EXPECT_EQ(std::string(buf, count), "1234");
}

TEST_F(CSerialTest, PlainPortTakesNoTimeOutOrRecord)
{
    CSerial plain;
    PtyPair device;
    ASSERT_EQ(plain.Open(device.slavePath(), 0, 0, false), 0);
    char b;
    uint32_t count = 7;
    EXPECT_EQ(plain.Read(&b, 1, &count, nullptr, 100), kSerialInvalidFunction);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(plain.Write("x", 1, &count, nullptr, 100), kSerialInvalidFunction);
    int record = 0;
    EXPECT_EQ(plain.Read(&b, 1, &count, &record, kSerialInfinite), kSerialInvalidFunction);
    EXPECT_EQ(plain.WaitForEvent(nullptr, 100), kSerialInvalidFunction);
    device.write("z");
    ASSERT_EQ(plain.SetReadMode(CSerial::ReadBlocking), 0);
    EXPECT_EQ(plain.Read(&b, 1, &count, nullptr, kSerialInfinite), 0);
    EXPECT_EQ(b, 'z');
}

TEST_F(CSerialTest, OpenCodes)
{
    // A second Open on the same object leaves the open port usable.
    EXPECT_EQ(serial.Open(pty.slavePath()), kSerialAlreadyInitialized);
    EXPECT_TRUE(serial.IsOpen());
    uint32_t count = 0;
    EXPECT_EQ(serial.WriteText("hi", &count), 0);
    EXPECT_EQ(pty.read(2), "hi");

    // The port is exclusive: another object cannot open it.
    CSerial other;
    EXPECT_EQ(other.Open(pty.slavePath()), kSerialAccessDenied);
    EXPECT_FALSE(other.IsOpen());
    EXPECT_EQ(CSerial::CheckPort(pty.slavePath()), 2);

    CSerial missing;
    EXPECT_EQ(missing.Open("/dev/qalvo-no-such-port"), kSerialFileNotFound);
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_EQ(missing.LastError(), kSerialFileNotFound);
    EXPECT_EQ(CSerial::CheckPort("/dev/qalvo-no-such-port"), 1);

    // Not a serial port at all.
    CSerial file;
    EXPECT_EQ(file.Open("/dev/null"), kSerialInvalidFunction);
    EXPECT_FALSE(file.IsOpen());

    // After Close another user may have it.
    EXPECT_EQ(serial.Close(), 0);
    EXPECT_EQ(CSerial::CheckPort(pty.slavePath()), 0);
    EXPECT_EQ(other.Open(pty.slavePath()), 0);
}

TEST_F(CSerialTest, ClosedPortGivesInvalidHandle)
{
    CSerial closed;
    EXPECT_EQ(closed.Close(), 0);
    char b;
    uint32_t count = 5;
    EXPECT_EQ(closed.Read(&b, 1, &count), kSerialInvalidHandle);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(closed.Write("a", 1), kSerialInvalidHandle);
    EXPECT_EQ(closed.Purge(), kSerialInvalidHandle);
    EXPECT_EQ(closed.SetReadMode(1), kSerialInvalidHandle);
    EXPECT_EQ(closed.SetLineFormat(9600, 8, 0, 0), kSerialInvalidHandle);
    EXPECT_EQ(closed.WaitForEvent(), kSerialInvalidHandle);
    EXPECT_EQ(closed.SendBreak(), kSerialInvalidHandle);
    EXPECT_EQ(closed.GetBaudRate(), -1);
    EXPECT_EQ(closed.LastError(), kSerialInvalidHandle);
    EXPECT_EQ(closed.GetFlowControl(), -1);
    EXPECT_EQ(closed.GetEventMask(), 0u);
    EXPECT_FALSE(closed.GetCTS());
    EXPECT_EQ(closed.LastError(), kSerialInvalidHandle);
}

TEST_F(CSerialTest, HangUpEndsReadsWithAnError)
{
    pty.write("A");
    ASSERT_TRUE(pty.waitArrived(1));
    ASSERT_EQ(serial.SetReadMode(CSerial::ReadBlocking), 0);
    std::thread device([&] {
        std::this_thread::sleep_for(50ms);
        pty.hangUp();
    });
    // Asks for more than will ever come: the hang-up ends the wait, long
    // before the time-out (the bound leaves a busy machine its slack).
    char buf[4];
    uint32_t count = 0;
    auto start = Clock::now();
    EXPECT_EQ(serial.Read(buf, 4, &count, nullptr, 10000), kSerialDeviceNotConnected);
    EXPECT_LT(msSince(start), 5000);
    device.join();

    start = Clock::now();
    EXPECT_EQ(serial.Read(buf, 1, &count, nullptr, kSerialInfinite), kSerialDeviceNotConnected);
    ASSERT_EQ(serial.SetReadMode(CSerial::ReadNonBlocking), 0);
    EXPECT_NE(serial.Read(buf, 1, &count), 0);
    EXPECT_EQ(serial.WaitForEvent(nullptr, 10000), kSerialDeviceNotConnected);
    EXPECT_LT(msSince(start), 5000);
    EXPECT_NE(serial.WriteText("x"), 0);
}

TEST_F(CSerialTest, SettingsAndTheirRanges)
{
    EXPECT_EQ(serial.SetLineFormat(9600, 7, kSerialEvenParity, kSerialTwoStopBits), 0);
    EXPECT_EQ(serial.GetBaudRate(), 9600);
    EXPECT_EQ(serial.GetByteSize(), 7);
    EXPECT_EQ(serial.GetParity(), kSerialEvenParity);
    EXPECT_EQ(serial.GetStopBits(), kSerialTwoStopBits);
    EXPECT_EQ(serial.SetLineFormat(115200, 8, kSerialNoParity, kSerialOneStopBit), 0);
    EXPECT_EQ(serial.GetParity(), kSerialNoParity);
    EXPECT_EQ(serial.GetStopBits(), kSerialOneStopBit);
    EXPECT_EQ(serial.SetLineFormat(12345, 8, 0, 0), kSerialInvalidParameter);
    EXPECT_EQ(serial.GetBaudRate(), 115200);

    EXPECT_EQ(serial.SetFlowControl(CSerial::FlowSoftware), 0);
    EXPECT_EQ(serial.GetFlowControl(), CSerial::FlowSoftware);
    EXPECT_EQ(serial.SetFlowControl(3), kSerialInvalidArg);
    EXPECT_EQ(serial.GetFlowControl(), CSerial::FlowSoftware);
    EXPECT_EQ(serial.SetFlowControl(CSerial::FlowNone), 0);
    EXPECT_EQ(serial.GetFlowControl(), CSerial::FlowNone);

    EXPECT_EQ(serial.SetReadMode(2), kSerialInvalidArg);
    // Still non-blocking, as Open left it.
    char b;
    uint32_t count = 1;
    auto start = Clock::now();
    EXPECT_EQ(serial.Read(&b, 1, &count, nullptr, 5000), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_LT(msSince(start), 1500);

    EXPECT_EQ(serial.GetEventMask(), kSerialEvRxChar | kSerialEvBreak | kSerialEvErr);
    EXPECT_EQ(serial.SetEventCharacter('>', true), 0);
    EXPECT_EQ(serial.GetEventCharacter(), '>');
    EXPECT_EQ(serial.GetEventMask(), kSerialEvRxChar | kSerialEvRxFlag | kSerialEvBreak | kSerialEvErr);
}

TEST_F(CSerialTest, EventWaitAndPurge)
{
    ASSERT_EQ(serial.SetEventMask(kSerialEvRxChar), 0);
    EXPECT_EQ(serial.WaitForEvent(nullptr, 50), kSerialTimeout);
    pty.write("abc");
    EXPECT_EQ(serial.WaitForEvent(nullptr, 1000), 0);
    EXPECT_EQ(serial.GetEventType(), kSerialEvRxChar);  // only the bits of the mask
    EXPECT_EQ(serial.GetEventType(), 0u);

    EXPECT_EQ(serial.Purge(), 0);
    char b;
    uint32_t count = 1;
    EXPECT_EQ(serial.Read(&b, 1, &count), 0);
    EXPECT_EQ(count, 0u);
}

TEST(CSerialPortPath, BareNamesGetTheDevicePrefix)
{
    EXPECT_EQ(CSerial::PortPath("ttyACM0"), "/dev/ttyACM0");
    EXPECT_EQ(CSerial::PortPath("/dev/pts/3"), "/dev/pts/3");
    EXPECT_EQ(CSerial::PortPath("/tmp/link"), "/tmp/link");
}
