// Conversion speed on generated recordings of a drive, against reading the
// input and writing as many bytes in the same run. Run by hand:
//   build/tests/conversion/conversion_bench [--size MB] [--runs N] [--rate ms]
//                                           [--dbc file.dbc] [--only name,...]
//                                           [--keep folder] [--cpu N]
// The database is a generated one shaped like a car's powertrain bus (143
// messages, 1,315 signals, each message with its cycle time) unless --dbc
// names a file; messages of a file without GenMsgCycleTime come every 100 ms.
// Inputs (each about --size MB, default 100):
//   drive   10 mode $01 PIDs at 10 Hz and every signal of 40 database
//           messages at 50 Hz each
//   can     every signal of every database message, each message at its
//           own cycle time
//   packed  the drive, bit-packed
//   acc     an accelerometer file
//   log     a text log of J1939 frames
// For each it prints the median conversion time of --runs runs, MB/s of
// input, frames (samples, lines) per second, the peak resident memory of the
// conversion, and the ratio to the least any converter must do, measured in
// the same run: reading the input and writing as many bytes as the larger of
// input and output (cat + write). With --cpu N every run is measured a
// second time with the process pinned to processor N (its threads share that
// one core) and the pinned figures follow. Input and output are in the page
// cache (just written). --keep leaves the inputs and the database (bench.dbc)
// in the folder named, for the whole-process harness (whole-process.sh
// beside this file), and still measures them.
#include "conversion/AccelerometerFile.h"
#include "conversion/CanLogFile.h"
#include "conversion/RecordCsvConverter.h"
#include "parameters/CanDbPidData.h"
#include "parameters/OBDData.h"
#include "tests/conversion/AccWriter.h"
#include "tests/conversion/RecordWriter.h"
#include "tests/conversion/bench/VehicleDbc.h"
#include "tests/support/TestFiles.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using qalvo::test::RecordWriter;

namespace {

struct Options {
    double megabytes = 100;
    int runs = 3;
    std::string rate = "100";
    std::string dbc;
    std::string only;
    std::string keep;
    int cpu = -1;
};

// Writes a stream to a file as it is made, so that memory stays small.
class StreamFile {
public:
    explicit StreamFile(const std::string& path) : file_(std::fopen(path.c_str(), "wb")) {}
    ~StreamFile() { close(); }
    void write(const std::string& bytes)
    {
        std::fwrite(bytes.data(), 1, bytes.size(), file_);
        size_ += bytes.size();
    }
    void close()
    {
        if (file_)
            std::fclose(file_);
        file_ = nullptr;
    }
    uint64_t size() const { return size_; }

private:
    std::FILE* file_;
    uint64_t size_ = 0;
};

// A deterministic byte source for frame contents.
struct Noise {
    uint32_t seed = 2463534242u;
    uint8_t next()
    {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return uint8_t(seed >> 11);
    }
};

struct Message {
    uint64_t id;
    std::vector<int64_t> indexes;  // of its signals in the database table
    unsigned cycleMs;              // how often it comes on the bus
};

struct Input {
    std::string name;
    std::string path;
    uint64_t bytes = 0;
    uint64_t frames = 0;
    std::function<bool(const std::string& in, const std::string& out, qalvo::ConversionReport&)> convert;
};

std::string fingerprintText(uint64_t f)
{
    char text[24];
    std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(f));
    return text;
}

// Each message's GenMsgCycleTime attribute, by identifier as the file writes it.
std::map<uint64_t, unsigned> cycleTimes(const std::string& dbcText)
{
    std::map<uint64_t, unsigned> cycles;
    std::istringstream lines(dbcText);
    std::string line;
    while (std::getline(lines, line)) {
        unsigned long long id = 0;
        unsigned ms = 0;
        if (std::sscanf(line.c_str(), "BA_ \"GenMsgCycleTime\" BO_ %llu %u", &id, &ms) == 2 && ms > 0)
            cycles[id & 0x1FFFFFFF] = ms;
    }
    return cycles;
}

class Bench {
public:
    explicit Bench(const Options& options)
        : options_(options), folder_(options.keep.empty() ? work_.path() : options.keep)
    {
    }

    bool setUp()
    {
        std::string dbc = options_.dbc;
        if (dbc.empty()) {
            dbc = folder_ + "/bench.dbc";
            qalvo::test::WriteFile(dbc, qalvo::bench::VehicleDbc());
        }
        const std::map<uint64_t, unsigned> cycles = cycleTimes(qalvo::test::ReadFile(dbc));
        if (obd_.loadCan1Database(dbc, true) != 0) {
            std::fprintf(stderr, "cannot load %s\n", dbc.c_str());
            return false;
        }
        const int entry = obd_.findEntry("CDB");
        auto* table = dynamic_cast<qalvo::CanDbPidData*>(obd_.table("CDB"));
        if (entry < 0 || !table)
            return false;
        const auto& messages = table->database().messagesById();
        for (size_t m = 0; m < messages.size(); ++m) {
            if (messages[m].signals.empty() || messages[m].id == 0)
                continue;
            const auto cycle = cycles.find(messages[m].id);
            Message message{messages[m].id, {}, cycle == cycles.end() ? 100 : cycle->second};
            for (size_t s = 0; s < messages[m].signals.size() && s < 64; ++s)
                message.indexes.push_back(int64_t(m) * 64 + int64_t(s));
            messages_.push_back(message);
        }
        for (const Message& m : messages_)
            signalCount_ += m.indexes.size();
        std::printf("database: %s, %zu messages, %zu signals\n", dbc.c_str(), messages_.size(), signalCount_);
        return !messages_.empty();
    }

    std::vector<Input> inputs()
    {
        const uint64_t target = uint64_t(options_.megabytes * 1e6);
        std::vector<Input> list;
        auto wanted = [this](const char* name) {
            return options_.only.empty() || ("," + options_.only + ",").find(std::string(",") + name + ",") !=
                                                std::string::npos;
        };
        auto record = [this](const std::string& in, const std::string& out, qalvo::ConversionReport& r) {
            return qalvo::ConvertRecordFile(in, out, options_.rate, false, obd_, nullptr, &r);
        };
        if (wanted("drive"))
            list.push_back(driveLog("drive", target, std::min<size_t>(40, messages_.size()), 10, false, false, record));
        if (wanted("can"))
            list.push_back(driveLog("can", target, messages_.size(), 0, true, false, record));
        if (wanted("packed"))
            list.push_back(driveLog("packed", target, std::min<size_t>(40, messages_.size()), 10, false, true, record));
        if (wanted("acc"))
            list.push_back(accFile(target));
        if (wanted("log"))
            list.push_back(logFile(target));
        return list;
    }

    void run(const Input& input)
    {
        Figures free, pinned;
        const std::string out = work_ / (input.name + ".csv");
        for (int i = 0; i < options_.runs; ++i) {
            if (!convertOnce(input, out, free))
                return;
            const uint64_t written = std::max(input.bytes, fileSize(out));
            const double copy = timed([&] { catAndWrite(input.path, work_ / "copy.bin", written); });
            free.ratio.push_back(free.seconds.back() / copy);
            free.copy.push_back(copy);
            if (options_.cpu >= 0) {
                PinnedTo one(options_.cpu);
                if (!one.ok()) {
                    std::printf("cannot pin to processor %d\n", options_.cpu);
                    options_.cpu = -1;
                } else if (!convertOnce(input, out, pinned)) {
                    return;
                } else {
                    pinned.ratio.push_back(pinned.seconds.back() / copy);
                    pinned.copy.push_back(copy);
                }
            }
        }
        print(input, "free", free, fileSize(out));
        if (!pinned.seconds.empty())
            print(input, ("cpu" + std::to_string(options_.cpu)).c_str(), pinned, fileSize(out));
        std::fflush(stdout);
        std::remove(out.c_str());
        std::remove((work_ / "copy.bin").c_str());
    }

private:
    using Converter = std::function<bool(const std::string&, const std::string&, qalvo::ConversionReport&)>;

    // One way of running's measured runs.
    struct Figures {
        std::vector<double> seconds, cpu, copy, ratio; // ratio: each run's against its own cat + write
        long peakKiB = 0;
    };

    // Keeps this thread, and the threads it starts meanwhile, on one processor.
    class PinnedTo {
    public:
        explicit PinnedTo(int cpu)
        {
            ::sched_getaffinity(0, sizeof before_, &before_);
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            ok_ = ::sched_setaffinity(0, sizeof one, &one) == 0;
        }
        ~PinnedTo() { ::sched_setaffinity(0, sizeof before_, &before_); }
        bool ok() const { return ok_; }

    private:
        cpu_set_t before_;
        bool ok_ = false;
    };

    bool convertOnce(const Input& input, const std::string& out, Figures& f)
    {
        resetPeakMemory();
        qalvo::ConversionReport report;
        bool ok = false;
        const double cpuBefore = cpuSeconds();
        f.seconds.push_back(timed([&] { ok = input.convert(input.path, out, report); }));
        f.cpu.push_back(cpuSeconds() - cpuBefore);
        f.peakKiB = std::max(f.peakKiB, peakMemoryKiB());
        if (!ok)
            std::printf("%-7s failed: %s\n", input.name.c_str(), report.problem.c_str());
        return ok;
    }

    static void print(const Input& input, const char* threads, const Figures& f, uint64_t outputBytes)
    {
        const double t = median(f.seconds), mb = double(input.bytes) / 1e6;
        std::printf("%-7s %-7s %9.1f %10.3f %9.1f %12.0f %10.1f %10.3f %7.1fx %10.1f %8.3f\n", input.name.c_str(),
                    threads, mb, t, mb / t, double(input.frames) / t, double(f.peakKiB) / 1024, median(f.copy),
                    median(f.ratio), double(outputBytes) / 1e6, median(f.cpu));
    }

    std::string code(int64_t index, const char* mcode)
    {
        obd_.setCurrent(index, obd_.findEntry(mcode));
        return obd_.currentKeyCode();
    }

    // Every 10 ms: each of `messageCount` messages that is due (every 20 ms,
    // or at its own cycle time), and one of `pids` mode $01 replies (each PID
    // then comes at 10 Hz).
    Input driveLog(const std::string& name, uint64_t target, size_t messageCount, size_t pids, bool ownRates,
                   bool packed, const Converter& convert)
    {
        static const char* const kPids[] = {"04", "05", "0B", "0C", "0D", "0F", "10", "11", "2F", "46"};
        Input input{name, folder_ + "/" + name + ".qrd", 0, 0, convert};
        StreamFile file(input.path);
        RecordWriter w;
        std::string items = "DBC" + fingerprintText(obd_.can1DatabaseChecksum());
        std::vector<uint8_t> pidBytes;
        for (size_t p = 0; p < pids; ++p) {
            items += "|" + obd_.codesForPid("M01", kPids[p]).at(0);
            pidBytes.push_back(uint8_t(std::strtoul(kPids[p], nullptr, 16)));
        }
        for (size_t m = 0; m < messageCount; ++m)
            for (int64_t index : messages_[m].indexes)
                items += "|" + code(index, "CDB");
        w.record(0x05, 0, 0, {2});
        w.text(0x02, 0, 0, items);
        if (packed)
            w.switchToPacked();
        Noise noise;
        qalvo::test::Bytes data(8);
        uint64_t last = 0; // time of the record before, in 100 us
        std::vector<size_t> due;
        for (uint64_t tick = 0; file.size() < target; ++tick) {
            // Messages come in ticks of 10 ms, each at a phase of its own.
            due.clear();
            for (size_t m = 0; m < messageCount; ++m) {
                const uint64_t period = ownRates ? std::max(1u, messages_[m].cycleMs / 10) : 2;
                if (tick % period == m % period)
                    due.push_back(m);
            }
            // Frames of this tick share its 100 units of time.
            const size_t records = due.size() + (pids ? 1 : 0);
            for (size_t k = 0; k < records; ++k) {
                const uint64_t at = tick * 100 + k * 100 / records;
                const uint32_t step = uint32_t(at - last);
                last = at;
                if (k < due.size()) {
                    const Message& m = messages_[due[k]];
                    for (auto& b : data)
                        b = noise.next();
                    w.record(m.id > 0x7FF ? 0xE1 : 0xE0, step, m.id, data);
                } else {
                    const uint8_t pid = pidBytes[tick % pids];
                    w.record(0xFF, step, 0x7E8, {0x41, pid, noise.next(), noise.next()});
                }
                ++input.frames;
            }
            if (tick % 64 == 0)
                file.write(w.takeWholeBytes());
        }
        if (packed)
            w.endOfData();
        file.write(w.str());
        input.bytes = file.size();
        return input;
    }

    Input accFile(uint64_t target)
    {
        Input input{"acc", folder_ + "/drive.ACC", 0, 0,
                    [](const std::string& in, const std::string& out, qalvo::ConversionReport& r) {
                        return qalvo::ConvertAccFile(in, out, &r);
                    }};
        StreamFile file(input.path);
        file.write("QALVO ACC v2\r\nRate 100 Hz\r\n");
        Noise noise;
        for (uint64_t k = 0; file.size() < target; ++k) {
            std::vector<uint32_t> samples(100);
            for (auto& s : samples)
                s = (uint32_t(noise.next()) << 16) | (uint32_t(noise.next()) << 8) | noise.next();
            file.write(qalvo::test::AccBlock(std::to_string(1000 + 1000 * k), samples));
            input.frames += 100;
        }
        input.bytes = file.size();
        return input;
    }

    Input logFile(uint64_t target)
    {
        Input input{"log", folder_ + "/drive.LOG", 0, 0,
                    [this](const std::string& in, const std::string& out, qalvo::ConversionReport& r) {
                        return qalvo::ConvertLogFile(in, out, obd_, &r);
                    }};
        // Engine data every 10 ms, the others every 100 ms or slower.
        static const uint32_t kIds[] = {0x0CF00400, 0x18FEF100, 0x18FEEE00, 0x18FEF200, 0x18FEF500,
                                        0x18FEFC17, 0x18FEE500, 0x18FEEF00, 0x18FEF700, 0x18FFCD17, 0x18EA00F9};
        StreamFile file(input.path);
        file.write("; J1939 log\r\n");
        Noise noise;
        std::string chunk;
        for (uint64_t tick = 0; file.size() < target; ++tick) {
            for (size_t k = 0; k < std::size(kIds); ++k) {
                if (k > 0 && (tick + k) % 10 != 0)
                    continue;
                char line[80];
                std::snprintf(line, sizeof line, "%llu.%03llu %08X %02X %02X %02X %02X %02X %02X %02X %02X\r\n",
                              static_cast<unsigned long long>(tick / 100),
                              static_cast<unsigned long long>(tick % 100 * 10), kIds[k], noise.next(), noise.next(),
                              noise.next(), noise.next(), noise.next(), noise.next(), noise.next(), noise.next());
                chunk += line;
                ++input.frames;
            }
            if (chunk.size() > (1 << 20)) {
                file.write(chunk);
                chunk.clear();
            }
        }
        file.write(chunk);
        input.bytes = file.size();
        return input;
    }

    static double timed(const std::function<void()>& f)
    {
        const auto start = std::chrono::steady_clock::now();
        f();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Processor time of this process, user and system.
    static double cpuSeconds()
    {
        struct rusage usage;
        ::getrusage(RUSAGE_SELF, &usage);
        return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    static double median(std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
    // Reads the input as `cat in > out` does and writes `bytes` bytes (the
    // input's again when it is shorter).
    static void catAndWrite(const std::string& in, const std::string& out, uint64_t bytes)
    {
        const int from = ::open(in.c_str(), O_RDONLY | O_CLOEXEC);
        const int to = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        std::vector<char> buffer(1 << 20);
        ssize_t n = 0;
        bool atEnd = false;
        while (from >= 0 && to >= 0 && (bytes > 0 || !atEnd)) {
            if (!atEnd) {
                n = ::read(from, buffer.data(), buffer.size());
                atEnd = n <= 0;
                if (atEnd)
                    n = ssize_t(buffer.size());
            }
            const size_t chunk = size_t(std::min<uint64_t>(bytes, uint64_t(n)));
            if (chunk > 0 && ::write(to, buffer.data(), chunk) != ssize_t(chunk))
                break;
            bytes -= chunk;
        }
        if (from >= 0)
            ::close(from);
        if (to >= 0)
            ::close(to);
    }
    static uint64_t fileSize(const std::string& path)
    {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f)
            return 0;
        std::fseek(f, 0, SEEK_END);
        const long n = std::ftell(f);
        std::fclose(f);
        return n < 0 ? 0 : uint64_t(n);
    }
    // The kernel's peak of resident memory, from this point on when it can
    // be reset; else the process's peak so far.
    static void resetPeakMemory()
    {
        if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", f);
            std::fclose(f);
        }
    }
    static long peakMemoryKiB()
    {
        if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
            char line[256];
            long kib = -1;
            while (std::fgets(line, sizeof line, f))
                if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1)
                    break;
            std::fclose(f);
            if (kib >= 0)
                return kib;
        }
        struct rusage usage;
        ::getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss;
    }

    Options options_;
    qalvo::test::TestSettings settings_;
    qalvo::test::TempDir work_;
    std::string folder_;  // where the inputs go
    qalvo::OBDData obd_{true};
    std::vector<Message> messages_;
    size_t signalCount_ = 0;
};

// The 1, 5 and 15 minute load averages.
std::string loadAverage()
{
    double load[3] = {0, 0, 0};
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3)
            load[0] = load[1] = load[2] = -1;
        std::fclose(f);
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool value = i + 1 < argc;
        if (a == "--size" && value)
            options.megabytes = std::atof(argv[++i]);
        else if (a == "--runs" && value)
            options.runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--rate" && value)
            options.rate = argv[++i];
        else if (a == "--dbc" && value)
            options.dbc = argv[++i];
        else if (a == "--only" && value)
            options.only = argv[++i];
        else if (a == "--keep" && value)
            options.keep = argv[++i];
        else if (a == "--cpu" && value)
            options.cpu = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "usage: %s [--size MB] [--runs N] [--rate ms] [--dbc file.dbc] "
                                 "[--only drive,can,packed,acc,log] [--keep folder] [--cpu N]\n", argv[0]);
            return 2;
        }
    }
    if (!std::getenv("QALVO_DATA_DIR"))
        ::setenv("QALVO_DATA_DIR", QALVO_BENCH_DATA_DIR, 1);
    Bench bench(options);
    if (!bench.setUp())
        return 1;
    std::printf("rate %s ms, %d runs each (medians; ratio: median of each run's against its own cat + write)\n",
                options.rate.c_str(), options.runs);
    std::printf("in process, input and output in the page cache; load average %s\n", loadAverage().c_str());
    std::printf("%-7s %-7s %9s %10s %9s %12s %10s %10s %8s %10s %8s\n", "input", "threads", "MB", "convert s", "MB/s",
                "frames/s", "peak MiB", "cat+wr s", "ratio", "output MB", "cpu s");
    for (const Input& input : bench.inputs()) {
        bench.run(input);
        if (options.keep.empty())
            std::remove(input.path.c_str());
    }
    std::printf("load average at the end %s\n", loadAverage().c_str());
    return 0;
}
