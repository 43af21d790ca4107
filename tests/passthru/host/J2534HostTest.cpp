// A J2534 host as diagnostic and compliance-test tools are: it loads QALVO32
// by its path (libqalvo32.so with dlopen on Linux, QALVO32.dll with
// LoadLibrary on Windows), finds the 14 functions by name and runs one case
// against the logger simulator, checking every J2534-1 return code:
//
//   J2534HostTest LIBRARY CASE
//
// On Windows LIBRARY may be "registry": the library is then found as hosts
// find it, as the FunctionLibrary of the Qalvo LLC device among the keys
// under HKEY_LOCAL_MACHINE\SOFTWARE\PassThruSupport.04.04 (the registry view
// of the program's own bitness).
//
// Cases: iso11, iso29, threads, unplug, close, ids, compliance, late150,
// late1000, periodic, recover, and obd and obd150 (ObdComplianceOrder.cpp). One line
// per check ("ok ..." or "FAILED ...", with the code returned); exit status
// 0 when every check passed. Lines that start with '@' ask the program that
// runs this one (tests/passthru/HostRunner.h) to act on the simulator
// ("@vehicle NAME", "@delay MS", "@kill"); it answers with a line on
// standard input.
#include "tests/passthru/host/HostCalls.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace host;

namespace {

// Open, ISO 15765 at 500 kbit/s, flow-control filters, BS and STMIN, a
// functional request and the answers of two ECUs.
void Case_iso(bool extended)
{
    const J2534_ULONG flags = extended ? CAN_29BIT_ID : 0;
    J2534_ULONG device = Open();
    J2534_ULONG channel = Connect(device, ISO15765, flags);
    std::vector<J2534_ULONG> ids;
    const std::uint32_t ecus[2] = {extended ? 0x18DAF110u : 0x7E8u, extended ? 0x18DAF118u : 0x7E9u};
    for (std::uint32_t ecu : ecus) {
        std::uint32_t request = extended ? (0x18DA00F1u | (ecu & 0xFF) << 8) : ecu - 8;
        Flow_control_filter(channel, ecu, request, flags, ids);
    }
    Set_config(channel, {{ISO15765_BS, 0}, {ISO15765_STMIN, 0}}, STATUS_NOERROR, "ISO15765_BS 0, ISO15765_STMIN 0");
    Check(Get_config(channel, ISO15765_BS) == 0 && Get_config(channel, ISO15765_STMIN) == 0, "BS and STMIN read back");
    Code(api.Ioctl(channel, CLEAR_RX_BUFFER, nullptr, nullptr), STATUS_NOERROR, "CLEAR_RX_BUFFER");
    std::uint32_t functional = extended ? 0x18DB33F1u : 0x7DFu;
    std::vector<unsigned char> request = Id(functional);
    request.push_back(0x01);
    request.push_back(0x00);
    auto start = Clock::now();
    Code(Write(channel, Msg(ISO15765, request, flags)), STATUS_NOERROR, "PassThruWriteMsgs 01 00");
    // A read with a long time-out returns as soon as the message is there.
    std::vector<PASSTHRU_MSG> answers;
    while (answers.size() < 2 && Ms_since(start) < 3000) {
        PASSTHRU_MSG m;
        J2534_ULONG n = 1;
        Code(api.ReadMsgs(channel, &m, &n, 2000), STATUS_NOERROR, "PassThruReadMsgs of one message, 2000 ms");
        if (n == 1 && !(m.RxStatus & TX_MSG_TYPE))
            answers.push_back(m);
    }
    const long long took = Ms_since(start);
    // Fewer messages than asked for: those there, at the time-out.
    PASSTHRU_MSG more[4];
    J2534_ULONG n = 4;
    auto waited = Clock::now();
    Code(api.ReadMsgs(channel, more, &n, 300), ERR_BUFFER_EMPTY, "PassThruReadMsgs of 4 with nothing left");
    Check(Ms_since(waited) >= 250 && n == 0, "an empty read waits its time-out");
    Check(took < 1500, "answers within " + std::to_string(took) + " ms, not at the time-out");
    Check(Answered_by(answers, ecus[0], 0x41) && Answered_by(answers, ecus[1], 0x41), "both ECUs answered 41 00");
    for (const PASSTHRU_MSG& m : answers)
        Check(((m.RxStatus & CAN_29BIT_ID) != 0) == extended,
              "RxStatus 0x" + Hex(m.RxStatus) + " of the answer of " + Hex(Id_of(m)));
    Code(api.Disconnect(channel), STATUS_NOERROR, "PassThruDisconnect");
    Code(api.Close(device), STATUS_NOERROR, "PassThruClose");
}

// A reader thread and a writer thread for 10 s.
void Case_threads()
{
    J2534_ULONG device = Open();
    J2534_ULONG channel = Connect(device, ISO15765, 0);
    std::atomic<bool> running{true};
    std::atomic<int> answers{0}, readErrors{0}, writes{0}, writeErrors{0};
    std::atomic<long long> slowestWrite{0};
    std::thread reader([&] {
        PASSTHRU_MSG msgs[8];
        while (running) {
            J2534_ULONG n = 8;
            J2534_ULONG s = api.ReadMsgs(channel, msgs, &n, 2000);
            if (s != STATUS_NOERROR && s != ERR_TIMEOUT && s != ERR_BUFFER_EMPTY && s != ERR_BUFFER_OVERFLOW)
                ++readErrors;
            for (J2534_ULONG i = 0; i < n; ++i)
                if (!(msgs[i].RxStatus & TX_MSG_TYPE))
                    ++answers;
        }
    });
    std::thread writer([&] {
        std::vector<unsigned char> request = Id(0x7DF);
        request.push_back(0x01);
        request.push_back(0x0D);
        while (running) {
            auto start = Clock::now();
            J2534_ULONG s = Write(channel, Msg(ISO15765, request), 100);
            long long took = Ms_since(start);
            if (took > slowestWrite)
                slowestWrite = took;
            ++(s == STATUS_NOERROR ? writes : writeErrors);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    auto start = Clock::now();
    while (Ms_since(start) < 10000) {
        // A third thread asks for the battery voltage now and then.
        J2534_ULONG mv = 0;
        J2534_ULONG s = api.Ioctl(device, READ_VBATT, nullptr, &mv);
        if (s != STATUS_NOERROR || mv != 12600)
            Code(s, STATUS_NOERROR, "READ_VBATT while reading and writing");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    running = false;
    writer.join();
    reader.join();
    Check(writes > 50 && writeErrors == 0, std::to_string(writes) + " writes, " + std::to_string(writeErrors) +
                                               " failed");
    Check(answers >= writes, std::to_string(answers) + " answers read, " + std::to_string(readErrors) +
                                 " reads failed");
    Check(readErrors == 0, "no read failed");
    // The reads wait up to 2 s each; no write waited for one of them.
    Check(slowestWrite < 1000, "slowest write " + std::to_string(slowestWrite) + " ms");
    Code(api.Disconnect(channel), STATUS_NOERROR, "PassThruDisconnect");
    Code(api.Close(device), STATUS_NOERROR, "PassThruClose");
}

// The logger is unplugged mid-session: every call that needs it says so at once.
void Case_unplug()
{
    J2534_ULONG device = Open();
    J2534_ULONG channel = Connect(device, ISO15765, 0);
    PASSTHRU_MSG request = Msg(ISO15765, {0x00, 0x00, 0x07, 0xDF, 0x01, 0x00});
    Code(Write(channel, request), STATUS_NOERROR, "PassThruWriteMsgs before the logger is gone");
    Code(api.Ioctl(channel, CLEAR_RX_BUFFER, nullptr, nullptr), STATUS_NOERROR, "CLEAR_RX_BUFFER");
    Ask("kill");
    auto timed = [&](const std::string& what, J2534_ULONG want, auto call) {
        auto start = Clock::now();
        J2534_ULONG s = call();
        long long took = Ms_since(start);
        Code(s, want, what + " (" + std::to_string(took) + " ms)");
        Check(took < 1000, what + " answered at once");
    };
    const J2534_ULONG gone = ERR_DEVICE_NOT_CONNECTED;
    timed("PassThruWriteMsgs", gone, [&] { return Write(channel, request); });
    std::string reason = Last_error();
    Check(reason.find("Device not connected") == 0, "PassThruGetLastError: " + reason);
    PASSTHRU_MSG msgs[4];
    J2534_ULONG n = 4;
    timed("PassThruReadMsgs", gone, [&] { return api.ReadMsgs(channel, msgs, &n, 500); });
    Check(n == 0, "no message read, no transmit indication for the frame not sent");
    J2534_ULONG mv = 0;
    timed("READ_VBATT", gone, [&] { return api.Ioctl(device, READ_VBATT, nullptr, &mv); });
    timed("GET_CONFIG", gone, [&] {
        SCONFIG p{LOOPBACK, 0};
        SCONFIG_LIST list{1, &p};
        return api.Ioctl(channel, GET_CONFIG, &list, nullptr);
    });
    PASSTHRU_MSG mask = Msg(ISO15765, Id(0xFFFFFFFF)), pattern = Msg(ISO15765, Id(0x7E8)), fc = Msg(ISO15765, Id(0x7E0));
    J2534_ULONG id = 0;
    timed("PassThruStartMsgFilter", gone,
          [&] { return api.StartMsgFilter(channel, FLOW_CONTROL_FILTER, &mask, &pattern, &fc, &id); });
    timed("PassThruStartPeriodicMsg", gone, [&] { return api.StartPeriodicMsg(channel, &request, &id, 1000); });
    char a[80], b[80], c[80];
    timed("PassThruReadVersion", gone, [&] { return api.ReadVersion(device, a, b, c); });
    timed("PassThruDisconnect", gone, [&] { return api.Disconnect(channel); });
    timed("PassThruConnect", gone, [&] {
        J2534_ULONG ch = 0;
        return api.Connect(device, ISO15765, 0, 500000, &ch);
    });
    Code(api.Close(device), STATUS_NOERROR, "PassThruClose of the lost device");
    Code(api.Close(device), ERR_INVALID_DEVICE_ID, "PassThruClose again");
}

// Closing twice, and ids never handed out or no longer standing.
void Case_close()
{
    J2534_ULONG device = Open();
    Code(api.Close(7), ERR_INVALID_DEVICE_ID, "PassThruClose of an id never returned");
    J2534_ULONG channel = Connect(device, ISO15765, 0);
    Code(api.Close(device), STATUS_NOERROR, "PassThruClose");
    Code(api.Close(device), ERR_INVALID_DEVICE_ID, "PassThruClose again");
    J2534_ULONG ch = 0;
    Code(api.Connect(device, ISO15765, 0, 500000, &ch), ERR_INVALID_DEVICE_ID, "PassThruConnect after close");
    PASSTHRU_MSG m;
    J2534_ULONG n = 1;
    Code(api.ReadMsgs(channel, &m, &n, 0), ERR_INVALID_CHANNEL_ID, "PassThruReadMsgs after close");
    char a[80], b[80], c[80];
    Code(api.ReadVersion(device, a, b, c), ERR_INVALID_DEVICE_ID, "PassThruReadVersion after close");
    device = Open();
    Code(api.Close(device), STATUS_NOERROR, "PassThruClose of a second open");
}

// Channel ids, filter rules, message protocols and parameter ranges.
void Case_ids()
{
    J2534_ULONG device = Open();
    J2534_ULONG channel = Connect(device, ISO15765, 0);
    PASSTHRU_MSG request = Msg(ISO15765, {0x00, 0x00, 0x07, 0xDF, 0x01, 0x00});
    Code(Write(5, request), ERR_INVALID_CHANNEL_ID, "PassThruWriteMsgs on channel 5");
    Code(api.Disconnect(channel), STATUS_NOERROR, "PassThruDisconnect");
    Code(Write(channel, request), ERR_INVALID_CHANNEL_ID, "PassThruWriteMsgs after disconnect");
    Code(api.Disconnect(channel), ERR_INVALID_CHANNEL_ID, "PassThruDisconnect again");
    channel = Connect(device, ISO15765, 0);
    PASSTHRU_MSG mask = Msg(ISO15765, Id(0xFFFFFFFF)), pattern = Msg(ISO15765, Id(0x7E8)), fc = Msg(ISO15765, Id(0x7E0));
    Filter(channel, 99, mask, pattern, &fc, ERR_INVALID_FLAGS, "of type 99");
    J2534_ULONG id = 0;
    Code(api.StartMsgFilter(channel, FLOW_CONTROL_FILTER, &mask, &pattern, nullptr, &id), ERR_NULL_PARAMETER,
         "PassThruStartMsgFilter flow control without its message");
    PASSTHRU_MSG shortMask = Msg(ISO15765, {0xFF, 0xFF});
    Filter(channel, PASS_FILTER, shortMask, pattern, nullptr, ERR_INVALID_MSG, "mask and pattern of other sizes");
    Filter(channel, PASS_FILTER, Msg(CAN, Id(0xFFFFFFFF)), Msg(CAN, Id(0x7E8)), nullptr, ERR_MSG_PROTOCOL_ID,
           "of CAN messages on ISO15765");
    Code(api.StopMsgFilter(channel, 1234), ERR_INVALID_FILTER_ID, "PassThruStopMsgFilter 1234");
    std::vector<J2534_ULONG> ids;
    for (std::uint32_t k = 0; k < 10; ++k)
        Flow_control_filter(channel, 0x700 + k, 0x600 + k, 0, ids);
    Filter(channel, FLOW_CONTROL_FILTER, mask, Msg(ISO15765, Id(0x7EF)), &fc, ERR_EXCEEDED_LIMIT, "the eleventh");
    Code(api.StopMsgFilter(channel, ids[3]), STATUS_NOERROR, "PassThruStopMsgFilter");
    Code(api.StopMsgFilter(channel, ids[3]), ERR_INVALID_FILTER_ID, "PassThruStopMsgFilter again");
    Filter(channel, FLOW_CONTROL_FILTER, mask, Msg(ISO15765, Id(0x701)), &fc, ERR_NOT_UNIQUE, "with a pattern in use");
    // Physical requests need a flow-control filter for their id.
    Code(Write(channel, Msg(ISO15765, {0x00, 0x00, 0x07, 0xE0, 0x01, 0x00})), ERR_NO_FLOW_CONTROL,
         "PassThruWriteMsgs to 7E0 without its flow-control filter");
    Code(api.Ioctl(channel, CLEAR_MSG_FILTERS, nullptr, nullptr), STATUS_NOERROR, "CLEAR_MSG_FILTERS");
    Code(Write(channel, Msg(CAN, {0x00, 0x00, 0x07, 0xDF, 0x02, 0x01, 0x00})), ERR_MSG_PROTOCOL_ID,
         "PassThruWriteMsgs of a CAN message on ISO15765");
    Set_config(channel, {{ISO15765_BS, 300}}, ERR_INVALID_IOCTL_VALUE, "ISO15765_BS 300");
    Set_config(channel, {{P1_MAX, 10}}, ERR_NOT_SUPPORTED, "P1_MAX on ISO15765");
    Set_config(channel, {{DATA_RATE, 500000}, {LOOPBACK, 1}, {BS_TX, 8}, {STMIN_TX, 10}, {ISO15765_WFT_MAX, 3}},
               STATUS_NOERROR, "DATA_RATE, LOOPBACK, BS_TX, STMIN_TX, ISO15765_WFT_MAX");
    Check(Get_config(channel, BS_TX) == 8 && Get_config(channel, STMIN_TX) == 10 &&
              Get_config(channel, DATA_RATE) == 500000,
          "parameters read back");
    // One channel at a time: a second connect leaves the first alone.
    Connect(device, CAN, 0, ERR_CHANNEL_IN_USE);
    Check(Get_config(channel, BS_TX) == 8, "the open channel stays as it was");
    Code(api.Disconnect(channel), STATUS_NOERROR, "PassThruDisconnect");
    J2534_ULONG can = Connect(device, CAN, 0);
    Filter(can, FLOW_CONTROL_FILTER, Msg(CAN, Id(0xFFFFFFFF)), Msg(CAN, Id(0x7E8)), &fc, ERR_INVALID_FLAGS,
           "flow control on CAN");
    Set_config(can, {{ISO15765_BS, 0}}, ERR_NOT_SUPPORTED, "ISO15765_BS on CAN");
    Code(api.Close(device), STATUS_NOERROR, "PassThruClose");
}

// The J2534 path of a public OBD compliance-test program.
void Case_compliance()
{
    J2534_ULONG device = Open();
    // Protocol detection tries every protocol.
    for (J2534_ULONG protocol : {J1850VPW, J1850PWM, ISO9141, ISO14230})
        Connect(device, protocol, 0, ERR_INVALID_PROTOCOL_ID);

    // ISO 15765 11-bit: loop-back, eight flow-control filters, a request; the
    // vehicle answers on 29 bits only, so nothing but the host's own copy comes.
    J2534_ULONG channel = Connect(device, ISO15765, 0);
    Set_config(channel, {{LOOPBACK, 1}}, STATUS_NOERROR, "LOOPBACK 1");
    std::vector<J2534_ULONG> ids;
    for (std::uint32_t k = 0; k < 8; ++k)
        Flow_control_filter(channel, 0x7E8 + k, 0x7E0 + k, 0, ids);
    Code(api.Ioctl(channel, CLEAR_RX_BUFFER, nullptr, nullptr), STATUS_NOERROR, "CLEAR_RX_BUFFER");
    Code(Write(channel, Msg(ISO15765, {0x00, 0x00, 0x07, 0xDF, 0x01, 0x00}), 500), STATUS_NOERROR,
         "PassThruWriteMsgs 7DF 01 00");
    std::vector<PASSTHRU_MSG> own;
    std::vector<PASSTHRU_MSG> answers = Read_answers(channel, 250, &own);
    bool looped = false;
    for (const PASSTHRU_MSG& m : own)
        looped = looped || (m.RxStatus == TX_MSG_TYPE && m.DataSize == 6 && Id_of(m) == 0x7DF);
    Check(looped, "the loop-back copy carries TX_MSG_TYPE");
    Check(answers.empty(), "no 11-bit answer on a 29-bit vehicle");
    Code(api.Disconnect(channel), STATUS_NOERROR, "PassThruDisconnect");
    channel = Connect(device, ISO15765, 0);
    Check(Get_config(channel, LOOPBACK) == 0, "LOOPBACK starts off on the next channel");
    Code(api.Disconnect(channel), STATUS_NOERROR, "PassThruDisconnect");

    // ISO 15765 29-bit: tester present every 2 s, requests of several services.
    channel = Connect(device, ISO15765, CAN_29BIT_ID);
    ids.clear();
    Flow_control_filter(channel, 0x18DAF110, 0x18DA10F1, CAN_29BIT_ID, ids);
    Flow_control_filter(channel, 0x18DAF118, 0x18DA18F1, CAN_29BIT_ID, ids);
    PASSTHRU_MSG present = Msg(ISO15765, {0x18, 0xDB, 0x33, 0xF1, 0x3E, 0x00}, CAN_29BIT_ID);
    J2534_ULONG presentId = 0, spare = 0;
    Code(api.StartPeriodicMsg(channel, &present, &spare, 2), ERR_INVALID_TIME_INTERVAL, "PassThruStartPeriodicMsg 2 ms");
    auto presentStart = Clock::now();
    Code(api.StartPeriodicMsg(channel, &present, &presentId, 2000), STATUS_NOERROR,
         "PassThruStartPeriodicMsg tester present every 2000 ms");
    std::vector<J2534_ULONG> periodic;
    for (int k = 0; k < 9; ++k) {
        J2534_ULONG pid = 0;
        Code(api.StartPeriodicMsg(channel, &present, &pid, 65535), STATUS_NOERROR, "PassThruStartPeriodicMsg " +
                                                                                       std::to_string(k + 2));
        periodic.push_back(pid);
    }
    Code(api.StartPeriodicMsg(channel, &present, &spare, 65535), ERR_EXCEEDED_LIMIT, "PassThruStartPeriodicMsg 11");
    for (J2534_ULONG pid : periodic)
        Code(api.StopPeriodicMsg(channel, pid), STATUS_NOERROR, "PassThruStopPeriodicMsg");
    Code(api.StopPeriodicMsg(channel, periodic[0]), ERR_INVALID_MSG_ID, "PassThruStopPeriodicMsg again");
    struct Service {
        std::vector<unsigned char> request;
        std::vector<unsigned char> answer; // its first bytes
    };
    const std::vector<Service> services = {
        {{0x09, 0x02}, {0x49, 0x02, 0x01, '1', 'Q', 'S', 'I', 'M'}},
        {{0x0A}, {0x4A, 0x01, 0x01, 0x33}},
        {{0x09, 0x04}, {0x49, 0x04, 0x01, 'Q', 'S', 'I', 'M', 'C', 'A', 'L'}},
        {{0x09, 0x06}, {0x49, 0x06, 0x01, 0x1A, 0x2B, 0x3C, 0x4D}},
        {{0x09, 0x0A}, {0x49, 0x0A, 0x01, 'E', 'C', 'M', 0x00, '-'}},
    };
    for (const Service& service : services) {
        std::vector<unsigned char> data = Id(0x18DA10F1);
        data.insert(data.end(), service.request.begin(), service.request.end());
        Code(api.Ioctl(channel, CLEAR_RX_BUFFER, nullptr, nullptr), STATUS_NOERROR, "CLEAR_RX_BUFFER");
        Code(Write(channel, Msg(ISO15765, data, CAN_29BIT_ID), 500), STATUS_NOERROR,
             "PassThruWriteMsgs service " + Hex(service.request[0]) +
                 (service.request.size() > 1 ? " " + Hex(service.request[1]) : std::string()));
        own.clear();
        answers = Read_answers(channel, 250, &own);
        bool found = false;
        for (const PASSTHRU_MSG& m : answers)
            found = found || (Id_of(m) == 0x18DAF110 && m.DataSize >= 4 + service.answer.size() &&
                              std::memcmp(m.Data + 4, service.answer.data(), service.answer.size()) == 0 &&
                              (m.RxStatus & CAN_29BIT_ID));
        Check(found, "answer " + Hex(service.answer[0]) + " " + Hex(service.answer[1]) + " from 18DAF110");
        if (service.request == std::vector<unsigned char>{0x09, 0x02}) {
            bool first = false;
            for (const PASSTHRU_MSG& m : own)
                first = first || (m.RxStatus == (ISO15765_FIRST_FRAME | CAN_29BIT_ID) && Id_of(m) == 0x18DAF110);
            Check(first, "the multi-frame answer is announced by ISO15765_FIRST_FRAME");
        }
    }
    while (Ms_since(presentStart) < 4500)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Code(api.StopPeriodicMsg(channel, presentId), STATUS_NOERROR, "PassThruStopPeriodicMsg tester present");
    Code(api.Disconnect(channel), STATUS_NOERROR, "PassThruDisconnect");

    // The 29-bit search on a raw CAN channel, with periodic bus traffic.
    channel = Connect(device, CAN, CAN_29BIT_ID);
    Filter(channel, PASS_FILTER, Msg(CAN, {0xFF, 0xFF, 0xFF, 0x00}, CAN_29BIT_ID),
           Msg(CAN, {0x18, 0xDA, 0xF1, 0x00}, CAN_29BIT_ID), nullptr, STATUS_NOERROR, "pass 18DAF100/FFFFFF00");
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    Code(api.Ioctl(channel, CLEAR_RX_BUFFER, nullptr, nullptr), STATUS_NOERROR, "CLEAR_RX_BUFFER");
    Code(Write(channel, Msg(CAN, {0x18, 0xDB, 0x33, 0xF1, 0x02, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
                            CAN_29BIT_ID)),
         STATUS_NOERROR, "PassThruWriteMsgs raw frame 18DB33F1 02 01 00");
    answers = Read_answers(channel, 250, nullptr);
    bool engine = false, gearbox = false, other = false;
    for (const PASSTHRU_MSG& m : answers) {
        bool single = m.DataSize == 12 && m.Data[4] == 0x06 && m.Data[5] == 0x41 && (m.RxStatus & CAN_29BIT_ID);
        if (Id_of(m) == 0x18DAF110 && single)
            engine = true;
        else if (Id_of(m) == 0x18DAF118 && single)
            gearbox = true;
        else
            other = true;
        Check(Id_of(m) >> 8 == 0x18DAF1, "received " + Hex(Id_of(m)) + " RxStatus 0x" + Hex(m.RxStatus));
    }
    Check(engine && gearbox, "both 29-bit ECUs found");
    Check(!other, "no bus frame passed the filter but the answers");
    Code(api.Disconnect(channel), STATUS_NOERROR, "PassThruDisconnect");
    Code(api.Close(device), STATUS_NOERROR, "PassThruClose");
}

// How a compliance host finds the vehicle's protocol, against a logger that
// answers `delayMs` late: the battery, then ISO 15765 at 500 kbit/s on 11
// and on 29 bits, each with flow-control filters and a functional 01 00
// whose answers are all read. Only the vehicle's protocol answers, and every
// answer is the one to 01 00.
void Case_late(int delayMs, bool vehicle29)
{
    Ask(("delay " + std::to_string(delayMs)).c_str());
    if (vehicle29)
        Ask("vehicle 29bit");
    J2534_ULONG device = Open();
    J2534_ULONG mv = 0;
    Code(api.Ioctl(device, READ_VBATT, nullptr, &mv), STATUS_NOERROR, "READ_VBATT");
    Check(mv == 12600, "battery " + std::to_string(mv) + " mV");
    for (bool extended : {false, true}) {
        const J2534_ULONG flags = extended ? CAN_29BIT_ID : 0;
        const std::string bits = extended ? "29-bit" : "11-bit";
        J2534_ULONG channel = Connect(device, ISO15765, flags);
        std::vector<J2534_ULONG> ids;
        // Eight ECUs: 7E8-7EF, or the 29-bit node addresses 10-16 and 18.
        for (std::uint32_t k = 0; k < 8; ++k) {
            const std::uint32_t node = k < 7 ? 0x10 + k : 0x18;
            if (extended)
                Flow_control_filter(channel, 0x18DAF100 | node, 0x18DA00F1 | node << 8, flags, ids);
            else
                Flow_control_filter(channel, 0x7E8 + k, 0x7E0 + k, flags, ids);
        }
        Code(api.Ioctl(channel, CLEAR_RX_BUFFER, nullptr, nullptr), STATUS_NOERROR, "CLEAR_RX_BUFFER");
        std::vector<unsigned char> request = Id(extended ? 0x18DB33F1 : 0x7DF);
        request.push_back(0x01);
        request.push_back(0x00);
        Code(Write(channel, Msg(ISO15765, request, flags), 500), STATUS_NOERROR, "PassThruWriteMsgs 01 00 on " + bits);
        std::vector<PASSTHRU_MSG> own;
        std::vector<PASSTHRU_MSG> answers = Read_answers(channel, 250, &own);
        for (const PASSTHRU_MSG& m : answers)
            Check(m.DataSize >= 6 && m.Data[4] == 0x41 && m.Data[5] == 0x00,
                  "the answer of " + Hex(Id_of(m)) + " is one to 01 00");
        const bool vehicles = extended == vehicle29;
        const std::uint32_t engine = extended ? 0x18DAF110 : 0x7E8, gearbox = extended ? 0x18DAF118 : 0x7E9;
        if (vehicles)
            Check(Answered_by(answers, engine, 0x41) && Answered_by(answers, gearbox, 0x41),
                  "both ECUs answered on " + bits);
        else
            Check(answers.empty(), "no answer on " + bits);
        Code(api.Disconnect(channel), STATUS_NOERROR, "PassThruDisconnect");
    }
    Code(api.Ioctl(device, READ_VBATT, nullptr, &mv), STATUS_NOERROR, "READ_VBATT again");
    Check(mv == 12600, "battery " + std::to_string(mv) + " mV");
    Code(api.Close(device), STATUS_NOERROR, "PassThruClose");
}

// Tester present every 100 ms with a logger that answers 60 ms late: the
// host's writes still go out in turn, and stopping is at once.
void Case_periodic()
{
    Ask("delay 60");
    J2534_ULONG device = Open();
    J2534_ULONG channel = Connect(device, ISO15765, 0);
    std::vector<J2534_ULONG> ids;
    Flow_control_filter(channel, 0x7E8, 0x7E0, 0, ids);
    PASSTHRU_MSG present = Msg(ISO15765, {0x00, 0x00, 0x07, 0xDF, 0x3E, 0x00});
    J2534_ULONG presentId = 0;
    Code(api.StartPeriodicMsg(channel, &present, &presentId, 100), STATUS_NOERROR, "PassThruStartPeriodicMsg 100 ms");
    long long slowest = 0;
    int writes = 0;
    const auto start = Clock::now();
    while (Ms_since(start) < 3000) {
        const auto before = Clock::now();
        J2534_ULONG s = Write(channel, Msg(ISO15765, {0x00, 0x00, 0x07, 0xE0, 0x01, 0x0D}), 500);
        slowest = std::max(slowest, Ms_since(before));
        ++writes;
        if (s != STATUS_NOERROR)
            Code(s, STATUS_NOERROR, "PassThruWriteMsgs 7E0 01 0D");
        Read_answers(channel, 0, nullptr);
    }
    Check(slowest < 1000, std::to_string(writes) + " writes, the slowest " + std::to_string(slowest) + " ms");
    const auto stopping = Clock::now();
    Code(api.StopPeriodicMsg(channel, presentId), STATUS_NOERROR, "PassThruStopPeriodicMsg");
    Check(Ms_since(stopping) < 1000, "stopped in " + std::to_string(Ms_since(stopping)) + " ms");
    Code(api.Disconnect(channel), STATUS_NOERROR, "PassThruDisconnect");
    Code(api.Close(device), STATUS_NOERROR, "PassThruClose");
}

// What used to go wrong: a message whose id does not fit the channel, a
// logger that misses one answer (silent, or late past the time-out), an ECU
// that answers "response pending" and clears its codes 3 s later.
void Case_recover()
{
    J2534_ULONG device = Open();
    J2534_ULONG channel = Connect(device, ISO15765, 0);
    Code(Write(channel, Msg(ISO15765, {0x18, 0xDA, 0x10, 0xF1, 0x01, 0x00}, CAN_29BIT_ID)), ERR_INVALID_MSG,
         "PassThruWriteMsgs to 18DA10F1 on an 11-bit channel");
    Code(Write(channel, Msg(ISO15765, {0x00, 0x00, 0x17, 0xE0, 0x01, 0x00})), ERR_INVALID_MSG,
         "PassThruWriteMsgs to 17E0 on an 11-bit channel");
    Code(Write(channel, Msg(ISO15765, {0x00, 0x00, 0x07, 0xE0, 0xF1, 0x01, 0x00}, ISO15765_ADDR_TYPE)),
         ERR_NOT_SUPPORTED, "PassThruWriteMsgs with extended addressing");
    for (const char* fault : {"silent", "delay 2600"}) {
        J2534_ULONG mv = 0;
        Ask(fault);
        Code(api.Ioctl(device, READ_VBATT, nullptr, &mv), ERR_FAILED, std::string("READ_VBATT, the logger ") + fault);
        Ask("delay 0");
        int good = 0;
        for (int k = 0; k < 5; ++k) {
            mv = 0;
            J2534_ULONG s = api.Ioctl(device, READ_VBATT, nullptr, &mv);
            good += s == STATUS_NOERROR && mv == 12600;
        }
        Check(good == 5, std::to_string(good) + " of the 5 READ_VBATT after it gave 12600 mV");
    }
    Ask("vehicle pending");
    Code(api.Ioctl(channel, CLEAR_RX_BUFFER, nullptr, nullptr), STATUS_NOERROR, "CLEAR_RX_BUFFER");
    const auto start = Clock::now();
    Code(Write(channel, Msg(ISO15765, {0x00, 0x00, 0x07, 0xDF, 0x04})), STATUS_NOERROR, "PassThruWriteMsgs 04");
    const long long took = Ms_since(start);
    std::vector<PASSTHRU_MSG> answers = Read_answers(channel, 500, nullptr);
    Check(took >= 2900, "the write waited " + std::to_string(took) + " ms for the answer after 7F 04 78");
    Check(Answered_by(answers, 0x7E8, 0x7F) && Answered_by(answers, 0x7E8, 0x44) && Answered_by(answers, 0x7E9, 0x44),
          "7F 04 78, then 44 from both ECUs");
    Code(api.Disconnect(channel), STATUS_NOERROR, "PassThruDisconnect");
    Code(api.Close(device), STATUS_NOERROR, "PassThruClose");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::printf("usage: J2534HostTest LIBRARY CASE\n");
        return 2;
    }
    std::string library = argv[1];
#if defined(_WIN32)
    if (library == "registry") {
        library = Find_in_registry();
        if (library.empty()) {
            std::printf("FAILED no J2534 library of Qalvo LLC in the registry\n");
            return 1;
        }
        std::printf("ok the registry names %s\n", library.c_str());
    }
#endif
    if (!Load(library.c_str()))
        return 1;
    const std::string name = argv[2];
    if (name == "iso11") {
        Case_iso(false);
    } else if (name == "iso29") {
        Ask("vehicle 29bit");
        Case_iso(true);
    } else if (name == "threads") {
        Case_threads();
    } else if (name == "unplug") {
        Case_unplug();
    } else if (name == "close") {
        Case_close();
    } else if (name == "ids") {
        Case_ids();
    } else if (name == "compliance") {
        Ask("vehicle 29bit");
        Case_compliance();
    } else if (name == "late150") {
        Case_late(150, false);
    } else if (name == "late1000") {
        Case_late(1000, true);
    } else if (name == "periodic") {
        Case_periodic();
    } else if (name == "recover") {
        Case_recover();
    } else if (name == "obd") {
        Case_obd_order(0);
    } else if (name == "obd150") {
        Case_obd_order(150);
    } else {
        std::printf("unknown case %s\n", name.c_str());
        return 2;
    }
    std::printf("%s: %d failed\n", name.c_str(), Failures());
    std::fflush(stdout);
    return Failures() ? 1 : 0;
}
