#include "transport/IO_Module.h"

#include "platform/Dialogs.h"
#include "platform/DebugLog.h"
#include "platform/TraceLog.h"
#include "transport/J2534Device.h"
#include "transport/LoggerFrameParser.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace qalvo {

namespace {

using Clock = std::chrono::steady_clock;

// Each read waits this long for one byte before the silence test runs.
constexpr uint32_t kByteReadMs = 100;
// Frames at least this long (without the check byte) are not what the logger
// sends in normal operation and are shown to the user.
constexpr int kReportedFrameLength = 19;
// A purge reads past what has arrived for at most this long.
constexpr int kPurgeLimitMs = 500;

LogSink& traceLogSink()
{
    static TraceLogSink sink;
    return sink;
}

std::string hexBytes(const uint8_t* bytes, size_t n)
{
    std::string text;
    char cell[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(cell, sizeof cell, " %02X", bytes[i]);
        text += cell;
    }
    return text;
}

// Bounds one reader call: silence longer than the time-out since the last
// byte that counts (heard()), or the overall deadline, ends it.
class ByteReader {
public:
    ByteReader(CSerial& serial, uint32_t timeoutMs, bool& lost)
        : serial_(serial), lost_(lost), timeout_(timeoutMs), lastByte_(Clock::now()),
          deadline_(lastByte_ + std::chrono::milliseconds(timeoutMs) + std::chrono::milliseconds(kReaderGraceMs))
    {
    }

    // False when the call must end: time-out, deadline or a failed port.
    bool next(uint8_t& b)
    {
        for (;;) {
            auto now = Clock::now();
            if (now > deadline_)
                return false;
            uint32_t count = 0;
            int32_t code = serial_.Read(&b, 1, &count, nullptr, kByteReadMs);
            if (code == 0 && count == 1)
                return true;
            // A port that hung up or failed will not deliver any more.
            if (code != kSerialTimeout) {
                lost_ = true;
                return false;
            }
            if (Clock::now() - lastByte_ > timeout_)
                return false;
        }
    }
    // A byte that ends the silence arrived.
    void heard() { lastByte_ = Clock::now(); }

private:
    CSerial& serial_;
    bool& lost_;
    std::chrono::milliseconds timeout_;
    Clock::time_point lastByte_;
    Clock::time_point deadline_;
};

// A debug scope that is closed on every way out of a reader.
class DebugScope {
public:
    DebugScope(const char* name, int level)
    {
        if (debugLog)
            code_ = debugLog->Start(name, level);
    }
    ~DebugScope()
    {
        if (debugLog)
            debugLog->Stop(code_);
    }
    void write(const std::string& text, int level)
    {
        if (debugLog)
            debugLog->Write(code_, text, level);
    }

private:
    std::string code_;
};

} // namespace

IO_Module::IO_Module(const std::string& portName, std::unique_ptr<CSerial> port)
    : SerialPortLink(CSerial::PortPath(portName), traceLogSink(), std::move(port))
{
}

bool IO_Module::Open_port()
{
    return openPort(CSerial::ReadBlocking);
}

void IO_Module::Set_message_filter(std::vector<uint8_t> commands)
{
    acceptedCommands = std::move(commands);
    filterOn = true;
}

void IO_Module::traceFrames()
{
    const std::string frames = text_.takeFrameTrace();
    if (!frames.empty())
        Write_tracelog(frames);
}

void IO_Module::traceText(uint8_t b)
{
    if (b == '\r')
        Write_tracelog("\n");
    else if (b != 0)
        Write_tracelog(std::string(1, static_cast<char>(b)));
}

std::string IO_Module::readText(size_t capacity, uint32_t timeoutMs, const char* name, char stop,
                                const char* stopTrace)
{
    Write_tracelog(name);
    std::string dest;
    ByteReader reader(serial, timeoutMs, lost_);
    bool ended = false;  // time-out, deadline or a failed port
    for (;;) {
        if (dest.size() >= capacity) {
            Write_tracelog(" [Reply too long]\n");
            break;
        }
        uint8_t b;
        // Text left over from the last read comes first.
        if (!text_.pop(b)) {
            uint8_t received;
            if (ended) {
                Write_tracelog(" [Got timeout]\n");
                break;
            }
            if (!reader.next(received)) {
                // A frame still open now never came whole: it was text.
                text_.silence();
                ended = true;
                continue;
            }
            text_.push(received);
            traceFrames();
            if (!text_.pop(b))
                continue;  // a frame, or part of one: no text, and no end of the silence
        }
        reader.heard();
        traceText(b);
        if (b == 0)
            continue;
        dest.push_back(static_cast<char>(b));
        if (b == static_cast<uint8_t>(stop)) {
            Write_tracelog(stopTrace);
            break;
        }
    }
    return dest;
}

std::string IO_Module::Get_line(size_t capacity, uint32_t timeoutMs)
{
    return readText(capacity, timeoutMs, "Get_line called: ", '>', " [Got prompt]\n");
}

std::string IO_Module::Get_singleline(size_t capacity, uint32_t timeoutMs)
{
    return readText(capacity, timeoutMs, "Get_singleline called: ", '\r', " [Got Endline]\n");
}

bool IO_Module::takeArrived()
{
    // Longer than a whole read: the port hands over what is there at once.
    uint8_t chunk[kSerialWholeReadLimit + 96];
    uint32_t count = 0;
    const int32_t code = serial.Read(chunk, sizeof chunk, &count, nullptr, 0);
    if (code != kSerialOk && code != kSerialTimeout)
        lost_ = true;
    for (uint32_t i = 0; i < count; ++i)
        text_.push(chunk[i]);
    traceFrames();
    return count > 0;
}

std::string IO_Module::Read_available(size_t capacity)
{
    std::string dest;
    for (;;) {
        uint8_t b;
        while (dest.size() < capacity && text_.pop(b)) {
            traceText(b);
            if (b != 0)
                dest.push_back(static_cast<char>(b));
        }
        if (dest.size() >= capacity || !takeArrived())
            break;
    }
    return dest;
}

int32_t IO_Module::Purge()
{
    // Emptying the port's queue would cut a stream frame in two and leave
    // its tail to be read as text: what has arrived is read past instead,
    // frames by their layout, and its text dropped. An endless stream gets
    // a bounded time.
    const auto until = Clock::now() + std::chrono::milliseconds(kPurgeLimitMs);
    while (takeArrived() && Clock::now() < until) {
    }
    text_.dropText();
    return lost_ ? kSerialDeviceNotConnected : kSerialOk;
}

int32_t IO_Module::Put_line(const std::string& text)
{
    const int32_t code = SerialPortLink::Put_line(text);
    if (code != kSerialOk && opened)
        lost_ = true;
    return code;
}

int IO_Module::get_Message(uint8_t* buffer, size_t capacity, uint32_t timeoutMs)
{
    return readFrame(buffer, capacity, timeoutMs, Frames::Messages);
}

int IO_Module::Get_reply(uint8_t* buffer, size_t capacity, uint32_t timeoutMs)
{
    return readFrame(buffer, capacity, timeoutMs, Frames::Replies);
}

int IO_Module::readFrame(uint8_t* buffer, size_t capacity, uint32_t timeoutMs, Frames mode)
{
    const bool replies = mode == Frames::Replies;
    if (capacity < 2)
        return 0;  // no room for a byte and its NUL
    DebugScope scope("IO_Module get_Message", 5);
    if (replies)
        Write_tracelog("Get_line called: ");
    ByteReader reader(serial, timeoutMs, lost_);

    LoggerFrameParser frame;
    bool inFrame = false;
    size_t stored = 0;   // bytes of the text line so far (replies only)
    bool text = false;   // the stored bytes are a text line (replies only)

    for (;;) {
        uint8_t b;
        if (!reader.next(b)) {
            // An unfinished frame is not a frame: nothing is returned. Text
            // without its line end is kept.
            Write_tracelog(" [Got timeout]\n");
            const size_t kept = text ? stored : 0;
            buffer[kept] = 0;
            return static_cast<int>(kept);
        }
        reader.heard();
        if (replies)
            traceText(b);

        // Replies: outside a frame, a byte that cannot start one begins a text
        // line, which takes every byte up to its carriage return.
        if (replies && !inFrame && (b == '\r' || text || !LoggerFrameParser::isCommand(b))) {
            text = true;
            buffer[stored++] = b;
            if (b == '\r' || stored + 1 >= capacity) {
                buffer[stored] = 0;
                Write_tracelog(b == '\r' ? " [Got Endline]\n" : " [Reply too long]\n");
                return static_cast<int>(stored);
            }
            continue;
        }

        if (!inFrame) {
            if (!LoggerFrameParser::isCommand(b))
                continue;  // junk between frames
            frame.start(b);
            inFrame = true;
            buffer[0] = b;
            continue;
        }
        const size_t at = frame.count();
        if (at < capacity)
            buffer[at] = b;
        const LoggerFrameParser::Step step = frame.next(b);
        // Replies come as frames whose time field starts with 0.
        if (replies && at == 1 && b != 0x00) {
            inFrame = false;
            continue;
        }
        if (step == LoggerFrameParser::Step::More)
            continue;
        inFrame = false;
        if (step == LoggerFrameParser::Step::BadLength) {
            if (!replies)
                Write_tracelog("\nGot bad datalen: " + std::to_string(frame.length()) + "\n");
            continue;
        }
        const bool accepted = !filterOn || std::find(acceptedCommands.begin(), acceptedCommands.end(),
                                                     frame.command()) != acceptedCommands.end();
        if (!frame.checkOk() || !accepted)
            continue;  // the whole frame is skipped, its body included
        const size_t frameBytes = frame.count();
        if (frameBytes > capacity) {
            Write_tracelog("\nFrame too long: " + std::to_string(frameBytes - 1) + " bytes\n");
            continue;
        }
        const size_t n = frameBytes - 1;
        buffer[n] = 0;
        const std::string hex = hexBytes(buffer, n);
        if (static_cast<int>(n) >= kReportedFrameLength)
            dialogs().Message("ERROR RECIEVED: " + hex, "Message");
        if (replies)
            Write_tracelog(" [Got message]\n");
        scope.write("Recieved: " + hex, 5);
        return static_cast<int>(n);
    }
}

std::string IO_Module::Read_bytes(size_t count)
{
    std::string bytes(count, '\0');
    uint32_t got = 0;
    serial.Read(bytes.data(), count, &got, nullptr, kSerialInfinite);
    bytes.resize(got);
    return bytes;
}

bool IO_Module::Check_identity()
{
    constexpr uint32_t kIdentityTimeoutMs = 100;
    Put_line("ATI\r");
    std::string reply = Get_line(kReplyCapacity, kIdentityTimeoutMs);
    if (reply.find('?') != std::string::npos) {
        Put_line("ATI\r");
        reply = Get_line(kReplyCapacity, kIdentityTimeoutMs);
    }
    return reply.find("ELM327 v1.3 compatible") != std::string::npos;
}

DeviceBuild MainDeviceBuild()
{
    DeviceBuild build;
    build.makeLink = [](const std::string& path) { return std::make_unique<IO_Module>(path); };
    build.log = &traceLogSink();
    build.initialise = false;
    return build;
}

} // namespace qalvo
