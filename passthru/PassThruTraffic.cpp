// The traffic of a channel: messages written to the logger (ISO 15765
// requests, raw CAN frames through the monitor, analog snapshots) and read
// back (the receive queue, the CAN monitor's bus lines). Every function here
// but the two host calls runs with the turn on the line held.
#include "passthru/MessageText.h"
#include "passthru/PassThruDevice.h"
#include "transport/IO_Link.h"

#include <cstring>

namespace qalvo {

namespace {

const char* const kNoError = "No error";
const char* const kNullParameter = "Null parameter";
const char* const kInvalidChannelId = "Invalid Channel ID";

constexpr J2534_ULONG kMaxCanData = 8;
// How often a waiting read looks at the CAN monitor's port, and at the port
// of other channels (to notice a logger that is gone).
constexpr std::chrono::milliseconds kMonitorSlice{2};
constexpr std::chrono::milliseconds kQueueSlice{50};
// A monitor line is some 40 characters; text far beyond that without a line
// end is not one.
constexpr std::size_t kMaxMonitorLine = 4096;

bool Is_line_end(char c) { return c == '\r' || c == '\n'; }

bool Refused(const LoggerExchange::Answer& answer)
{
    return answer.text.find('?') != std::string::npos;
}

} // namespace

// A request or frame whose answer began but whose prompt never came (an ECU
// that said "response pending" and then nothing) went out all the same: a
// host told it failed might send it again.
bool PassThruDevice::Went_out(const LoggerExchange::Answer& answer, const char* what)
{
    if (answer.end != LoggerExchange::End::Timeout || !answer.begun || Send_error(answer.text))
        return false;
    log(Format_log_line("The %s went out; the rest of its answer did not come in time\n", what));
    return true;
}

J2534_ULONG PassThruDevice::Write_msgs(J2534_ULONG channelId, const PASSTHRU_MSG* pMsg, J2534_ULONG* pNumMsgs,
                                       J2534_ULONG /*timeout*/, std::unique_lock<Gate>& lock)
{
    lastError = kNoError;
    if (!pMsg || !pNumMsgs) {
        if (pNumMsgs)
            *pNumMsgs = 0;
        return Fail(ERR_NULL_PARAMETER, kNullParameter);
    }
    const J2534_ULONG count = *pNumMsgs;
    if (J2534_ULONG s = Check_channel(channelId)) {
        *pNumMsgs = 0;
        return s;
    }
    const unsigned generation = channelGeneration;
    for (J2534_ULONG i = 0; i < count; ++i) {
        const PASSTHRU_MSG m = pMsg[i];
        if (J2534_ULONG s = Check_message(m)) {
            *pNumMsgs = i;
            return s;
        }
        // One message per turn: periodic messages and other callers' writes
        // go out between them.
        Turn turn(turns, lock);
        if (closed || !channel.open || channelGeneration != generation) {
            *pNumMsgs = i;
            return Fail(ERR_INVALID_CHANNEL_ID, kInvalidChannelId);
        }
        Outcome o = Line_alive() ? Send(m, false) : Lost_outcome();
        if (o.status) {
            *pNumMsgs = i;
            return Fail(o);
        }
    }
    return STATUS_NOERROR;
}

PassThruDevice::Outcome PassThruDevice::Send(const PASSTHRU_MSG& m, bool periodic)
{
    if (Is_snapshot_request(m) && m.DataSize <= 4 + kMaxCanData)
        return Read_daq_snapshot(m.Data[7]);
    log(Dump_message(periodic ? " PERIODIC WRITE ProtocolID: %u, RxStatus: %u\n" : " WRITE ProtocolID: %u, RxStatus: %u\n",
                     m));
    if (Is_iso15765())
        return Send_iso15765(m, periodic);
    if (Is_can())
        return Send_raw_can(m);
    // An analog channel sends nothing but snapshot requests.
    Loopback(m, Timestamp_now());
    return {};
}

void PassThruDevice::Loopback(const PASSTHRU_MSG& m, J2534_ULONG stamp)
{
    if (!channel.loopback || !Results_wanted())
        return;
    PASSTHRU_MSG copy = m;
    copy.RxStatus = TX_MSG_TYPE;
    if ((channel.flags & CAN_29BIT_ID) || (m.TxFlags & CAN_29BIT_ID))
        copy.RxStatus |= CAN_29BIT_ID;
    copy.ExtraDataIndex = copy.DataSize;
    copy.Timestamp = stamp;
    Queue(copy);
    log("Loopback of message added\n");
}

PassThruDevice::Outcome PassThruDevice::Send_iso15765(const PASSTHRU_MSG& m, bool periodic)
{
    const bool extended = elmMode == 7 || elmMode == 9;
    // The header goes out only when it differs from the one the logger holds.
    std::vector<std::pair<const char*, std::string>> header;
    if (extended) {
        header.push_back({"priority", Format_log_line("ATCP%02X\r", m.Data[0])});
        header.push_back({"header", Format_log_line("ATSH%02X%02X%02X\r", m.Data[1], m.Data[2], m.Data[3])});
    } else {
        header.push_back({"header", Format_log_line("ATSH%01X%02X\r", m.Data[2] & 0x0F, m.Data[3])});
    }
    for (const auto& [setting, command] : header) {
        LoggerExchange::Answer a = exchange->Set(setting, command);
        Outcome o = Answered(a, "the header command");
        if (o.status)
            return o;
        if (Refused(a))
            return {ERR_FAILED, "The logger could not send the header command: ?"};
    }
    const std::string payload = Format_log_line("%02X", static_cast<unsigned>(m.DataSize - 4)) +
                                Hex_bytes(m.Data + 4, m.DataSize - 4) + "\r";
    ReplyCollector& collector = extended ? collector29 : collector11;
    CollectOptions options = Collect_options();
    if (periodic)
        options.accept = [this](const PASSTHRU_MSG& msg) { return Results_wanted() && Accepted(msg); };
    std::string* errorText = periodic ? nullptr : &lastError;
    std::size_t index = 0;
    int queued = 0;
    bool started = false;
    LoggerExchange::Answer answer = exchange->Command(
        payload, AnswerKind::Request, [&](const std::string& line, Clock::time_point at) {
            if (!started) {
                started = true;
                // The first answer line says the request went out, unless it
                // says it could not: the request's own copies are stamped
                // with the moment it went to the logger.
                const J2534_ULONG sent = Timestamp_of(exchange->Last_sent());
                if (!Send_error(line)) {
                    if (!periodic) {
                        PASSTHRU_MSG done = Make_message(m.ProtocolID, 4);
                        done.TxFlags = m.TxFlags;
                        done.RxStatus = TX_MSG_TYPE | TX_DONE | (extended ? CAN_29BIT_ID : 0);
                        done.ExtraDataIndex = 0;
                        done.Timestamp = sent;
                        std::memcpy(done.Data, m.Data, 4);
                        Queue(done);
                        log("TxDone indication for ISO15765\n");
                    }
                    Loopback(m, sent);
                }
            }
            queued += collector.Collect_line(line, index++, Timestamp_of(at), protocolId, rxQueue, recordLog.get(),
                                             errorText, options);
            rxArrived.Notify_all();
        });
    log(Format_log_line("%d responses added\n", queued));
    if (Went_out(answer, "request"))
        return {};
    if (Outcome o = Answered(answer, "the request"); o.status)
        return o;
    if (const char* e = Send_error(answer.text))
        return {ERR_FAILED, std::string("The logger could not send the request: ") + e};
    return {};
}

PassThruDevice::Outcome PassThruDevice::Send_raw_can(const PASSTHRU_MSG& m)
{
    const bool extended = (channel.flags & CAN_29BIT_ID) || (m.TxFlags & CAN_29BIT_ID);
    const bool fast = channel.baudRate == 500000;
    const std::uint32_t id = Message_id(m);
    // Leave the monitor, set the protocol and header where they changed,
    // send the data unformatted, go back to the monitor: the bus goes
    // unheard for as little as the logger allows.
    Outcome o = Leave_monitor();
    if (!o.status) {
        std::vector<std::pair<const char*, std::string>> setup = {
            {"protocol", Format_log_line("ATSP%d\r", extended ? (fast ? 7 : 9) : (fast ? 6 : 8))},
            {"headers", "ATH1\r"},
            {"format", "ATCAF0\r"}};
        if (extended) {
            setup.push_back({"priority", Format_log_line("ATCP%02X\r", (id >> 24) & 0x1F)});
            setup.push_back({"header", Format_log_line("ATSH%06X\r", id & 0xFFFFFF)});
        } else {
            setup.push_back({"header", Format_log_line("ATSH%03X\r", id & 0x7FF)});
        }
        for (const auto& [setting, command] : setup) {
            o = Answered(exchange->Set(setting, command), command.substr(0, command.size() - 1));
            if (o.status)
                break;
        }
    }
    if (!o.status) {
        bool started = false;
        LoggerExchange::Answer answer = exchange->Command(
            Hex_bytes(m.Data + 4, m.DataSize - 4) + "\r", AnswerKind::Request,
            [&](const std::string& line, Clock::time_point at) {
                if (!started) {
                    started = true;
                    if (!Send_error(line))
                        Loopback(m, Timestamp_of(exchange->Last_sent()));
                }
                // What the bus answered, as the monitor would have shown it.
                FrameLine frame = Parse_frame_line(line, extended);
                if (frame.bytes.empty())
                    return;
                PASSTHRU_MSG msg = Make_message(CAN, static_cast<J2534_ULONG>(4 + frame.bytes.size()));
                msg.RxStatus = extended ? CAN_29BIT_ID : 0;
                msg.Timestamp = Timestamp_of(at);
                std::memcpy(msg.Data, frame.idBytes, 4);
                std::memcpy(msg.Data + 4, frame.bytes.data(), frame.bytes.size());
                if (Results_wanted() && Accepted(msg))
                    Queue(msg);
            });
        o = Went_out(answer, "frame") ? Outcome{} : Answered(answer, "the frame");
        if (!o.status)
            if (const char* e = Send_error(answer.text))
                o = {ERR_FAILED, std::string("The logger could not send the frame: ") + e};
    }
    if (!lost) {
        Outcome back = Enter_monitor();
        if (!o.status)
            o = back;
    }
    return o;
}

PassThruDevice::Outcome PassThruDevice::Leave_monitor()
{
    // The logger ends the monitor with a line end and the prompt; the bus
    // lines before them are the host's received messages.
    auto bus = [&](const std::string& line, Clock::time_point at) { Queue_monitor_line(line, Timestamp_of(at)); };
    LoggerExchange::Answer answer = exchange->Command("\x1A", AnswerKind::EndSession, bus, bus);
    channel.monitoring = false;
    return Answered(answer, "the end of the CAN monitor");
}

PassThruDevice::Outcome PassThruDevice::Enter_monitor()
{
    LoggerExchange::Answer answer = exchange->Command("canecho\r", AnswerKind::Monitor);
    Outcome o = Answered(answer, "canecho");
    if (o.status)
        return o;
    const std::string last = Answer_line(answer.text);
    if (last.size() < 2 || last.compare(last.size() - 2, 2, "OK") != 0)
        return {ERR_FAILED, "The logger refused canecho"};
    channel.monitoring = true;
    return {};
}

void PassThruDevice::Queue_monitor_line(const std::string& line, J2534_ULONG stamp)
{
    PASSTHRU_MSG msg;
    if (line.size() <= kMaxMonitorLine && Parse_monitor_line(line, protocolId, msg, stamp) && Accepted(msg))
        Queue(msg);
}

PassThruDevice::Outcome PassThruDevice::Read_daq_snapshot(unsigned channelNumber)
{
    daqChannel = channelNumber;
    log(Format_log_line(" WRITE DAQ Request, radio channel: %u\n\n", channelNumber));
    J2534_ULONG stamp = 0;
    LoggerExchange::Answer answer = exchange->Command(
        "snap\r", AnswerKind::Snapshot, [&](const std::string&, Clock::time_point at) {
            if (!stamp)
                stamp = Timestamp_of(at);
        });
    if (Outcome o = Answered(answer, "snap"); o.status)
        return o;
    std::string lines;
    PASSTHRU_MSG msg = Decode_snapshot(answer.text, protocolId, &lines);
    msg.Timestamp = stamp ? stamp : msg.Timestamp;
    log(lines);
    if (Results_wanted())
        Queue(msg);
    return {};
}

PassThruDevice::Outcome PassThruDevice::Read_battery(J2534_ULONG& millivolts)
{
    const bool monitoring = channel.monitoring;
    if (monitoring)
        if (Outcome o = Leave_monitor(); o.status)
            return o;
    LoggerExchange::Answer answer = exchange->Command("ATRV\r", AnswerKind::Voltage);
    Outcome o = Answered(answer, "ATRV");
    if (monitoring && !lost) {
        Outcome back = Enter_monitor();
        if (!o.status)
            o = back;
    }
    if (!o.status && !Parse_battery_millivolts(answer.text, millivolts))
        o = {ERR_FAILED, "No battery voltage in the answer"};
    return o;
}

J2534_ULONG PassThruDevice::Take_monitor_lines(PASSTHRU_MSG* pMsg, J2534_ULONG wanted)
{
    // While the line is in use, its exchange queues the bus lines.
    if (!channel.monitoring || !turns.Try_take())
        return 0;
    IO_Link* line = Line();
    J2534_ULONG n = 0;
    if (line) {
        line->Fill();
        std::string text;
        Clock::time_point arrived;
        while (n < wanted && line->Take_line(text, false, &arrived)) {
            if (text.size() > kMaxMonitorLine) {
                log(Format_log_line("Dropped monitor text of %u bytes that is no monitor line\n",
                                    static_cast<unsigned>(text.size())));
                continue;
            }
            if (text.find_first_not_of(" \t\r\n") == std::string::npos)
                continue; // the LF of a CR LF pair
            if (!Parse_monitor_line(text, protocolId, pMsg[n], Timestamp_of(arrived))) {
                while (!text.empty() && Is_line_end(text.back()))
                    text.pop_back();
                log(Format_log_line("Ignored monitor line: %s\n", text.substr(0, 200).c_str()));
                continue;
            }
            if (Accepted(pMsg[n]))
                ++n;
        }
        if (n < wanted && line->Buffered() > kMaxMonitorLine) {
            log(Format_log_line("Dropped monitor text of %u bytes without a line end\n",
                                static_cast<unsigned>(line->Buffered())));
            line->Drop(line->Buffered());
        }
    }
    turns.Give();
    Line_alive();
    return n;
}

J2534_ULONG PassThruDevice::Read_msgs(J2534_ULONG channelId, PASSTHRU_MSG* pMsg, J2534_ULONG* pNumMsgs,
                                      J2534_ULONG timeout, std::unique_lock<Gate>& lock)
{
    lastError = kNoError;
    if (!pMsg || !pNumMsgs) {
        if (pNumMsgs)
            *pNumMsgs = 0;
        return Fail(ERR_NULL_PARAMETER, kNullParameter);
    }
    const J2534_ULONG wanted = *pNumMsgs;
    *pNumMsgs = 0;
    if (J2534_ULONG s = Check_channel(channelId))
        return s;
    const unsigned generation = channelGeneration;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout);
    J2534_ULONG got = 0;
    for (;;) {
        while (got < wanted && rxQueue.Pop(pMsg[got]))
            ++got;
        if (got < wanted && Is_can() && !lost)
            got += Take_monitor_lines(pMsg + got, wanted - got);
        if (got == wanted || lost)
            break;
        const auto now = Clock::now();
        if (now >= deadline)
            break;
        // The lock is free while the read waits: writes go on meanwhile.
        rxArrived.Wait_until(lock, std::min(deadline, now + (Is_can() ? kMonitorSlice : kQueueSlice)));
        if (closed || !channel.open || channelGeneration != generation) {
            *pNumMsgs = got;
            return Fail(ERR_INVALID_CHANNEL_ID, kInvalidChannelId);
        }
        if (rxQueue.Empty())
            Device_alive();
    }
    *pNumMsgs = got;
    // The logger is gone: the read says so at once, with what it still had.
    if (lost && got < wanted)
        return Lost();
    std::size_t dropped = rxQueue.Take_lost_count();
    if (dropped)
        return Fail(ERR_BUFFER_OVERFLOW,
                    Format_log_line("Receive buffer overflowed, %u messages lost", static_cast<unsigned>(dropped)));
    if (got == wanted)
        return STATUS_NOERROR;
    if (got == 0)
        return Fail(ERR_BUFFER_EMPTY, "No messages available");
    return Fail(ERR_TIMEOUT, "Not able to fill buffer");
}

} // namespace qalvo
