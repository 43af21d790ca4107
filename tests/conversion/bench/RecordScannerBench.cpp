// Scanning speed of the record reader over large generated files, raw and
// bit-packed. Run by hand: build/tests/conversion/record_scanner_bench
#include "conversion/PackedReader.h"
#include "conversion/RecordScanner.h"
#include "tests/conversion/RecordWriter.h"
#include "tests/support/TestFiles.h"

#include <benchmark/benchmark.h>

namespace {

using qalvo::test::Bytes;
using qalvo::test::RecordWriter;

// About `megabytes` of CAN frames and OBD replies, as a drive would record them.
std::string makeFile(const qalvo::test::TempDir& dir, size_t megabytes, bool packed)
{
    RecordWriter w;
    w.text(0x02, 0, 0, "M01000000000000010C|CDB0000000000000001");
    if (packed)
        w.switchToPacked();
    Bytes can{0x12, 0x34, 0x00, 0x00, 0xFF, 0x80, 0x01, 0x7A};
    Bytes reply{0x41, 0x0C, 0x1A, 0xF8};
    for (unsigned i = 0; w.bitCount() / 8 < megabytes * 1000000; ++i) {
        can[2] = uint8_t(i);
        w.record(0xE0, 10, 0x100 + (i & 0x3F), can);
        if (i % 8 == 0)
            w.record(0xFF, 25, 0x7E8, reply);
    }
    const std::string path = dir / (packed ? "packed.qrd" : "raw.qrd");
    qalvo::test::WriteFile(path, w.str());
    return path;
}

void scanFile(benchmark::State& state, bool packed)
{
    qalvo::test::TempDir dir;
    const std::string path = makeFile(dir, size_t(state.range(0)), packed);
    qalvo::PackedReader reader;
    qalvo::RecordScanner scanner(reader);
    size_t records = 0;
    for (auto _ : state) {
        scanner.open(path);
        qalvo::DataRecord r;
        while (scanner.next(r))
            ++records;
        benchmark::DoNotOptimize(scanner.total());
    }
    state.counters["records"] = benchmark::Counter(double(records), benchmark::Counter::kIsRate);
}

void BM_ScanRaw(benchmark::State& state) { scanFile(state, false); }
void BM_ScanPacked(benchmark::State& state) { scanFile(state, true); }

BENCHMARK(BM_ScanRaw)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanPacked)->Arg(20)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
