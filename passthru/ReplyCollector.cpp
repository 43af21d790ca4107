#include "passthru/ReplyCollector.h"

#include "platform/HexDigit.h"
#include "passthru/MessageText.h"
#include "platform/LogSink.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace qalvo {

namespace {

constexpr std::size_t kMaxFrameBytes = 8; // PCI and seven bytes on classic CAN
constexpr std::size_t kLoggedLine = 200;  // a line as the log shows it

void Log(LogSink* log, const std::string& text)
{
    if (log)
        log->Write(text);
}

std::string Shown(const std::string& line)
{
    return line.size() > kLoggedLine ? line.substr(0, kLoggedLine) : line;
}

// One hex token of at most `maxDigits` digits; false when the token is not one.
bool Parse_hex(const std::string& token, std::size_t maxDigits, std::uint32_t& value)
{
    if (token.empty() || token.size() > maxDigits)
        return false;
    value = 0;
    for (char c : token) {
        const int digit = hexDigit(c);
        if (digit < 0)
            return false;
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return true;
}

std::vector<std::string> Tokens(const std::string& line)
{
    std::vector<std::string> tokens;
    std::string current;
    for (char c : line) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!current.empty())
                tokens.push_back(std::move(current));
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty())
        tokens.push_back(std::move(current));
    return tokens;
}

} // namespace

FrameLine Parse_frame_line(const std::string& line, bool extended)
{
    FrameLine frame;
    std::vector<std::string> tokens = Tokens(line);
    std::size_t idTokens = extended ? 4 : 1;
    std::size_t i = 0;
    for (; i < idTokens && i < tokens.size(); ++i) {
        std::uint32_t v = 0;
        if (!Parse_hex(tokens[i], extended ? 2 : 3, v))
            return frame;
        if (extended)
            frame.id = (frame.id << 8) | v;
        else
            frame.id = v;
        ++frame.found;
    }
    if (i < idTokens || frame.id > (extended ? 0x1FFFFFFFu : 0x7FFu))
        return FrameLine{};
    for (; i < tokens.size() && frame.bytes.size() < kMaxFrameBytes; ++i) {
        std::uint32_t v = 0;
        if (!Parse_hex(tokens[i], 2, v))
            break;
        frame.bytes.push_back(static_cast<unsigned char>(v));
        ++frame.found;
    }
    frame.idBytes[0] = static_cast<unsigned char>(frame.id >> 24);
    frame.idBytes[1] = static_cast<unsigned char>(frame.id >> 16);
    frame.idBytes[2] = static_cast<unsigned char>(frame.id >> 8);
    frame.idBytes[3] = static_cast<unsigned char>(frame.id);
    return frame;
}

namespace {

std::string Describe(const FrameLine& frame, bool extended)
{
    std::string text;
    unsigned pci = frame.bytes.empty() ? 0u : frame.bytes[0];
    if (extended)
        text = Format_log_line("  %d found, addr: 0x%02X%02X%02X%02X, pci: 0x%02X, data:", frame.found,
                               frame.idBytes[0], frame.idBytes[1], frame.idBytes[2], frame.idBytes[3], pci);
    else
        text = Format_log_line("  %d found, addr: 0x%03X, pci: 0x%02X, data:", frame.found,
                               static_cast<unsigned>(frame.id), pci);
    for (std::size_t k = 1; k < frame.bytes.size(); ++k)
        text += Format_log_line(" %02X", frame.bytes[k]);
    return text + "\n";
}

} // namespace

std::size_t Split_reply_lines(const std::string& reply, std::vector<std::string>& lines)
{
    std::size_t added = 0;
    std::string current;
    auto close = [&] {
        if (!current.empty() && current != ">") {
            lines.push_back(current);
            ++added;
        }
        current.clear();
    };
    for (char c : reply) {
        if (c == '\0')
            break;
        if (c == '\r')
            close();
        else
            current += c;
    }
    close();
    return added;
}

int ReplyCollector::Collect(const std::string& reply, J2534_ULONG protocolId, RxQueue& queue, LogSink* log,
                            std::string* lastError, const CollectOptions& options)
{
    std::vector<std::string> lines;
    Split_reply_lines(reply, lines);
    int queued = 0;
    const J2534_ULONG stamp = Timestamp_now();
    for (std::size_t index = 0; index < lines.size(); ++index)
        queued += Collect_line(lines[index], index, stamp, protocolId, queue, log, lastError, options);
    Log(log, Format_log_line("%d responses added\n", queued));
    return queued;
}

int ReplyCollector::Collect_line(const std::string& line, std::size_t index, J2534_ULONG stamp,
                                 J2534_ULONG protocolId, RxQueue& queue, LogSink* log, std::string* lastError,
                                 const CollectOptions& options)
{
    int queued = 0;
    auto enqueue = [&](PASSTHRU_MSG& msg) {
        msg.ProtocolID = protocolId;
        msg.RxStatus = options.rxStatus;
        msg.TxFlags = 0;
        msg.Timestamp = stamp;
        if (options.accept && !options.accept(msg)) {
            Log(log, "Message dropped by the channel's filters\n");
            return;
        }
        if (queue.Push(msg))
            ++queued;
        else
            Log(log, "Receive queue full, message dropped\n");
    };

    Log(log, Format_log_line(" STR [%d]: %s\n", static_cast<int>(index), Shown(line).c_str()));
    FrameLine frame = Parse_frame_line(line, extended_);
    Log(log, Describe(frame, extended_));

    if (frame.bytes.empty()) {
        if (extended_) {
            Log(log, Format_log_line("Rejected returned line: [%d] %s\n", frame.found, Shown(line).c_str()));
            if (lastError)
                *lastError = Format_log_line("Rejected: [%d] %s", frame.found, Shown(line).c_str());
        }
        return 0;
    }
    const unsigned pci = frame.bytes[0];
    const std::size_t carried = frame.bytes.size() - 1; // bytes after the PCI
    switch (pci >> 4) {
    case 0: { // single frame
        std::size_t length = pci & 0x0F;
        if (length == 0 || length > 7 || carried < length) {
            Log(log, Format_log_line("Dropped single frame of length %u with %u bytes: [%d] %s\n",
                                     static_cast<unsigned>(length), static_cast<unsigned>(carried),
                                     static_cast<int>(index), Shown(line).c_str()));
            break;
        }
        PASSTHRU_MSG msg = Make_message(protocolId, static_cast<J2534_ULONG>(4 + length));
        std::memcpy(msg.Data, frame.idBytes, 4);
        std::memcpy(msg.Data + 4, frame.bytes.data() + 1, length);
        enqueue(msg);
        break;
    }
    case 1: { // first frame
        if (carried < 7) {
            Log(log, Format_log_line("Dropped short first frame: [%d] %s\n", static_cast<int>(index),
                                     Shown(line).c_str()));
            break;
        }
        std::size_t total = ((pci & 0x0F) << 8) | frame.bytes[1];
        if (total < 8) {
            Log(log, Format_log_line("Dropped first frame of size %u: [%d] %s\n", static_cast<unsigned>(total),
                                     static_cast<int>(index), Shown(line).c_str()));
            break;
        }
        if (transfers_.count(frame.id))
            Log(log, "Incomplete transfer replaced by a new first frame\n");
        Transfer& t = transfers_[frame.id];
        t.msg = Make_message(protocolId, static_cast<J2534_ULONG>(4 + total));
        std::memcpy(t.msg.Data, frame.idBytes, 4);
        std::memcpy(t.msg.Data + 4, frame.bytes.data() + 2, 6);
        t.total = total;
        t.collected = 6;
        t.expectedSeq = 1;
        Log(log, Format_log_line("Starting large transfer, FirstFrame size: %d\n", static_cast<int>(total)));
        if (options.firstFrameIndication) {
            PASSTHRU_MSG indication = Make_message(protocolId, 4);
            std::memcpy(indication.Data, frame.idBytes, 4);
            indication.RxStatus = options.rxStatus | ISO15765_FIRST_FRAME;
            indication.Timestamp = stamp;
            if (!options.accept || options.accept(indication)) {
                if (queue.Push(indication)) {
                    ++queued;
                    Log(log, "First frame indication queued\n");
                } else {
                    Log(log, "Receive queue full, message dropped\n");
                }
            }
        }
        break;
    }
    case 2: { // consecutive frame
        unsigned seq = pci & 0x0F;
        auto it = transfers_.find(frame.id);
        if (it == transfers_.end()) {
            Log(log, Format_log_line("Dropped stray consecutive frame, Seq: %u: [%d] %s\n", seq,
                                     static_cast<int>(index), Shown(line).c_str()));
            break;
        }
        Transfer& t = it->second;
        Log(log, Format_log_line("Got next packet in transfer, Seq: %u, Exp: %u, Curridx: %d\n", seq,
                                 t.expectedSeq, static_cast<int>(4 + t.collected)));
        if (seq != t.expectedSeq) {
            Log(log, Format_log_line("Dropped out-of-sequence frame, transfer abandoned: [%d] %s\n",
                                     static_cast<int>(index), Shown(line).c_str()));
            transfers_.erase(it);
            break;
        }
        std::size_t take = std::min(carried, t.total - t.collected);
        std::memcpy(t.msg.Data + 4 + t.collected, frame.bytes.data() + 1, take);
        t.collected += take;
        t.expectedSeq = (t.expectedSeq + 1) & 0x0F;
        if (t.collected >= t.total) {
            enqueue(t.msg);
            transfers_.erase(it);
        }
        break;
    }
    default: // flow control and reserved frames
        break;
    }
    return queued;
}

} // namespace qalvo
