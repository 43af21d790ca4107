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

// A frame of the logger is sent whole: one still open after this long
// without a byte was none. A byte read's wait, so the blocking readers and
// the readers that never wait apply the same rule.
constexpr auto kFrameGap = std::chrono::milliseconds(kByteReadMs);

// Bounds one reader call: silence longer than the time-out since the last
// byte that counts (heard()), or the overall deadline, ends it. Bytes read
// ahead come first.
class ByteReader {
public:
    enum class Got {
        Byte,   // a byte
        Quiet,  // a byte read's time without one; the call goes on
        End,    // time-out, deadline or a failed port
    };

    ByteReader(CSerial& serial, uint32_t timeoutMs, bool& lost, IO_Module::ReadAhead& ahead,
               Clock::time_point& lastArrival)
        : serial_(serial), lost_(lost), ahead_(ahead), lastArrival_(lastArrival), timeout_(timeoutMs),
          lastByte_(Clock::now()),
          deadline_(lastByte_ + std::chrono::milliseconds(timeoutMs) + std::chrono::milliseconds(kReaderGraceMs))
    {
    }

    Got next(uint8_t& b)
    {
        if (Clock::now() > deadline_)
            return Got::End;
        if (ahead_.take(b))
            return Got::Byte;
        uint32_t count = 0;
        int32_t code = serial_.Read(&b, 1, &count, nullptr, kByteReadMs);
        if (code == 0 && count == 1) {
            lastArrival_ = Clock::now();
            return Got::Byte;
        }
        // A port that hung up or failed will not deliver any more.
        if (code != kSerialTimeout) {
            lost_ = true;
            return Got::End;
        }
        return Clock::now() - lastByte_ > timeout_ ? Got::End : Got::Quiet;
    }
    // A byte that ends the silence arrived.
    void heard() { lastByte_ = Clock::now(); }

private:
    CSerial& serial_;
    bool& lost_;
    IO_Module::ReadAhead& ahead_;
    Clock::time_point& lastArrival_;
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

// The newest bytes a watch keeps while nobody reads.
constexpr size_t kReadAheadLimit = 64 * 1024;

} // namespace

// The frame readers' state machine: bytes in, whole frames out. Bytes that
// cannot begin a frame are passed over.
struct IO_Module::MessageAssembler {
    enum class Step { More, Complete, BadLength, BadCheck };

    explicit MessageAssembler(bool replies) : replies(replies) {}

    Step push(uint8_t b)
    {
        if (!inFrame) {
            if (LoggerFrameParser::isCommand(b)) {
                parser.start(b);
                bytes.assign(1, static_cast<char>(b));
                inFrame = true;
            }
            return Step::More;
        }
        bytes.push_back(static_cast<char>(b));
        const LoggerFrameParser::Step step = parser.next(b);
        // Replies come as frames whose time field starts with 0.
        if (replies && bytes.size() == 2 && b != 0x00) {
            inFrame = false;
            return Step::More;
        }
        if (step == LoggerFrameParser::Step::More)
            return Step::More;
        inFrame = false;
        if (step == LoggerFrameParser::Step::BadLength)
            return Step::BadLength;
        return parser.checkOk() ? Step::Complete : Step::BadCheck;
    }

    const bool replies;
    LoggerFrameParser parser;
    bool inFrame = false;
    std::string bytes;  // the frame so far, command byte first (check byte included once complete)
};

bool IO_Module::ReadAhead::take(uint8_t& b)
{
    if (empty())
        return false;
    b = static_cast<uint8_t>(bytes[at++]);
    if (empty()) {
        bytes.clear();
        at = 0;
    }
    return true;
}

void IO_Module::ReadAhead::add(const uint8_t* data, size_t n)
{
    if (at > 0 && at * 2 > bytes.size()) {
        bytes.erase(0, at);
        at = 0;
    }
    bytes.append(reinterpret_cast<const char*>(data), n);
}

void IO_Module::ReadAhead::putBack(const std::string& data)
{
    bytes.insert(at, data);
}

IO_Module::IO_Module(const std::string& portName, std::unique_ptr<CSerial> port)
    : SerialPortLink(CSerial::PortPath(portName), traceLogSink(), std::move(port)),
      message_(std::make_unique<MessageAssembler>(false))
{
}

IO_Module::~IO_Module() = default;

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
    returnPartialMessage();
    std::string dest;
    ByteReader reader(serial, timeoutMs, lost_, ahead_, lastArrival_);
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
            const ByteReader::Got got = reader.next(received);
            if (got == ByteReader::Got::Quiet) {
                endBrokenFrame();
                continue;
            }
            if (got == ByteReader::Got::End) {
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

bool IO_Module::readArrived()
{
    // Longer than a whole read: the port hands over what is there at once.
    uint8_t chunk[kSerialWholeReadLimit + 96];
    uint32_t count = 0;
    const int32_t code = serial.Read(chunk, sizeof chunk, &count, nullptr, 0);
    if (code != kSerialOk && code != kSerialTimeout)
        lost_ = true;
    if (count == 0)
        return false;
    ahead_.add(chunk, count);
    lastArrival_ = Clock::now();
    return true;
}

bool IO_Module::takeArrived()
{
    returnPartialMessage();
    const bool arrived = !ahead_.empty() || readArrived();
    uint8_t b;
    while (ahead_.take(b))
        text_.push(b);
    traceFrames();
    return arrived;
}

bool IO_Module::endBrokenFrame()
{
    if (!text_.inFrame() || Clock::now() - lastArrival_ < kFrameGap)
        return false;
    text_.silence();
    return true;
}

void IO_Module::returnPartialMessage()
{
    if (!message_->inFrame)
        return;
    ahead_.putBack(message_->bytes);
    message_->inFrame = false;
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
        // When nothing more came, a frame left open since the logger fell
        // silent was none: what it held back is text.
        if (dest.size() >= capacity || (!takeArrived() && !endBrokenFrame()))
            break;
    }
    return dest;
}

int32_t IO_Module::Purge()
{
    // Emptying the port's queue would cut a stream frame in two and leave
    // its tail to be read as text: what has arrived is read past instead,
    // frames by their layout, and its text dropped. A frame begun is waited
    // for until it ends or the logger falls silent. An endless stream gets
    // a bounded time.
    const auto until = Clock::now() + std::chrono::milliseconds(kPurgeLimitMs);
    while (Clock::now() < until) {
        if (takeArrived() || endBrokenFrame())
            continue;
        if (!text_.inFrame() || lost_)
            break;
        Wait_input(static_cast<uint32_t>(kFrameGap.count()));
    }
    text_.dropText();
    return lost_ ? kSerialDeviceNotConnected : kSerialOk;
}

bool IO_Module::accepts(uint8_t command) const
{
    return !filterOn || std::find(acceptedCommands.begin(), acceptedCommands.end(), command) != acceptedCommands.end();
}

std::vector<std::string> IO_Module::Take_messages(size_t max)
{
    DebugScope scope("IO_Module get_Message", 5);
    std::vector<std::string> frames;
    for (;;) {
        uint8_t b;
        while (frames.size() < max && ahead_.take(b)) {
            switch (message_->push(b)) {
            case MessageAssembler::Step::More:
                continue;
            case MessageAssembler::Step::BadLength:
                Write_tracelog("\nGot bad datalen: " + std::to_string(message_->parser.length()) + "\n");
                ++dropped_;
                continue;
            case MessageAssembler::Step::BadCheck:
                ++dropped_;
                continue;
            case MessageAssembler::Step::Complete:
                break;
            }
            if (!accepts(message_->parser.command()))
                continue;
            std::string frame = message_->bytes.substr(0, message_->bytes.size() - 1);
            scope.write("Recieved: " + hexBytes(reinterpret_cast<const uint8_t*>(frame.data()), frame.size()), 5);
            frames.push_back(std::move(frame));
        }
        if (frames.size() >= max || !readArrived())
            return frames;
    }
}

size_t IO_Module::Take_dropped()
{
    const size_t n = dropped_;
    dropped_ = 0;
    return n;
}

bool IO_Module::Wait_input(uint32_t timeoutMs)
{
    if (!ahead_.empty())
        return true;
    uint8_t b;
    uint32_t count = 0;
    const int32_t code = serial.Read(&b, 1, &count, nullptr, timeoutMs);
    if (code != kSerialOk && code != kSerialTimeout)
        lost_ = true;
    if (count == 0)
        return false;
    ahead_.add(&b, 1);
    lastArrival_ = Clock::now();
    return true;
}

bool IO_Module::Watch()
{
    readArrived();
    if (ahead_.bytes.size() - ahead_.at > kReadAheadLimit) {
        ahead_.bytes.erase(0, ahead_.bytes.size() - kReadAheadLimit);
        ahead_.at = 0;
    }
    return !lost_;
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
    returnPartialMessage();
    ByteReader reader(serial, timeoutMs, lost_, ahead_, lastArrival_);

    MessageAssembler frame(replies);
    size_t stored = 0;   // bytes of the text line so far (replies only)
    bool text = false;   // the stored bytes are a text line (replies only)

    for (;;) {
        uint8_t b;
        const ByteReader::Got got = reader.next(b);
        if (got == ByteReader::Got::Quiet)
            continue;
        if (got == ByteReader::Got::End) {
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
        if (replies && !frame.inFrame && (b == '\r' || text || !LoggerFrameParser::isCommand(b))) {
            text = true;
            buffer[stored++] = b;
            if (b == '\r' || stored + 1 >= capacity) {
                buffer[stored] = 0;
                Write_tracelog(b == '\r' ? " [Got Endline]\n" : " [Reply too long]\n");
                return static_cast<int>(stored);
            }
            continue;
        }

        const MessageAssembler::Step step = frame.push(b);
        if (step == MessageAssembler::Step::BadLength && !replies)
            Write_tracelog("\nGot bad datalen: " + std::to_string(frame.parser.length()) + "\n");
        // A frame broken or not accepted is skipped whole, its body included.
        if (step != MessageAssembler::Step::Complete || !accepts(frame.parser.command()))
            continue;
        const size_t frameBytes = frame.bytes.size();
        if (frameBytes > capacity) {
            Write_tracelog("\nFrame too long: " + std::to_string(frameBytes - 1) + " bytes\n");
            continue;
        }
        const size_t n = frameBytes - 1;
        std::copy(frame.bytes.begin(), frame.bytes.begin() + static_cast<long>(n), buffer);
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
