/*
 * Implements the device record's operations behind the pass-through exports: id and liveness
 * checks, opening the port, connecting and disconnecting the one channel, closing, periodic
 * messages, version and ioctl requests. Each host operation except Close first resets the
 * last-error text to "No error"; a failure stores its text through Fail and returns the status.
 * Operations that talk to the logger take a Turn on `turns` together with the gate lock and then
 * repeat their checks, because the record can change while they wait. A failed port latches the
 * record as lost through Mark_lost. Periodic sends run on the scheduler's thread through
 * Send_periodic, tagged so that Results_wanted can drop their late results.
 */
#include "passthru/PassThruDevice.h"

#include "passthru/MessageText.h"
#include "transport/CSerial.h"
#include "transport/IO_Link.h"

#include <cstring>

namespace qalvo {

namespace {

// Texts that Fail stores as the host's last error for the common id and parameter checks.
const char* const kNoError = "No error";
const char* const kInvalidDeviceId = "Invalid Device ID";
const char* const kNullParameter = "Null parameter";
const char* const kInvalidChannelId = "Invalid Channel ID";

// Both analog ids take the snapshot path in Connect, and Start_periodic_msg refuses them through
// Is_analog.
bool Is_analog_protocol(J2534_ULONG p) { return p == QALVO_ANALOG_IN || p == ANALOG_IN_1; }

// Copies the terminator too, so dest needs room for strlen(text)+1 bytes; Read_version's callers
// supply those buffers.
void Copy_text(char* dest, const char* text)
{
    std::memcpy(dest, text, std::strlen(text) + 1);
}

} // namespace

// The scheduler shares `turns` with host calls, so periodic sends wait for the line like any other
// caller; each due message comes back through Send_periodic. recordLog exists before Open builds
// the exchange that logs through it.
PassThruDevice::PassThruDevice(DeviceBuild build, Gate& gate)
    : J2534Device(std::move(build)), gate(gate), recordLog(std::make_unique<RecordLog>(*this)),
      periodic(gate, turns, [this](J2534_ULONG id, const PASSTHRU_MSG& m) { Send_periodic(id, m); })
{
}

// A lost device clears every periodic message so none fires again; a closed record or a channel
// that is not open only skips this send.
void PassThruDevice::Send_periodic(J2534_ULONG id, const PASSTHRU_MSG& m)
{
    if (lost) {
        periodic.Clear();
        return;
    }
    if (closed || !channel.open)
        return;
    // The host's last-error text is its own calls'.
    periodicSend = PeriodicSend{id, rxEpoch};
    // The returned Outcome is discarded, so this send's status never becomes the host's return
    // value.
    Send(m, true);
    if (!Results_wanted())
        log(Format_log_line("Periodic message %u: its results after the host stopped it or cleared the queue "
                            "were dropped\n",
                            static_cast<unsigned>(id)));
    // With no tag left, Results_wanted is true again for host sends.
    periodicSend.reset();
}

bool PassThruDevice::Results_wanted() const
{
    // Outside a periodic send this is always true. Inside one, results count only while the
    // message is still scheduled and the epoch is unchanged: a send tagged with epoch 3 loses its
    // results once CLEAR_RX_BUFFER raises rxEpoch to 4.
    return !periodicSend || (periodic.Has(periodicSend->id) && periodicSend->rxEpoch == rxEpoch);
}

PassThruDevice::~PassThruDevice() = default;

// Expects the gate held on entry and takes it again before returning, so the caller must not
// assume the record is unchanged after f.
void PassThruDevice::Unlocked(const std::function<void()>& f)
{
    gate.unlock();
    f();
    gate.lock();
}

// Null when there is no link or its port is not open; the cast also gives null for a link that is
// not an IO_Link.
IO_Link* PassThruDevice::Line()
{
    SerialLink* link = Link();
    if (!link || !link->Is_open())
        return nullptr;
    return dynamic_cast<IO_Link*>(link);
}

// Returns the status unchanged so callers can write `return Fail(...)`.
J2534_ULONG PassThruDevice::Fail(J2534_ULONG status, const std::string& text)
{
    lastError = text;
    return status;
}

// A full queue drops the message and logs it; waiting readers are woken in either case.
void PassThruDevice::Queue(const PASSTHRU_MSG& msg)
{
    if (!rxQueue.Push(msg))
        log("Receive queue full, message dropped\n");
    rxArrived.Notify_all();
}

// Runs once: later calls keep the first reason. Clearing periodic messages and waking rxArrived
// lets waiting readers see the lost state.
void PassThruDevice::Mark_lost()
{
    if (lost)
        return;
    IO_Link* line = Line();
    lost = true;
    lostReason = line ? "Device not connected: the logger's port failed (" + CSerial::ErrorText(line->Failure()) + ")"
                      : std::string("Device not connected: the logger's port is not open");
    log(lostReason + "\n");
    periodic.Clear();
    rxArrived.Notify_all();
}

// For the holder of the turn. A missing line or a nonzero Failure() marks the record lost, and
// once lost it stays false.
bool PassThruDevice::Line_alive()
{
    IO_Link* line = Line();
    if (!lost && (!line || line->Failure() != 0))
        Mark_lost();
    return !lost;
}

bool PassThruDevice::Device_alive()
{
    if (lost)
        return false;
    // While someone else uses the line, they notice a failed port.
    if (!turns.Try_take())
        return true;
    // The turn is given back before Line_alive, which only reads the link's state.
    IO_Link* line = Line();
    if (line)
        line->Fill();
    turns.Give();
    return Line_alive();
}

// A PortFailed end marks the record lost first, so the lost outcome takes precedence over "no
// answer". Otherwise an unanswered command gives ERR_FAILED with `what` in its text.
PassThruDevice::Outcome PassThruDevice::Answered(const LoggerExchange::Answer& answer, const std::string& what)
{
    if (answer.end == LoggerExchange::End::PortFailed)
        Mark_lost();
    if (!Line_alive())
        return Lost_outcome();
    if (!answer.answered())
        return {ERR_FAILED, "No answer from the logger to " + what};
    return {};
}

// A closed record counts as an invalid id; a lost device gives ERR_DEVICE_NOT_CONNECTED with
// lostReason.
J2534_ULONG PassThruDevice::Check_device(J2534_ULONG deviceId)
{
    if (closed || deviceId != QALVO_DEVICE_ID)
        return Fail(ERR_INVALID_DEVICE_ID, kInvalidDeviceId);
    if (!Device_alive())
        return Lost();
    return STATUS_NOERROR;
}

J2534_ULONG PassThruDevice::Check_channel(J2534_ULONG channelId)
{
    if (closed || channelId != QALVO_CHANNEL_ID || !channel.open)
        return Fail(ERR_INVALID_CHANNEL_ID, kInvalidChannelId);
    if (!Device_alive())
        return Lost();
    return STATUS_NOERROR;
}

// The id is written before the search, so the host gets it even when this fails. Any count other
// than 1 returns ERR_DEVICE_NOT_CONNECTED and leaves the text as "No error".
J2534_ULONG PassThruDevice::Open(const char* /*name*/, J2534_ULONG* pDeviceID)
{
    lastError = kNoError;
    if (!pDeviceID)
        return Fail(ERR_NULL_PARAMETER, kNullParameter);
    *pDeviceID = QALVO_DEVICE_ID;
    int found = Find_device();
    log(Format_log_line("Connect: %d\n", found));
    if (found != 1)
        return ERR_DEVICE_NOT_CONNECTED;
    // The exchange gets Unlocked so that it can free the gate while it waits for the logger.
    exchange = std::make_unique<LoggerExchange>(*Line(), *recordLog, [this](const std::function<void()>& f) { Unlocked(f); });
    logFlusher = std::make_unique<ErrorLogFlusher>();
    return STATUS_NOERROR;
}

// Checks run in this order: device id, protocol, null pointer, Check_connect's own status, channel
// in use, liveness. Setup starts only after the turn is taken.
J2534_ULONG PassThruDevice::Connect(J2534_ULONG deviceId, J2534_ULONG protocol, J2534_ULONG flags,
                                    J2534_ULONG baudRate, J2534_ULONG* pChannelID, std::unique_lock<Gate>& lock)
{
    lastError = kNoError;
    if (closed || deviceId != QALVO_DEVICE_ID)
        return Fail(ERR_INVALID_DEVICE_ID, kInvalidDeviceId);
    if (protocol != ISO15765 && protocol != CAN && !Is_analog_protocol(protocol))
        return Fail(ERR_INVALID_PROTOCOL_ID, "Protocol not supported");
    if (!pChannelID)
        return Fail(ERR_NULL_PARAMETER, kNullParameter);
    if (J2534_ULONG s = Check_connect(protocol, flags, baudRate))
        return s;
    // The logger offers one channel: the open one stays the host's until it
    // disconnects it.
    if (channel.open || connecting)
        return Fail(ERR_CHANNEL_IN_USE, "A channel is connected already: disconnect it first");
    if (!Device_alive())
        return Lost();
    // A connect from another thread meanwhile finds the channel taken.
    connecting = true;
    // Clears `connecting` on every return below, including the failing ones.
    struct Connecting {
        bool& flag;
        ~Connecting() { flag = false; }
    } connectingUntilDone{connecting};
    // The checks after this repeat the earlier ones, because while this call waited for the turn
    // another caller may have closed the record or connected a channel.
    Turn turn(turns, lock);
    if (closed)
        return Fail(ERR_INVALID_DEVICE_ID, kInvalidDeviceId);
    if (channel.open)
        return Fail(ERR_CHANNEL_IN_USE, "A channel is connected already: disconnect it first");
    if (!Line_alive())
        return Lost();

    elmMode = 0;
    protocolId = protocol;
    collector11.Reset();
    collector29.Reset();
    rxQueue.Clear();
    // A CAN channel streams monitor lines, so its queue gets kMonitorCapacity instead of
    // kCapacity.
    rxQueue.Set_capacity(protocol == CAN ? RxQueue::kMonitorCapacity : RxQueue::kCapacity);
    channel = Channel{};
    // Lets a Disconnect that was waiting for the turn notice that its channel was replaced.
    ++channelGeneration;
    channel.flags = flags;
    channel.baudRate = baudRate;
    // A new channel sets the logger up afresh, whatever it held before.
    exchange->Forget_settings();
    if (protocol == ISO15765) {
        const bool extended = (flags & CAN_29BIT_ID) != 0;
        const bool fast = baudRate == 500000;
        // For example, a 29-bit id at 500000 baud gives mode 7, and an 11-bit id at 250000 baud
        // gives mode 8.
        elmMode = extended ? (fast ? 7 : 9) : (fast ? 6 : 8);
        std::vector<std::pair<const char*, std::string>> setup = {
            {"protocol", Format_log_line("ATSP%d\r", elmMode)}, {"headers", "ATH1\r"}, {"format", "ATCAF0\r"}};
        if (extended) {
            setup.push_back({"priority", "ATCP18\r"});
            setup.push_back({"header", "ATSHDB33F1\r"});
        } else {
            setup.push_back({"header", "ATSH7DF\r"});
        }
        // The first setting that fails ends the connect; ERR_FAILED gets a generic text, and other
        // statuses keep their own.
        for (const auto& [setting, command] : setup) {
            Outcome o = Answered(exchange->Set(setting, command), "the connect");
            if (o.status)
                return Fail(o.status, o.status == ERR_FAILED ? std::string("No answer from the logger") : o.why);
        }
        // The probe's answers are read and dropped with the rest of the queue below.
        std::size_t index = 0;
        // The probe's lines go to the collector that matches the id width, numbered in arrival
        // order by index.
        ReplyCollector& collector = extended ? collector29 : collector11;
        const CollectOptions options = Collect_options();
        LoggerExchange::Answer probe = exchange->Command(
            "020100\r", AnswerKind::Request, [&](const std::string& line, Clock::time_point at) {
                collector.Collect_line(line, index++, Timestamp_of(at), protocolId, rxQueue, recordLog.get(),
                                       &lastError, options);
            });
        Outcome o = Answered(probe, "the connect");
        if (o.status)
            return Fail(o.status, o.status == ERR_FAILED ? std::string("No answer from the logger") : o.why);
        // An answered probe whose text names one of these refusals still fails the connect.
        for (const char* refusal : {"CAN ERROR", "UNABLE TO CONNECT"})
            if (probe.text.find(refusal) != std::string::npos)
                return Fail(ERR_FAILED, std::string("The logger answered ") + refusal);
        log(Format_log_line("Connecting to %s @ %u baud\n\n", "ISO15765", static_cast<unsigned>(baudRate)));
    } else if (protocol == CAN) {
        // CAN connects by starting the logger's bus monitor.
        Outcome o = Enter_monitor();
        if (o.status)
            return Fail(o.status, o.status == ERR_FAILED ? std::string("No answer from the logger") : o.why);
        log(Format_log_line("Connecting to %s @ %u baud\n\n", "CAN", static_cast<unsigned>(baudRate)));
    } else {
        // Both analog protocols connect by asking for a snapshot.
        Outcome o = Answered(exchange->Command("snap\r", AnswerKind::Snapshot), "the connect");
        if (o.status)
            return Fail(o.status, o.status == ERR_FAILED ? std::string("No answer from the logger") : o.why);
        log(Format_log_line("Connecting to ANALOG_IN_1 @ %u baud\n\n", static_cast<unsigned>(baudRate)));
    }
    // Drops whatever the setup and probe queued, so the open channel starts with an empty queue.
    rxQueue.Clear();
    channel.open = true;
    *pChannelID = QALVO_CHANNEL_ID;
    rxArrived.Notify_all();
    return STATUS_NOERROR;
}

// Runs with the turn held (Disconnect, Close). Raising the generation and waking readers lets
// calls that wait on the old channel see that it has ended.
void PassThruDevice::End_channel()
{
    channel.open = false;
    ++channelGeneration;
    channel.filters.clear();
    periodic.Clear();
    rxArrived.Notify_all();
    // The monitor keeps streaming until told to stop; leave the logger in
    // its text dialogue so the next command gets its answer.
    if (channel.monitoring && !lost && exchange)
        Leave_monitor();
    channel.monitoring = false;
}

J2534_ULONG PassThruDevice::Disconnect(J2534_ULONG channelId, std::unique_lock<Gate>& lock)
{
    lastError = kNoError;
    if (closed || channelId != QALVO_CHANNEL_ID || !channel.open)
        return Fail(ERR_INVALID_CHANNEL_ID, kInvalidChannelId);
    // Liveness is read before waiting; a loss seen here still ends the channel but returns the
    // lost status.
    bool alive = Device_alive();
    const unsigned generation = channelGeneration;
    Turn turn(turns, lock);
    // The generation check catches a disconnect and reconnect that ran while this call waited.
    if (closed || !channel.open || channelGeneration != generation)
        return Fail(ERR_INVALID_CHANNEL_ID, kInvalidChannelId);
    End_channel();
    return alive && Line_alive() ? STATUS_NOERROR : Lost();
}

// `closed` is set first and waiters are woken, so reads and calls queued for the line return at
// once.
void PassThruDevice::Close(std::unique_lock<Gate>& lock)
{
    closed = true;
    rxArrived.Notify_all();
    periodic.Stop(lock);
    // After the exchange that may be running; calls that wait for the line
    // behind it find the record closed and leave it at once.
    Turn turn(turns, lock);
    if (channel.open)
        End_channel();
    // The exchange goes before Release_link, since it holds a reference to the line.
    exchange.reset();
    Release_link();
    logFlusher.reset();
}

// Null pointers are checked before the channel, then the protocol, interval, message and limit.
J2534_ULONG PassThruDevice::Start_periodic_msg(J2534_ULONG channelId, const PASSTHRU_MSG* pMsg, J2534_ULONG* pMsgID,
                                               J2534_ULONG interval)
{
    lastError = kNoError;
    if (!pMsg || !pMsgID)
        return Fail(ERR_NULL_PARAMETER, kNullParameter);
    if (J2534_ULONG s = Check_channel(channelId))
        return s;
    if (Is_analog())
        return Fail(ERR_NOT_SUPPORTED, "Periodic messages need a CAN or ISO15765 channel");
    // Accepts 5 to 65535 ms inclusive; 4 or 65536 gives ERR_INVALID_TIME_INTERVAL.
    if (interval < 5 || interval > 65535)
        return Fail(ERR_INVALID_TIME_INTERVAL,
                    Format_log_line("Interval %u ms is not within 5-65535 ms", static_cast<unsigned>(interval)));
    if (J2534_ULONG s = Check_message(*pMsg))
        return s;
    // The limit is kMaxPeriodic, which the text gives as ten.
    if (periodic.Count() >= kMaxPeriodic)
        return Fail(ERR_EXCEEDED_LIMIT, "Ten periodic messages are running already");
    *pMsgID = periodic.Add(*pMsg, std::chrono::milliseconds(interval));
    log(Format_log_line(" Periodic message %u every %u ms\n", static_cast<unsigned>(*pMsgID),
                        static_cast<unsigned>(interval)));
    return STATUS_NOERROR;
}

J2534_ULONG PassThruDevice::Stop_periodic_msg(J2534_ULONG channelId, J2534_ULONG msgId)
{
    lastError = kNoError;
    if (J2534_ULONG s = Check_channel(channelId))
        return s;
    // A send of it that is under way ends its exchange but delivers nothing more; none follows.
    if (periodic.Remove(msgId))
        return STATUS_NOERROR;
    return Fail(ERR_INVALID_MSG_ID, Format_log_line("No periodic message %u", static_cast<unsigned>(msgId)));
}

// Once the device id passes, this always returns ERR_NOT_SUPPORTED.
J2534_ULONG PassThruDevice::Set_programming_voltage(J2534_ULONG deviceId, J2534_ULONG, J2534_ULONG)
{
    lastError = kNoError;
    if (J2534_ULONG s = Check_device(deviceId))
        return s;
    return Fail(ERR_NOT_SUPPORTED, "Not supported");
}

J2534_ULONG PassThruDevice::Read_version(J2534_ULONG deviceId, char* pFirmwareVersion, char* pDllVersion,
                                         char* pApiVersion)
{
    lastError = kNoError;
    if (J2534_ULONG s = Check_device(deviceId))
        return s;
    if (!pFirmwareVersion || !pDllVersion || !pApiVersion)
        return Fail(ERR_NULL_PARAMETER, kNullParameter);
    Copy_text(pFirmwareVersion, "1.4");
    Copy_text(pDllVersion, kLibraryVersion);
    Copy_text(pApiVersion, "04.04");
    return STATUS_NOERROR;
}

J2534_ULONG PassThruDevice::Ioctl(J2534_ULONG channelId, J2534_ULONG ioctlId, void* pInput, void* pOutput,
                                  std::unique_lock<Gate>& lock)
{
    lastError = kNoError;
    // These two accept either the device id or the channel id and need no open channel.
    if (ioctlId == READ_VBATT || ioctlId == READ_PROG_VOLTAGE) {
        // Controls of the device: its id, or (as before) the channel's.
        if (closed || (channelId != QALVO_DEVICE_ID && channelId != QALVO_CHANNEL_ID))
            return Fail(ERR_INVALID_DEVICE_ID, kInvalidDeviceId);
        // The programming voltage is answered with 0 without talking to the logger.
        if (ioctlId == READ_PROG_VOLTAGE) {
            log(" Read Prog Voltage requested, UNSUPPORTED\n");
            if (!pOutput)
                return Fail(ERR_NULL_PARAMETER, kNullParameter);
            *static_cast<J2534_ULONG*>(pOutput) = 0;
            return STATUS_NOERROR;
        }
        log(" Read Battery Voltage requested\n");
        if (!pOutput)
            return Fail(ERR_NULL_PARAMETER, kNullParameter);
        if (!Device_alive())
            return Lost();
        // The turn is taken, then closed and liveness are checked again before the logger is asked
        // for the battery level.
        Turn turn(turns, lock);
        if (closed)
            return Fail(ERR_INVALID_DEVICE_ID, kInvalidDeviceId);
        if (!Line_alive())
            return Lost();
        J2534_ULONG mv = 0;
        Outcome o = Read_battery(mv);
        if (o.status)
            return Fail(o);
        *static_cast<J2534_ULONG*>(pOutput) = mv;
        return STATUS_NOERROR;
    }
    // Every other ioctl needs the open channel.
    if (J2534_ULONG s = Check_channel(channelId))
        return s;
    switch (ioctlId) {
    case GET_CONFIG:
        return Config(false, static_cast<const SCONFIG_LIST*>(pInput));
    case SET_CONFIG:
        return Config(true, static_cast<const SCONFIG_LIST*>(pInput));
    case FIVE_BAUD_INIT: {
        log(" Five Baud Init requested, UNSUPPORTED\n");
        if (pInput) {
            const SBYTE_ARRAY* in = static_cast<const SBYTE_ARRAY*>(pInput);
            // The "Data" field logs the pointer value of BytePtr, not the bytes it points to.
            log(Format_log_line("  Bytes: %u, Data: 0x%X\n", static_cast<unsigned>(in->NumOfBytes),
                                static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(in->BytePtr))));
        }
        return STATUS_NOERROR;
    }
    case FAST_INIT:
        log(" Fast Init requested, UNSUPPORTED\n");
        if (pInput)
            log(Dump_message("  Fast Init ProtocolID: %u, RxStatus: %u\n", *static_cast<const PASSTHRU_MSG*>(pInput),
                             "  "));
        return STATUS_NOERROR;
    case CLEAR_TX_BUFFER:
        log(" Cleared TX Buffer\n");
        return STATUS_NOERROR;
    case CLEAR_RX_BUFFER:
        rxQueue.Clear();
        // A periodic send that began before this sees the new epoch and drops its results.
        ++rxEpoch;
        // The whole bus lines already read are received messages too (when a
        // raw frame is being sent, its exchange queues them: they are new).
        if (Is_can() && turns.Try_take()) {
            if (IO_Link* line = Line()) {
                line->Fill();
                std::string text;
                // Reads and discards every whole line the link holds.
                while (line->Take_line(text)) {
                }
            }
            turns.Give();
        }
        log(" Cleared RX Buffer\n");
        return STATUS_NOERROR;
    case CLEAR_PERIODIC_MSGS:
        periodic.Clear();
        log(" Cleared periodic messages\n");
        return STATUS_NOERROR;
    case CLEAR_MSG_FILTERS:
        channel.filters.clear();
        log(" Cleared message filters\n");
        return STATUS_NOERROR;
    case CLEAR_FUNCT_MSG_LOOKUP_TABLE:
        lookupTable.clear();
        log(" Cleared Funct_Msg_Lookup_Table\n");
        return STATUS_NOERROR;
    case ADD_TO_FUNCT_MSG_LOOKUP_TABLE:
    case DELETE_FROM_FUNCT_MSG_LOOKUP_TABLE: {
        const SBYTE_ARRAY* in = static_cast<const SBYTE_ARRAY*>(pInput);
        // Zero bytes with a null BytePtr is accepted.
        if (!in || (in->NumOfBytes && !in->BytePtr))
            return Fail(ERR_NULL_PARAMETER, kNullParameter);
        bool add = ioctlId == ADD_TO_FUNCT_MSG_LOOKUP_TABLE;
        log(Format_log_line(add ? " ADD_FUNC_MSG_TABLE NumB = %u\n" : " DELETE_FUNC_MSG_TABLE NumB = %u\n",
                            static_cast<unsigned>(in->NumOfBytes)));
        for (J2534_ULONG k = 0; k < in->NumOfBytes; ++k) {
            // Bytes beyond kLookupCapacity are not stored. A delete removes nothing, and each of
            // its bytes is logged as ignored.
            if (add && lookupTable.size() < kLookupCapacity)
                lookupTable.push_back(in->BytePtr[k]);
            log(Format_log_line(add ? "  Byte[%d] = {0x%X} (added)\n" : "  Byte[%d] = {0x%X} (IGNORED)\n",
                                static_cast<int>(k), in->BytePtr[k]));
        }
        return STATUS_NOERROR;
    }
    default:
        log(" Unknown IoctlID\n");
        return Fail(ERR_INVALID_IOCTL_ID, Format_log_line("Unknown IoctlID %u", static_cast<unsigned>(ioctlId)));
    }
}

} // namespace qalvo
