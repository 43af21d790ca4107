// The pass-through library's reading of the logger's text (IO_Link over a
// port in memory, the bytes arriving in chunks): replies up to the prompt
// (Get_line), single lines (Getline_newline), and CAN monitor lines taken
// from the read buffer as the library's monitor does (Fill, Take_line,
// Parse_monitor_line, Drop of text without a line end; with a flag, lines
// ended by the prompt too, as the exchange reads). Properties: what the
// readers hand out is the stream's bytes in order without those with bit 7
// set, nothing lost or doubled, and the link's read position agrees with it;
// a reply ends at its first stop byte, its capacity, the stream's end (or its
// budget, on a machine busy enough to spend it); a taken line ends at its
// first line end and nothing taken leaves a line end in the buffer; a
// monitor message holds its identifier and at most 8 bytes; each call takes
// a byte or finds the stream ended, so reads end.
#include "passthru/PassThruDevice.h"
#include "tests/fuzz/FuzzSeeds.h"
#include "tests/transport/MemorySerial.h"
#include "transport/IO_Link.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace qalvo;

namespace {

constexpr size_t kHeader = 4;  // flags, capacity, chunk size, readers
// How much text without a line end the monitor keeps (flags bits 0-1 pick
// one): the library's own limit and smaller ones. Flag bit 2: the prompt
// ends a piece too.
constexpr size_t kMonitorLimits[4] = {4096, 8, 40, 200};

bool isStop(char c)
{
    return c == '>' || c == '%';
}

bool isLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

// The library's log would grow for the whole run: a folder of its name in the
// scratch folder keeps it from opening.
void keepErrorLogClosed()
{
    static bool done = false;
    if (!done) {
        done = true;
        ::mkdir("errorlog.txt", 0700);
    }
}

class Checker {
public:
    Checker(const std::string& stream, test::MemorySerial& serial, IO_Link& link)
        : stream_(stream), serial_(serial), link_(link), kept_(stream.size() + 1, 0)
    {
        for (size_t i = 0; i < stream.size(); ++i) {
            kept_[i + 1] = kept_[i] + ((static_cast<uint8_t>(stream[i]) & 0x80) ? 0 : 1);
            if (!(static_cast<uint8_t>(stream[i]) & 0x80))
                text_ += stream[i];
        }
    }
    // Bytes of the stream the link has taken from its buffer.
    size_t consumed() const { return serial_.taken() - link_.Buffered(); }
    // What a reader handed out is the next text of the stream.
    void handedOut(const std::string& text, const char* what)
    {
        FUZZ_CHECK(text_.compare(cursor_, text.size(), text) == 0, std::string(what) + " is the stream's next text");
        cursor_ += text.size();
        FUZZ_CHECK(kept_[consumed()] == cursor_, std::string(what) + ": the read position agrees with what came out");
    }
    void dropped()
    {
        cursor_ = kept_[consumed()];
    }
    // Whether bytes are left to read, buffered or not.
    bool ended() const { return serial_.finished() && link_.Buffered() == 0; }
    std::string buffered() const { return stream_.substr(consumed(), link_.Buffered()); }

private:
    const std::string& stream_;
    test::MemorySerial& serial_;
    IO_Link& link_;
    std::vector<size_t> kept_;  // text bytes among the stream's first n
    std::string text_;          // the stream without bytes with bit 7 set
    size_t cursor_ = 0;
};

// `spentBudget`: the call took as long as its reader's budget, which may
// then have ended it (the bytes arrive without delay, but a busy machine can
// still hold a call that long).
void checkReply(const std::string& reply, size_t capacity, bool (*stop)(char), const Checker& checker,
                bool spentBudget, const char* what)
{
    FUZZ_CHECK(reply.size() <= capacity, std::string(what) + " fits its capacity");
    for (size_t i = 0; i + 1 < reply.size(); ++i)
        FUZZ_CHECK(!stop(reply[i]), std::string(what) + " ends at its first stop byte");
    FUZZ_CHECK((!reply.empty() && stop(reply.back())) || reply.size() == capacity || checker.ended() || spentBudget,
               std::string(what) + " ends at its stop byte, its capacity, the stream's end or its budget");
}

bool spent(std::chrono::steady_clock::time_point start, uint32_t budgetMs)
{
    return std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(budgetMs);
}

bool isLineEndOrStop(char c)
{
    return isLineEnd(c) || isStop(c);
}

// One pass of the monitor: the whole lines that are there, then what is
// too long to become one. With `prompt` (the exchange's reading) a stop byte
// ends a piece too. Each piece is stamped when the read that brought its end
// returned: never later than now, never before an earlier piece.
void monitorPass(IO_Link& link, Checker& checker, size_t limit, bool prompt)
{
    link.Fill();
    std::string line;
    IO_Link::Clock::time_point arrived, previous;
    const auto isEnd = prompt ? isLineEndOrStop : isLineEnd;
    while (link.Take_line(line, prompt, &arrived)) {
        checker.handedOut(line, "a monitor line");
        FUZZ_CHECK(!line.empty() && isEnd(line.back()), "a monitor line ends at a line end");
        for (size_t i = 0; i + 1 < line.size(); ++i)
            FUZZ_CHECK(!isEnd(line[i]), "a monitor line ends at its first line end");
        FUZZ_CHECK(arrived <= IO_Link::Clock::now() && arrived >= previous, "a line's arrival is in order and past");
        previous = arrived;
        PASSTHRU_MSG msg {};
        if (Parse_monitor_line(line, CAN, msg)) {
            FUZZ_CHECK(msg.DataSize >= 4 && msg.DataSize <= 12, "a monitor message is an identifier and up to 8 bytes");
            FUZZ_CHECK(msg.ExtraDataIndex == msg.DataSize && msg.ProtocolID == CAN, "a monitor message's header");
        }
    }
    const std::string rest = checker.buffered();
    FUZZ_CHECK(rest.find_first_of(prompt ? "\r\n>%" : "\r\n") == std::string::npos,
               "no whole line is left in the buffer");
    if (link.Buffered() > limit) {
        link.Drop(link.Buffered());
        FUZZ_CHECK(link.Buffered() == 0, "dropping everything buffered empties the buffer");
        checker.dropped();
    }
}

} // namespace

std::vector<std::string> fuzzSeeds()
{
    return {
        // flags (monitor limit), capacity, chunk size, readers (two bits a call)
        std::string("\x00\x80\x00\x00", 4) + "ATZ\r\r\rELM327 v1.3 compatible\r\r>",
        std::string("\x00\x80\x03\x05", 4) + "canecho\r\nOK\r\n1.234 7E8 03 41 0D 32\r\n2.5 18DAF110 02 01 00\r\n",
        std::string("\x01\x10\x04\x1A", 4) + "7E8 10 14 49 02 01 31 44 34\r7E8 21 47 50 30 30 52 35\r\r%",
        std::string("\x02\xC1\x00\xAA", 4) + "0.001 123 11 22 33 44 55 66 77 88\r0.002 7FF\rgarbage\xB0\xFF text\r",
        std::string("\x00\x05\x02\x11", 4) + "12.4V\r>SEARCHING...\rNO DATA\r\r>",
        std::string("\x03\x80\x01\x22", 4) + "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22\n",
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kHeader)
        return 0;
    keepErrorLogClosed();
    const size_t limit = kMonitorLimits[data[0] & 3];
    const size_t capacity = data[1] < 0xC0 ? data[1] : size_t{256} << (data[1] & 7);
    const size_t chunk = data[2] ? data[2] : size;
    const uint8_t readers = data[3];
    const std::string stream(reinterpret_cast<const char*>(data) + kHeader, size - kHeader);

    auto port = std::make_unique<test::MemorySerial>(CSerial::ReadNonBlocking);
    test::MemorySerial& serial = *port;
    IO_Link link("fuzz", std::move(port));
    for (size_t at = 0; at < stream.size(); at += chunk)
        serial.add(stream.substr(at, chunk));
    Checker checker(stream, serial, link);

    size_t calls = 0;
    for (size_t i = 0;; ++i) {
        if (serial.waiting() == 0)
            serial.arrive();
        const bool ended = checker.ended();
        const size_t before = serial.taken() + checker.consumed();
        ++calls;
        FUZZ_CHECK(calls <= 2 * stream.size() + 8, "every call takes a byte until the stream ends");
        const auto start = std::chrono::steady_clock::now();
        switch ((readers >> (2 * (i % 4))) & 3) {
        case 0: {
            const std::string reply = link.Get_line(capacity);
            checker.handedOut(reply, "a reply");
            checkReply(reply, capacity, isStop, checker, spent(start, IO_Link::kGetLineBudgetMs), "a reply");
            break;
        }
        case 1: {
            const std::string line = link.Getline_newline(capacity);
            checker.handedOut(line, "a line");
            checkReply(line, capacity, isLineEnd, checker, spent(start, IO_Link::kNewlineBudgetMs), "a line");
            break;
        }
        default:
            monitorPass(link, checker, limit, (data[0] & 4) != 0);
            break;
        }
        const bool moved = serial.taken() + checker.consumed() > before;
        if (ended || (!moved && serial.finished()))
            break;
        FUZZ_CHECK(moved || capacity == 0, "a call takes at least one byte while bytes wait");
        if (!moved)
            break;  // no capacity: the readers take nothing
    }
    // Whatever is left: the monitor takes its lines and drops the rest.
    for (size_t pass = 0; pass <= stream.size() && !checker.ended(); ++pass) {
        serial.arrive();
        monitorPass(link, checker, 0, false);
    }
    FUZZ_CHECK(checker.ended(), "the whole stream is read");
    return 0;
}
