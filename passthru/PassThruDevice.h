#pragma once
// The pass-through library's device record: the discovery record of the
// transport layer plus the connected protocol, the receive queue, the reply
// collectors and the operations behind the 14 exports.
#include "passthru/ReplyCollector.h"
#include "passthru/RxQueue.h"
#include "passthru/j2534.h"
#include "transport/J2534Device.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qalvo {

class IO_Link;

class PassThruDevice : public J2534Device {
public:
    static constexpr std::size_t kLookupCapacity = 10;

    explicit PassThruDevice(DeviceBuild build);
    ~PassThruDevice() override;

    J2534_ULONG Open(const char* name, J2534_ULONG* pDeviceID);
    J2534_ULONG Connect(J2534_ULONG deviceId, J2534_ULONG protocolId, J2534_ULONG flags, J2534_ULONG baudRate,
                        J2534_ULONG* pChannelID);
    J2534_ULONG Disconnect(J2534_ULONG channelId);
    J2534_ULONG Write_msgs(J2534_ULONG channelId, const PASSTHRU_MSG* pMsg, J2534_ULONG* pNumMsgs,
                           J2534_ULONG timeout);
    J2534_ULONG Read_msgs(J2534_ULONG channelId, PASSTHRU_MSG* pMsg, J2534_ULONG* pNumMsgs, J2534_ULONG timeout);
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

    int Collect_11bit_responses(const std::string& reply);
    int Collect_29bit_responses(const std::string& reply);
    void Read_daq_snapshot(unsigned channel);

    J2534_ULONG protocolId = 0;
    int elmMode = 0;
    J2534_ULONG loopback = 0;
    J2534_ULONG nodeAddress = 0;
    J2534_ULONG activeChannels = 0;
    J2534_ULONG daqChannel = 0;
    RxQueue rxQueue;
    std::vector<J2534_ULONG> lookupTable;

private:
    class RecordLog; // the collectors' log lines go to the record's log
    bool Is_can() const { return protocolId == CAN; }
    bool Is_analog() const { return protocolId == QALVO_ANALOG_IN || protocolId == ANALOG_IN_1; }
    IO_Link* Line();
    // A command and its answer up to the prompt; empty when no port is open.
    std::string Command(const std::string& text);
    void Queue(const PASSTHRU_MSG& msg);
    J2534_ULONG Read_monitor_lines(PASSTHRU_MSG* pMsg, J2534_ULONG* pNumMsgs);
    J2534_ULONG Read_queue(PASSTHRU_MSG* pMsg, J2534_ULONG* pNumMsgs);
    J2534_ULONG Config(bool set, const SCONFIG_LIST* list);
    J2534_ULONG Fail(J2534_ULONG status, const std::string& text);

    ReplyCollector collector11{false};
    ReplyCollector collector29{true};
    // Part of a CAN monitor line whose end has not arrived yet.
    std::string monitorCarry;
};

// The analog snapshot request: Data 00 00 07 77 77 77 77 and the radio channel.
bool Is_snapshot_request(const PASSTHRU_MSG& msg);

// A CAN monitor line ("<time> <id> <byte> ..."): the message it gives, or
// false when it carries no identifier.
bool Parse_monitor_line(const std::string& line, J2534_ULONG protocolId, PASSTHRU_MSG& out);

// The snapshot message from the logger's answer to "snap" (its echo line may
// stand first); `log` (may be null) gets one line per channel.
PASSTHRU_MSG Decode_snapshot(const std::string& reply, J2534_ULONG protocolId, std::string* log);

// READ_VBATT: the millivolts of the leading number of the answer, or false.
bool Parse_battery_millivolts(const std::string& reply, J2534_ULONG& millivolts);

} // namespace qalvo
