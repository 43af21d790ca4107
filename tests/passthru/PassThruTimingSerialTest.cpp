// The library with a logger that answers late and a line that is shared:
// every command reads its own answer, periodic messages leave room for the
// host's calls, raw CAN frames leave the bus heard, and time stamps say when
// things happened. Bounds on durations are generous: they tell a call that
// waits for its turn from one that starves (tens of seconds).
#include "tests/passthru/LibraryUnderTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace qalvo {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

long long Ms_since(Clock::time_point start)
{
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
}

std::uint32_t Id(const PASSTHRU_MSG& m)
{
    return static_cast<std::uint32_t>(m.Data[0]) << 24 | static_cast<std::uint32_t>(m.Data[1]) << 16 |
           static_cast<std::uint32_t>(m.Data[2]) << 8 | m.Data[3];
}

Vehicle Quiet_bus()
{
    Vehicle v = Vehicle::standard();
    v.busFrames.clear();
    return v;
}

class PassThruTiming : public PassThruLibrary {
protected:
    void Start_late(int delayMs, Vehicle vehicle)
    {
        Start(std::move(vehicle));
        sim::Faults late;
        late.replyDelayMs = delayMs;
        sim->setFaults(late);
    }
    void Expect_battery()
    {
        J2534_ULONG mv = 0;
        EXPECT_EQ(lib.Ioctl(QALVO_DEVICE_ID, READ_VBATT, nullptr, &mv), static_cast<J2534_ULONG>(STATUS_NOERROR))
            << LastError();
        EXPECT_EQ(mv, 12600u);
    }
    // An ISO 15765 channel on a quiet bus, the logger answering as `faults` say.
    void Open_iso(sim::Faults faults)
    {
        Start(Quiet_bus());
        ASSERT_NO_FATAL_FAILURE(Open());
        ASSERT_EQ(Connect(ISO15765), static_cast<J2534_ULONG>(STATUS_NOERROR)) << LastError();
        sim->setFaults(faults);
    }
    long Sent(const std::string& command)
    {
        std::vector<std::string> c = sim->commands();
        return static_cast<long>(std::count(c.begin(), c.end(), command));
    }
};

TEST_F(PassThruTiming, EveryRequestGetsItsOwnAnswersHoweverLateTheLogger)
{
    for (int delay : {0, 150, 1000}) {
        SCOPED_TRACE(testing::Message() << "answers " << delay << " ms late");
        Start_late(delay, Quiet_bus());
        Open();
        Expect_battery();
        ASSERT_EQ(Connect(ISO15765), static_cast<J2534_ULONG>(STATUS_NOERROR)) << LastError();
        // Requests whose answers differ: each comes back with its own.
        for (unsigned char pid : {0x0D, 0x0C, 0x00, 0x05}) {
            SCOPED_TRACE(testing::Message() << "PID " << std::hex << int(pid));
            ASSERT_EQ(Write({Message(ISO15765, {0x00, 0x00, 0x07, 0xDF, 0x01, pid})}),
                      static_cast<J2534_ULONG>(STATUS_NOERROR))
                << LastError();
            std::vector<PASSTHRU_MSG> msgs = Read(10);
            ASSERT_GE(msgs.size(), 2u);
            EXPECT_EQ(msgs[0].RxStatus, static_cast<J2534_ULONG>(TX_MSG_TYPE | TX_DONE));
            for (std::size_t i = 1; i < msgs.size(); ++i) {
                EXPECT_EQ(msgs[i].Data[4], 0x41);
                EXPECT_EQ(msgs[i].Data[5], pid);
                // The request is stamped when it went to the logger, the
                // answer when its line came: the logger's delay lies between.
                const J2534_ULONG apart = msgs[i].Timestamp - msgs[0].Timestamp;
                EXPECT_GE(apart, static_cast<J2534_ULONG>(delay) * 1000u);
                EXPECT_LT(apart, static_cast<J2534_ULONG>(delay + 2000) * 1000u);
            }
        }
        Expect_battery();
        EXPECT_EQ(lib.Close(QALVO_DEVICE_ID), static_cast<J2534_ULONG>(STATUS_NOERROR));
        sim->stop();
    }
}

TEST_F(PassThruTiming, AnAnswerTooLateForItsCommandIsNeverTakenForTheNext)
{
    // The logger answers the first request after the command's time-out.
    sim::Faults late;
    late.replyDelayMs = 2600;
    ASSERT_NO_FATAL_FAILURE(Open_iso(late));
    EXPECT_EQ(Write({Message(ISO15765, {0x00, 0x00, 0x07, 0xDF, 0x01, 0x0C})}), static_cast<J2534_ULONG>(ERR_FAILED));
    EXPECT_NE(LastError().find("No answer"), std::string::npos) << LastError();
    sim->setFaults({});
    // The next request gets its own answer; the late one is dropped when it comes.
    ASSERT_EQ(Write({Message(ISO15765, {0x00, 0x00, 0x07, 0xDF, 0x01, 0x0D})}), static_cast<J2534_ULONG>(STATUS_NOERROR))
        << LastError();
    std::vector<PASSTHRU_MSG> msgs = Read(10);
    ASSERT_GE(msgs.size(), 2u);
    for (std::size_t i = 1; i < msgs.size(); ++i)
        EXPECT_EQ(msgs[i].Data[5], 0x0D);
    Expect_battery();
}

TEST_F(PassThruTiming, TheFirstFrameIsAnnouncedWhenItsLineArrives)
{
    // Each byte of the answer 10 ms after the one before: its lines arrive
    // well apart, the first frame's some 0.6 s before the last.
    sim::Faults slow;
    slow.byteDelayMs = 10;
    ASSERT_NO_FATAL_FAILURE(Open_iso(slow));
    std::atomic<long long> announcedAt{-1};
    std::atomic<J2534_ULONG> announcedStamp{0};
    const Clock::time_point start = Clock::now();
    std::thread reader([&] {
        PASSTHRU_MSG m;
        while (Ms_since(start) < 20000) {
            J2534_ULONG n = 1;
            if (lib.ReadMsgs(QALVO_CHANNEL_ID, &m, &n, 200) == STATUS_NOERROR && n == 1 &&
                (m.RxStatus & ISO15765_FIRST_FRAME)) {
                announcedStamp = m.Timestamp;
                announcedAt = Ms_since(start);
                return;
            }
        }
    });
    ASSERT_EQ(Write({Message(ISO15765, {0x00, 0x00, 0x07, 0xDF, 0x09, 0x02})}), static_cast<J2534_ULONG>(STATUS_NOERROR));
    const long long written = Ms_since(start);
    reader.join();
    // The host had the indication while the rest of the answer still came.
    ASSERT_GE(announcedAt.load(), 0);
    EXPECT_LT(announcedAt.load(), written);
    std::vector<PASSTHRU_MSG> msgs = Read(10);
    ASSERT_FALSE(msgs.empty());
    const PASSTHRU_MSG& vin = msgs.back();
    ASSERT_EQ(vin.DataSize, 24u);
    // The whole message is stamped when its last line came: two more lines
    // of some 30 bytes each after the first frame's.
    EXPECT_GE(vin.Timestamp - announcedStamp.load(), 200000u);
}

TEST_F(PassThruTiming, APeriodicMessageLeavesRoomForTheHostsCalls)
{
    Start_late(60, Quiet_bus());
    Open();
    ASSERT_EQ(Connect(ISO15765), static_cast<J2534_ULONG>(STATUS_NOERROR));
    PASSTHRU_MSG mask = Message(ISO15765, {0xFF, 0xFF, 0xFF, 0xFF});
    PASSTHRU_MSG pattern = Message(ISO15765, {0x00, 0x00, 0x07, 0xE8});
    PASSTHRU_MSG flow = Message(ISO15765, {0x00, 0x00, 0x07, 0xE0});
    J2534_ULONG filter = 0, present = 0;
    ASSERT_EQ(lib.StartMsgFilter(QALVO_CHANNEL_ID, FLOW_CONTROL_FILTER, &mask, &pattern, &flow, &filter),
              static_cast<J2534_ULONG>(STATUS_NOERROR));
    // Tester present to all, every 100 ms: slower to answer than its period.
    PASSTHRU_MSG tester = Message(ISO15765, {0x00, 0x00, 0x07, 0xDF, 0x3E, 0x00});
    ASSERT_EQ(lib.StartPeriodicMsg(QALVO_CHANNEL_ID, &tester, &present, 100), static_cast<J2534_ULONG>(STATUS_NOERROR));
    long long slowest = 0;
    int writes = 0, answers = 0;
    const Clock::time_point start = Clock::now();
    while (Ms_since(start) < 5000) {
        const Clock::time_point before = Clock::now();
        ASSERT_EQ(Write({Message(ISO15765, {0x00, 0x00, 0x07, 0xE0, 0x01, 0x0D})}),
                  static_cast<J2534_ULONG>(STATUS_NOERROR))
            << LastError();
        slowest = std::max(slowest, Ms_since(before));
        ++writes;
        for (const PASSTHRU_MSG& m : Read(20))
            answers += Id(m) == 0x7E8 && m.DataSize == 7 && m.Data[5] == 0x0D;
        std::this_thread::sleep_for(milliseconds(20));
    }
    EXPECT_LT(slowest, 1000) << writes << " writes";
    EXPECT_GE(writes, 5);
    EXPECT_EQ(answers, writes);
    // The periodic message went out meanwhile, though not every 100 ms.
    EXPECT_GE(Sent("023E00"), 5);
    const Clock::time_point stopping = Clock::now();
    EXPECT_EQ(lib.StopPeriodicMsg(QALVO_CHANNEL_ID, present), static_cast<J2534_ULONG>(STATUS_NOERROR));
    EXPECT_LT(Ms_since(stopping), 1000);
    // A send under way may end; none follows it.
    std::this_thread::sleep_for(milliseconds(300));
    const long stopped = Sent("023E00");
    std::this_thread::sleep_for(milliseconds(400));
    EXPECT_EQ(Sent("023E00"), stopped);
    // Close with a periodic message running returns within an exchange.
    ASSERT_EQ(lib.StartPeriodicMsg(QALVO_CHANNEL_ID, &tester, &present, 100), static_cast<J2534_ULONG>(STATUS_NOERROR));
    std::this_thread::sleep_for(milliseconds(250));
    const Clock::time_point closing = Clock::now();
    EXPECT_EQ(lib.Close(QALVO_DEVICE_ID), static_cast<J2534_ULONG>(STATUS_NOERROR));
    EXPECT_LT(Ms_since(closing), 1000);
}

TEST_F(PassThruTiming, RawFramesGoOutWhileTheBusStaysHeard)
{
    Start_late(0, Vehicle::standard()); // 0C9 every 100 ms among the bus frames
    Open();
    ASSERT_EQ(Connect(CAN), static_cast<J2534_ULONG>(STATUS_NOERROR));
    PASSTHRU_MSG request = Message(CAN, {0x00, 0x00, 0x07, 0xDF, 0x02, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    J2534_ULONG id = 0;
    ASSERT_EQ(lib.StartPeriodicMsg(QALVO_CHANNEL_ID, &request, &id, 100), static_cast<J2534_ULONG>(STATUS_NOERROR));
    int bus = 0, answers = 0;
    const Clock::time_point start = Clock::now();
    while (Ms_since(start) < 5000) {
        for (const PASSTHRU_MSG& m : Read(50, nullptr, 100)) {
            bus += Id(m) == 0x0C9;
            answers += Id(m) == 0x7E8 && m.Data[5] == 0x41;
        }
    }
    EXPECT_EQ(lib.StopPeriodicMsg(QALVO_CHANNEL_ID, id), static_cast<J2534_ULONG>(STATUS_NOERROR));
    const long sent = Sent("0201000000000000");
    // About 50 frames of 0C9 came in the 5 s; a transmit leaves the monitor
    // for a few milliseconds only. Half of them is enough: a loaded machine's
    // sanitizer build reads late and leaves some in the line at the end, and
    // a monitor kept away by the transmits hears next to nothing.
    EXPECT_GE(bus, 25) << sent << " frames sent";
    EXPECT_GE(sent, 15);
    EXPECT_GE(answers, 15);
    // The protocol and header were set once, for the first frame.
    EXPECT_EQ(Sent("ATSH7DF"), 1);
    EXPECT_EQ(Sent("ATSP6"), 1);
}

} // namespace
} // namespace qalvo
