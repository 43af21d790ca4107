#include "transport/IO_Link.h"

#include "transport/ErrorLog.h"
#include "transport/J2534Device.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace qalvo {

namespace {
using Clock = std::chrono::steady_clock;
// How long an empty pass waits for the next byte before it looks again.
constexpr uint32_t kIdleWaitMs = 5;
// One read of the port takes at most this much.
constexpr size_t kReadChunk = 16384;
// The read buffer takes no more from the port beyond this (the rest waits in
// the driver, as unbuffered reads left it).
constexpr size_t kBufferLimit = 1 << 20;

LogSink& errorLogSink()
{
    static ErrorLogSink sink;
    return sink;
}
} // namespace

IO_Link::IO_Link(std::string path, std::unique_ptr<CSerial> port)
    : SerialPortLink(std::move(path), errorLogSink(), std::move(port))
{
}

void IO_Link::Forget_buffer()
{
    inBase_ += in_.size();
    in_.clear();
    inPos_ = 0;
    arrivals_.clear();
}

void IO_Link::Forget_arrivals()
{
    const uint64_t taken = inBase_ + inPos_;
    while (!arrivals_.empty() && arrivals_.front().end <= taken)
        arrivals_.pop_front();
}

bool IO_Link::Open_port()
{
    Forget_buffer();
    failure_ = 0;
    return openPort(CSerial::ReadNonBlocking);
}

void IO_Link::Note_failure(int32_t code)
{
    if (code != 0 && code != kSerialTimeout && failure_ == 0)
        failure_ = code;
}

int32_t IO_Link::Put_line(const std::string& text)
{
    int32_t code = SerialPortLink::Put_line(text);
    Note_failure(code);
    return code;
}

int32_t IO_Link::Purge()
{
    Forget_buffer();
    return serial.Purge();
}

bool IO_Link::Fill()
{
    if (failure_ != 0)
        return false;
    if (inPos_ == in_.size()) {
        Forget_buffer();
    } else if (inPos_ > kReadChunk) {
        inBase_ += inPos_;
        in_.erase(0, inPos_);
        inPos_ = 0;
    }
    if (in_.size() - inPos_ >= kBufferLimit)
        return true;
    char chunk[kReadChunk];
    uint32_t count = 0;
    int32_t code = serial.Read(chunk, sizeof chunk, &count, nullptr, kSerialInfinite);
    if (count > 0) {
        in_.append(chunk, count);
        arrivals_.push_back({inBase_ + in_.size(), Clock::now()});
    }
    Note_failure(code);
    return failure_ == 0;
}

void IO_Link::Wait_input(uint32_t ms)
{
    if (serial.WaitForEvent(nullptr, ms) != 0 && serial.LastError() != kSerialTimeout)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool IO_Link::Take_line(std::string& line, bool prompt, Clock::time_point* arrived)
{
    const char* begin = in_.data() + inPos_;
    const size_t n = in_.size() - inPos_;
    size_t end = 0;
    while (end < n && begin[end] != '\r' && begin[end] != '\n' && !(prompt && (begin[end] == '>' || begin[end] == '%')))
        ++end;
    if (end == n)
        return false;
    line.clear();
    for (size_t k = 0; k <= end; ++k)
        if (!(static_cast<unsigned char>(begin[k]) & 0x80))
            line.push_back(begin[k]);
    inPos_ += end + 1;
    if (arrived) {
        const uint64_t last = inBase_ + inPos_; // one past the line's end
        *arrived = Clock::now();
        for (const Arrival& a : arrivals_) {
            if (a.end >= last) {
                *arrived = a.at;
                break;
            }
        }
    }
    Forget_arrivals();
    return true;
}

void IO_Link::Drop(size_t count)
{
    inPos_ += std::min(count, Buffered());
    Forget_arrivals();
}

template <class OnByte>
IO_Link::End IO_Link::readText(std::string& dest, size_t capacity, uint32_t budgetMs, OnByte onByte)
{
    const auto start = Clock::now();
    const auto budget = std::chrono::milliseconds(budgetMs);
    const auto deadline = start + budget + std::chrono::milliseconds(kReaderGraceMs);
    for (;;) {
        if (dest.size() >= capacity)
            return End::Full;
        if (inPos_ == in_.size()) {
            Fill();
            const auto now = Clock::now();
            if (inPos_ == in_.size()) {
                // Nothing came: a port that failed gives nothing more, a silent
                // one is waited for within the budget.
                if (failure_ != 0 || now - start > budget)
                    return End::Timeout;
                Wait_input(kIdleWaitMs);
                continue;
            }
            // As long as bytes keep coming, the reader still ends at its deadline.
            if (now > deadline)
                return End::Timeout;
        }
        // Bytes with bit 7 set are not text: they are dropped.
        const uint8_t b = static_cast<uint8_t>(in_[inPos_++]);
        if (!arrivals_.empty() && arrivals_.front().end <= inBase_ + inPos_)
            arrivals_.pop_front();
        if (b & 0x80)
            continue;
        dest.push_back(static_cast<char>(b));
        if (onByte(b))
            return End::Stop;
    }
}

std::string IO_Link::Get_line(size_t capacity)
{
    Write_errorlog("Get_line called: ");
    std::string dest;
    std::string echo;
    End end = readText(dest, capacity, kGetLineBudgetMs, [&](uint8_t b) {
        if (b == '\r')
            echo += '\n';
        else
            echo += static_cast<char>(b);
        return b == '>' || b == '%';
    });
    switch (end) {
    case End::Stop:
        echo += " [Got prompt]\n";
        break;
    case End::Timeout:
        echo += " [Got timeout]\n";
        break;
    case End::Full:
        echo += " [Reply too long]\n";
        break;
    }
    Write_errorlog(echo);
    return dest;
}

std::string IO_Link::Getline_newline(size_t capacity)
{
    std::string dest;
    End end = readText(dest, capacity, kNewlineBudgetMs, [](uint8_t b) { return b == '\n' || b == '\r'; });
    if (end == End::Timeout)
        Write_errorlog("Getline_newline: [Got timeout]\n");
    else if (end == End::Full)
        Write_errorlog("Getline_newline: [Reply too long]\n");
    return dest;
}

DeviceBuild LibraryDeviceBuild()
{
    DeviceBuild build;
    build.makeLink = [](const std::string& path) { return std::make_unique<IO_Link>(path); };
    build.log = &errorLogSink();
    build.initialise = true;
    return build;
}

} // namespace qalvo
