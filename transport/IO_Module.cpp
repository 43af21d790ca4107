#include "transport/IO_Module.h"

#include "platform/Dialogs.h"
#include "platform/DebugLog.h"
#include "platform/TraceLog.h"
#include "transport/J2534Device.h"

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

LogSink& traceLogSink()
{
    static TraceLogSink sink;
    return sink;
}

bool isCommand(uint8_t b)
{
    return b <= 0x03 || (b >= 0xE0 && b <= 0xE9) || (b >= 0xF0 && b <= 0xF5) || b == 0xFA || b == 0xFB ||
           b == 0xFF;
}

bool isCanCommand(uint8_t b)
{
    return b >= 0xE0 && b <= 0xE9;
}

int identifierLength(uint8_t command)
{
    if (command <= 0x02)
        return 0;
    if (command == 0x03)
        return 1;
    if (isCanCommand(command))
        return (command & 1) ? 4 : 2;
    if (command == 0xFF)
        return 4;
    return 3;  // 0xF0-0xF5, 0xFA, 0xFB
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
// byte, or the overall deadline, ends it.
class ByteReader {
public:
    ByteReader(CSerial& serial, uint32_t timeoutMs)
        : serial_(serial), timeout_(timeoutMs), lastByte_(Clock::now()),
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
            now = Clock::now();
            if (code == 0 && count == 1) {
                lastByte_ = now;
                return true;
            }
            // A port that hung up or failed will not deliver any more.
            if (code != kSerialTimeout)
                return false;
            if (now - lastByte_ > timeout_)
                return false;
        }
    }

private:
    CSerial& serial_;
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

std::string IO_Module::readText(size_t capacity, uint32_t timeoutMs, const char* name, char stop,
                                const char* stopTrace)
{
    Write_tracelog(name);
    std::string dest;
    ByteReader reader(serial, timeoutMs);
    for (;;) {
        if (dest.size() >= capacity) {
            Write_tracelog(" [Reply too long]\n");
            break;
        }
        uint8_t b;
        if (!reader.next(b)) {
            Write_tracelog(" [Got timeout]\n");
            break;
        }
        if (b == '\r')
            Write_tracelog("\n");
        else if (b != 0)
            Write_tracelog(std::string(1, static_cast<char>(b)));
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
    enum State { WaitCommand, TimeFirst, TimeRest, Length, LengthLow, IdFirst, IdRest, SecondCount, Data, Extra, Check };

    const bool replies = mode == Frames::Replies;
    if (capacity < 2)
        return 0;  // no room for a byte and its NUL
    DebugScope scope("IO_Module get_Message", 5);
    if (replies)
        Write_tracelog("Get_line called: ");
    ByteReader reader(serial, timeoutMs);

    State state = WaitCommand;
    size_t stored = 0;      // bytes of the frame (or text line) so far, stored or not
    bool text = false;      // the stored bytes are a text line (replies only)
    uint8_t sum = 0;
    uint8_t command = 0;
    uint32_t left = 0;      // time or identifier bytes still to come
    uint32_t length = 0;    // L
    uint32_t extra = 0;     // E

    auto restart = [&] {
        state = WaitCommand;
        stored = 0;
        text = false;
        sum = 0;
    };
    auto afterHeader = [&] {
        if (length > 0) {
            left = length;
            state = Data;
        } else if (extra > 0) {
            state = Extra;
        } else {
            state = Check;
        }
    };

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
        if (replies) {
            if (b == '\r')
                Write_tracelog("\n");
            else if (b != 0)
                Write_tracelog(std::string(1, static_cast<char>(b)));
        }

        // Replies: outside a frame, a byte that cannot start one begins a text
        // line, which takes every byte up to its carriage return.
        if (replies && state == WaitCommand && (b == '\r' || text || !isCommand(b))) {
            text = true;
            buffer[stored++] = b;
            if (b == '\r' || stored + 1 >= capacity) {
                buffer[stored] = 0;
                Write_tracelog(b == '\r' ? " [Got Endline]\n" : " [Reply too long]\n");
                return static_cast<int>(stored);
            }
            continue;
        }

        if (state == WaitCommand) {
            if (!isCommand(b))
                continue;  // junk between frames
            command = b;
            length = 0;
            extra = 0;
        }
        if (stored < capacity)
            buffer[stored] = b;
        ++stored;
        sum ^= b;

        switch (state) {
        case WaitCommand:
            state = TimeFirst;
            break;
        case TimeFirst:
            if (replies && b != 0x00) {
                restart();
                break;
            }
            left = (b & 0x80) ? 1 : 3;
            state = TimeRest;
            break;
        case TimeRest:
            if (--left == 0)
                state = Length;
            break;
        case Length:
            length = b;
            if (command <= 0x02) {
                state = SecondCount;
            } else if (isCanCommand(command) && length > 8) {
                if (!replies)
                    Write_tracelog("\nGot bad datalen: " + std::to_string(length) + "\n");
                restart();
            } else if (command == 0xFF) {
                state = LengthLow;
            } else {
                state = IdFirst;
            }
            break;
        case LengthLow:
            length = length * 256 + b;
            state = IdFirst;
            break;
        case IdFirst:
            left = static_cast<uint32_t>(identifierLength(command) - 1);
            if (left > 0)
                state = IdRest;
            else
                afterHeader();
            break;
        case IdRest:
            if (--left == 0) {
                if (command == 0xFA || command == 0xFB)
                    state = SecondCount;
                else
                    afterHeader();
            }
            break;
        case SecondCount:
            extra = b;
            afterHeader();
            break;
        case Data:
            if (--left == 0)
                state = extra > 0 ? Extra : Check;
            break;
        case Extra:
            if (--extra == 0)
                state = Check;
            break;
        case Check: {
            const size_t frameBytes = stored;
            const bool good = sum == 0;
            const bool accepted = !filterOn || std::find(acceptedCommands.begin(), acceptedCommands.end(),
                                                         command) != acceptedCommands.end();
            restart();
            if (!good || !accepted)
                break;  // the whole frame is skipped, its body included
            if (frameBytes > capacity) {
                Write_tracelog("\nFrame too long: " + std::to_string(frameBytes - 1) + " bytes\n");
                break;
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
