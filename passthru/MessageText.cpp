#include "passthru/MessageText.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace qalvo {

std::string Format_log_line(const char* format, ...)
{
    char buffer[kMaxLogLine + 1];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0)
        return std::string();
    return std::string(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), kMaxLogLine));
}

J2534_ULONG Timestamp_of(std::chrono::steady_clock::time_point at)
{
    using namespace std::chrono;
    auto us = duration_cast<microseconds>(at.time_since_epoch()).count();
    return static_cast<J2534_ULONG>(static_cast<unsigned long long>(us));
}

J2534_ULONG Timestamp_now()
{
    return Timestamp_of(std::chrono::steady_clock::now());
}

std::uint32_t Message_id(const PASSTHRU_MSG& msg)
{
    return static_cast<std::uint32_t>(msg.Data[0]) << 24 | static_cast<std::uint32_t>(msg.Data[1]) << 16 |
           static_cast<std::uint32_t>(msg.Data[2]) << 8 | msg.Data[3];
}

std::string Hex_bytes(const unsigned char* data, std::size_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(2 * n);
    for (std::size_t k = 0; k < n; ++k) {
        text += digits[data[k] >> 4];
        text += digits[data[k] & 15];
    }
    return text;
}

PASSTHRU_MSG Make_message(J2534_ULONG protocolId, J2534_ULONG size)
{
    PASSTHRU_MSG msg;
    std::memset(&msg, 0, sizeof msg);
    msg.ProtocolID = protocolId;
    msg.Timestamp = Timestamp_now();
    msg.DataSize = size;
    msg.ExtraDataIndex = size;
    return msg;
}

std::string Dump_message(const char* lead, const PASSTHRU_MSG& msg, const char* indent)
{
    std::string text = Format_log_line(lead, static_cast<unsigned>(msg.ProtocolID),
                                       static_cast<unsigned>(msg.RxStatus));
    text += Format_log_line("%sTxFlags: %u, Timestamp: %u\n", indent, static_cast<unsigned>(msg.TxFlags),
                            static_cast<unsigned>(msg.Timestamp));
    text += Format_log_line("%sDataSize: %u, ExtraDataIndex: %u\n", indent,
                            static_cast<unsigned>(msg.DataSize), static_cast<unsigned>(msg.ExtraDataIndex));
    text += "   MESSAGE *** ";
    std::size_t n = std::min<std::size_t>(msg.DataSize, PASSTHRU_MSG_DATA_SIZE);
    for (std::size_t i = 0; i < n; ++i)
        text += Format_log_line(" %02X", msg.Data[i]);
    text += "  ***\n\n";
    return text;
}

} // namespace qalvo
