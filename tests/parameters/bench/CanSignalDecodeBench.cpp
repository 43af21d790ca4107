// The cost of one CSV cell of a CAN database signal: reading its bits and
// making its text, for a scaled integer (factor 0.0625, four decimals), an
// integer shown exactly, a float, and a value-table signal whose raw value
// has no text; beside it the six-decimal cut of the parameter tables for the
// same values; and the cells written into a row as the converter writes
// them. Run by hand:
//   build/tests/parameters/can_signal_decode_bench [benchmark options]
#include "parameters/CanDatabase.h"
#include "parameters/CanDbSignalLayout.h"
#include "parameters/CanSignalDecode.h"
#include "parameters/Decode.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

qalvo::CanDbSignal signal(double factor, uint8_t valueType, bool table)
{
    qalvo::CanDbSignal s;
    s.startBit = 0;
    s.length = valueType == 0 ? 16 : 32;
    s.byteOrder = 1;
    s.isSigned = 1;
    s.factor = factor;
    s.valueType = valueType;
    if (table) {
        s.valueNumbers = {0xFFFF, 0xFFFE};
        s.valueTexts = {"SNA", "Error"};
    }
    return s;
}

// 4096 frames whose first bytes run through many values.
std::vector<std::vector<uint8_t>> frames()
{
    std::vector<std::vector<uint8_t>> list(4096, std::vector<uint8_t>(8));
    uint32_t seed = 12345;
    for (auto& f : list)
        for (auto& b : f)
            b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
    return list;
}

void decodeCells(benchmark::State& state, double factor, uint8_t valueType, bool table)
{
    const qalvo::CanDbSignal s = signal(factor, valueType, table);
    const qalvo::CanSignalDecode decoder(qalvo::signalLayout(s), s, table);
    const auto data = frames();
    size_t i = 0;
    for (auto _ : state) {
        const auto& f = data[i++ & 4095];
        benchmark::DoNotOptimize(decoder.decode(f.data(), 8));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// The same cells written into one row buffer, as the converter writes them.
void appendCells(benchmark::State& state, double factor, uint8_t valueType, bool table)
{
    const qalvo::CanDbSignal s = signal(factor, valueType, table);
    const qalvo::CanSignalDecode decoder(qalvo::signalLayout(s), s, table);
    const auto data = frames();
    std::string row;
    size_t i = 0;
    for (auto _ : state) {
        if ((i & 255) == 0)
            row.clear();
        const auto& f = data[i++ & 4095];
        decoder.appendTo(row, f.data(), 8);
        row += ',';
        benchmark::DoNotOptimize(row.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void cutSixDecimals(benchmark::State& state)
{
    const auto data = frames();
    size_t i = 0;
    for (auto _ : state) {
        const auto& f = data[i++ & 4095];
        const double x = double(int16_t(f[0] | f[1] << 8)) * 0.0625;
        benchmark::DoNotOptimize(qalvo::formatDecimals(x, 4));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

} // namespace

BENCHMARK_CAPTURE(decodeCells, scaled_0_0625, 0.0625, 0, false);
BENCHMARK_CAPTURE(decodeCells, integer_exact, 1.0, 0, false);
BENCHMARK_CAPTURE(decodeCells, single_float, 1.0, 1, false);
BENCHMARK_CAPTURE(decodeCells, table_without_text, 0.5, 0, true);
BENCHMARK_CAPTURE(appendCells, scaled_0_0625, 0.0625, 0, false);
BENCHMARK_CAPTURE(appendCells, integer_exact, 1.0, 0, false);
BENCHMARK_CAPTURE(appendCells, table_without_text, 0.5, 0, true);
BENCHMARK(cutSixDecimals);
BENCHMARK_MAIN();
