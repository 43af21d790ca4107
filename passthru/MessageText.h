#pragma once
// Helpers for the library's log lines and messages.
#include "passthru/j2534.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace qalvo {

// Longest log line the library writes; longer texts are cut.
constexpr std::size_t kMaxLogLine = 1000;

// printf-style formatting into a string of at most kMaxLogLine bytes.
std::string Format_log_line(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Microseconds on a monotonic clock, cut to 32 bits, as J2534 time stamps are.
J2534_ULONG Timestamp_now();
J2534_ULONG Timestamp_of(std::chrono::steady_clock::time_point at);

// The identifier in a message's first four data bytes, most significant first.
std::uint32_t Message_id(const PASSTHRU_MSG& msg);

// Upper-case hex digits of `n` bytes, two each, nothing between.
std::string Hex_bytes(const unsigned char* data, std::size_t n);

// A message of `size` data bytes, cleared, with the given protocol and the
// current time stamp.
PASSTHRU_MSG Make_message(J2534_ULONG protocolId, J2534_ULONG size);

// The log form of a message: `lead` (a format with the ProtocolID and RxStatus)
// and the lines after it, each prefixed by `indent`. Data bytes beyond the
// record's capacity are never read.
std::string Dump_message(const char* lead, const PASSTHRU_MSG& msg, const char* indent = " ");

} // namespace qalvo
