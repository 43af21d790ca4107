// libqalvo32.so loaded with dlopen, as a J2534 host loads it, against the
// logger simulator on a pseudo-terminal (named by QALVO32_PORT).
#include "tests/passthru/LibraryUnderTest.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace qalvo {
namespace {

// Lists the library's defined dynamic symbols with nm and requires exactly the fourteen PassThru
// exports, no more and no fewer.
TEST(PassThruLibraryExports, ExactlyTheFourteenNames)
{
    // The path is single-quoted for the shell that popen runs.
    FILE* pipe = popen("nm -D --defined-only '" QALVO32_LIBRARY "'", "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> names;
    char line[512];
    while (fgets(line, sizeof line, pipe)) {
        // An nm line gives address, kind and name; a line that does not yield all three is
        // skipped.
        char address[64], kind[8], name[256];
        if (sscanf(line, "%63s %7s %255s", address, kind, name) == 3)
            names.insert(name);
    }
    // pclose returns nm's exit status; 0 means the listing ran to its end.
    ASSERT_EQ(pclose(pipe), 0);
    std::set<std::string> expected = {"PassThruOpen", "PassThruClose", "PassThruConnect", "PassThruDisconnect",
                                      "PassThruReadMsgs", "PassThruWriteMsgs", "PassThruStartPeriodicMsg",
                                      "PassThruStopPeriodicMsg", "PassThruStartMsgFilter", "PassThruStopMsgFilter",
                                      "PassThruSetProgrammingVoltage", "PassThruReadVersion",
                                      "PassThruGetLastError", "PassThruIoctl"};
    EXPECT_EQ(names, expected);
}

// Calls before any PassThruOpen: the device and channel ids are unknown, so calls naming them fail
// with the invalid-id codes, and null out-pointers fail with ERR_NULL_PARAMETER.
TEST_F(PassThruLibrary, WithoutAnOpenDevice)
{
    // Before any call, the last error already reads "Device not opened".
    EXPECT_EQ(LastError(), "Device not opened");
    EXPECT_EQ(lib.GetLastError(nullptr), static_cast<J2534_ULONG>(ERR_NULL_PARAMETER));
    J2534_ULONG channel = 0;
    // No id was handed out yet.
    EXPECT_EQ(lib.Connect(QALVO_DEVICE_ID, ISO15765, 0, 500000, &channel),
              static_cast<J2534_ULONG>(ERR_INVALID_DEVICE_ID));
    J2534_ULONG mv = 0;
    // The battery is the device's: no device, no id to name it by.
    EXPECT_EQ(lib.Ioctl(QALVO_DEVICE_ID, READ_VBATT, nullptr, &mv), static_cast<J2534_ULONG>(ERR_INVALID_DEVICE_ID));
    // A failed call hands out no messages.
    PASSTHRU_MSG msg;
    // Starts at 7, so the test sees the failed read set it to 0.
    J2534_ULONG count = 7;
    EXPECT_EQ(lib.ReadMsgs(QALVO_CHANNEL_ID, &msg, &count, 0), static_cast<J2534_ULONG>(ERR_INVALID_CHANNEL_ID));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(lib.Close(QALVO_DEVICE_ID), static_cast<J2534_ULONG>(ERR_INVALID_DEVICE_ID));
    // A null device-id pointer is refused; a null name is accepted elsewhere in these tests.
    EXPECT_EQ(lib.Open(nullptr, nullptr), static_cast<J2534_ULONG>(ERR_NULL_PARAMETER));
    EXPECT_EQ(LastError(), "Null parameter");
}

// Opens that fail at the port, or at the logger's silence, leave no device behind. A later open
// succeeds, a second open is then ERR_DEVICE_IN_USE, and the log holds the banner and each call.
TEST_F(PassThruLibrary, FailedOpensLeaveNothingOpenAndALaterOpenSucceeds)
{
    Start();
    {
        // The port variable names a path that does not exist, for this block only.
        test::ScopedEnv missing("QALVO32_PORT", "/dev/qalvo-no-such-port");
        J2534_ULONG device = 0;
        EXPECT_EQ(lib.Open(nullptr, &device), static_cast<J2534_ULONG>(ERR_DEVICE_NOT_CONNECTED));
        // rfind from position 0: the text begins with "Unable to open COM port" and may go on.
        EXPECT_EQ(LastError().rfind("Unable to open COM port", 0), 0u) << LastError();
    }
    sim::Faults silent;
    silent.silent = true;
    // The port opens but nothing answers, so this open fails at the logger instead.
    sim->setFaults(silent);
    J2534_ULONG device = 0;
    EXPECT_EQ(lib.Open(nullptr, &device), static_cast<J2534_ULONG>(ERR_DEVICE_NOT_CONNECTED));
    EXPECT_EQ(LastError(), "Unable to open device");
    sim->setFaults(sim::Faults{});
    // With the faults cleared, the fixture's Open succeeds and leaves "No error".
    Open();
    EXPECT_EQ(LastError(), "No error");
    EXPECT_EQ(lib.Open(nullptr, &device), static_cast<J2534_ULONG>(ERR_DEVICE_IN_USE));
    EXPECT_EQ(lib.Close(QALVO_DEVICE_ID), static_cast<J2534_ULONG>(STATUS_NOERROR));
    // After the close, the last error is again the one for no open device.
    EXPECT_EQ(LastError(), "Device not opened");
    std::string log = ErrorLog("PassThruClose(77)\n");
    // The log begins with the version banner.
    EXPECT_EQ(log.rfind("Qalvo OBD-II, J1939, & DAQ J2534 support DLL version 0.4b\n", 0), 0u);
    // A null name is logged as NULL, and the device-id pointer as an address.
    EXPECT_NE(log.find("\n\nPassThruOpen(NULL,0x"), std::string::npos);
    EXPECT_NE(log.find("PassThruClose(77)\n"), std::string::npos);
}

// One Connect, and the exact commands the logger must receive for it.
struct ConnectCase {
    J2534_ULONG protocol, flags, baud;
    std::vector<std::string> commands;
    int vehicleProtocol; // the bus the logger finds (another bit rate answers CAN ERROR)
};

// Each protocol, flag and bit rate must send its own command sequence. ISO15765 picks ATSP6 to
// ATSP9 by width and rate: 11-bit at 500k is 6, 29-bit at 500k is 7, 11-bit at 250k is 8 and
// 29-bit at 250k is 9. 29-bit adds ATCP18 and the header DB33F1, and every ISO15765 connect ends
// with the probe 020100. CAN only sends canecho, and both analog ids send snap.
TEST_F(PassThruLibrary, ConnectSendsTheSetUpOfEachProtocolAndFlag)
{
    Vehicle v = Vehicle::standard();
    v.busFrames.clear();
    Start(v);
    Open();
    const std::vector<ConnectCase> cases = {
        {ISO15765, 0, 500000, {"ATSP6", "ATH1", "ATCAF0", "ATSH7DF", "020100"}, 6},
        {ISO15765, CAN_29BIT_ID, 500000, {"ATSP7", "ATH1", "ATCAF0", "ATCP18", "ATSHDB33F1", "020100"}, 7},
        {ISO15765, 0, 250000, {"ATSP8", "ATH1", "ATCAF0", "ATSH7DF", "020100"}, 8},
        {ISO15765, CAN_29BIT_ID, 250000, {"ATSP9", "ATH1", "ATCAF0", "ATCP18", "ATSHDB33F1", "020100"}, 9},
        {CAN, 0, 500000, {"canecho"}, 6},
        {QALVO_ANALOG_IN, 0, 0, {"snap"}, 6},
        {ANALOG_IN_1, 0, 0, {"snap"}, 6},
    };
    for (const ConnectCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "protocol " << c.protocol << " flags " << c.flags << " baud " << c.baud);
        // The simulated bus matches the case, so the probe is answered.
        v.protocol = c.vehicleProtocol;
        sim->setVehicle(v);
        sim->clearTranscript();
        ASSERT_EQ(Connect(c.protocol, c.flags, c.baud), static_cast<J2534_ULONG>(STATUS_NOERROR)) << LastError();
        EXPECT_EQ(sim->commands(), c.commands);
        // A CAN channel keeps receiving monitor lines, so only the other channels must have an
        // empty queue.
        if (c.protocol != CAN) {
            // The probe's answers are not left in the queue.
            J2534_ULONG status = 0;
            EXPECT_TRUE(Read(5, &status).empty());
            EXPECT_EQ(status, static_cast<J2534_ULONG>(ERR_BUFFER_EMPTY));
        }
        // One channel at a time, so each case disconnects.
        EXPECT_EQ(lib.Disconnect(QALVO_CHANNEL_ID), static_cast<J2534_ULONG>(STATUS_NOERROR));
    }
    J2534_ULONG channel = 0;
    // Only QALVO_DEVICE_ID names a device.
    EXPECT_EQ(lib.Connect(1, ISO15765, 0, 500000, &channel), static_cast<J2534_ULONG>(ERR_INVALID_DEVICE_ID));
    EXPECT_EQ(LastError(), "Invalid Device ID");
    // These J2534 protocols, and an unknown id, are refused whatever the rate.
    for (J2534_ULONG protocol : std::vector<J2534_ULONG>{J1850VPW, J1850PWM, ISO9141, ISO14230, SCI_A_ENGINE, 0x1234}) {
        EXPECT_EQ(lib.Connect(QALVO_DEVICE_ID, protocol, 0, 41600, &channel),
                  static_cast<J2534_ULONG>(ERR_INVALID_PROTOCOL_ID));
        EXPECT_EQ(LastError(), "Protocol not supported");
    }
    // The connect logs its protocol and bit rate, then a blank line.
    EXPECT_NE(ErrorLog("Connecting to ISO15765 @ 250000 baud\n\n").find("Connecting to ISO15765 @ 250000 baud\n\n"),
              std::string::npos);
    // The logger refuses a bus of another bit rate: no channel.
    v.protocol = 6;
    sim->setVehicle(v);
    EXPECT_EQ(Connect(ISO15765, 0, 250000), static_cast<J2534_ULONG>(ERR_FAILED));
    // The error quotes the logger's answer.
    EXPECT_EQ(LastError(), "The logger answered CAN ERROR");
    // The failed connect handed out no channel id.
    EXPECT_EQ(lib.Disconnect(QALVO_CHANNEL_ID), static_cast<J2534_ULONG>(ERR_INVALID_CHANNEL_ID));
    // With no ECU on the bus the battery can still be read; `channel` merely receives the
    // millivolts.
    v.ecus.clear();
    sim->setVehicle(v);
    EXPECT_EQ(lib.Ioctl(QALVO_DEVICE_ID, READ_VBATT, nullptr, &channel), static_cast<J2534_ULONG>(STATUS_NOERROR));
}

// 20000 reads of an empty queue are logged as one call, its result and a repeat count. The write
// that follows ends the run and is logged in full.
TEST_F(PassThruLibrary, AHostPollingAnEmptyQueueLogsItsReadsOnce)
{
    Start();
    Open();
    ASSERT_EQ(Connect(ISO15765), static_cast<J2534_ULONG>(STATUS_NOERROR));
    // The log's size so far, to measure what the reads add.
    const std::size_t before = ErrorLog("Connecting to ISO15765").size();
    J2534_ULONG status = 0;
    for (int i = 0; i < 20000; ++i)
        Read(1, &status);
    // The last of the reads still found the queue empty.
    EXPECT_EQ(status, static_cast<J2534_ULONG>(ERR_BUFFER_EMPTY));
    ASSERT_EQ(Write({Message(ISO15765, {0x00, 0x00, 0x07, 0xDF, 0x01, 0x0D})}), static_cast<J2534_ULONG>(STATUS_NOERROR));
    // The write's TxDone and the two ECUs' answers.
    EXPECT_EQ(Read(5).size(), 3u);
    EXPECT_EQ(lib.Close(QALVO_DEVICE_ID), static_cast<J2534_ULONG>(STATUS_NOERROR));
    const std::string log = ErrorLog("PassThruClose(77)\n");
    // The count line sits between the one logged read and the next different call.
    EXPECT_NE(log.find("PassThruReadMsgs(88,*,1,0)\nReturning 0 messages\n  (20000 times in a row)\n"
                       "PassThruWriteMsgs(88,*,1,100)\n"),
              std::string::npos);
    // Some 1 MB when each read wrote its two lines.
    EXPECT_LT(log.size() - before, 20000u);
    // A read that returns messages is logged with their number.
    EXPECT_NE(log.find("PassThruReadMsgs(88,*,5,0)\nReturning 3 messages\n"), std::string::npos);
}

// Rates and flags outside what the logger's CAN does are refused before any command is sent. A
// second connect while a channel is open is ERR_CHANNEL_IN_USE and changes nothing on the open
// channel.
TEST_F(PassThruLibrary, ConnectRefusesWhatTheLoggerCannotDo)
{
    Start();
    Open();
    struct Case {
        J2534_ULONG protocol, flags, baud, status;
    };
    // The logger's CAN runs at 500 and 250 kbit/s, with 11- or 29-bit identifiers.
    for (const Case& c : {Case{ISO15765, 0, 125000, ERR_INVALID_BAUDRATE}, Case{CAN, 0, 1000000, ERR_INVALID_BAUDRATE},
                          Case{ISO15765, ISO9141_NO_CHECKSUM, 500000, ERR_INVALID_FLAGS},
                          Case{CAN, 0x80000000u, 500000, ERR_INVALID_FLAGS},
                          Case{ANALOG_IN_1, CAN_29BIT_ID, 0, ERR_INVALID_FLAGS}}) {
        // ISO15765 at 125000 and CAN at 1000000 are invalid rates. ISO9141_NO_CHECKSUM on
        // ISO15765, an unknown top bit on CAN, and CAN_29BIT_ID on an analog channel are invalid
        // flags.
        SCOPED_TRACE(testing::Message() << c.protocol << " flags " << c.flags << " baud " << c.baud);
        sim->clearTranscript();
        EXPECT_EQ(Connect(c.protocol, c.flags, c.baud), c.status);
        // Each case is refused without a single command to the logger.
        EXPECT_TRUE(sim->commands().empty());
    }
    // One channel at a time: a second connect leaves the first as it was.
    ASSERT_EQ(Connect(ISO15765, 0, 250000), static_cast<J2534_ULONG>(ERR_FAILED)); // the bus runs at 500k
    // CAN_ID_BOTH is accepted at 500 kbit/s.
    ASSERT_EQ(Connect(ISO15765, CAN_ID_BOTH), static_cast<J2534_ULONG>(STATUS_NOERROR)) << LastError();
    sim->clearTranscript();
    J2534_ULONG channel = 0;
    EXPECT_EQ(lib.Connect(QALVO_DEVICE_ID, CAN, 0, 500000, &channel), static_cast<J2534_ULONG>(ERR_CHANNEL_IN_USE));
    // The refused connect leaves `channel` untouched at 0.
    EXPECT_EQ(channel, 0u);
    EXPECT_TRUE(sim->commands().empty());
    SCONFIG rate[1] = {{DATA_RATE, 0}};
    SCONFIG_LIST list{1, rate};
    // The open channel still reports 500000, so the second connect did not touch it.
    EXPECT_EQ(lib.Ioctl(QALVO_CHANNEL_ID, GET_CONFIG, &list, nullptr), static_cast<J2534_ULONG>(STATUS_NOERROR));
    EXPECT_EQ(rate[0].Value, 500000u);
    // And the open channel still carries a request.
    EXPECT_EQ(Write({Message(ISO15765, {0x00, 0x00, 0x07, 0xDF, 0x01, 0x0D})}), static_cast<J2534_ULONG>(STATUS_NOERROR));
}

// Connect fails when the probe finds no vehicle, with the logger's last line as the error. It also
// fails when the logger is silent, within the time of one command.
TEST_F(PassThruLibrary, ConnectFailsWhenTheLoggerIsSilentOrFindsNoBus)
{
    Vehicle v = Vehicle::standard();
    v.ecus.clear();
    Start(v);
    Open();
    // ATSP0: the logger searches and finds no vehicle.
    v.replies["020100"] = "SEARCHING...\rUNABLE TO CONNECT\r\r";
    sim->setVehicle(v);
    EXPECT_EQ(Connect(ISO15765), static_cast<J2534_ULONG>(ERR_FAILED));
    // Only the answer's final line reaches the error, not the SEARCHING... before it.
    EXPECT_EQ(LastError(), "The logger answered UNABLE TO CONNECT");
    sim::Faults silent;
    silent.silent = true;
    // From here on the logger answers nothing.
    sim->setFaults(silent);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Connect(ISO15765), static_cast<J2534_ULONG>(ERR_FAILED));
    EXPECT_EQ(LastError(), "No answer from the logger");
    // One command's budget, not one per command.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3500));
    // A CAN connect, whose only command is canecho, fails the same way.
    EXPECT_EQ(Connect(CAN), static_cast<J2534_ULONG>(ERR_FAILED));
}

// A 09 02 request to 7DF and the multi-frame answer from 7E8, read as a TxDone, a first-frame
// indication and the whole answer.
TEST_F(PassThruLibrary, WriteARequestAndReadTheAnswers)
{
    Start();
    Open();
    ASSERT_EQ(Connect(ISO15765), static_cast<J2534_ULONG>(STATUS_NOERROR));
    sim->clearTranscript();
    ASSERT_EQ(Write({Message(ISO15765, {0x00, 0x00, 0x07, 0xDF, 0x09, 0x02})}), static_cast<J2534_ULONG>(STATUS_NOERROR));
    // The logger holds the header of the connect: only the request goes out.
    EXPECT_EQ(sim->commands(), (std::vector<std::string>{"020902"}));
    J2534_ULONG status = 0;
    std::vector<PASSTHRU_MSG> msgs = Read(5, &status);
    // Five asked for and three there: the read ends with ERR_TIMEOUT and "Not able to fill
    // buffer".
    EXPECT_EQ(status, static_cast<J2534_ULONG>(ERR_TIMEOUT));
    EXPECT_EQ(LastError(), "Not able to fill buffer");
    ASSERT_EQ(msgs.size(), 3u);
    EXPECT_EQ(msgs[0].RxStatus, static_cast<J2534_ULONG>(TX_MSG_TYPE | TX_DONE));
    // The TxDone indication carries only the four id bytes.
    EXPECT_EQ(Data(msgs[0]), (std::vector<unsigned char>{0x00, 0x00, 0x07, 0xDF}));
    // The first frame's indication comes before the whole answer.
    EXPECT_EQ(msgs[1].RxStatus, static_cast<J2534_ULONG>(ISO15765_FIRST_FRAME));
    EXPECT_EQ(Data(msgs[1]), (std::vector<unsigned char>{0x00, 0x00, 0x07, 0xE8}));
    EXPECT_EQ(msgs[2].RxStatus, 0u);
    // 49 02 01 and the 17 characters make 20 bytes, the FirstFrame size the log reports.
    EXPECT_EQ(Data(msgs[2]), Text({0x00, 0x00, 0x07, 0xE8, 0x49, 0x02, 0x01}, "1QSIM00000A123456"));
    // Time stamps count microseconds.
    EXPECT_GE(msgs[2].Timestamp - msgs[0].Timestamp, 0u);
    // At most 5 s apart, counted as 5000000 microseconds.
    EXPECT_LT(msgs[2].Timestamp - msgs[0].Timestamp, 5000000u);
    Read(5, &status);
    // The second read finds nothing: ERR_BUFFER_EMPTY, "No messages available".
    EXPECT_EQ(status, static_cast<J2534_ULONG>(ERR_BUFFER_EMPTY));
    EXPECT_EQ(LastError(), "No messages available");
    // RxStatus 9 is TX_MSG_TYPE (1) | TX_DONE (8), as dumped for the TxDone indication.
    std::string log = ErrorLog(" READ ProtocolID: 6, RxStatus: 9\n");
    EXPECT_NE(log.find("Starting large transfer, FirstFrame size: 20\n"), std::string::npos);
    EXPECT_NE(log.find(" READ ProtocolID: 6, RxStatus: 9\n"), std::string::npos);
}

// Two ECUs answer one request with interleaved multi-frame answers, and each answer still arrives
// whole, under its own id.
TEST_F(PassThruLibrary, InterleavedMultiFrameAnswersOfTwoEcus)
{
    Vehicle v = Vehicle::standard();
    v.interleave = true;
    // ECU 1 gets ECU 0's info with its last character changed to '7', so the two answers differ
    // only there.
    v.ecus[1].info = v.ecus[0].info;
    v.ecus[1].info[0x02].back() = '7';
    Start(v);
    Open();
    ASSERT_EQ(Connect(ISO15765), static_cast<J2534_ULONG>(STATUS_NOERROR));
    ASSERT_EQ(Write({Message(ISO15765, {0x00, 0x00, 0x07, 0xDF, 0x09, 0x02})}), static_cast<J2534_ULONG>(STATUS_NOERROR));
    std::vector<PASSTHRU_MSG> msgs = Read(5);
    // TxDone, two first-frame indications and two answers.
    ASSERT_EQ(msgs.size(), 5u);
    // TxDone, the two first-frame indications, the two answers.
    EXPECT_EQ(msgs[1].RxStatus, static_cast<J2534_ULONG>(ISO15765_FIRST_FRAME));
    EXPECT_EQ(msgs[2].RxStatus, static_cast<J2534_ULONG>(ISO15765_FIRST_FRAME));
    // The answers may come in either order, so they are compared as a set.
    std::set<std::vector<unsigned char>> answers = {Data(msgs[3]), Data(msgs[4])};
    EXPECT_EQ(answers, (std::set<std::vector<unsigned char>>{
                           Text({0x00, 0x00, 0x07, 0xE8, 0x49, 0x02, 0x01}, "1QSIM00000A123456"),
                           Text({0x00, 0x00, 0x07, 0xE9, 0x49, 0x02, 0x01}, "1QSIM00000A123457")}));
}

// On a 29-bit channel the request goes out as its data alone, under the header the connect set,
// and 29-bit answers come back flagged CAN_29BIT_ID.
TEST_F(PassThruLibrary, TwentyNineBitRequest)
{
    Vehicle v = Vehicle::standard();
    // Protocol 7: 29-bit identifiers at 500 kbit/s, as the connect expects.
    v.protocol = 7;
    Start(v);
    Open();
    ASSERT_EQ(Connect(ISO15765, CAN_29BIT_ID), static_cast<J2534_ULONG>(STATUS_NOERROR));
    sim->clearTranscript();
    ASSERT_EQ(Write({Message(ISO15765, {0x18, 0xDB, 0x33, 0xF1, 0x01, 0x0D})}), static_cast<J2534_ULONG>(STATUS_NOERROR));
    // Only the data line: the connect already sent ATSHDB33F1, which fits the message's id
    // 18DB33F1.
    EXPECT_EQ(sim->commands(), (std::vector<std::string>{"02010D"}));
    std::vector<PASSTHRU_MSG> msgs = Read(5);
    ASSERT_EQ(msgs.size(), 3u);
    // Received 29-bit messages say so, and so does the request's TxDone.
    EXPECT_EQ(msgs[0].RxStatus, static_cast<J2534_ULONG>(TX_MSG_TYPE | TX_DONE | CAN_29BIT_ID));
    EXPECT_EQ(msgs[1].RxStatus, static_cast<J2534_ULONG>(CAN_29BIT_ID));
    // The answering ECUs' ids are 18DAF110 and 18DAF118.
    EXPECT_EQ(Data(msgs[1]), (std::vector<unsigned char>{0x18, 0xDA, 0xF1, 0x10, 0x41, 0x0D, 0x32}));
    EXPECT_EQ(Data(msgs[2]), (std::vector<unsigned char>{0x18, 0xDA, 0xF1, 0x18, 0x41, 0x0D, 0x32}));
}

// Five monitor lines are read as two, two and one. The last read asks for two, gets one within 300
// ms and reports ERR_TIMEOUT.
TEST_F(PassThruLibrary, CanMonitorLinesAreReadTwoTwoOne)
{
    Vehicle v = Vehicle::standard();
    v.busFrames.clear();
    Start(v);
    Open();
    ASSERT_EQ(Connect(CAN), static_cast<J2534_ULONG>(STATUS_NOERROR));
    // CR LF line ends, as a terminal set to line feeds sends them.
    sim->sendRaw("1.000 0C9 01 02 03\r\n1.010 3E9 7B 44\r\n1.020 18FEF100 FF 00 32 FF FF FF FF FF\r\n"
                 "1.030 0C9 04\r\n1.040 7E8 05 06 07 08 09 0A 0B 0C\r\n");
    // All the lines are out before the first read.
    ASSERT_TRUE(sim->waitUntilSent(std::chrono::seconds(2)));
    J2534_ULONG status = 0;
    std::vector<PASSTHRU_MSG> first = Read(2, &status, 2000);
    EXPECT_EQ(status, static_cast<J2534_ULONG>(STATUS_NOERROR));
    std::vector<PASSTHRU_MSG> second = Read(2, &status, 2000);
    EXPECT_EQ(status, static_cast<J2534_ULONG>(STATUS_NOERROR));
    std::vector<PASSTHRU_MSG> third = Read(2, &status, 300);
    EXPECT_EQ(status, static_cast<J2534_ULONG>(ERR_TIMEOUT));
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 2u);
    ASSERT_EQ(third.size(), 1u);
    // The 11-bit id 0C9 is padded to four bytes, 00 00 00 C9.
    EXPECT_EQ(Data(first[0]), (std::vector<unsigned char>{0x00, 0x00, 0x00, 0xC9, 0x01, 0x02, 0x03}));
    EXPECT_EQ(first[0].ProtocolID, static_cast<J2534_ULONG>(CAN));
    EXPECT_EQ(Data(first[1]), (std::vector<unsigned char>{0x00, 0x00, 0x03, 0xE9, 0x7B, 0x44}));
    // The 29-bit id keeps its four bytes, and all eight data bytes follow.
    EXPECT_EQ(Data(second[0]),
              (std::vector<unsigned char>{0x18, 0xFE, 0xF1, 0x00, 0xFF, 0x00, 0x32, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Data(second[1]), (std::vector<unsigned char>{0x00, 0x00, 0x00, 0xC9, 0x04}));
    EXPECT_EQ(Data(third[0]),
              (std::vector<unsigned char>{0x00, 0x00, 0x07, 0xE8, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C}));
}

// 6000 characters with no line end, then a stray OK, are dropped and logged; the line after them
// is still read.
TEST_F(PassThruLibrary, CanMonitorSkipsTextThatIsNoLine)
{
    Vehicle v = Vehicle::standard();
    v.busFrames.clear();
    Start(v);
    Open();
    ASSERT_EQ(Connect(CAN), static_cast<J2534_ULONG>(STATUS_NOERROR));
    sim->sendRaw(std::string(6000, '7') + "\rOK\r1.000 0C9 01\r");
    ASSERT_TRUE(sim->waitUntilSent(std::chrono::seconds(2)));
    J2534_ULONG status = 0;
    std::vector<PASSTHRU_MSG> msgs = Read(1, &status, 2000);
    EXPECT_EQ(status, static_cast<J2534_ULONG>(STATUS_NOERROR)) << LastError();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(Data(msgs[0]), (std::vector<unsigned char>{0x00, 0x00, 0x00, 0xC9, 0x01}));
    // The drop is recorded in the log.
    EXPECT_NE(ErrorLog("Dropped monitor text of ").find("Dropped monitor text of "), std::string::npos);
}

// Disconnecting a CAN channel takes the logger out of monitor mode, so text commands such as ATRV
// work again.
TEST_F(PassThruLibrary, DisconnectEndsTheCanMonitor)
{
    Start();
    Open();
    ASSERT_EQ(Connect(CAN), static_cast<J2534_ULONG>(STATUS_NOERROR));
    // The standard vehicle has bus frames, so reads bring messages while monitoring.
    EXPECT_FALSE(Read(3, nullptr, 2000).empty());
    EXPECT_EQ(sim->mode(), sim::SessionMode::CanMonitor);
    EXPECT_EQ(lib.Disconnect(QALVO_CHANNEL_ID), static_cast<J2534_ULONG>(STATUS_NOERROR));
    EXPECT_EQ(sim->mode(), sim::SessionMode::Text);
    J2534_ULONG mv = 0;
    EXPECT_EQ(lib.Ioctl(QALVO_CHANNEL_ID, READ_VBATT, nullptr, &mv), static_cast<J2534_ULONG>(STATUS_NOERROR));
    // 12600 mV is the standard vehicle's 12.6 V.
    EXPECT_EQ(mv, 12600u);
}

// A snapshot request on ANALOG_IN_1 sends snap and queues one 32-byte record of eight channel
// values. CH0, set to frequency, reads 1234000 from input 1234, and CH5, set to {1, false, true,
// 3000}, reads 1500, as the log lines below show.
TEST_F(PassThruLibrary, AnalogSnapshot)
{
    Vehicle v = Vehicle::standard();
    v.analog[0].frequency = true;
    v.analog[5] = {1, false, true, 3000};
    Start(v);
    Open();
    ASSERT_EQ(Connect(ANALOG_IN_1), static_cast<J2534_ULONG>(STATUS_NOERROR));
    sim->clearTranscript();
    // The request's last byte appears in the log as the radio channel, 5.
    PASSTHRU_MSG request = Message(ANALOG_IN_1, {0x00, 0x00, 0x07, 0x77, 0x77, 0x77, 0x77, 0x05});
    ASSERT_EQ(Write({request}), static_cast<J2534_ULONG>(STATUS_NOERROR));
    EXPECT_EQ(sim->commands(), (std::vector<std::string>{"snap"}));
    std::vector<PASSTHRU_MSG> msgs = Read(1);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].DataSize, 32u);
    EXPECT_EQ(msgs[0].ProtocolID, static_cast<J2534_ULONG>(ANALOG_IN_1));
    // Expected values for channels 0 to 7, in order.
    const std::uint32_t expected[8] = {1234000, 1000, 400, 500, 0, 1500, 0, 0};
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(Le32(msgs[0], 4 * c), expected[c]) << "channel " << c;
    std::string log = ErrorLog("CH7: ");
    EXPECT_NE(log.find(" WRITE DAQ Request, radio channel: 5\n\n"), std::string::npos);
    EXPECT_NE(log.find("CH0: 1234000 input: 0x4D2 = 1234, mode FREQ, thermo -\n"), std::string::npos);
    EXPECT_NE(log.find("CH5: 1500 input: 0xBB8 = 3000, mode ANH, thermo C\n"), std::string::npos);
}

TEST_F(PassThruLibrary, BatteryVoltage)
{
    struct Case {
        double volts;
        const char* reply; // scripted answer, or null for the simulator's own
        J2534_ULONG status, millivolts;
    };
    for (const Case& c : {Case{12.6, nullptr, STATUS_NOERROR, 12600}, Case{11.9, nullptr, STATUS_NOERROR, 11899},
                          Case{0, "?\r\r", ERR_FAILED, 0}, Case{0, "\r\r", ERR_FAILED, 0}}) {
        SCOPED_TRACE(c.volts);
        Vehicle v = Vehicle::standard();
        v.batteryVolts = c.volts;
        if (c.reply)
            v.replies["ATRV"] = c.reply;
        Start(v);
        Open();
        J2534_ULONG mv = 0;
        EXPECT_EQ(lib.Ioctl(QALVO_CHANNEL_ID, READ_VBATT, nullptr, &mv), c.status);
        // 11.9 V comes back as 11899, as the parser test also expects.
        EXPECT_EQ(mv, c.millivolts);
        // One ATRV per reading and nothing else.
        EXPECT_EQ(sim->commands(), (std::vector<std::string>{"ATRV"}));
        // Each case starts its own simulator and device.
        lib.Close(QALVO_DEVICE_ID);
        sim->stop();
    }
}

// ReadVersion gives firmware 1.4, library 0.4b and API 04.04. A wrong device id is refused, and
// programming voltage is not supported.
TEST_F(PassThruLibrary, VersionAndProgrammingVoltage)
{
    Start();
    Open();
    char firmware[80], dll[80], api[80];
    EXPECT_EQ(lib.ReadVersion(QALVO_DEVICE_ID, firmware, dll, api), static_cast<J2534_ULONG>(STATUS_NOERROR));
    EXPECT_STREQ(firmware, "1.4");
    EXPECT_STREQ(dll, "0.4b");
    EXPECT_STREQ(api, "04.04");
    EXPECT_EQ(lib.ReadVersion(1, firmware, dll, api), static_cast<J2534_ULONG>(ERR_INVALID_DEVICE_ID));
    EXPECT_EQ(LastError(), "Invalid Device ID");
    EXPECT_EQ(lib.SetProgrammingVoltage(QALVO_DEVICE_ID, 15, 5000), static_cast<J2534_ULONG>(ERR_NOT_SUPPORTED));
    EXPECT_EQ(LastError(), "Not supported");
    // A wrong id is reported even where the call itself is not supported.
    EXPECT_EQ(lib.SetProgrammingVoltage(3, 15, 5000), static_cast<J2534_ULONG>(ERR_INVALID_DEVICE_ID));
}

// Each pointer an export needs is checked: a null gives ERR_NULL_PARAMETER, and a count the host
// passed in is set to 0.
TEST_F(PassThruLibrary, NullPointersAreRefused)
{
    Start();
    Open();
    const J2534_ULONG null = ERR_NULL_PARAMETER;
    char text[80];
    EXPECT_EQ(lib.Connect(QALVO_DEVICE_ID, ISO15765, 0, 500000, nullptr), null);
    EXPECT_EQ(LastError(), "Null parameter");
    ASSERT_EQ(Connect(ISO15765), static_cast<J2534_ULONG>(STATUS_NOERROR));
    PASSTHRU_MSG msg = Message(ISO15765, {0x00, 0x00, 0x07, 0xDF, 0x01, 0x00});
    J2534_ULONG count = 1, id = 0;
    EXPECT_EQ(lib.WriteMsgs(QALVO_CHANNEL_ID, nullptr, &count, 0), null);
    EXPECT_EQ(count, 0u); // none written
    EXPECT_EQ(lib.WriteMsgs(QALVO_CHANNEL_ID, &msg, nullptr, 0), null);
    count = 1;
    EXPECT_EQ(lib.ReadMsgs(QALVO_CHANNEL_ID, nullptr, &count, 0), null);
    EXPECT_EQ(count, 0u); // none read
    EXPECT_EQ(lib.ReadMsgs(QALVO_CHANNEL_ID, &msg, nullptr, 0), null);
    // A filter without a pointer for its id.
    EXPECT_EQ(lib.StartMsgFilter(QALVO_CHANNEL_ID, PASS_FILTER, &msg, &msg, nullptr, nullptr), null);
    EXPECT_EQ(lib.StartPeriodicMsg(QALVO_CHANNEL_ID, &msg, nullptr, 100), null);
    // One null among the three version buffers is enough.
    EXPECT_EQ(lib.ReadVersion(QALVO_DEVICE_ID, text, nullptr, text), null);
    EXPECT_EQ(lib.Ioctl(QALVO_CHANNEL_ID, READ_VBATT, nullptr, nullptr), null);
    EXPECT_EQ(lib.Ioctl(QALVO_CHANNEL_ID, GET_CONFIG, nullptr, nullptr), null);
    EXPECT_EQ(lib.Ioctl(QALVO_CHANNEL_ID, SET_CONFIG, nullptr, nullptr), null);
    EXPECT_EQ(lib.Ioctl(QALVO_CHANNEL_ID, ADD_TO_FUNCT_MSG_LOOKUP_TABLE, nullptr, nullptr), null);
    // A pass filter needs a pattern but no flow-control message.
    EXPECT_EQ(lib.StartMsgFilter(QALVO_CHANNEL_ID, PASS_FILTER, &msg, nullptr, nullptr, &id), null);
    EXPECT_EQ(lib.StartMsgFilter(QALVO_CHANNEL_ID, PASS_FILTER, &msg, &msg, nullptr, &id), STATUS_NOERROR);
    // After all the refusals the channel still works.
    EXPECT_EQ(lib.StartPeriodicMsg(QALVO_CHANNEL_ID, &msg, &id, 100), static_cast<J2534_ULONG>(STATUS_NOERROR));
    EXPECT_EQ(lib.StopPeriodicMsg(QALVO_CHANNEL_ID, id), static_cast<J2534_ULONG>(STATUS_NOERROR));
}

// Covers GET_CONFIG and SET_CONFIG on the kept parameters, unknown parameters and out-of-range
// values, unknown Ioctl ids, and what loop-back does to a write.
TEST_F(PassThruLibrary, IoctlRulings)
{
    Start();
    Open();
    ASSERT_EQ(Connect(ISO15765), static_cast<J2534_ULONG>(STATUS_NOERROR));
    for (J2534_ULONG id : {6u, 0x0Fu, 0x1234u}) {
        // Three ids the library does not handle.
        EXPECT_EQ(lib.Ioctl(QALVO_CHANNEL_ID, id, nullptr, nullptr), static_cast<J2534_ULONG>(ERR_INVALID_IOCTL_ID));
    }
    SCONFIG set[2] = {{LOOPBACK, 1}, {NODE_ADDRESS, 0xF1}};
    SCONFIG_LIST setList{2, set};
    EXPECT_EQ(lib.Ioctl(QALVO_CHANNEL_ID, SET_CONFIG, &setList, nullptr), static_cast<J2534_ULONG>(STATUS_NOERROR));
    // Read back in another order: each value is found by its parameter, not by its place in the
    // list.
    SCONFIG get[2] = {{NODE_ADDRESS, 0}, {LOOPBACK, 0}};
    SCONFIG_LIST getList{2, get};
    EXPECT_EQ(lib.Ioctl(QALVO_CHANNEL_ID, GET_CONFIG, &getList, nullptr), static_cast<J2534_ULONG>(STATUS_NOERROR));
    EXPECT_EQ(get[0].Value, 0xF1u);
    EXPECT_EQ(get[1].Value, 1u);
    SCONFIG unknown[1] = {{P1_MAX, 0}};
    SCONFIG_LIST unknownList{1, unknown};
    EXPECT_EQ(lib.Ioctl(QALVO_CHANNEL_ID, GET_CONFIG, &unknownList, nullptr), static_cast<J2534_ULONG>(ERR_NOT_SUPPORTED));
    // P1_MAX is not kept, and the error names it.
    EXPECT_NE(LastError().find("P1_MAX"), std::string::npos) << LastError();
    EXPECT_EQ(lib.Ioctl(QALVO_CHANNEL_ID, SET_CONFIG, &unknownList, nullptr), static_cast<J2534_ULONG>(ERR_NOT_SUPPORTED));
    // SET_CONFIG logs what it refused, with the value in hex.
    EXPECT_NE(ErrorLog("  UNSUPPORTED Request P1_MAX to 0x0\n").find("  UNSUPPORTED Request P1_MAX to 0x0\n"),
              std::string::npos);

    // The ISO 15765 parameters a host sets right after connecting are kept.
    SCONFIG iso[7] = {{ISO15765_BS, 8}, {ISO15765_STMIN, 20}, {BS_TX, 0xFFFF}, {STMIN_TX, 5},
                      {ISO15765_WFT_MAX, 2}, {DATA_RATE, 500000}, {CAN_MIXED_FORMAT, 0}};
    SCONFIG_LIST isoList{7, iso};
    EXPECT_EQ(lib.Ioctl(QALVO_CHANNEL_ID, SET_CONFIG, &isoList, nullptr), static_cast<J2534_ULONG>(STATUS_NOERROR))
        << LastError();
    EXPECT_NE(ErrorLog("  ISO15765_BS set to 8\n").find("  ISO15765_BS set to 8\n"), std::string::npos);
    // Overwritten, so the read-back shows the values come from the library.
    for (SCONFIG& p : iso)
        p.Value = 12345;
    EXPECT_EQ(lib.Ioctl(QALVO_CHANNEL_ID, GET_CONFIG, &isoList, nullptr), static_cast<J2534_ULONG>(STATUS_NOERROR));
    const J2534_ULONG back[7] = {8, 20, 0xFFFF, 5, 2, 500000, 0};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(iso[i].Value, back[i]) << i;
    // Refused values: ISO15765_BS 256, ISO15765_STMIN 0x100, BS_TX 0x1000 (while 0xFFFF was
    // accepted above), LOOPBACK 2, a DATA_RATE other than the connected 500000, and
    // CAN_MIXED_FORMAT 3.
    for (SCONFIG bad : {SCONFIG{ISO15765_BS, 256}, SCONFIG{ISO15765_STMIN, 0x100}, SCONFIG{BS_TX, 0x1000},
                        SCONFIG{LOOPBACK, 2}, SCONFIG{DATA_RATE, 250000}, SCONFIG{CAN_MIXED_FORMAT, 3}}) {
        SCONFIG one[1] = {bad};
        SCONFIG_LIST oneList{1, one};
        EXPECT_EQ(lib.Ioctl(QALVO_CHANNEL_ID, SET_CONFIG, &oneList, nullptr),
                  static_cast<J2534_ULONG>(ERR_INVALID_IOCTL_VALUE))
            << bad.Parameter;
    }

    // With loop-back on, a written message comes back after its TxDone indication.
    ASSERT_EQ(Write({Message(ISO15765, {0x00, 0x00, 0x07, 0xE0, 0x01, 0x0D})}), static_cast<J2534_ULONG>(STATUS_NOERROR));
    std::vector<PASSTHRU_MSG> msgs = Read(5);
    // TxDone, the loop-back copy flagged TX_MSG_TYPE, and one answer: only the engine at 7E8
    // answers a request to 7E0.
    ASSERT_EQ(msgs.size(), 3u);
    EXPECT_EQ(msgs[0].RxStatus, static_cast<J2534_ULONG>(TX_MSG_TYPE | TX_DONE));
    EXPECT_EQ(msgs[1].RxStatus, static_cast<J2534_ULONG>(TX_MSG_TYPE));
    EXPECT_EQ(Data(msgs[1]), (std::vector<unsigned char>{0x00, 0x00, 0x07, 0xE0, 0x01, 0x0D}));
    EXPECT_EQ(Data(msgs[2]), (std::vector<unsigned char>{0x00, 0x00, 0x07, 0xE8, 0x41, 0x0D, 0x32}));
}

// An ISO15765 message must be an id plus at most one frame of data. Sizes 12 (four id bytes and
// eight data bytes), 4 (no data), 2 (short of an id) and 4200 are refused with ERR_INVALID_MSG,
// after the good first message of the same call has gone out.
TEST_F(PassThruLibrary, MessagesThatDoNotFitOneFrameAreRefused)
{
    Start();
    Open();
    ASSERT_EQ(Connect(ISO15765), static_cast<J2534_ULONG>(STATUS_NOERROR));
    sim->clearTranscript();
    std::vector<unsigned char> big = {0x00, 0x00, 0x07, 0xDF, 0x22, 0xF1, 0x90, 1, 2, 3, 4, 5};
    for (std::size_t size : {12u, 4u, 2u, 4200u}) {
        SCOPED_TRACE(size);
        PASSTHRU_MSG msgs[2] = {Message(ISO15765, {0x00, 0x00, 0x07, 0xDF, 0x01, 0x00}), Message(ISO15765, big)};
        // Only the second message's DataSize changes; its bytes stay those of `big`.
        msgs[1].DataSize = static_cast<J2534_ULONG>(size);
        J2534_ULONG count = 2;
        EXPECT_EQ(lib.WriteMsgs(QALVO_CHANNEL_ID, msgs, &count, 0), static_cast<J2534_ULONG>(ERR_INVALID_MSG));
        // count reports the one message that went out.
        EXPECT_EQ(count, 1u);
    }
    // Only the good first message of each call went out.
    EXPECT_EQ(sim->commands(), std::vector<std::string>(4, "020100"));
}

// Forty loop-back messages overflow the receive queue. The read gets the oldest in order, with
// ERR_BUFFER_OVERFLOW and the number lost in the error, and the queue is empty afterwards.
TEST_F(PassThruLibrary, AFullQueueKeepsTheOldestAndReportsTheLoss)
{
    Start();
    Open();
    ASSERT_EQ(Connect(QALVO_ANALOG_IN), static_cast<J2534_ULONG>(STATUS_NOERROR));
    SCONFIG loop[1] = {{LOOPBACK, 1}};
    SCONFIG_LIST list{1, loop};
    ASSERT_EQ(lib.Ioctl(QALVO_CHANNEL_ID, SET_CONFIG, &list, nullptr), static_cast<J2534_ULONG>(STATUS_NOERROR));
    std::vector<PASSTHRU_MSG> written;
    for (int i = 0; i < 40; ++i)
        written.push_back(Message(QALVO_ANALOG_IN, {0x00, 0x00, 0x01, static_cast<unsigned char>(i), 0xAA}));
    ASSERT_EQ(Write(written), static_cast<J2534_ULONG>(STATUS_NOERROR));
    J2534_ULONG status = 0;
    std::vector<PASSTHRU_MSG> msgs = Read(100, &status);
    EXPECT_EQ(status, static_cast<J2534_ULONG>(ERR_BUFFER_OVERFLOW));
    EXPECT_NE(LastError().find("8 messages lost"), std::string::npos) << LastError();
    ASSERT_GE(msgs.size(), 10u);
    for (std::size_t i = 0; i < msgs.size(); ++i)
        EXPECT_EQ(msgs[i].Data[3], i);
    Read(100, &status);
    // The overflow read took everything that was kept.
    EXPECT_EQ(status, static_cast<J2534_ULONG>(ERR_BUFFER_EMPTY));
}

// GetLastError copies at most PASSTHRU_LAST_ERROR_SIZE bytes, terminator included, however long
// the error.
TEST_F(PassThruLibrary, LastErrorIsCutToTheHostsBuffer)
{
    Vehicle v = Vehicle::standard();
    // 150 X's as the probe's answer make the error text long.
    v.replies["020100"] = std::string(150, 'X') + "\r\r";
    Start(v);
    Open();
    // The connect succeeds, and the error text it leaves begins with "Rejected: [0] ".
    ASSERT_EQ(Connect(ISO15765, CAN_29BIT_ID), static_cast<J2534_ULONG>(STATUS_NOERROR));
    char text[120];
    // Filled with 'Z' to show where the copy stopped.
    std::memset(text, 'Z', sizeof text);
    EXPECT_EQ(lib.GetLastError(text), static_cast<J2534_ULONG>(STATUS_NOERROR));
    EXPECT_EQ(std::strlen(text), static_cast<std::size_t>(PASSTHRU_LAST_ERROR_SIZE - 1));
    EXPECT_EQ(std::string(text, 14), "Rejected: [0] ");
    // The byte just past the copied area keeps its filler.
    EXPECT_EQ(text[PASSTHRU_LAST_ERROR_SIZE], 'Z');
}

// Two writes 50 ms apart get TxDone timestamps at least 50000 apart and under 5000000, so
// timestamps count microseconds.
TEST_F(PassThruLibrary, TimestampsAreMicroseconds)
{
    Start();
    Open();
    ASSERT_EQ(Connect(ISO15765), static_cast<J2534_ULONG>(STATUS_NOERROR));
    PASSTHRU_MSG req = Message(ISO15765, {0x00, 0x00, 0x07, 0xE0, 0x01, 0x0D});
    ASSERT_EQ(Write({req}), static_cast<J2534_ULONG>(STATUS_NOERROR));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(Write({req}), static_cast<J2534_ULONG>(STATUS_NOERROR));
    // Each write to 7E0 queues its TxDone and the engine's answer, so messages 0 and 2 are the two
    // TxDones.
    std::vector<PASSTHRU_MSG> msgs = Read(4);
    ASSERT_EQ(msgs.size(), 4u);
    J2534_ULONG apart = msgs[2].Timestamp - msgs[0].Timestamp;
    EXPECT_GE(apart, 50000u);
    EXPECT_LT(apart, 5000000u);
}

// StartPeriodicMsg checks the interval, protocol and channel. It then sends until the message is
// cleared, stopped, disconnected or closed, at most once per period.
TEST_F(PassThruLibrary, PeriodicMessagesGoOutUntilStopped)
{
    Start();
    Open();
    ASSERT_EQ(Connect(ISO15765), static_cast<J2534_ULONG>(STATUS_NOERROR));
    auto sent = [&] {
        std::vector<std::string> c = sim->commands();
        return std::count(c.begin(), c.end(), "023E00");
    };
    PASSTHRU_MSG present = Message(ISO15765, {0x00, 0x00, 0x07, 0xDF, 0x3E, 0x00});
    J2534_ULONG id = 0;
    // 4 ms and 65536 ms both fall outside the accepted intervals.
    EXPECT_EQ(lib.StartPeriodicMsg(QALVO_CHANNEL_ID, &present, &id, 4), static_cast<J2534_ULONG>(ERR_INVALID_TIME_INTERVAL));
    EXPECT_EQ(lib.StartPeriodicMsg(QALVO_CHANNEL_ID, &present, &id, 65536),
              static_cast<J2534_ULONG>(ERR_INVALID_TIME_INTERVAL));
    PASSTHRU_MSG can = Message(CAN, {0x00, 0x00, 0x07, 0xDF, 0x3E, 0x00});
    // A CAN message on the ISO15765 channel.
    EXPECT_EQ(lib.StartPeriodicMsg(QALVO_CHANNEL_ID, &can, &id, 100), static_cast<J2534_ULONG>(ERR_MSG_PROTOCOL_ID));
    EXPECT_EQ(lib.StartPeriodicMsg(5, &present, &id, 100), static_cast<J2534_ULONG>(ERR_INVALID_CHANNEL_ID));
    // The commands so far, so the wait counts only periodic sends.
    const std::size_t before = sim->commands().size();
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(lib.StartPeriodicMsg(QALVO_CHANNEL_ID, &present, &id, 100), static_cast<J2534_ULONG>(STATUS_NOERROR));
    // It goes out again and again, never more often than its period (sends
    // held up are skipped, not made up): at most one per 100 ms since the start.
    ASSERT_TRUE(sim->waitForCommands(before + 4, std::chrono::seconds(10)));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    // At 100 ms per send, 350 ms since the start allows 350 / 100 + 1 = 4 sends.
    EXPECT_LE(sent(), took.count() / 100 + 1);
    // A write goes out between the periodic ones.
    ASSERT_EQ(Write({Message(ISO15765, {0x00, 0x00, 0x07, 0xDF, 0x01, 0x0D})}), static_cast<J2534_ULONG>(STATUS_NOERROR));
    EXPECT_EQ(lib.Ioctl(QALVO_CHANNEL_ID, CLEAR_PERIODIC_MSGS, nullptr, nullptr), static_cast<J2534_ULONG>(STATUS_NOERROR));
    // CLEAR_PERIODIC_MSGS removed the message, so its id is gone.
    EXPECT_EQ(lib.StopPeriodicMsg(QALVO_CHANNEL_ID, id), static_cast<J2534_ULONG>(ERR_INVALID_MSG_ID));
    // A write after the stop goes out behind a send that may have been under
    // way: the logger has seen every periodic line by its answer.
    ASSERT_EQ(Write({Message(ISO15765, {0x00, 0x00, 0x07, 0xDF, 0x01, 0x0D})}), static_cast<J2534_ULONG>(STATUS_NOERROR));
    auto stopped = sent();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Nothing went out in the 300 ms after the stop.
    EXPECT_EQ(sent(), stopped);
    // Started again, to show that Disconnect stops a running message.
    ASSERT_EQ(lib.StartPeriodicMsg(QALVO_CHANNEL_ID, &present, &id, 100), static_cast<J2534_ULONG>(STATUS_NOERROR));
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(lib.Disconnect(QALVO_CHANNEL_ID), static_cast<J2534_ULONG>(STATUS_NOERROR));
    stopped = sent();
    // Some sends went out in the 250 ms before the disconnect.
    EXPECT_GT(stopped, static_cast<long>(0));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(sent(), stopped);
    // Closing with periodic messages running ends their thread.
    ASSERT_EQ(Connect(ISO15765), static_cast<J2534_ULONG>(STATUS_NOERROR));
    ASSERT_EQ(lib.StartPeriodicMsg(QALVO_CHANNEL_ID, &present, &id, 50), static_cast<J2534_ULONG>(STATUS_NOERROR));
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    // Close returns while the 50 ms message is running.
    EXPECT_EQ(lib.Close(QALVO_DEVICE_ID), static_cast<J2534_ULONG>(STATUS_NOERROR));
}

// A flow-control filter limits an ISO15765 channel to the engine's answers, and a pass filter plus
// a block filter then let only 7E9 through. On a CAN channel, a pass-all filter and a block filter
// keep 0C9 and the 29-bit frame out.
TEST_F(PassThruLibrary, FiltersDecideWhatIsReceived)
{
    Start();
    Open();
    ASSERT_EQ(Connect(ISO15765), static_cast<J2534_ULONG>(STATUS_NOERROR));
    // Only the engine's answers: one flow-control filter.
    PASSTHRU_MSG mask = Message(ISO15765, {0xFF, 0xFF, 0xFF, 0xFF});
    PASSTHRU_MSG pattern = Message(ISO15765, {0x00, 0x00, 0x07, 0xE8});
    PASSTHRU_MSG flow = Message(ISO15765, {0x00, 0x00, 0x07, 0xE0});
    // Receives the filter's id.
    J2534_ULONG fc = 0;
    ASSERT_EQ(lib.StartMsgFilter(QALVO_CHANNEL_ID, FLOW_CONTROL_FILTER, &mask, &pattern, &flow, &fc),
              static_cast<J2534_ULONG>(STATUS_NOERROR));
    ASSERT_EQ(Write({Message(ISO15765, {0x00, 0x00, 0x07, 0xDF, 0x01, 0x0D})}), static_cast<J2534_ULONG>(STATUS_NOERROR));
    std::vector<PASSTHRU_MSG> msgs = Read(5);
    ASSERT_EQ(msgs.size(), 2u); // TxDone and the engine's answer
    EXPECT_EQ(Data(msgs[1]), (std::vector<unsigned char>{0x00, 0x00, 0x07, 0xE8, 0x41, 0x0D, 0x32}));
    // A pass filter for 7E9 and a block filter on the engine's speed answer.
    PASSTHRU_MSG passPattern = Message(ISO15765, {0x00, 0x00, 0x07, 0xE9});
    J2534_ULONG pass = 0, block = 0;
    ASSERT_EQ(lib.StartMsgFilter(QALVO_CHANNEL_ID, PASS_FILTER, &mask, &passPattern, nullptr, &pass),
              static_cast<J2534_ULONG>(STATUS_NOERROR));
    // A six-byte mask covers the id and the first two data bytes.
    PASSTHRU_MSG blockMask = Message(ISO15765, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    PASSTHRU_MSG blockPattern = Message(ISO15765, {0x00, 0x00, 0x07, 0xE8, 0x41, 0x0D});
    ASSERT_EQ(lib.StartMsgFilter(QALVO_CHANNEL_ID, BLOCK_FILTER, &blockMask, &blockPattern, nullptr, &block),
              static_cast<J2534_ULONG>(STATUS_NOERROR));
    // Each filter gets its own id.
    EXPECT_NE(pass, fc);
    EXPECT_NE(block, pass);
    ASSERT_EQ(Write({Message(ISO15765, {0x00, 0x00, 0x07, 0xDF, 0x01, 0x0D})}), static_cast<J2534_ULONG>(STATUS_NOERROR));
    msgs = Read(5);
    ASSERT_EQ(msgs.size(), 2u);
    // 7E8's 41 0D answer is blocked, and 7E9's passes.
    EXPECT_EQ(Data(msgs[1]), (std::vector<unsigned char>{0x00, 0x00, 0x07, 0xE9, 0x41, 0x0D, 0x32}));
    EXPECT_EQ(lib.StopMsgFilter(QALVO_CHANNEL_ID, block), static_cast<J2534_ULONG>(STATUS_NOERROR));
    // A stopped filter's id is no longer valid.
    EXPECT_EQ(lib.StopMsgFilter(QALVO_CHANNEL_ID, block), static_cast<J2534_ULONG>(ERR_INVALID_FILTER_ID));

    // CAN monitor: 11-bit frames only on a channel connected without CAN_29BIT_ID
    // once filters are set; a block filter keeps 0C9 out.
    Vehicle v = Vehicle::standard();
    // Without the simulator's own frames, only the raw lines below arrive.
    v.busFrames.clear();
    sim->setVehicle(v);
    ASSERT_EQ(lib.Disconnect(QALVO_CHANNEL_ID), static_cast<J2534_ULONG>(STATUS_NOERROR));
    ASSERT_EQ(Connect(CAN), static_cast<J2534_ULONG>(STATUS_NOERROR));
    // Mask and pattern are all zero, so every frame matches.
    PASSTHRU_MSG all = Message(CAN, {0x00, 0x00, 0x00, 0x00});
    PASSTHRU_MSG canMask = Message(CAN, {0xFF, 0xFF, 0xFF, 0xFF});
    PASSTHRU_MSG c9 = Message(CAN, {0x00, 0x00, 0x00, 0xC9});
    ASSERT_EQ(lib.StartMsgFilter(QALVO_CHANNEL_ID, PASS_FILTER, &all, &all, nullptr, &pass),
              static_cast<J2534_ULONG>(STATUS_NOERROR));
    ASSERT_EQ(lib.StartMsgFilter(QALVO_CHANNEL_ID, BLOCK_FILTER, &canMask, &c9, nullptr, &block),
              static_cast<J2534_ULONG>(STATUS_NOERROR));
    // One 11-bit frame to block, two to pass and one 29-bit frame.
    sim->sendRaw("1.000 0C9 01 02\r1.010 3E9 7B 44\r1.020 18FEF100 FF 00\r1.030 7E8 05\r");
    ASSERT_TRUE(sim->waitUntilSent(std::chrono::seconds(2)));
    J2534_ULONG status = 0;
    std::vector<PASSTHRU_MSG> frames(4);
    J2534_ULONG count = 4;
    status = lib.ReadMsgs(QALVO_CHANNEL_ID, frames.data(), &count, 300);
    // Four asked for, two came: ERR_TIMEOUT.
    EXPECT_EQ(status, static_cast<J2534_ULONG>(ERR_TIMEOUT));
    // 3E9 and 7E8 pass; 0C9 is blocked, and 18FEF100 is 29-bit on a channel connected without
    // CAN_29BIT_ID.
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(Data(frames[0]), (std::vector<unsigned char>{0x00, 0x00, 0x03, 0xE9, 0x7B, 0x44}));
    EXPECT_EQ(Data(frames[1]), (std::vector<unsigned char>{0x00, 0x00, 0x07, 0xE8, 0x05}));
}

// A read with a long time-out returns when its message comes, not at the end. A read that gets
// nothing waits out its whole time-out and returns ERR_BUFFER_EMPTY with count 0.
TEST_F(PassThruLibrary, AReadReturnsAsSoonAsItsMessagesAreThere)
{
    Vehicle v = Vehicle::standard();
    v.busFrames.clear();
    Start(v);
    Open();
    ASSERT_EQ(Connect(CAN), static_cast<J2534_ULONG>(STATUS_NOERROR));
    std::thread later([&] {
        // The frame arrives 300 ms into the 3000 ms read.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sim->sendRaw("1.000 0C9 01 02\r");
    });
    PASSTHRU_MSG msg;
    J2534_ULONG count = 1;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(lib.ReadMsgs(QALVO_CHANNEL_ID, &msg, &count, 3000), static_cast<J2534_ULONG>(STATUS_NOERROR));
    auto took = std::chrono::steady_clock::now() - start;
    later.join();
    EXPECT_EQ(count, 1u);
    EXPECT_GE(took, std::chrono::milliseconds(250));
    // Well before the 3000 ms time-out.
    EXPECT_LT(took, std::chrono::milliseconds(1500));
    // Nothing comes: the whole time-out, then none.
    count = 1;
    start = std::chrono::steady_clock::now();
    // Nothing at all gives ERR_BUFFER_EMPTY, where a partly filled read gives ERR_TIMEOUT.
    EXPECT_EQ(lib.ReadMsgs(QALVO_CHANNEL_ID, &msg, &count, 200), static_cast<J2534_ULONG>(ERR_BUFFER_EMPTY));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));
    EXPECT_EQ(count, 0u);
}

} // namespace
} // namespace qalvo
