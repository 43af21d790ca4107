// The order in which an OBD compliance-test program uses a pass-through
// device on ISO 15765, against a logger that answers late or at once: the
// battery, the connect with loop-back and eight flow-control filters, then
// its service steps, each begun afresh (tester present started, the receive
// queue cleared, the request written, the messages read until the bus is
// quiet, tester present stopped), a burst of requests sent back to back with
// tester present running, and tester present stopped and the queue cleared
// before a last request.
//
// Tester present is a functional 01 00 sent periodically. Its copies and
// answers are messages like any other, but a request's own results (its
// TX_DONE, its loop-back copy and the answers of the ECUs that have the
// service) must come first and whole once the host has cleared its queue:
// what tester present brought before the clear, or sent after it was
// stopped, must never appear among them.
#include "tests/passthru/host/HostCalls.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <thread>

namespace host {

namespace {

constexpr std::uint32_t kEngine = 0x7E8, kGearbox = 0x7E9;
constexpr J2534_ULONG kTesterPresentMs = 2000;
// A read that waits this long for a message and gets none finds the bus quiet.
constexpr J2534_ULONG kQuietMs = 300;

const std::vector<unsigned char> kTesterPresent = {0x00, 0x00, 0x07, 0xDF, 0x01, 0x00};

struct Step {
    std::vector<unsigned char> request; // service (and PID), to all ECUs
    std::set<std::uint32_t> answering;  // the ECUs that have it
};

bool Same(const PASSTHRU_MSG& m, const std::vector<unsigned char>& data)
{
    return m.DataSize == data.size() && std::equal(data.begin(), data.end(), m.Data);
}

// The messages of one request, as they are read one at a time. Tester
// present's copies and answers may follow the request's own results; with
// `sentMeanwhile` they may come before them too (a periodic send between two
// requests of a burst), never among them.
class Results {
public:
    Results(const Step& step, std::string name, bool sentMeanwhile = false)
        : step_(step), name_(std::move(name)), sentMeanwhile_(sentMeanwhile)
    {
        request_ = Id(0x7DF);
        request_.insert(request_.end(), step.request.begin(), step.request.end());
    }
    bool Complete() const { return done_ && copy_ && answered_ == step_.answering; }

    // One message; false (with a failed check) when it does not belong here.
    bool Take(const PASSTHRU_MSG& m)
    {
        const bool allowed = Complete() || (sentMeanwhile_ && !done_);
        if (m.RxStatus & TX_MSG_TYPE) {
            if ((m.RxStatus & TX_DONE) && m.DataSize == 4 && Id_of(m) == 0x7DF && !done_)
                return done_ = true;
            if (!(m.RxStatus & TX_DONE) && Same(m, request_) && done_ && !copy_)
                return copy_ = true;
            if (!(m.RxStatus & TX_DONE) && Same(m, kTesterPresent))
                return Tester_present(allowed, "copy");
            return Foreign(m);
        }
        if (m.RxStatus & ISO15765_FIRST_FRAME)
            return step_.answering.count(Id_of(m)) > 0 || Foreign(m);
        if (Answers(m, step_.request) && copy_ && step_.answering.count(Id_of(m)) && !answered_.count(Id_of(m))) {
            answered_.insert(Id_of(m));
            return true;
        }
        if (Answers(m, {0x01, 0x00}))
            return Tester_present(allowed, "answer from " + Hex(Id_of(m)));
        return Foreign(m);
    }

private:
    static bool Answers(const PASSTHRU_MSG& m, const std::vector<unsigned char>& request)
    {
        if (m.DataSize < 4 + request.size() || m.Data[4] != request[0] + 0x40)
            return false;
        return request.size() < 2 || m.Data[5] == request[1];
    }
    bool Tester_present(bool allowed, const std::string& what)
    {
        if (!allowed)
            Check(false, name_ + ": tester present's " + what + (done_ ? " among" : " before") +
                             " the request's own results");
        return allowed;
    }
    bool Foreign(const PASSTHRU_MSG& m)
    {
        std::string bytes;
        for (J2534_ULONG k = 0; k < m.DataSize && k < 12; ++k)
            bytes += " " + Hex(m.Data[k]);
        Check(false, name_ + ": a message that is not the request's: RxStatus 0x" + Hex(m.RxStatus) + "," + bytes);
        return false;
    }

    const Step& step_;
    std::string name_;
    bool sentMeanwhile_;
    std::vector<unsigned char> request_;
    bool done_ = false, copy_ = false;
    std::set<std::uint32_t> answered_;
};

// Reads one message at a time into `results` until the bus is quiet (or,
// with `untilComplete`, until the request's results are whole).
void Read_into(J2534_ULONG channel, Results& results, bool untilComplete, const std::string& name)
{
    for (int k = 0; k < 100 && !(untilComplete && results.Complete()); ++k) {
        PASSTHRU_MSG m;
        J2534_ULONG n = 1;
        J2534_ULONG s = api.ReadMsgs(channel, &m, &n, untilComplete ? 2000 : kQuietMs);
        if (s == ERR_BUFFER_EMPTY && n == 0)
            break;
        if (s != STATUS_NOERROR || n != 1) {
            Code(s, STATUS_NOERROR, name + ": PassThruReadMsgs of one message");
            return;
        }
        if (!results.Take(m))
            return;
    }
    Check(results.Complete(), name + ": TX_DONE, loop-back copy and every answer read");
}

J2534_ULONG Start_tester_present(J2534_ULONG channel, J2534_ULONG intervalMs)
{
    PASSTHRU_MSG present = Msg(ISO15765, kTesterPresent);
    J2534_ULONG id = 0;
    Code(api.StartPeriodicMsg(channel, &present, &id, intervalMs), STATUS_NOERROR,
         "PassThruStartPeriodicMsg tester present every " + std::to_string(intervalMs) + " ms");
    return id;
}

void Write_request(J2534_ULONG channel, const Step& step, const std::string& name)
{
    std::vector<unsigned char> data = Id(0x7DF);
    data.insert(data.end(), step.request.begin(), step.request.end());
    Code(Write(channel, Msg(ISO15765, data)), STATUS_NOERROR, name + ": PassThruWriteMsgs");
}

std::string Name(const Step& step)
{
    std::string name = "service";
    for (unsigned char b : step.request) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", b);
        name += hex;
    }
    return name;
}

void Service_steps(J2534_ULONG channel)
{
    const std::vector<Step> steps = {
        {{0x01, 0x01}, {kEngine, kGearbox}}, {{0x01, 0x0C}, {kEngine}},         {{0x01, 0x0D}, {kEngine, kGearbox}},
        {{0x01, 0x20}, {kEngine, kGearbox}}, {{0x03}, {kEngine, kGearbox}},     {{0x07}, {kEngine, kGearbox}},
        {{0x0A}, {kEngine, kGearbox}},       {{0x09, 0x02}, {kEngine}},         {{0x09, 0x04}, {kEngine}},
        {{0x06, 0x00}, {kEngine}},
    };
    for (const Step& step : steps) {
        const std::string name = Name(step);
        const J2534_ULONG present = Start_tester_present(channel, kTesterPresentMs);
        Code(api.Ioctl(channel, CLEAR_RX_BUFFER, nullptr, nullptr), STATUS_NOERROR, name + ": CLEAR_RX_BUFFER");
        Write_request(channel, step, name);
        Results results(step, name);
        Read_into(channel, results, false, name);
        Code(api.StopPeriodicMsg(channel, present), STATUS_NOERROR, name + ": PassThruStopPeriodicMsg");
    }
}

// Requests back to back with tester present running: each request's results
// whole and in turn; tester present's may come between them, but not before
// the first (its first send is one period after its start).
void Burst(J2534_ULONG channel)
{
    const Step step{{0x01, 0x0D}, {kEngine, kGearbox}};
    const J2534_ULONG present = Start_tester_present(channel, kTesterPresentMs);
    Code(api.Ioctl(channel, CLEAR_RX_BUFFER, nullptr, nullptr), STATUS_NOERROR, "burst: CLEAR_RX_BUFFER");
    for (int k = 1; k <= 10; ++k) {
        const std::string name = "burst request " + std::to_string(k);
        Write_request(channel, step, name);
        Results results(step, name, k > 1);
        Read_into(channel, results, true, name);
    }
    Code(api.StopPeriodicMsg(channel, present), STATUS_NOERROR, "burst: PassThruStopPeriodicMsg");
}

// Tester present stopped (whatever send of it was under way) and the queue
// cleared: the next request's results alone.
void Stopped_and_cleared(J2534_ULONG channel, J2534_ULONG intervalMs, int runForMs)
{
    const std::string name = "tester present every " + std::to_string(intervalMs) + " ms for " +
                             std::to_string(runForMs) + " ms, stopped and cleared";
    Start_tester_present(channel, intervalMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(runForMs));
    Code(api.Ioctl(channel, CLEAR_PERIODIC_MSGS, nullptr, nullptr), STATUS_NOERROR, name + ": CLEAR_PERIODIC_MSGS");
    Code(api.Ioctl(channel, CLEAR_RX_BUFFER, nullptr, nullptr), STATUS_NOERROR, name + ": CLEAR_RX_BUFFER");
    const Step step{{0x01, 0x0C}, {kEngine}};
    Write_request(channel, step, name);
    Results results(step, name);
    Read_into(channel, results, false, name);
}

} // namespace

void Case_obd_order(int delayMs)
{
    Ask(("delay " + std::to_string(delayMs)).c_str());
    J2534_ULONG device = Open();
    J2534_ULONG mv = 0;
    Code(api.Ioctl(device, READ_VBATT, nullptr, &mv), STATUS_NOERROR, "READ_VBATT");
    Check(mv == 12600, "battery " + std::to_string(mv) + " mV");
    J2534_ULONG channel = Connect(device, ISO15765, 0);
    Set_config(channel, {{LOOPBACK, 1}}, STATUS_NOERROR, "LOOPBACK 1");
    std::vector<J2534_ULONG> ids;
    for (std::uint32_t k = 0; k < 8; ++k)
        Flow_control_filter(channel, 0x7E8 + k, 0x7E0 + k, 0, ids);
    Service_steps(channel);
    Burst(channel);
    Stopped_and_cleared(channel, kTesterPresentMs, 5);
    Stopped_and_cleared(channel, 100, 350);
    Code(api.Disconnect(channel), STATUS_NOERROR, "PassThruDisconnect");
    Code(api.Close(device), STATUS_NOERROR, "PassThruClose");
}

} // namespace host
