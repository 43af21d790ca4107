// What a host sees through the exports against the simulated logger when
// things go wrong on the way: a message that does not fit the channel is
// refused rather than sent on another id, one missed answer costs one call,
// tester present stays out of the answers a host cleared its queue for, an
// ECU's "response pending" is waited for, and a lost logger is told at once.
#include "tests/passthru/LibraryUnderTest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace qalvo {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Joins Data[0..3] into the big-endian message id; 00 00 07 E8 gives 0x7E8. Each byte is widened
// before its shift.
std::uint32_t Id(const PASSTHRU_MSG& m)
{
    return static_cast<std::uint32_t>(m.Data[0]) << 24 | static_cast<std::uint32_t>(m.Data[1]) << 16 |
           static_cast<std::uint32_t>(m.Data[2]) << 8 | m.Data[3];
}

// A fixture that adds helpers to PassThruLibrary: one reads a queue dry, one makes the logger miss
// one answer, and one turns on loop-back.
class PassThruExchange : public PassThruLibrary {
protected:
    // Every message until the queue stays empty for `quietMs`.
    std::vector<PASSTHRU_MSG> Read_all(J2534_ULONG quietMs = 300)
    {
        // Messages are read one per call, so the quiet wait starts again after each; the loop ends
        // only on a read that brings none.
        std::vector<PASSTHRU_MSG> all;
        for (;;) {
            std::vector<PASSTHRU_MSG> one = Read(1, nullptr, quietMs);
            if (one.empty())
                return all;
            all.push_back(one[0]);
        }
    }
    // The logger misses the answer to the call `call` makes: `fault` holds
    // until the command is there, then the logger is well again.
    J2534_ULONG Missed(sim::Faults fault, const std::function<J2534_ULONG()>& call)
    {
        // The call's command is the first past this count, so the wait below knows when it has
        // reached the logger.
        const std::size_t before = sim->commands().size();
        // Set before the call starts, so its command meets the fault.
        sim->setFaults(fault);
        J2534_ULONG status = 0;
        // The call blocks until its own time-out, so it runs on another thread while this one
        // watches the logger. status is read only after the join.
        std::thread caller([&] { status = call(); });
        EXPECT_TRUE(sim->waitForCommands(before + 1, std::chrono::seconds(10)));
        // Cleared as soon as the command is in, so the calls after this one meet a logger that
        // answers.
        sim->setFaults({});
        caller.join();
        return status;
    }
    void Set_loopback()
    {
        // With LOOPBACK at 1 the channel queues a copy of each written message after its TxDone
        // indication.
        SCONFIG loop[1] = {{LOOPBACK, 1}};
        SCONFIG_LIST list{1, loop};
        ASSERT_EQ(lib.Ioctl(QALVO_CHANNEL_ID, SET_CONFIG, &list, nullptr), static_cast<J2534_ULONG>(STATUS_NOERROR));
    }
};

// On a channel connected with or without CAN_29BIT_ID, only a message whose id and flags fit the
// channel goes out. The logger then sees the header set to the message's id, then the data:
// ATSH7E0 and 020100 for 7E0 with 01 00, where 02 is the data's length. Every other row is refused
// before any command reaches the logger.
TEST_F(PassThruExchange, AMessageGoesOutOnItsOwnIdOrIsRefused)
{
    struct Row {
        const char* name;
        std::vector<unsigned char> data;
        J2534_ULONG txFlags, status;
        std::vector<std::string> commands; // what the logger received
    };
    struct Channel {
        // The connect flags, 0 or CAN_29BIT_ID.
        J2534_ULONG flags;
        std::vector<Row> rows;
    };
    const std::vector<Channel> channels = {
        {0,
         {{"a 29-bit id", {0x18, 0xDA, 0x10, 0xF1, 0x01, 0x00}, CAN_29BIT_ID, ERR_INVALID_MSG, {}},
          {"a 29-bit id without its flag", {0x18, 0xDA, 0x10, 0xF1, 0x01, 0x00}, 0, ERR_INVALID_MSG, {}},
          {"an id above 7FF", {0x00, 0x00, 0x17, 0xE0, 0x01, 0x00}, 0, ERR_INVALID_MSG, {}},
          {"an 11-bit id flagged 29-bit", {0x00, 0x00, 0x07, 0xE0, 0x01, 0x00}, CAN_29BIT_ID, ERR_INVALID_MSG, {}},
          {"extended addressing", {0x00, 0x00, 0x07, 0xE0, 0xF1, 0x01, 0x00}, ISO15765_ADDR_TYPE, ERR_NOT_SUPPORTED, {}},
          {"its own id", {0x00, 0x00, 0x07, 0xE0, 0x01, 0x00}, 0, STATUS_NOERROR, {"ATSH7E0", "020100"}}}},
        {CAN_29BIT_ID,
         {{"an id wider than 29 bits", {0xFF, 0xDA, 0x10, 0xF1, 0x01, 0x00}, CAN_29BIT_ID, ERR_INVALID_MSG, {}},
          {"extended addressing", {0x18, 0xDA, 0x10, 0xF1, 0xF1, 0x01, 0x00}, CAN_29BIT_ID | ISO15765_ADDR_TYPE,
           ERR_NOT_SUPPORTED, {}},
          {"its own id", {0x18, 0xDA, 0x10, 0xF1, 0x01, 0x00}, CAN_29BIT_ID, STATUS_NOERROR,
           {"ATSHDA10F1", "020100"}}}},
    };
    Vehicle v = Vehicle::standard();
    v.busFrames.clear();
    Start(v);
    Open();
    for (const Channel& channel : channels) {
        // The simulated bus follows the channel: 7 for 29-bit identifiers and 6 for 11-bit,
        // matching ATSP7 and ATSP6 of a connect at 500 kbit/s.
        v.protocol = channel.flags ? 7 : 6;
        sim->setVehicle(v);
        ASSERT_EQ(Connect(ISO15765, channel.flags), static_cast<J2534_ULONG>(STATUS_NOERROR)) << LastError();
        for (const Row& row : channel.rows) {
            SCOPED_TRACE(testing::Message() << "channel flags " << channel.flags << ", " << row.name);
            // So the commands compared are this row's alone.
            sim->clearTranscript();
            PASSTHRU_MSG m = Message(ISO15765, row.data);
            m.TxFlags = row.txFlags;
            EXPECT_EQ(Write({m}), row.status) << LastError();
            EXPECT_EQ(sim->commands(), row.commands);
            // Nor does it go out as a periodic message.
            J2534_ULONG id = 0;
            if (row.status != STATUS_NOERROR) {
                // Only a refused message is tried as periodic, and it must get the same status; an
                // accepted one would keep going out.
                EXPECT_EQ(lib.StartPeriodicMsg(QALVO_CHANNEL_ID, &m, &id, 100), row.status);
            }
        }
        // One channel at a time: the next connect needs this one gone.
        ASSERT_EQ(lib.Disconnect(QALVO_CHANNEL_ID), static_cast<J2534_ULONG>(STATUS_NOERROR));
    }
}

// The logger answers each command with text that belongs to another kind of command: a request's
// echo or a snapshot for ATRV, OK or a voltage for a request, and a voltage for a snapshot. Each
// call must end in ERR_FAILED with "No answer from the logger", leave mv at 0 and queue nothing.
TEST_F(PassThruExchange, AnAnswerThatDoesNotFitItsCommandIsNeverTaken)
{
    enum class Call { Battery, Request, Snapshot };
    struct Row {
        const char* name;
        Call call;
        const char* command; // as the logger receives it
        std::string reply;   // scripted, before the prompt
    };
    const std::vector<Row> rows = {
        {"a request's echo for a voltage", Call::Battery, "ATRV", "020101\r7E8 03 41 01 11\r\r"},
        {"a snapshot of unconnected inputs for a voltage", Call::Battery, "ATRV", std::string(40, '0') + "\r\r"},
        {"OK for a request", Call::Request, "02010D", "OK\r\r"},
        {"a voltage for a request", Call::Request, "02010D", "12.6V\r\r"},
        {"a voltage for a snapshot", Call::Snapshot, "SNAP", "12.6V\r\r"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a fresh simulator and device, closed and stopped at the end of the loop.
        Vehicle v = Vehicle::standard();
        v.busFrames.clear();
        Start(v);
        Open();
        // A snapshot request needs an ANALOG_IN_1 channel; the other rows write on ISO15765.
        ASSERT_EQ(Connect(row.call == Call::Snapshot ? ANALOG_IN_1 : ISO15765), static_cast<J2534_ULONG>(STATUS_NOERROR));
        v.replies[row.command] = row.reply;
        sim->setVehicle(v);
        J2534_ULONG mv = 0;
        J2534_ULONG status = 0;
        if (row.call == Call::Battery)
            status = lib.Ioctl(QALVO_DEVICE_ID, READ_VBATT, nullptr, &mv);
        else if (row.call == Call::Request)
            status = Write({Message(ISO15765, {0x00, 0x00, 0x07, 0xDF, 0x01, 0x0D})});
        else
            status = Write({Message(ANALOG_IN_1, {0x00, 0x00, 0x07, 0x77, 0x77, 0x77, 0x77, 0x01})});
        EXPECT_EQ(status, static_cast<J2534_ULONG>(ERR_FAILED)) << LastError();
        EXPECT_NE(LastError().find("No answer from the logger"), std::string::npos) << LastError();
        // Still 0: the misfit answer was not read as a voltage.
        EXPECT_EQ(mv, 0u);
        // The misfit answer is not queued as a received message either.
        EXPECT_TRUE(Read(5).empty());
        lib.Close(QALVO_DEVICE_ID);
        sim->stop();
    }
}

// One poll whose answer is lost, or comes 2.6 s late, fails on its own. Every poll after it gets
// the logger's current value, so a late answer is never taken for a later question. The battery
// and the analog snapshot are each checked this way.
TEST_F(PassThruExchange, PollsSucceedAgainOnceTheLoggerAnswersAgain)
{
    sim::Faults silent;
    silent.silent = true;
    sim::Faults late; // the answer comes after the call's time-out
    late.replyDelayMs = 2600;
    for (const sim::Faults& fault : {silent, late}) {
        SCOPED_TRACE(fault.silent ? "silent once" : "2.6 s late once");
        Vehicle v = Vehicle::standard();
        Start(v);
        Open();
        // Reads the voltage through the device id; no channel is needed.
        auto battery = [&](J2534_ULONG& mv) { return lib.Ioctl(QALVO_DEVICE_ID, READ_VBATT, nullptr, &mv); };
        J2534_ULONG mv = 0;
        // A good first poll shows the link works before the fault.
        ASSERT_EQ(battery(mv), static_cast<J2534_ULONG>(STATUS_NOERROR));
        EXPECT_EQ(Missed(fault, [&] { return battery(mv); }), static_cast<J2534_ULONG>(ERR_FAILED));
        // Another value from now on: a stale answer would show 12600.
        v.batteryVolts = 11.9;
        sim->setVehicle(v);
        // Eight polls in a row, so a late answer arriving during any of them would show as 12600
        // instead of 11899.
        for (int k = 0; k < 8; ++k) {
            SCOPED_TRACE(k);
            mv = 0;
            EXPECT_EQ(battery(mv), static_cast<J2534_ULONG>(STATUS_NOERROR)) << LastError();
            EXPECT_EQ(mv, 11899u);
        }

        // The analog inputs polled the same way.
        ASSERT_EQ(Connect(ANALOG_IN_1), static_cast<J2534_ULONG>(STATUS_NOERROR));
        // A snapshot request with 01 as its last byte.
        const PASSTHRU_MSG snap = Message(ANALOG_IN_1, {0x00, 0x00, 0x07, 0x77, 0x77, 0x77, 0x77, 0x01});
        EXPECT_EQ(Missed(fault, [&] { return Write({snap}); }), static_cast<J2534_ULONG>(ERR_FAILED));
        // The error names the command that went unanswered.
        EXPECT_NE(LastError().find("No answer from the logger to snap"), std::string::npos) << LastError();
        v.analog[0].raw = 4321;
        sim->setVehicle(v);
        for (int k = 0; k < 8; ++k) {
            SCOPED_TRACE(k);
            ASSERT_EQ(Write({snap}), static_cast<J2534_ULONG>(STATUS_NOERROR)) << LastError();
            // One write, one snapshot: a second message would be the late answer to the missed
            // snap.
            std::vector<PASSTHRU_MSG> msgs = Read(2);
            ASSERT_EQ(msgs.size(), 1u);
            EXPECT_EQ(Le32(msgs[0], 0), 432u); // channel 0 ANL: raw / 10
        }
        lib.Close(QALVO_DEVICE_ID);
        sim->stop();
    }
}

// A periodic message runs while a host clears its receive queue and sends its own request. After
// the clear, only the request's TxDone, its loop-back copy and the engine's answer may come. Every
// case runs with the logger answering at once and 150 ms late, so an answer to a periodic send can
// still be on its way when the queue is cleared.
TEST_F(PassThruExchange, TesterPresentStaysOutOfTheAnswersAHostClearedItsQueueFor)
{
    // The periodic message, sent as 020100.
    const std::vector<unsigned char> present = {0x00, 0x00, 0x07, 0xDF, 0x01, 0x00};
    const std::vector<unsigned char> request = {0x00, 0x00, 0x07, 0xDF, 0x01, 0x0C};
    auto ownOnly = [&](const std::vector<PASSTHRU_MSG>& msgs) {
        // TX_DONE, the loop-back copy, the engine's answer: nothing else.
        ASSERT_EQ(msgs.size(), 3u);
        EXPECT_EQ(msgs[0].RxStatus, static_cast<J2534_ULONG>(TX_MSG_TYPE | TX_DONE));
        EXPECT_EQ(Data(msgs[1]), request);
        EXPECT_EQ(Id(msgs[2]), 0x7E8u);
        EXPECT_EQ(msgs[2].Data[4], 0x41);
        // 41 0C answers the request 01 0C: the service plus 0x40, then the PID.
        EXPECT_EQ(msgs[2].Data[5], 0x0C);
    };
    enum class Stop { Clear, StopMsg, None };
    struct Case {
        const char* name;
        J2534_ULONG intervalMs;
        bool waitForASend; // until one is under way
        Stop stop;
    };
    // At 5000 ms the message has not gone out yet when the request is written. At 100 ms the case
    // waits for a send, then stops the message before the clear.
    const std::vector<Case> cases = {
        {"started, then the queue cleared at once", 5000, false, Stop::None},
        {"a send under way, then CLEAR_PERIODIC_MSGS", 100, true, Stop::Clear},
        {"a send under way, then PassThruStopPeriodicMsg", 100, true, Stop::StopMsg},
    };
    // The device is opened anew for each delay.
    for (int delay : {0, 150}) {
        Vehicle v = Vehicle::standard();
        v.busFrames.clear();
        Start(v);
        sim::Faults faults;
        faults.replyDelayMs = delay;
        sim->setFaults(faults);
        Open();
        ASSERT_EQ(Connect(ISO15765), static_cast<J2534_ULONG>(STATUS_NOERROR));
        // Loop-back supplies the copy that ownOnly expects as the second message.
        Set_loopback();
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", the logger " << delay << " ms late");
            sim->clearTranscript();
            PASSTHRU_MSG m = Message(ISO15765, present);
            J2534_ULONG id = 0;
            ASSERT_EQ(lib.StartPeriodicMsg(QALVO_CHANNEL_ID, &m, &id, c.intervalMs),
                      static_cast<J2534_ULONG>(STATUS_NOERROR));
            if (c.waitForASend) {
                // The transcript was cleared just above, so one command means a periodic send has
                // reached the logger.
                ASSERT_TRUE(sim->waitForCommands(1, std::chrono::seconds(10)));
            }
            if (c.stop == Stop::Clear) {
                EXPECT_EQ(lib.Ioctl(QALVO_CHANNEL_ID, CLEAR_PERIODIC_MSGS, nullptr, nullptr),
                          static_cast<J2534_ULONG>(STATUS_NOERROR));
            } else if (c.stop == Stop::StopMsg) {
                EXPECT_EQ(lib.StopPeriodicMsg(QALVO_CHANNEL_ID, id), static_cast<J2534_ULONG>(STATUS_NOERROR));
            }
            // Cleared after the message was stopped, so whatever the queue held from the periodic
            // sends is gone before the request.
            ASSERT_EQ(lib.Ioctl(QALVO_CHANNEL_ID, CLEAR_RX_BUFFER, nullptr, nullptr),
                      static_cast<J2534_ULONG>(STATUS_NOERROR));
            ASSERT_EQ(Write({Message(ISO15765, request)}), static_cast<J2534_ULONG>(STATUS_NOERROR));
            ownOnly(Read_all());
            if (c.stop == Stop::None) {
                // Not sent before its first period was up.
                EXPECT_EQ(sim->commands(), std::vector<std::string>{"02010C"});
                // Still running at 5000 ms; stopped so the next case starts without it.
                lib.StopPeriodicMsg(QALVO_CHANNEL_ID, id);
            }
        }
        // A send under way when the host clears its queue, the message still
        // running: what that send brings after the clear is dropped.
        sim->clearTranscript();
        PASSTHRU_MSG m = Message(ISO15765, present);
        J2534_ULONG id = 0;
        // With a 2000 ms period the next send is far off, so the 600 ms of quiet below covers only
        // the send under way.
        ASSERT_EQ(lib.StartPeriodicMsg(QALVO_CHANNEL_ID, &m, &id, 2000), static_cast<J2534_ULONG>(STATUS_NOERROR));
        ASSERT_TRUE(sim->waitForCommands(1, std::chrono::seconds(10)));
        ASSERT_EQ(lib.Ioctl(QALVO_CHANNEL_ID, CLEAR_RX_BUFFER, nullptr, nullptr),
                  static_cast<J2534_ULONG>(STATUS_NOERROR));
        // Nothing within 600 ms: the answer of the send under way at the clear never reaches the
        // queue.
        EXPECT_TRUE(Read_all(600).empty());
        lib.Close(QALVO_DEVICE_ID);
        sim->stop();
    }
}

// ECU 0 first answers service 04 with 7F 04 78, `times` times, `gapMs` apart. The write returns
// STATUS_NOERROR in every case. When the ECU's answer comes in time, the write takes at least
// times × gapMs (2 × 3500 = 7000 ms) and the queue holds each pending frame, then the 44 answers
// of 7E8 and 7E9. At 6500 ms no 44 is expected.
TEST_F(PassThruExchange, ResponsePendingIsWaitedForAndTheRequestNeverReportedFailed)
{
    struct Case {
        int times, gapMs;
        bool answered; // the ECU's answer came within the time it asked for
    };
    for (const Case& c : {Case{1, 3000, true}, Case{2, 3500, true}, Case{1, 6500, false}}) {
        SCOPED_TRACE(testing::Message() << c.times << " x 7F 04 78, " << c.gapMs << " ms apart");
        Vehicle v = Vehicle::standard();
        v.busFrames.clear();
        // Keyed by the service as hex text; the value is {times, gapMs}.
        v.ecus[0].responsePending["04"] = {c.times, c.gapMs};
        Start(v);
        Open();
        ASSERT_EQ(Connect(ISO15765), static_cast<J2534_ULONG>(STATUS_NOERROR));
        const Clock::time_point start = Clock::now();
        ASSERT_EQ(Write({Message(ISO15765, {0x00, 0x00, 0x07, 0xDF, 0x04})}), static_cast<J2534_ULONG>(STATUS_NOERROR))
            << LastError();
        if (c.answered) {
            // Measured from before the write, so the write itself waited through the pending
            // frames.
            EXPECT_GE(Clock::now() - start, milliseconds(c.times * c.gapMs));
        }
        std::vector<PASSTHRU_MSG> msgs = Read(10);
        ASSERT_FALSE(msgs.empty());
        EXPECT_EQ(msgs[0].RxStatus, static_cast<J2534_ULONG>(TX_MSG_TYPE | TX_DONE));
        // One 7F 04 78 from 7E8 for each pending frame.
        std::vector<std::vector<unsigned char>> expected(c.times, {0x00, 0x00, 0x07, 0xE8, 0x7F, 0x04, 0x78});
        if (c.answered) {
            // 0x44 is service 04 plus 0x40; the second ECU at 7E9 answers too.
            expected.push_back({0x00, 0x00, 0x07, 0xE8, 0x44});
            expected.push_back({0x00, 0x00, 0x07, 0xE9, 0x44});
        }
        std::vector<std::vector<unsigned char>> got;
        for (std::size_t i = 1; i < msgs.size(); ++i)
            got.push_back(Data(msgs[i]));
        EXPECT_EQ(got, expected);
        // The answer that came too late is no answer to the next request.
        ASSERT_EQ(Write({Message(ISO15765, {0x00, 0x00, 0x07, 0xDF, 0x01, 0x0D})}),
                  static_cast<J2534_ULONG>(STATUS_NOERROR))
            << LastError();
        msgs = Read(10);
        // TxDone and the two 41 answers, with no 44 left over from the request before.
        ASSERT_EQ(msgs.size(), 3u);
        for (std::size_t i = 1; i < msgs.size(); ++i)
            EXPECT_EQ(Data(msgs[i]).at(4), 0x41);
        lib.Close(QALVO_DEVICE_ID);
        sim->stop();
    }
}

// A ReadMsgs still waiting for messages ends when the logger hangs up. It returns what it had with
// ERR_DEVICE_NOT_CONNECTED instead of waiting out its time-out.
TEST_F(PassThruExchange, AReadSaysAtOnceThatTheLoggerIsGone)
{
    Start();
    Open();
    ASSERT_EQ(Connect(ISO15765), static_cast<J2534_ULONG>(STATUS_NOERROR));
    // The request queues its TxDone and the two ECUs' answers, the three messages the read must
    // return.
    ASSERT_EQ(Write({Message(ISO15765, {0x00, 0x00, 0x07, 0xDF, 0x01, 0x0D})}), static_cast<J2534_ULONG>(STATUS_NOERROR));
    std::thread unplug([&] {
        // The hang-up comes 200 ms in, while the read below is already waiting.
        std::this_thread::sleep_for(milliseconds(200));
        sim->hangUp();
    });
    // Three messages queued, ten asked for, 10 s to wait: the read ends when
    // the logger goes, with what it had and why.
    std::vector<PASSTHRU_MSG> msgs(10);
    J2534_ULONG count = 10;
    const Clock::time_point start = Clock::now();
    J2534_ULONG status = lib.ReadMsgs(QALVO_CHANNEL_ID, msgs.data(), &count, 10000);
    unplug.join();
    EXPECT_EQ(status, static_cast<J2534_ULONG>(ERR_DEVICE_NOT_CONNECTED)) << LastError();
    EXPECT_EQ(count, 3u);
    // Well under the 10000 ms time-out.
    EXPECT_LT(Clock::now() - start, milliseconds(5000));
    // rfind from position 0: the error text begins with "Device not connected".
    EXPECT_EQ(LastError().rfind("Device not connected", 0), 0u) << LastError();
}

// A host that alternates an empty read with GetLastError gets each such pair written into the log
// once, with a repeat count, instead of three lines per pair.
TEST_F(PassThruExchange, AHostPollingWithItsQuestionWhyLogsThePairOnce)
{
    Start();
    Open();
    ASSERT_EQ(Connect(ISO15765), static_cast<J2534_ULONG>(STATUS_NOERROR));
    // The log's size before the loop, to measure what the loop adds.
    const std::size_t before = ErrorLog("Connecting to ISO15765").size();
    // The logged GetLastError line shows the buffer's address after "0x", so the pairs only repeat
    // while one buffer is passed.
    static char why[PASSTHRU_LAST_ERROR_SIZE]; // one buffer, as a host's loop has
    for (int i = 0; i < 20000; ++i) {
        Read(1);
        lib.GetLastError(why);
    }
    EXPECT_EQ(lib.Close(QALVO_DEVICE_ID), static_cast<J2534_ULONG>(STATUS_NOERROR));
    const std::string log = ErrorLog("PassThruClose(77)\n");
    EXPECT_NE(log.find("PassThruReadMsgs(88,*,1,0)\nReturning 0 messages\nPassThruGetLastError(0x"),
              std::string::npos);
    // The run is summed up as 20000 times in a row.
    EXPECT_NE(log.find(") = No messages available\n  (20000 times in a row)\n"), std::string::npos);
    // Some 2.5 MB when each pair wrote its three lines.
    EXPECT_LT(log.size() - before, 20000u);
}

} // namespace
} // namespace qalvo
