#pragma once
// The pass-through library's device record: the discovery record of the
// transport layer plus the connected channel (protocol, configuration,
// filters, periodic messages), the receive queue, the reply collectors and
// the operations behind the 14 exports.
//
// Threads: every operation runs with the library's lock (`gate`) held by its
// caller (PassThruExports.cpp). A read that waits for messages releases the
// lock while it waits, so writes and other calls go on meanwhile; periodic
// messages are sent by a thread of the record that takes the same lock.
#include "passthru/Gate.h"
#include "passthru/ReplyCollector.h"
#include "passthru/RxQueue.h"
#include "passthru/j2534.h"
#include "transport/J2534Device.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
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
                        J2534_ULONG* pChannelID);
    J2534_ULONG Disconnect(J2534_ULONG channelId);
    J2534_ULONG Write_msgs(J2534_ULONG channelId, const PASSTHRU_MSG* pMsg, J2534_ULONG* pNumMsgs,
                           J2534_ULONG timeout);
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
    J2534_ULONG Ioctl(J2534_ULONG channelId, J2534_ULONG ioctlId, void* pInput, void* pOutput);

    // PassThruClose: stops the periodic thread (`lock` holds `gate` and is
    // released while the thread ends), ends a CAN monitor and closes the port.
    // Calls still running on other threads then find the record closed.
    void Close(std::unique_lock<Gate>& lock);
    bool Closed() const { return closed; }

    int Collect_11bit_responses(const std::string& reply);
    int Collect_29bit_responses(const std::string& reply);
    void Read_daq_snapshot(unsigned channel);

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
    struct PeriodicMsg {
        J2534_ULONG id = 0;
        PASSTHRU_MSG msg;
        std::chrono::milliseconds interval{0};
        Clock::time_point due;
    };
    // The one channel the logger offers; its settings start afresh at each connect.
    struct Channel {
        bool open = false;
        J2534_ULONG flags = 0;
        J2534_ULONG baudRate = 0;
        J2534_ULONG loopback = 0;
        J2534_ULONG blockSize = 0, separationTime = 0;            // ISO15765_BS, ISO15765_STMIN
        J2534_ULONG blockSizeTx = 0xFFFF, separationTimeTx = 0xFFFF; // BS_TX, STMIN_TX
        J2534_ULONG waitFramesMax = 0;                            // ISO15765_WFT_MAX
        J2534_ULONG mixedFormat = CAN_MIXED_FORMAT_OFF;
        std::vector<MsgFilter> filters;
        std::vector<PeriodicMsg> periodic;
    };

    class RecordLog; // the collectors' log lines go to the record's log
    bool Is_can() const { return protocolId == CAN; }
    bool Is_iso15765() const { return protocolId == ISO15765; }
    bool Is_analog() const { return protocolId == QALVO_ANALOG_IN || protocolId == ANALOG_IN_1; }
    IO_Link* Line();
    // A command and its answer up to the prompt; empty when no port is open.
    std::string Command(const std::string& text);
    void Queue(const PASSTHRU_MSG& msg);
    J2534_ULONG Fail(J2534_ULONG status, const std::string& text);

    // Checks of the ids and of the logger, with the status and text to return.
    J2534_ULONG Check_device(J2534_ULONG deviceId);
    J2534_ULONG Check_channel(J2534_ULONG channelId);
    // False (and the record marked lost) when the port has failed; looks at
    // the port without waiting.
    bool Device_alive();
    J2534_ULONG Lost();

    // The channel's filters: whether a received message reaches the host.
    bool Accepted(const PASSTHRU_MSG& msg) const;
    CollectOptions Collect_options();
    // One message through the write path (also used by periodic messages):
    // 0 when it went out; the status and text otherwise.
    J2534_ULONG Send(const PASSTHRU_MSG& m, bool periodic);
    template <class Loopback>
    J2534_ULONG Send_iso15765(const PASSTHRU_MSG& m, bool periodic, Loopback loopback);
    template <class Loopback>
    J2534_ULONG Send_raw_can(const PASSTHRU_MSG& m, Loopback loopback);
    J2534_ULONG Check_message(const PASSTHRU_MSG& m);
    // CAN monitor: leaves it (the lines read meanwhile are queued) and enters it.
    void Leave_monitor();
    bool Enter_monitor();
    // Parses the whole monitor lines the link holds into pMsg (up to wanted)
    // or, with pMsg null, into the queue.
    J2534_ULONG Take_monitor_lines(PASSTHRU_MSG* pMsg, J2534_ULONG wanted);
    // Queues the lines of `text` that are CAN monitor lines (`monitor`) or
    // frames of a reply with headers shown, as the filters allow.
    void Queue_text_lines(const std::string& text, bool monitor, bool extended);
    static bool Parse_frame_line(const std::string& piece, bool extended, PASSTHRU_MSG& msg);
    void End_channel();
    J2534_ULONG Config(bool set, const SCONFIG_LIST* list);
    J2534_ULONG Set_config(SCONFIG& p);
    J2534_ULONG Get_config(SCONFIG& p);
    // The periodic thread.
    void Run_periodic();
    void Stop_periodic_thread(std::unique_lock<Gate>& lock);

    Gate& gate;
    Signal rxArrived;       // a message was queued, or the record changed
    Signal periodicChanged; // the periodic list changed, or the record closes
    std::thread periodicThread;
    bool closed = false;
    bool lost = false;
    std::string lostReason;
    Channel channel;
    unsigned channelGeneration = 0; // grows at each connect and disconnect
    J2534_ULONG nextFilterId = 1;
    J2534_ULONG nextPeriodicId = 1;
    ReplyCollector collector11{false};
    ReplyCollector collector29{true};
};

// The analog snapshot request: Data 00 00 07 77 77 77 77 and the radio channel.
bool Is_snapshot_request(const PASSTHRU_MSG& msg);

// A CAN monitor line ("<time> <id> <byte> ..."): the message it gives, or
// false when it carries no identifier. Only the message's header fields and
// its DataSize data bytes are written. An identifier of more than three
// digits or above 0x7FF is a 29-bit one: RxStatus CAN_29BIT_ID.
bool Parse_monitor_line(const std::string& line, J2534_ULONG protocolId, PASSTHRU_MSG& out);

// The snapshot message from the logger's answer to "snap" (its echo line may
// stand first); `log` (may be null) gets one line per channel.
PASSTHRU_MSG Decode_snapshot(const std::string& reply, J2534_ULONG protocolId, std::string* log);

// READ_VBATT: the millivolts of the leading number of the answer, or false.
bool Parse_battery_millivolts(const std::string& reply, J2534_ULONG& millivolts);

} // namespace qalvo
