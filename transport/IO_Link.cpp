#include "transport/IO_Link.h"

#include "transport/ErrorLog.h"
#include "transport/J2534Device.h"

#include <chrono>
#include <thread>

namespace qalvo {

namespace {
using Clock = std::chrono::steady_clock;
// How long an empty pass waits for the next byte before it looks again.
constexpr uint32_t kIdleWaitMs = 5;

LogSink& errorLogSink()
{
    static ErrorLogSink sink;
    return sink;
}
} // namespace

IO_Link::IO_Link(std::string path) : SerialPortLink(std::move(path), errorLogSink()) {}

bool IO_Link::Open_port()
{
    return openPort(CSerial::ReadNonBlocking);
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
        // A cell with bit 7 set after the read counts as nothing read: either no
        // byte came, or one that is not text.
        uint8_t cell = 0xFF;
        serial.Read(&cell, 1, nullptr, nullptr, kSerialInfinite);
        const auto now = Clock::now();
        if (cell & 0x80) {
            if (now - start > budget)
                return End::Timeout;
            if (serial.WaitForEvent(nullptr, kIdleWaitMs) != 0 && serial.LastError() != kSerialTimeout)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        dest.push_back(static_cast<char>(cell));
        if (onByte(cell))
            return End::Stop;
        if (now > deadline)
            return End::Timeout;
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
