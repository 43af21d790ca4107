// The main program's reading of the logger's byte stream (IO_Module over a
// port in memory): frames through get_Message (with the CAN message filter
// 0xE0-0xE9 and without) and Get_reply, text through Get_line and
// Get_singleline. Properties: a frame handed out is the run of bytes that
// ended the read, whole (its size is what its header announces), its check
// byte makes their XOR 0, and its command passes the filter; text is made of
// the stream's bytes in order (less NULs for the line readers; exactly those
// bytes when none of them could begin a frame) and ends at its stop byte,
// the capacity, or silence; nothing is written past the caller's buffer;
// each call takes a byte or finds the stream ended, so reads end.
// A stream made of frames (with junk or text lines between them) gives back
// exactly the frames the filter accepts, and the text lines, in order; read
// with the line readers it gives back exactly the text between the frames.
#include "tests/fuzz/FuzzSeeds.h"
#include "tests/fuzz/ScratchFiles.h"
#include "tests/support/RecordingDialogs.h"
#include "tests/transport/MemorySerial.h"
#include "tools/logger-sim/LoggerFrame.h"
#include "transport/IO_Module.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace qalvo;
using qalvo::sim::LoggerFrame;

namespace {

// The first byte of an input: a stream made of frames, or bytes as they come.
constexpr uint8_t kBuilt = 0x80;
constexpr uint8_t kFilter = 0x01;
constexpr uint8_t kSilence = 0x02;  // raw: chunk ends are silence past the time-out
constexpr uint8_t kReplies = 0x02;  // built: read with Get_reply
constexpr uint8_t kText = 0x04;     // built: read with Get_line
constexpr size_t kRawHeader = 4;    // flags, capacity, chunk size, readers
constexpr size_t kBuiltHeader = 2;  // flags, chunk size

const std::vector<uint8_t> kCanCommands = {0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9};

bool isCan(uint8_t command)
{
    return command >= 0xE0 && command <= 0xE9;
}

// A byte that the line readers take for the start of a frame.
bool beginsFrame(uint8_t b)
{
    return b != 0 && LoggerFrame::knownCommand(b);
}

// Whether `text` is made of `bytes` in order, some left out.
bool madeOf(const std::string& text, const std::string& bytes)
{
    size_t at = 0;
    for (char c : text) {
        at = bytes.find(c, at);
        if (at == std::string::npos)
            return false;
        ++at;
    }
    return true;
}

bool hasSecondCount(uint8_t command)
{
    return command <= 0x02 || command == 0xFA || command == 0xFB;
}

// The size (without the check byte) that the header of `f` announces, or 0
// when its header does not fit in `n` bytes or is none.
size_t announcedSize(const uint8_t* f, size_t n)
{
    if (n < 2 || !LoggerFrame::knownCommand(f[0]))
        return 0;
    const uint8_t command = f[0];
    size_t pos = 1 + ((f[1] & 0x80) ? 2 : 4);
    size_t length = 0;
    size_t extra = 0;
    const size_t lengthBytes = command == 0xFF ? 2 : 1;
    if (pos + lengthBytes > n)
        return 0;
    length = command == 0xFF ? size_t{f[pos]} * 256 + f[pos + 1] : f[pos];
    pos += lengthBytes;
    if (command <= 0x02) {
        if (pos >= n)
            return 0;
        extra = f[pos++];
    }
    pos += static_cast<size_t>(LoggerFrame::idSize(command));
    if (command == 0xFA || command == 0xFB) {
        if (pos >= n)
            return 0;
        extra = f[pos++];
    }
    return pos + length + extra;
}

struct Link {
    explicit Link(bool filter)
    {
        auto port = std::make_unique<test::MemorySerial>(CSerial::ReadBlocking);
        serial = port.get();
        io = std::make_unique<IO_Module>("fuzz", std::move(port));
        if (filter)
            io->Set_message_filter(kCanCommands);
    }
    test::MemorySerial* serial;
    std::unique_ptr<IO_Module> io;
};

void addChunks(test::MemorySerial& serial, const std::string& stream, size_t chunk)
{
    if (chunk == 0)
        chunk = stream.size();
    for (size_t at = 0; at < stream.size(); at += chunk)
        serial.add(stream.substr(at, chunk));
    serial.arrive();
}

// A frame that a read handed out: the bytes that ended the read, whole.
void checkFrame(const uint8_t* buffer, int n, const std::string& stream, size_t taken, bool filter, bool replies)
{
    const size_t size = static_cast<size_t>(n);
    FUZZ_CHECK(taken >= size + 1, "a frame comes from the bytes read");
    const std::string raw = stream.substr(taken - size - 1, size + 1);
    FUZZ_CHECK(raw.compare(0, size, reinterpret_cast<const char*>(buffer), size) == 0,
               "a frame is the run of bytes that ended the read");
    FUZZ_CHECK(LoggerFrame::checkByte(raw) == 0, "the check byte makes the frame's XOR 0");
    FUZZ_CHECK(announcedSize(buffer, size) == size, "a frame is as long as its header announces");
    FUZZ_CHECK(!filter || isCan(buffer[0]), "the filter lets only its commands through");
    if (isCan(buffer[0]))
        FUZZ_CHECK(buffer[(buffer[1] & 0x80) ? 3 : 5] <= 8, "a CAN frame carries at most 8 data bytes");
    if (replies)
        FUZZ_CHECK(buffer[1] == 0, "a reply frame's time starts with 0");
}

void fuzzRaw(const uint8_t* data, size_t size)
{
    const uint8_t flags = data[0];
    const size_t capacity = data[1] < 0xC0 ? data[1] : size_t{256} << (data[1] & 7);
    const size_t chunk = data[2];
    const uint8_t readers = data[3];
    const std::string stream(reinterpret_cast<const char*>(data) + kRawHeader, size - kRawHeader);
    const bool filter = flags & kFilter;
    const bool silence = flags & kSilence;

    Link link(filter);
    test::MemorySerial& serial = *link.serial;
    addChunks(serial, stream, chunk);
    // Where no byte can begin a frame, the line readers keep every byte.
    bool framesPossible = false;
    for (char c : stream)
        framesPossible = framesPossible || beginsFrame(static_cast<uint8_t>(c));
    serial.arriveOnTimeout = !silence;
    // Silence must end a read at once; a pause must not.
    const uint32_t timeoutMs = silence ? 0 : 60000;

    size_t calls = 0;
    for (size_t i = 0;; ++i) {
        if (serial.waiting() == 0)
            serial.arrive();
        const bool ended = serial.finished();
        const size_t before = serial.taken();
        const int reader = (readers >> (2 * (i % 4))) & 3;
        ++calls;
        // A line reader may hand out text it took before (what followed a
        // broken frame) without taking a byte.
        FUZZ_CHECK(calls <= 2 * stream.size() + 8, "every call takes a byte or text until the stream ends");
        // A call as long as the reader's deadline may end there (the bytes
        // come without delay, but a busy machine can hold a call that long).
        const auto start = std::chrono::steady_clock::now();
        auto spentDeadline = [&] {
            return std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(timeoutMs + kReaderGraceMs);
        };
        if (reader <= 1) {
            // The caller's buffer is exactly `capacity` bytes, so that the
            // address checker sees a write past it.
            std::vector<uint8_t> buffer(capacity ? capacity : 1);
            const int n = reader == 0 ? link.io->get_Message(buffer.data(), capacity, timeoutMs)
                                      : link.io->Get_reply(buffer.data(), capacity, timeoutMs);
            FUZZ_CHECK(n >= 0 && (n == 0 || static_cast<size_t>(n) < capacity), "a frame fits its buffer");
            if (capacity >= 2)
                FUZZ_CHECK(buffer[static_cast<size_t>(n)] == 0, "a NUL follows what was read");
            if (n > 0 && (reader == 0 || LoggerFrame::knownCommand(buffer[0]))) {
                checkFrame(buffer.data(), n, stream, serial.taken(), filter, reader == 1);
            } else if (n > 0) {
                // A text line: the last bytes read as they came (a broken
                // frame may go before it), up to its carriage return.
                const std::string line(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(n));
                FUZZ_CHECK(serial.taken() - before >= line.size() &&
                               stream.compare(serial.taken() - line.size(), line.size(), line) == 0,
                           "a text reply is the bytes read");
                FUZZ_CHECK(line.find('\r') == std::string::npos || line.find('\r') == line.size() - 1,
                           "a text reply ends at its first carriage return");
                FUZZ_CHECK(line.back() == '\r' || line.size() + 1 == capacity || serial.waiting() == 0 ||
                               spentDeadline(),
                           "a text reply ends at its line end, the capacity or silence");
            }
            if (capacity < 2)
                break;  // no room for a byte: the readers read nothing
        } else {
            const char stop = reader == 2 ? '>' : '\r';
            const std::string text = reader == 2 ? link.io->Get_line(capacity, timeoutMs)
                                                 : link.io->Get_singleline(capacity, timeoutMs);
            std::string expected;
            for (size_t k = framesPossible ? 0 : before; k < serial.taken(); ++k)
                if (stream[k] != 0)
                    expected += stream[k];
            if (framesPossible)
                FUZZ_CHECK(madeOf(text, expected), "a text reply is made of the bytes read, in order");
            else
                FUZZ_CHECK(text == expected, "a text reply is the bytes read, less NULs");
            FUZZ_CHECK(text.size() <= capacity, "a text reply fits its capacity");
            FUZZ_CHECK(text.find(stop) == std::string::npos || text.find(stop) == text.size() - 1,
                       "a text reply ends at its first stop byte");
            FUZZ_CHECK(text.empty() || text.back() == stop || text.size() == capacity || serial.waiting() == 0 ||
                           spentDeadline(),
                       "a text reply ends at its stop byte, the capacity or silence");
            if (capacity == 0)
                break;
        }
        FUZZ_CHECK(serial.taken() > before || ended || (framesPossible && reader >= 2),
                   "a call takes at least one byte while bytes wait");
        if (ended)
            break;
    }
}

const std::vector<uint8_t>& knownCommands()
{
    static const std::vector<uint8_t> commands = [] {
        std::vector<uint8_t> out;
        for (int c = 0; c < 256; ++c)
            if (LoggerFrame::knownCommand(static_cast<uint8_t>(c)))
                out.push_back(static_cast<uint8_t>(c));
        return out;
    }();
    return commands;
}

// A stream made of frames: each item is read back whole, in order. Each
// frame is described by: command (an index into the known commands), shape
// (bit 0: two time bytes, bit 1: a wider time, bit 2: a long 0xFF frame,
// bit 3: a text line follows, bits 4-5: bytes between frames), time (2
// bytes), length, identifier (4 bytes), data, and for the commands with a
// second count its count and extra bytes; then the bytes between frames.
void fuzzBuilt(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t>& commands = knownCommands();
    const bool filter = data[0] & kFilter;
    const bool replies = data[0] & kReplies;
    const bool text = (data[0] & kText) && !replies;
    const size_t chunk = data[1];
    size_t at = kBuiltHeader;
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };

    std::string stream;
    std::vector<std::string> expected;
    std::string expectedText;  // the text between the frames, less NULs
    while (at < size) {
        LoggerFrame f;
        f.command = commands[next() % commands.size()];
        // Among text a NUL is padding, not a frame's start.
        if (text && f.command == 0x00)
            f.command = 0x01;
        const uint8_t shape = next();
        f.timeBytes = replies ? 4 : ((shape & 1) ? 2 : 4);
        f.timeMs = (uint32_t{next()} << 8 | next()) * ((shape & 2) ? 0x101u : 1u);
        if (replies)
            f.timeMs &= 0xFFFFFF;  // a reply frame's time starts with 0
        size_t length = next();
        if (f.command == 0xFF && (shape & 4) && !text)
            length *= 8;
        if (isCan(f.command))
            length %= 9;
        f.id = uint32_t{next()} << 24 | uint32_t{next()} << 16 | uint32_t{next()} << 8 | next();
        for (size_t k = 0; k < length; ++k)
            f.data.push_back(next());
        if (hasSecondCount(f.command)) {
            const size_t extra = next() % 16;
            for (size_t k = 0; k < extra; ++k)
                f.extra.push_back(next());
        }
        const std::string bytes = f.encode();
        stream += bytes;
        if (!filter || isCan(f.command))
            expected.push_back(bytes.substr(0, bytes.size() - 1));
        // Between frames: junk for the frame reader, a text line for the
        // reply reader (which reads everything outside a frame as text).
        const size_t between = (shape >> 4) % 4;
        std::string gap;
        for (size_t k = 0; k < between; ++k) {
            uint8_t b = next();
            if (LoggerFrame::knownCommand(b) || b == '\r')
                b = 'U';
            gap.push_back(static_cast<char>(b));
        }
        if (replies && (shape & 8)) {
            gap += '\r';
            expected.push_back(gap);
        }
        if (!replies || (shape & 8))
            stream += gap;
        for (char c : gap)
            if (c != 0)
                expectedText += c;
    }

    if (text) {
        // The line readers: the text between the frames, whole, whatever
        // the frames' bytes look like.
        Link link(filter);
        addChunks(*link.serial, stream, chunk);
        std::string got;
        for (size_t calls = 0; calls <= stream.size() + 2; ++calls) {
            const std::string part = link.io->Get_line(stream.size() + 2, 60000);
            got += part;
            if (part.empty() && link.serial->finished())
                break;
        }
        FUZZ_CHECK(got == expectedText, "the text between frames is read whole and the frames not at all");
        return;
    }

    Link link(filter);
    addChunks(*link.serial, stream, chunk);
    const size_t capacity = stream.size() + 2;
    std::vector<uint8_t> buffer(capacity);
    for (const std::string& item : expected) {
        const int n = replies ? link.io->Get_reply(buffer.data(), capacity, 60000)
                              : link.io->get_Message(buffer.data(), capacity, 60000);
        FUZZ_CHECK(std::string(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(n)) == item,
                   "each frame of the stream is read back whole and in order");
    }
    const int n = replies ? link.io->Get_reply(buffer.data(), capacity, 60000)
                          : link.io->get_Message(buffer.data(), capacity, 60000);
    FUZZ_CHECK(n == 0, "nothing follows the stream's last frame");
    FUZZ_CHECK(link.serial->finished(), "the whole stream is read");
}

std::string frameBytes(uint8_t command, std::vector<uint8_t> data, int timeBytes = 4, uint32_t id = 0x7E8,
                       std::vector<uint8_t> extra = {})
{
    return LoggerFrame{command, 0x1234, timeBytes, id, std::move(data), std::move(extra)}.encode();
}

// One frame's description in a built input.
std::string describe(uint8_t command, uint8_t shape, const std::vector<uint8_t>& data,
                     const std::vector<uint8_t>& extra = {}, const std::string& between = "")
{
    const std::vector<uint8_t>& commands = knownCommands();
    std::string out;
    for (size_t k = 0; k < commands.size(); ++k)
        if (commands[k] == command)
            out += static_cast<char>(k);
    out += static_cast<char>(shape);
    out += "\x12\x34";
    out += static_cast<char>(data.size());
    out += std::string("\x18\xDA\x07\xE8", 4);
    out.append(data.begin(), data.end());
    if (hasSecondCount(command)) {
        out += static_cast<char>(extra.size());
        out.append(extra.begin(), extra.end());
    }
    return out + between;
}

} // namespace

std::vector<std::string> fuzzSeeds()
{
    const std::string can = frameBytes(0xE8, {0x03, 0x41, 0x0D, 0x32});
    const std::string can29 = frameBytes(0xE9, {0x02, 0x01, 0x00}, 2, 0x18DAF110);
    const std::string analog = frameBytes(0x01, {0x10, 0x20}, 4, 0, {0x05});
    const std::string longOne = frameBytes(0xFF, std::vector<uint8_t>(300, 0x5A), 4, 0x1234);
    const std::string nul(1, '\0');
    return {
        // Raw: flags, capacity, chunk size, readers (two bits a call).
        std::string("\x00\x80\x00\x00", 4) + can + "junk" + can29 + analog,
        std::string("\x01\x80\x05\x00", 4) + can + frameBytes(0xF0, {1, 2, 3}) + can29,
        std::string("\x02\x10\x03\x55", 4) + can + "41 0D 32\r>" + can29,
        std::string("\x00\xC3\x00\x1B", 4) + "ATI\rELM327 v1.3 compatible\r\r>" + nul + "0100\r",
        std::string("\x00\x40\x07\x05", 4) + "OK\r" + frameBytes(0xE0, {1, 2}) + "NO DATA\r\r>" + longOne,
        std::string("\x00\x08\x00\xA0", 4) + can + can.substr(0, 6),
        // Built: flags, chunk size, frame descriptions.
        std::string("\x80\x00", 2) + describe(0xE8, 0x10, {0x03, 0x41, 0x0D, 0x32}, {}, "x") +
            describe(0x01, 0x01, {0x10, 0x20}, {0x05}) + describe(0xFF, 0x04, std::vector<uint8_t>(3, 0x20)),
        std::string("\x81\x03", 2) + describe(0xE9, 0x00, {0x02, 0x01, 0x00}) + describe(0xF2, 0x00, {7}) +
            describe(0xE0, 0x01, {}),
        std::string("\x82\x00", 2) + describe(0xE8, 0x28, {0x03, 0x41, 0x0D, 0x32}, {}, "OK") +
            describe(0xFA, 0x08, {1}, {2, 3}) + describe(0x03, 0x00, {9, 9}),
        std::string("\x84\x05", 2) + describe(0xE0, 0x30, {'>', '\r', '7'}, {}, "7E8") +
            describe(0xE3, 0x31, {0x43, 0x02}, {}, " 06 43>") + describe(0x01, 0x10, {1}, {2}, "\r"),
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    test::useScratchSettings();
    test::RecordingDialogs dialogs;  // long frames are shown to the user
    if (size >= kBuiltHeader && (data[0] & kBuilt))
        fuzzBuilt(data, size);
    else if (size >= kRawHeader && !(data[0] & kBuilt))
        fuzzRaw(data, size);
    return 0;
}
