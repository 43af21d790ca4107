// Conversion speed on generated recordings of a drive, against reading the
// input and writing as many bytes in the same run. Run by hand:
//   build/tests/conversion/conversion_bench [--size MB] [--runs N] [--rate ms]
//                                           [--dbc file.dbc] [--only name,...]
//                                           [--keep folder]
// Inputs (each about --size MB, default 100):
//   drive   10 mode $01 PIDs at 10 Hz and every signal of 40 database
//           messages at 50 Hz each
//   can     every signal of every database message at 50 Hz each
//   packed  the drive, bit-packed
//   acc     an accelerometer file
//   log     a text log of J1939 frames
// For each it prints the median conversion time of --runs runs, MB/s of
// input, frames (samples, lines) per second, the peak resident memory of the
// conversion, and the ratio to the least any converter must do, measured in
// the same run: reading the input and writing as many bytes as the larger of
// input and output (cat + write). --keep leaves the inputs in the folder
// named (for trying them with the program itself) and still measures them.
#include "conversion/AccelerometerFile.h"
#include "conversion/CanLogFile.h"
#include "conversion/RecordCsvConverter.h"
#include "parameters/CanDbPidData.h"
#include "parameters/OBDData.h"
#include "tests/conversion/AccWriter.h"
#include "tests/conversion/RecordWriter.h"
#include "tests/support/TestFiles.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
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
    std::string dbc = QALVO_BENCH_DBC;
    std::string only;
    std::string keep;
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

// A database of 143 messages like a car's, for when no file is given.
std::string syntheticDbc()
{
    std::string text;
    Noise noise;
    for (int m = 0; m < 143; ++m) {
        text += "BO_ " + std::to_string(0x100 + m * 7) + " M" + std::to_string(m) + ": 8 ECU\n";
        const int signals = 4 + noise.next() % 12;
        for (int s = 0; s < signals; ++s) {
            const int start = (s * 64 / signals) & ~3, width = std::max(4, 64 / signals);
            text += " SG_ S" + std::to_string(m) + "_" + std::to_string(s) + " : " + std::to_string(start) + "|" +
                    std::to_string(width) + "@1+ (0." + std::to_string(1 + s % 9) + ",-" + std::to_string(s) +
                    ") [0|0] \"u\" X\n";
        }
    }
    return text;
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
        if (dbc.empty() || !qalvo::test::FileExists(dbc)) {
            dbc = work_ / "synthetic.dbc";
            qalvo::test::WriteFile(dbc, syntheticDbc());
        }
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
            Message message{messages[m].id, {}};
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
            list.push_back(driveLog("drive", target, std::min<size_t>(40, messages_.size()), 10, false, record));
        if (wanted("can"))
            list.push_back(driveLog("can", target, messages_.size(), 0, false, record));
        if (wanted("packed"))
            list.push_back(driveLog("packed", target, std::min<size_t>(40, messages_.size()), 10, true, record));
        if (wanted("acc"))
            list.push_back(accFile(target));
        if (wanted("log"))
            list.push_back(logFile(target));
        return list;
    }

    void run(const Input& input)
    {
        std::vector<double> convert, copy, cpu;
        long peakKiB = 0;
        const std::string out = work_ / (input.name + ".csv");
        for (int i = 0; i < options_.runs; ++i) {
            resetPeakMemory();
            qalvo::ConversionReport report;
            bool ok = false;
            const double cpuBefore = cpuSeconds();
            convert.push_back(timed([&] { ok = input.convert(input.path, out, report); }));
            cpu.push_back(cpuSeconds() - cpuBefore);
            peakKiB = std::max(peakKiB, peakMemoryKiB());
            if (!ok) {
                std::printf("%-7s failed: %s\n", input.name.c_str(), report.problem.c_str());
                return;
            }
            const uint64_t written = std::max(input.bytes, fileSize(out));
            copy.push_back(timed([&] { catAndWrite(input.path, work_ / "copy.bin", written); }));
        }
        const double t = median(convert), c = median(copy);
        const double mb = double(input.bytes) / 1e6;
        std::printf("%-7s %9.1f %10.3f %9.1f %12.0f %10.1f %10.3f %7.1fx %10.1f %8.3f\n", input.name.c_str(), mb, t,
                    mb / t, double(input.frames) / t, double(peakKiB) / 1024, c, t / c,
                    double(fileSize(out)) / 1e6, median(cpu));
        std::fflush(stdout);
        std::remove(out.c_str());
        std::remove((work_ / "copy.bin").c_str());
    }

private:
    using Converter = std::function<bool(const std::string&, const std::string&, qalvo::ConversionReport&)>;

    std::string code(int64_t index, const char* mcode)
    {
        obd_.setCurrent(index, obd_.findEntry(mcode));
        return obd_.currentKeyCode();
    }

    // Every 10 ms: each of `messageCount` messages every 20 ms, and one of
    // `pids` mode $01 replies (each PID then comes at 10 Hz).
    Input driveLog(const std::string& name, uint64_t target, size_t messageCount, size_t pids, bool packed,
                   const Converter& convert)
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
        for (uint64_t tick = 0; file.size() < target; ++tick) {
            // Frames of this tick share its 100 units of time.
            std::vector<size_t> due;
            for (size_t m = tick % 2; m < messageCount; m += 2)
                due.push_back(m);
            const size_t records = due.size() + (pids ? 1 : 0);
            uint32_t left = 100;
            for (size_t k = 0; k < records; ++k) {
                const uint32_t step = k + 1 == records ? left : std::min<uint32_t>(left, 100 / uint32_t(records));
                left -= step;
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
        else {
            std::fprintf(stderr, "usage: %s [--size MB] [--runs N] [--rate ms] [--dbc file.dbc] "
                                 "[--only drive,can,packed,acc,log] [--keep folder]\n", argv[0]);
            return 2;
        }
    }
    if (!std::getenv("QALVO_DATA_DIR"))
        ::setenv("QALVO_DATA_DIR", QALVO_BENCH_DATA_DIR, 1);
    Bench bench(options);
    if (!bench.setUp())
        return 1;
    std::printf("rate %s ms, %d runs each (medians)\n", options.rate.c_str(), options.runs);
    std::printf("%-7s %9s %10s %9s %12s %10s %10s %8s %10s %8s\n", "input", "MB", "convert s", "MB/s", "frames/s",
                "peak MiB", "cat+wr s", "ratio", "output MB", "cpu s");
    for (const Input& input : bench.inputs()) {
        bench.run(input);
        if (options.keep.empty())
            std::remove(input.path.c_str());
    }
    return 0;
}
