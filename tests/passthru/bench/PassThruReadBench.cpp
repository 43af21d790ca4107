// Benchmark of the pass-through library's CAN monitor read path (not a test):
// a simulated logger in a child process streams CAN monitor lines of a
// saturated bus (8 frames every millisecond: 8,000 frames/s) and this process
// reads them through libqalvo32.so as a J2534 host does (PassThruReadMsgs in
// a loop). Prints the frames received per second, the processor time of this
// process (the library and the host loop) as a share of one core, and the
// frames lost (sent by the logger and never returned). The library's trace
// goes to a folder under $TMPDIR (default /tmp) that the run removes.
//
//   passthru_read_bench [seconds=10] [frames-per-ms=8] [msgs-per-read=64] [read-timeout-ms=100]
#include "passthru/j2534.h"
#include "tests/passthru/bench/BenchChannel.h"
#include "tools/logger-sim/LoggerSim.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

using namespace qalvo;
using Clock = std::chrono::steady_clock;

namespace {

double Cpu_seconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

bool Write_all(int fd, const std::string& text)
{
    return ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

std::string Read_line(int fd)
{
    std::string line;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

// The child: the simulated logger. Commands from the parent, one line each:
// "go" forgets what was sent so far, "stop" ends the bus traffic, "count"
// answers the number of monitor lines sent since "go", "quit" ends.
int Run_logger(int framesPerMs, int toParent, int fromParent)
{
    sim::Vehicle car = sim::Vehicle::standard();
    car.busFrames.clear();
    for (int k = 0; k < framesPerMs; ++k) {
        sim::BusFrame f;
        f.id = 0x100 + static_cast<std::uint32_t>(k);
        f.data = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, static_cast<std::uint8_t>(k)};
        f.periodMs = 1;
        car.busFrames.push_back(f);
    }
    sim::LoggerSim logger(car);
    std::string error;
    if (!logger.start(&error)) {
        Write_all(toParent, "error " + error + "\n");
        return 1;
    }
    Write_all(toParent, logger.slavePath() + "\n");
    for (;;) {
        std::string command = Read_line(fromParent);
        if (command == "go") {
            logger.clearTranscript();
        } else if (command == "stop") {
            sim::Vehicle quiet = car;
            quiet.busFrames.clear();
            logger.setVehicle(quiet);
        } else if (command == "count") {
            // Monitor lines: "<seconds>.<ms> <id> <bytes>" ended by CR.
            long long lines = 0;
            std::string pending;
            for (const sim::TranscriptEntry& e : logger.transcript()) {
                if (e.direction != sim::Direction::ToHost)
                    continue;
                for (char c : e.bytes) {
                    if (c == '\r') {
                        if (pending.size() > 10 && pending.find('.') != std::string::npos)
                            ++lines;
                        pending.clear();
                    } else if (c != '\n') {
                        pending += c;
                    }
                }
            }
            Write_all(toParent, std::to_string(lines) + "\n");
        } else {
            break;
        }
    }
    logger.stop();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    const int framesPerMs = argc > 2 ? std::atoi(argv[2]) : 8;
    const J2534_ULONG perRead = argc > 3 ? static_cast<J2534_ULONG>(std::atoi(argv[3])) : 64;
    const J2534_ULONG timeoutMs = argc > 4 ? static_cast<J2534_ULONG>(std::atoi(argv[4])) : 100;

    int up[2], down[2];
    if (pipe(up) != 0 || pipe(down) != 0)
        return 1;
    pid_t child = fork();
    if (child == 0) {
        close(up[0]);
        close(down[1]);
        _exit(Run_logger(framesPerMs, up[1], down[0]));
    }
    close(up[1]);
    close(down[0]);
    std::string path = Read_line(up[0]);
    if (path.empty() || path.rfind("error", 0) == 0) {
        std::fprintf(stderr, "logger simulator: %s\n", path.c_str());
        return 1;
    }
    ScratchFolder folder;
    if (!Entered_or_said(folder))
        return 1;
    J2534_ULONG device = 0, channel = 0;
    if (!Open_bench_channel(path, device, channel))
        return 1;
    Write_all(down[1], "go\n");

    std::vector<PASSTHRU_MSG> msgs(perRead);
    long long received = 0, calls = 0;
    auto read_some = [&]() {
        J2534_ULONG count = perRead;
        PassThruReadMsgs(channel, msgs.data(), &count, timeoutMs);
        ++calls;
        received += count;
        return count;
    };
    const double cpuStart = Cpu_seconds();
    const auto start = Clock::now();
    while (std::chrono::duration<double>(Clock::now() - start).count() < seconds)
        read_some();
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = Cpu_seconds() - cpuStart;
    const long long inTime = received;

    // The bus falls silent; what is still on its way is read, then counted.
    Write_all(down[1], "stop\n");
    auto idleSince = Clock::now();
    while (std::chrono::duration<double>(Clock::now() - idleSince).count() < 1.0) {
        if (read_some() > 0)
            idleSince = Clock::now();
    }
    Write_all(down[1], "count\n");
    long long sent = std::atoll(Read_line(up[0]).c_str());

    PassThruDisconnect(channel);
    PassThruClose(device);
    Write_all(down[1], "quit\n");
    int status = 0;
    waitpid(child, &status, 0);

    std::printf("bus: %d frames per ms (%d frames/s offered), %.1f s, reads of up to %u messages, time-out %u ms\n",
                framesPerMs, framesPerMs * 1000, wall, static_cast<unsigned>(perRead),
                static_cast<unsigned>(timeoutMs));
    std::printf("received %.0f frames/s (%lld in %.1f s, %lld PassThruReadMsgs calls)\n", inTime / wall, inTime,
                wall, calls);
    std::printf("processor time %.2f s: %.1f%% of one core\n", cpu, 100.0 * cpu / wall);
    std::printf("logger sent %lld monitor lines, library returned %lld, lost %lld (%.2f%%)\n", sent, received,
                sent - received, sent ? 100.0 * static_cast<double>(sent - received) / static_cast<double>(sent) : 0.0);
    return 0;
}
