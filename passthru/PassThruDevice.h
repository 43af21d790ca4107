#pragma once
// The pass-through library's device record: the discovery record of the
// transport layer plus the connected channel (protocol, configuration,
// filters, periodic messages), the receive queue, the reply collectors and
// the operations behind the 14 exports.
//
// Threads: every operation runs with the library's lock (`gate`) held by its
// caller (PassThruExports.cpp). The line to the logger is used by one caller
// at a time, in the order they asked for it (`turns`): host calls that
// talk to the logger and the periodic thread alike. While an exchange waits
// for the logger the gate is free, so reads, filters, configuration and
// other host calls go on meanwhile.
#include "passthru/Gate.h"
#include "passthru/LoggerExchange.h"
#include "passthru/PeriodicScheduler.h"
#include "passthru/ReplyCollector.h"
#include "passthru/RxQueue.h"
#include "passthru/j2534.h"
#include "transport/ErrorLog.h"
#include "transport/J2534Device.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qalvo {

class IO_Link;

class PassThruDevice : public J2534Device {
public:
    static constexpr std::size_t kLookupCapacity = 10;
    static constexpr std::size_t kMaxFilters = 10;
    static constexpr std::size_t kMaxPeriodic = 10;

    // `gate`: the library's lock, held by the caller of every operation.
    PassThruDevice(DeviceBuild build, Gate& gate);
    ~PassThruDevice() override;

    J2534_ULONG Open(const char* name, J2534_ULONG* pDeviceID);
    J2534_ULONG Connect(J2534_ULONG deviceId, J2534_ULONG protocolId, J2534_ULONG flags, J2534_ULONG baudRate,
                        J2534_ULONG* pChannelID, std::unique_lock<Gate>& lock);
    J2534_ULONG Disconnect(J2534_ULONG channelId, std::unique_lock<Gate>& lock);
    J2534_ULONG Write_msgs(J2534_ULONG channelId, const PASSTHRU_MSG* pMsg, J2534_ULONG* pNumMsgs,
                           J2534_ULONG timeout, std::unique_lock<Gate>& lock);
    // `lock` holds `gate`; it is released while the read waits for messages.
    J2534_ULONG Read_msgs(J2534_ULONG channelId, PASSTHRU_MSG* pMsg, J2534_ULONG* pNumMsgs, J2534_ULONG timeout,
                          std::unique_lock<Gate>& lock);
    J2534_ULONG Start_periodic_msg(J2534_ULONG channelId, const PASSTHRU_MSG* pMsg, J2534_ULONG* pMsgID,
                                   J2534_ULONG interval);
    J2534_ULONG Stop_periodic_msg(J2534_ULONG channelId, J2534_ULONG msgId);
    J2534_ULONG Start_msg_filter(J2534_ULONG channelId, J2534_ULONG filterType, const PASSTHRU_MSG* pMaskMsg,
                                 const PASSTHRU_MSG* pPatternMsg, const PASSTHRU_MSG* pFlowControlMsg,
                                 J2534_ULONG* pFilterID);
    J2534_ULONG Stop_msg_filter(J2534_ULONG channelId, J2534_ULONG filterId);
    J2534_ULONG Set_programming_voltage(J2534_ULONG deviceId, J2534_ULONG pin, J2534_ULONG voltage);
    J2534_ULONG Read_version(J2534_ULONG deviceId, char* pFirmwareVersion, char* pDllVersion, char* pApiVersion);
    J2534_ULONG Ioctl(J2534_ULONG channelId, J2534_ULONG ioctlId, void* pInput, void* pOutput,
                      std::unique_lock<Gate>& lock);

    // PassThruClose: stops the periodic thread, waits for the exchange that
    // may be running (the gate is free meanwhile), ends a CAN monitor and
    // closes the port. Calls still waiting on other threads then find the
    // record closed.
    void Close(std::unique_lock<Gate>& lock);
    bool Closed() const { return closed; }

    // The connected channel's protocol (0 while none is connected).
    J2534_ULONG protocolId = 0;
    int elmMode = 0;
    J2534_ULONG nodeAddress = 0;
    J2534_ULONG activeChannels = 0;
    J2534_ULONG daqChannel = 0;
    RxQueue rxQueue;
    std::vector<J2534_ULONG> lookupTable;

private:
    using Clock = std::chrono::steady_clock;
    struct MsgFilter {
        J2534_ULONG id = 0;
        J2534_ULONG type = 0;
        std::vector<unsigned char> mask, pattern, flowControl;
    };
    // The one channel the logger offers; its settings start afresh at each connect.
    struct Channel {
        bool open = false;
        bool monitoring = false; // the logger's CAN monitor is running
        J2534_ULONG flags = 0;
        J2534_ULONG baudRate = 0;
        J2534_ULONG loopback = 0;
        J2534_ULONG blockSize = 0, separationTime = 0;               // ISO15765_BS, ISO15765_STMIN
        J2534_ULONG blockSizeTx = 0xFFFF, separationTimeTx = 0xFFFF; // BS_TX, STMIN_TX
        J2534_ULONG waitFramesMax = 0;                               // ISO15765_WFT_MAX
        J2534_ULONG mixedFormat = CAN_MIXED_FORMAT_OFF;
        std::vector<MsgFilter> filters;
    };
    // A status and the text for the host's last error (periodic sends keep
    // theirs away from the host's).
    struct Outcome {
        J2534_ULONG status = STATUS_NOERROR;
        std::string why;
    };

    // The collectors' and the exchange's log lines go to the record's log.
    class RecordLog : public LogSink {
    public:
        explicit RecordLog(PassThruDevice& device) : device_(device) {}
        void Write(const std::string& text) override { device_.log(text); }

    private:
        PassThruDevice& device_;
    };
    bool Is_can() const { return protocolId == CAN; }
    bool Is_iso15765() const { return protocolId == ISO15765; }
    bool Is_analog() const { return protocolId == QALVO_ANALOG_IN || protocolId == ANALOG_IN_1; }
    IO_Link* Line();
    void Queue(const PASSTHRU_MSG& msg);
    J2534_ULONG Fail(J2534_ULONG status, const std::string& text);
    J2534_ULONG Fail(const Outcome& outcome) { return Fail(outcome.status, outcome.why); }

    // Checks of the ids and of the logger, with the status and text to return.
    J2534_ULONG Check_device(J2534_ULONG deviceId);
    J2534_ULONG Check_channel(J2534_ULONG channelId);
    // False (and the record marked lost) when the port has failed. Looks at
    // the port without waiting, when nobody is using the line.
    bool Device_alive();
    // The same for the caller that holds the turn on the line.
    bool Line_alive();
    void Mark_lost();
    Outcome Lost_outcome() const { return {ERR_DEVICE_NOT_CONNECTED, lostReason}; }
    J2534_ULONG Lost() { return Fail(Lost_outcome()); }
    // What became of a command's answer: 0, the port lost, or no answer.
    Outcome Answered(const LoggerExchange::Answer& answer, const std::string& what);
    // True when a request or frame timed out after its answer had begun.
    bool Went_out(const LoggerExchange::Answer& answer, const char* what);

    // The channel: its filters, configuration and connect checks.
    bool Accepted(const PASSTHRU_MSG& msg) const;
    CollectOptions Collect_options();
    J2534_ULONG Check_connect(J2534_ULONG protocol, J2534_ULONG flags, J2534_ULONG baudRate);
    J2534_ULONG Config(bool set, const SCONFIG_LIST* list);
    J2534_ULONG Set_config(SCONFIG& p);
    J2534_ULONG Get_config(SCONFIG& p);
    J2534_ULONG Check_message(const PASSTHRU_MSG& m);
    void End_channel();

    // The traffic, with the turn on the line held: one message through the
    // write path (also for periodic messages).
    Outcome Send(const PASSTHRU_MSG& m, bool periodic);
    Outcome Send_iso15765(const PASSTHRU_MSG& m, bool periodic);
    Outcome Send_raw_can(const PASSTHRU_MSG& m);
    void Loopback(const PASSTHRU_MSG& m, J2534_ULONG stamp);
    Outcome Read_daq_snapshot(unsigned channel);
    Outcome Read_battery(J2534_ULONG& millivolts);
    // CAN monitor: leaves it (the bus lines read meanwhile are queued) and
    // starts it again.
    Outcome Leave_monitor();
    Outcome Enter_monitor();
    // Queues a bus line of the monitor as the filters allow.
    void Queue_monitor_line(const std::string& line, J2534_ULONG stamp);
    // Parses the whole monitor lines the link holds into pMsg (up to wanted),
    // when nobody else is using the line.
    J2534_ULONG Take_monitor_lines(PASSTHRU_MSG* pMsg, J2534_ULONG wanted);
    // Runs `f` with the gate released (the exchange waits for the logger so).
    void Unlocked(const std::function<void()>& f);
    // One send of a periodic message (the scheduler's thread).
    void Send_periodic(J2534_ULONG id, const PASSTHRU_MSG& m);
    // False while a periodic send is under way whose message the host has
    // stopped, or whose results would land in a queue the host cleared after
    // the send began: they are dropped.
    bool Results_wanted() const;

    Gate& gate;
    Turns turns;            // the line to the logger, one caller at a time
    Signal rxArrived;       // a message was queued, or the record changed
    std::unique_ptr<RecordLog> recordLog;
    std::unique_ptr<LoggerExchange> exchange; // while the port is open
    std::unique_ptr<ErrorLogFlusher> logFlusher; // the log in blocks while the device is open
    bool closed = false;
    bool lost = false;
    bool connecting = false;
    std::string lostReason;
    Channel channel;
    unsigned channelGeneration = 0; // grows at each connect and disconnect
    unsigned rxEpoch = 0;           // grows at each CLEAR_RX_BUFFER
    struct PeriodicSend {
        J2534_ULONG id;
        unsigned rxEpoch;
    };
    std::optional<PeriodicSend> periodicSend; // while a periodic send is under way
    J2534_ULONG nextFilterId = 1;
    ReplyCollector collector11{false};
    ReplyCollector collector29{true};
    // Last: its thread ends before the rest of the record goes.
    PeriodicScheduler periodic;
};

// The analog snapshot request: Data 00 00 07 77 77 77 77 and the radio channel.
bool Is_snapshot_request(const PASSTHRU_MSG& msg);

// A CAN monitor line ("<time> <id> <byte> ..."): the message it gives, or
// false when it carries no identifier. Only the message's header fields and
// its DataSize data bytes are written; its Timestamp is `stamp`. An
// identifier of more than three digits or above 0x7FF is a 29-bit one:
// RxStatus CAN_29BIT_ID; one above 0x1FFFFFFF is none (the line is false).
bool Parse_monitor_line(const std::string& line, J2534_ULONG protocolId, PASSTHRU_MSG& out, J2534_ULONG stamp);
bool Parse_monitor_line(const std::string& line, J2534_ULONG protocolId, PASSTHRU_MSG& out);

// The snapshot message from the logger's answer to "snap" (its echo line may
// stand first); `log` (may be null) gets one line per channel.
PASSTHRU_MSG Decode_snapshot(const std::string& reply, J2534_ULONG protocolId, std::string* log);

// READ_VBATT: the millivolts of the leading number of the answer, or false.
bool Parse_battery_millivolts(const std::string& reply, J2534_ULONG& millivolts);

// An answer of the logger that says the frame did not go out: the text that
// says so, or null.
const char* Send_error(const std::string& reply);

} // namespace qalvo
