// Load time of a DBC file as the CAN database table loads it, over synthetic
// files of N signals in two shapes: LoadDbc, a quarter of the signals with a
// value table; LoadDbcValueTables, a value table on every signal. Run by hand:
//   build/tests/parameters/can_database_bench [--signals=N[,N...]] [benchmark options]
// Without --signals it loads files of 2,000 to 32,000 signals.
#include "parameters/CanDbPidData.h"
#include "tests/parameters/SyntheticDbc.h"
#include "tests/parameters/bench/ValueTableDbc.h"
#include "tests/support/TestFiles.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void loadFile(benchmark::State& state, const std::string& text, size_t signals)
{
    qalvo::test::TestSettings settings;
    const std::string path = settings / "synthetic.dbc";
    qalvo::test::WriteFile(path, text);
    qalvo::CanDbPidData table;
    table.setName("CDB", 1);
    for (auto _ : state) {
        if (table.loadDatabase(path, 1) != 0)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(table.databaseChecksum());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.counters["signals"] = double(signals);
    state.counters["file_kB"] = double(text.size()) / 1000.0;
}

std::vector<size_t> signalCounts(int& argc, char** argv)
{
    std::vector<size_t> counts;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--signals=", 10) != 0)
            continue;
        for (char* p = argv[i] + 10; *p;) {
            char* end = nullptr;
            const unsigned long long n = std::strtoull(p, &end, 10);
            if (end == p)
                break;
            counts.push_back(size_t(n));
            p = *end == ',' ? end + 1 : end;
        }
        for (int j = i; j + 1 < argc; ++j)
            argv[j] = argv[j + 1];
        --argc;
        --i;
    }
    if (counts.empty())
        counts = {2000, 4000, 8000, 16000, 32000};
    return counts;
}

} // namespace

int main(int argc, char** argv)
{
    for (size_t n : signalCounts(argc, argv)) {
        benchmark::RegisterBenchmark(("LoadDbc/" + std::to_string(n)).c_str(),
                                     [n](benchmark::State& state) { loadFile(state, qalvo::test::SyntheticDbc(n), n); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(
            ("LoadDbcValueTables/" + std::to_string(n)).c_str(),
            [n](benchmark::State& state) { loadFile(state, qalvo::bench::ValueTableDbc(n), n); })
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
