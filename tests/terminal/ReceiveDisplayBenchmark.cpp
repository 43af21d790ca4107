// One 100 ms tick of the receive display with a full capture buffer, in text
// (with and without line ends) and in hex display: what the GUI thread
// spends formatting a saturated link. The whole window under such a stream
// is measured with bench/pty_stream.py.
#include "terminal/ReceiveDisplay.h"

#include <benchmark/benchmark.h>

namespace {

void fill(qalvo::ReceiveDisplay& rx, bool lineEnds)
{
    for (int32_t i = 0; i < qalvo::kRxBufferSize; ++i)
        rx.ComTerminal1Char(lineEnds && i % 64 == 63 ? '\n' : static_cast<char>('A' + i % 26));
}

// Arguments: hex display, line ends in the data.
void BM_TickFullBuffer(benchmark::State& state)
{
    qalvo::ReceiveDisplay rx;
    rx.HexToolButtonClick(state.range(0) != 0);
    rx.DisplayUpdateChunk = 2 * qalvo::kRxBufferSize;  // never held back
    for (auto _ : state) {
        state.PauseTiming();
        fill(rx, state.range(1) != 0);
        state.ResumeTiming();
        benchmark::DoNotOptimize(rx.ProcessBufferTimerTimer());
        benchmark::DoNotOptimize(rx.TakeViewChange());
    }
    state.SetBytesProcessed(state.iterations() * qalvo::kRxBufferSize);
}
BENCHMARK(BM_TickFullBuffer)->Args({0, 1})->Args({0, 0})->Args({1, 1})->Unit(benchmark::kMillisecond);

} // namespace
