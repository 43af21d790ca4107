// The channel: what a connect may ask for, the filters that decide what is
// received, the configuration parameters and the checks of written messages.
#include "passthru/MessageText.h"
#include "passthru/PassThruDevice.h"

#include <cstring>

namespace qalvo {

namespace {

const char* const kNoError = "No error";
const char* const kNullParameter = "Null parameter";

// Bytes of payload one CAN frame carries after the ISO 15765 length byte.
constexpr J2534_ULONG kMaxIsoPayload = 7;
constexpr J2534_ULONG kMaxCanData = 8;

bool Is_analog_protocol(J2534_ULONG p) { return p == QALVO_ANALOG_IN || p == ANALOG_IN_1; }

struct ConfigName {
    J2534_ULONG id;
    const char* name;
    const char* setLine; // the log line of SET_CONFIG of a parameter that does not apply, with the value
};

// The parameters the library knows by name. Those it keeps (see
// PassThruDevice::Set_config) log "  <name> set to <value>" instead.
const ConfigName kConfigNames[] = {
    {DATA_RATE, "DATA_RATE", "  UNSUPPORTED Request set datarate to %u\n"},
    {LOOPBACK, "LOOPBACK", "  Loopback set to %u\n"},
    {NODE_ADDRESS, "NODE_ADDRESS", "  Node address set to %u\n"},
    {NETWORK_LINE, "NETWORK_LINE", "  UNSUPPORTED Request network line to %u\n"},
    {P1_MIN, "P1_MIN", nullptr},
    {P1_MAX, "P1_MAX", "  UNSUPPORTED Request P1_MAX to 0x%X\n"},
    {P2_MIN, "P2_MIN", nullptr},
    {P2_MAX, "P2_MAX", nullptr},
    {P3_MIN, "P3_MIN", "  UNSUPPORTED Request P3_MIN to 0x%X\n"},
    {P3_MAX, "P3_MAX", nullptr},
    {P4_MIN, "P4_MIN", "  UNSUPPORTED Request P4_MIN to 0x%X\n"},
    {P4_MAX, "P4_MAX", nullptr},
    {W1, "W1", "  UNSUPPORTED Request W1 to 0x%X\n"},
    {W2, "W2", "  UNSUPPORTED Request W2 to 0x%X\n"},
    {W3, "W3", "  UNSUPPORTED Request W3 to 0x%X\n"},
    {W4, "W4", "  UNSUPPORTED Request W4 to 0x%X\n"},
    {W5, "W5", "  UNSUPPORTED Request W5 to 0x%X\n"},
    {TIDLE, "TIDLE", "  UNSUPPORTED Request TIDLE to 0x%X\n"},
    {TINIL, "TINIL", "  UNSUPPORTED Request TINIL to 0x%X\n"},
    {TWUP, "TWUP", "  UNSUPPORTED Request TWUP to 0x%X\n"},
    {PARITY, "PARITY", "  UNSUPPORTED Request PARITY to 0x%X\n"},
    {BIT_SAMPLE_POINT, "BIT_SAMPLE_POINT", "  UNSUPPORTED Request Bit Sample Point to %u\n"},
    {SYNC_JUMP_WIDTH, "SYNC_JUMP_WIDTH", "  UNSUPPORTED Request Sync Jump Width to %u\n"},
    {W0, "W0", "  UNSUPPORTED Request W0 to 0x%X\n"},
    {T1_MAX, "T1_MAX", "  UNSUPPORTED Request T1_MAX to 0x%X\n"},
    {T2_MAX, "T2_MAX", "  UNSUPPORTED Request T2_MAX to 0x%X\n"},
    {T4_MAX, "T4_MAX", "  UNSUPPORTED Request T4_MAX to 0x%X\n"},
    {T5_MAX, "T5_MAX", "  UNSUPPORTED Request T5_MAX to 0x%X\n"},
    {ISO15765_BS, "ISO15765_BS", "  UNSUPPORTED Request ISO15765 Block Size to %u\n"},
    {ISO15765_STMIN, "ISO15765_STMIN", "  UNSUPPORTED Request ISO15765 Separation Time to %u\n"},
    {DATA_BITS, "DATA_BITS", "  UNSUPPORTED Request Data Bits to %u\n"},
    {FIVE_BAUD_MOD, "FIVE_BAUD_MOD", "  UNSUPPORTED Request 5baud init mode to %u\n"},
    {BS_TX, "BS_TX", "  UNSUPPORTED Request TX Block Size to %u\n"},
    {STMIN_TX, "STMIN_TX", "  UNSUPPORTED Request TX Separation Time to %u\n"},
    {T3_MAX, "T3_MAX", "  UNSUPPORTED Request T3_MAX to 0x%X\n"},
    {ISO15765_WFT_MAX, "ISO15765_WFT_MAX", "  UNSUPPORTED Request ISO15765 Max Wait Flow Control Frames to %u\n"},
    {CAN_MIXED_FORMAT, "CAN_MIXED_FORMAT", "  UNSUPPORTED Request CAN_MIXED_FORMAT to %u\n"},
    {ACTIVE_CHANNELS, "ACTIVE_CHANNELS", "  Active channels set to 0x%X\n"},
    {SAMPLE_RATE, "SAMPLE_RATE", "  UNSUPPORTED Request SAMPLE_RATE to %u\n"},
    {SAMPLES_PER_READING, "SAMPLES_PER_READING", "  UNSUPPORTED Request SAMPLES_PER_READING to %u\n"},
    {READINGS_PER_MSG, "READINGS_PER_MSG", "  UNSUPPORTED Request READINGS_PER_MSG to %u\n"},
    {AVERAGING_METHOD, "AVERAGING_METHOD", "  UNSUPPORTED Request AVERAGING_METHOD to %u\n"},
    {SAMPLE_RESOLUTION, "SAMPLE_RESOLUTION", "  UNSUPPORTED Request SAMPLE_RESOLUTION to %u\n"},
    {INPUT_RANGE_LOW, "INPUT_RANGE_LOW", "  UNSUPPORTED Request INPUT_RANGE_LOW to %u\n"},
    {INPUT_RANGE_HIGH, "INPUT_RANGE_HIGH", "  UNSUPPORTED Request INPUT_RANGE_HIGH to %u\n"},
};

const ConfigName* Find_config(J2534_ULONG id)
{
    for (const ConfigName& c : kConfigNames)
        if (c.id == id)
            return &c;
    return nullptr;
}

std::string Config_name(J2534_ULONG id)
{
    const ConfigName* c = Find_config(id);
    return c ? Format_log_line("%s (0x%X)", c->name, static_cast<unsigned>(id))
             : Format_log_line("0x%X", static_cast<unsigned>(id));
}


} // namespace

J2534_ULONG PassThruDevice::Check_connect(J2534_ULONG protocol, J2534_ULONG flags, J2534_ULONG baudRate)
{
    // The logger's CAN runs at the bit rates of its protocols 6 to 9.
    const bool can = protocol == ISO15765 || protocol == CAN;
    const J2534_ULONG known = can ? (CAN_29BIT_ID | CAN_ID_BOTH) : 0;
    if (flags & ~known)
        return Fail(ERR_INVALID_FLAGS, Format_log_line("Connect flags 0x%X are not supported on protocol %u",
                                                       static_cast<unsigned>(flags & ~known),
                                                       static_cast<unsigned>(protocol)));
    if (can && baudRate != 500000 && baudRate != 250000)
        return Fail(ERR_INVALID_BAUDRATE, Format_log_line("Baud rate %u: the logger offers 500000 and 250000",
                                                          static_cast<unsigned>(baudRate)));
    return STATUS_NOERROR;
}

CollectOptions PassThruDevice::Collect_options()
{
    CollectOptions options;
    options.rxStatus = elmMode == 7 || elmMode == 9 ? CAN_29BIT_ID : 0;
    options.firstFrameIndication = true;
    options.accept = [this](const PASSTHRU_MSG& m) { return Accepted(m); };
    return options;
}

bool PassThruDevice::Accepted(const PASSTHRU_MSG& msg) const
{
    // Without filters everything is received, as before filters existed.
    if (channel.filters.empty())
        return true;
    if (Is_can() && !(channel.flags & CAN_ID_BOTH)) {
        bool extended = (msg.RxStatus & CAN_29BIT_ID) != 0;
        if (extended != ((channel.flags & CAN_29BIT_ID) != 0))
            return false;
    }
    auto match = [&](const MsgFilter& f) {
        if (msg.DataSize < f.mask.size())
            return false;
        for (std::size_t i = 0; i < f.mask.size(); ++i)
            if ((msg.Data[i] & f.mask[i]) != (f.pattern[i] & f.mask[i]))
                return false;
        return true;
    };
    bool pass = false;
    for (const MsgFilter& f : channel.filters) {
        if (!match(f))
            continue;
        if (f.type == BLOCK_FILTER)
            return false;
        pass = true;
    }
    return pass;
}

J2534_ULONG PassThruDevice::Check_message(const PASSTHRU_MSG& m)
{
    auto invalid = [&](const char* why) {
        return Fail(ERR_INVALID_MSG, Format_log_line("Message of size %u: %s", static_cast<unsigned>(m.DataSize), why));
    };
    if (Is_snapshot_request(m) && m.DataSize <= 4 + kMaxCanData)
        return STATUS_NOERROR;
    if (Is_analog()) {
        if (!Is_analog_protocol(m.ProtocolID))
            return Fail(ERR_MSG_PROTOCOL_ID, Format_log_line("Message of protocol %u on an analog channel",
                                                             static_cast<unsigned>(m.ProtocolID)));
        if (m.DataSize < 4 || m.DataSize > 4 + kMaxCanData)
            return invalid("does not fit one frame");
        return STATUS_NOERROR;
    }
    if (m.ProtocolID != protocolId)
        return Fail(ERR_MSG_PROTOCOL_ID, Format_log_line("Message of protocol %u on a channel of protocol %u",
                                                         static_cast<unsigned>(m.ProtocolID),
                                                         static_cast<unsigned>(protocolId)));
    if (Is_iso15765()) {
        if (m.DataSize < 5 || m.DataSize > 4 + kMaxIsoPayload)
            return invalid("does not fit one frame");
        // The logger sends on the channel's identifiers only: anything wider
        // would go out on another CAN id.
        const std::uint32_t id = Message_id(m);
        const bool extended = elmMode == 7 || elmMode == 9;
        if (!extended && ((m.TxFlags & CAN_29BIT_ID) || id > 0x7FF))
            return Fail(ERR_INVALID_MSG, Format_log_line("Id 0x%X%s does not fit the channel's 11-bit identifiers",
                                                         static_cast<unsigned>(id),
                                                         (m.TxFlags & CAN_29BIT_ID) ? " (CAN_29BIT_ID)" : ""));
        if (extended && id > 0x1FFFFFFF)
            return Fail(ERR_INVALID_MSG, Format_log_line("Id 0x%X is wider than 29 bits",
                                                         static_cast<unsigned>(id)));
        // Extended addressing puts the target address before the PCI; the
        // logger frames normal addressing only.
        if (m.TxFlags & ISO15765_ADDR_TYPE)
            return Fail(ERR_NOT_SUPPORTED, "Extended addressing (ISO15765_ADDR_TYPE) is not supported");
        // With flow-control filters set, a physical request goes to the
        // flow-control id of one of them; functional requests always go out.
        bool functional = id == 0x7DF || (id & 0x1FFFFFFF) == 0x18DB33F1;
        bool anyFlowControl = false, matched = false;
        for (const MsgFilter& f : channel.filters) {
            if (f.type != FLOW_CONTROL_FILTER)
                continue;
            anyFlowControl = true;
            matched = matched || std::memcmp(f.flowControl.data(), m.Data, 4) == 0;
        }
        if (anyFlowControl && !functional && !matched)
            return Fail(ERR_NO_FLOW_CONTROL, Format_log_line("No flow-control filter for id 0x%X", id));
        return STATUS_NOERROR;
    }
    // Raw CAN.
    if (m.DataSize < 5 || m.DataSize > 4 + kMaxCanData)
        return invalid("a CAN frame carries 1 to 8 data bytes");
    bool extended = (channel.flags & CAN_29BIT_ID) || (m.TxFlags & CAN_29BIT_ID);
    if (Message_id(m) > (extended ? 0x1FFFFFFFu : 0x7FFu))
        return invalid("the identifier does not fit");
    return STATUS_NOERROR;
}

J2534_ULONG PassThruDevice::Start_msg_filter(J2534_ULONG channelId, J2534_ULONG filterType,
                                             const PASSTHRU_MSG* pMaskMsg, const PASSTHRU_MSG* pPatternMsg,
                                             const PASSTHRU_MSG* pFlowControlMsg, J2534_ULONG* pFilterID)
{
    lastError = kNoError;
    if (!pFilterID)
        return Fail(ERR_NULL_PARAMETER, kNullParameter);
    if (pMaskMsg)
        log(Dump_message(" Mask ProtocolID: %u, RxStatus: %u\n", *pMaskMsg));
    if (pPatternMsg)
        log(Dump_message(" Pattern ProtocolID: %u, RxStatus: %u\n", *pPatternMsg));
    if (pFlowControlMsg && filterType == FLOW_CONTROL_FILTER)
        log(Dump_message(" FlowControl ProtocolID: %u, RxStatus: %u\n", *pFlowControlMsg));
    if (J2534_ULONG s = Check_channel(channelId))
        return s;
    if (filterType != PASS_FILTER && filterType != BLOCK_FILTER && filterType != FLOW_CONTROL_FILTER)
        return Fail(ERR_INVALID_FLAGS, Format_log_line("Invalid filter type %u", static_cast<unsigned>(filterType)));
    if (filterType == FLOW_CONTROL_FILTER && !Is_iso15765())
        return Fail(ERR_INVALID_FLAGS, "Flow-control filters are for ISO15765 channels only");
    if (!pMaskMsg || !pPatternMsg || (filterType == FLOW_CONTROL_FILTER && !pFlowControlMsg))
        return Fail(ERR_NULL_PARAMETER, kNullParameter);
    auto protocolOf = [&](const PASSTHRU_MSG& m) {
        return m.ProtocolID == protocolId || (Is_analog() && Is_analog_protocol(m.ProtocolID));
    };
    if (!protocolOf(*pMaskMsg) || !protocolOf(*pPatternMsg) ||
        (filterType == FLOW_CONTROL_FILTER && !protocolOf(*pFlowControlMsg)))
        return Fail(ERR_MSG_PROTOCOL_ID, "Filter message of another protocol than the channel's");
    if (pMaskMsg->DataSize != pPatternMsg->DataSize || pMaskMsg->DataSize == 0 || pMaskMsg->DataSize > 12)
        return Fail(ERR_INVALID_MSG, "Mask and pattern must have the same size, 1 to 12 bytes");
    if (filterType == FLOW_CONTROL_FILTER && (pMaskMsg->DataSize != 4 || pFlowControlMsg->DataSize != 4))
        return Fail(ERR_INVALID_MSG, "Flow-control filters take a 4-byte mask, pattern and flow-control id");
    if (channel.filters.size() >= kMaxFilters)
        return Fail(ERR_EXCEEDED_LIMIT, "Ten filters are set already");
    MsgFilter f;
    f.type = filterType;
    f.mask.assign(pMaskMsg->Data, pMaskMsg->Data + pMaskMsg->DataSize);
    f.pattern.assign(pPatternMsg->Data, pPatternMsg->Data + pPatternMsg->DataSize);
    if (filterType == FLOW_CONTROL_FILTER) {
        f.flowControl.assign(pFlowControlMsg->Data, pFlowControlMsg->Data + 4);
        for (const MsgFilter& other : channel.filters) {
            if (other.type == FLOW_CONTROL_FILTER &&
                (other.pattern == f.pattern || other.flowControl == f.flowControl))
                return Fail(ERR_NOT_UNIQUE, "A flow-control filter with this pattern or flow-control id exists");
        }
    }
    f.id = nextFilterId++;
    channel.filters.push_back(f);
    *pFilterID = f.id;
    log(Format_log_line(" Filter %u set\n", static_cast<unsigned>(f.id)));
    return STATUS_NOERROR;
}

J2534_ULONG PassThruDevice::Stop_msg_filter(J2534_ULONG channelId, J2534_ULONG filterId)
{
    lastError = kNoError;
    if (J2534_ULONG s = Check_channel(channelId))
        return s;
    for (auto it = channel.filters.begin(); it != channel.filters.end(); ++it) {
        if (it->id == filterId) {
            channel.filters.erase(it);
            return STATUS_NOERROR;
        }
    }
    return Fail(ERR_INVALID_FILTER_ID, Format_log_line("No filter %u", static_cast<unsigned>(filterId)));
}

J2534_ULONG PassThruDevice::Set_config(SCONFIG& p)
{
    const J2534_ULONG v = p.Value;
    const bool iso = Is_iso15765();
    const bool can = Is_can() || iso;
    auto keep = [&](J2534_ULONG& field, bool applies, bool inRange) -> J2534_ULONG {
        if (!applies)
            return ERR_NOT_SUPPORTED;
        if (!inRange)
            return Fail(ERR_INVALID_IOCTL_VALUE, "Value " + std::to_string(v) + " out of range for " +
                                                     Config_name(p.Parameter));
        field = v;
        return STATUS_NOERROR;
    };
    J2534_ULONG scratch = 0;
    switch (p.Parameter) {
    case DATA_RATE: return keep(scratch, can, v == channel.baudRate);
    case LOOPBACK: return keep(channel.loopback, true, v <= 1);
    case NODE_ADDRESS: return keep(nodeAddress, true, true);
    case ACTIVE_CHANNELS: return keep(activeChannels, true, true);
    case ISO15765_BS: return keep(channel.blockSize, iso, v <= 0xFF);
    case ISO15765_STMIN: return keep(channel.separationTime, iso, v <= 0xFF);
    case BS_TX: return keep(channel.blockSizeTx, iso, v <= 0xFF || v == 0xFFFF);
    case STMIN_TX: return keep(channel.separationTimeTx, iso, v <= 0xFF || v == 0xFFFF);
    case ISO15765_WFT_MAX: return keep(channel.waitFramesMax, iso, v <= 0xFF);
    case CAN_MIXED_FORMAT: return keep(channel.mixedFormat, can, v <= CAN_MIXED_FORMAT_ALL_FRAMES);
    default: return ERR_NOT_SUPPORTED;
    }
}

J2534_ULONG PassThruDevice::Get_config(SCONFIG& p)
{
    const bool iso = Is_iso15765();
    const bool can = Is_can() || iso;
    auto give = [&](J2534_ULONG value, bool applies) -> J2534_ULONG {
        if (!applies)
            return ERR_NOT_SUPPORTED;
        p.Value = value;
        return STATUS_NOERROR;
    };
    switch (p.Parameter) {
    case DATA_RATE: return give(channel.baudRate, can);
    case LOOPBACK: return give(channel.loopback, true);
    case NODE_ADDRESS: return give(nodeAddress, true);
    case ACTIVE_CHANNELS: return give(activeChannels, true);
    case ISO15765_BS: return give(channel.blockSize, iso);
    case ISO15765_STMIN: return give(channel.separationTime, iso);
    case BS_TX: return give(channel.blockSizeTx, iso);
    case STMIN_TX: return give(channel.separationTimeTx, iso);
    case ISO15765_WFT_MAX: return give(channel.waitFramesMax, iso);
    case CAN_MIXED_FORMAT: return give(channel.mixedFormat, can);
    default: return ERR_NOT_SUPPORTED;
    }
}

J2534_ULONG PassThruDevice::Config(bool set, const SCONFIG_LIST* list)
{
    if (!list || (list->NumOfParams && !list->ConfigPtr))
        return Fail(ERR_NULL_PARAMETER, kNullParameter);
    if (set)
        log(Format_log_line(" SET_CONFIG pInput = {%u}\n", static_cast<unsigned>(list->NumOfParams)));
    else
        log(" GET_CONFIG\n");
    for (J2534_ULONG i = 0; i < list->NumOfParams; ++i) {
        SCONFIG& p = list->ConfigPtr[i];
        J2534_ULONG status = set ? Set_config(p) : Get_config(p);
        if (set) {
            const ConfigName* c = Find_config(p.Parameter);
            if (status == STATUS_NOERROR)
                log(Format_log_line("  %s set to %u\n", c ? c->name : "?", static_cast<unsigned>(p.Value)));
            else if (c && c->setLine)
                log(Format_log_line(c->setLine, static_cast<unsigned>(p.Value)));
            else
                log(Format_log_line("  *** UNKNOWN pInput[%d] = {%u, 0x%X}\n", static_cast<int>(i),
                                    static_cast<unsigned>(p.Parameter), static_cast<unsigned>(p.Value)));
        }
        if (status == ERR_NOT_SUPPORTED)
            return Fail(ERR_NOT_SUPPORTED, "Parameter not supported: " + Config_name(p.Parameter));
        if (status != STATUS_NOERROR)
            return status;
    }
    return STATUS_NOERROR;
}

} // namespace qalvo
