// Benchmark (not a test): how long each raw CAN transmit leaves the bus
// unheard. The simulated logger's bus carries one frame every millisecond;
// a host reads it through libqalvo32.so on one thread and writes a raw frame
// every `transmit-ms` on another. A frame the host did not receive fell
// while the logger's monitor was off for a transmit: the frames lost per
// transmit, times 1 ms, are the receive gap per transmit. A first phase
// without transmits measures the loss that has nothing to do with them.
//
//   passthru_raw_gap_bench [seconds=10] [transmit-ms=50] [reply-delay-ms=0]
#include "passthru/j2534.h"
#include "tests/passthru/bench/BenchChannel.h"
#include "tools/logger-sim/LoggerSim.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

using namespace qalvo;
using Clock = std::chrono::steady_clock;

namespace {

std::uint32_t Id_of(const PASSTHRU_MSG& m)
{
    return static_cast<std::uint32_t>(m.Data[0]) << 24 | static_cast<std::uint32_t>(m.Data[1]) << 16 |
           static_cast<std::uint32_t>(m.Data[2]) << 8 | m.Data[3];
}

double Seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Phase {
    double seconds = 0;
    long long received = 0;
    std::vector<double> writeMs;
};

// Reads the bus for `seconds` while writing a raw frame every `transmitMs`
// (0: none).
Phase Run_phase(J2534_ULONG channel, double seconds, int transmitMs)
{
    Phase phase;
    std::atomic<bool> running{true};
    std::atomic<long long> received{0};
    std::thread reader([&] {
        std::vector<PASSTHRU_MSG> msgs(64);
        while (running) {
            J2534_ULONG count = static_cast<J2534_ULONG>(msgs.size());
            PassThruReadMsgs(channel, msgs.data(), &count, 20);
            for (J2534_ULONG i = 0; i < count; ++i)
                received += Id_of(msgs[i]) == 0x100;
        }
    });
    // The reader starts from an empty queue and a monitor in its stride.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const long long before = received;
    const auto start = Clock::now();
    PASSTHRU_MSG frame;
    std::memset(&frame, 0, sizeof frame);
    frame.ProtocolID = CAN;
    frame.DataSize = 12;
    const unsigned char data[12] = {0x00, 0x00, 0x07, 0xDF, 0x02, 0x01, 0x0D, 0x00, 0x00, 0x00, 0x00, 0x00};
    std::memcpy(frame.Data, data, sizeof data);
    auto next = start;
    while (Seconds_since(start) < seconds) {
        if (transmitMs <= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        std::this_thread::sleep_until(next);
        next += std::chrono::milliseconds(transmitMs);
        J2534_ULONG one = 1;
        const auto sent = Clock::now();
        if (PassThruWriteMsgs(channel, &frame, &one, 0) != STATUS_NOERROR)
            std::fprintf(stderr, "a write failed\n");
        phase.writeMs.push_back(Seconds_since(sent) * 1000.0);
    }
    phase.seconds = Seconds_since(start);
    phase.received = received - before;
    running = false;
    reader.join();
    return phase;
}

double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    const int transmitMs = argc > 2 ? std::atoi(argv[2]) : 50;
    const int delayMs = argc > 3 ? std::atoi(argv[3]) : 0;

    sim::Vehicle car = sim::Vehicle::standard();
    sim::BusFrame tick;
    tick.id = 0x100;
    tick.data = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    tick.periodMs = 1;
    car.busFrames = {tick};
    sim::LoggerSim logger(car);
    std::string error;
    if (!logger.start(&error)) {
        std::fprintf(stderr, "logger simulator: %s\n", error.c_str());
        return 1;
    }
    sim::Faults faults;
    faults.replyDelayMs = delayMs;
    logger.setFaults(faults);
    ScratchFolder folder;
    if (!Entered_or_said(folder))
        return 1;
    J2534_ULONG device = 0, channel = 0;
    if (!Open_bench_channel(logger.slavePath(), device, channel))
        return 1;
    const Phase quiet = Run_phase(channel, std::min(seconds, 3.0), 0);
    const Phase busy = Run_phase(channel, seconds, transmitMs);
    PassThruDisconnect(channel);
    PassThruClose(device);
    logger.stop();

    const double quietLost = quiet.seconds * 1000.0 - static_cast<double>(quiet.received);
    const double quietShare = quietLost / (quiet.seconds * 1000.0);
    const double busyLost = busy.seconds * 1000.0 - static_cast<double>(busy.received);
    // What would have been lost without transmits is not theirs.
    const double transmitLost = std::max(0.0, busyLost - quietShare * busy.seconds * 1000.0);
    const double transmits = static_cast<double>(busy.writeMs.size());
    std::printf("bus: one frame every 1 ms; logger answers %d ms late; a raw frame written every %d ms\n", delayMs,
                transmitMs);
    std::printf("without transmits: %.1f s, received %lld of %.0f frames (%.0f lost)\n", quiet.seconds,
                quiet.received, quiet.seconds * 1000.0, quietLost);
    std::printf("with transmits: %.1f s, %.0f transmits, received %lld of %.0f frames (%.0f lost)\n", busy.seconds,
                transmits, busy.received, busy.seconds * 1000.0, busyLost);
    std::printf("PassThruWriteMsgs: median %.2f ms, 90th percentile %.2f ms, largest %.2f ms\n",
                Percentile(busy.writeMs, 0.5), Percentile(busy.writeMs, 0.9), Percentile(busy.writeMs, 1.0));
    std::printf("receive gap per transmit: %.2f ms\n", transmits > 0 ? transmitLost / transmits : 0.0);
    return 0;
}
