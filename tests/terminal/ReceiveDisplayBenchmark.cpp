// One 100 ms tick of the receive display with a full capture buffer, in text
// and in hex display: what the GUI thread spends formatting a saturated link.
#include "terminal/ReceiveDisplay.h"

#include <benchmark/benchmark.h>

namespace {

void fill(qalvo::ReceiveDisplay& rx)
{
    for (int32_t i = 0; i < qalvo::kRxBufferSize; ++i)
        rx.ComTerminal1Char(i % 64 == 63 ? '\n' : static_cast<char>('A' + i % 26));
}

void BM_TickFullBuffer(benchmark::State& state)
{
    qalvo::ReceiveDisplay rx;
    rx.HexToolButtonClick(state.range(0) != 0);
    rx.DisplayUpdateChunk = 2 * qalvo::kRxBufferSize;  // never held back
    for (auto _ : state) {
        state.PauseTiming();
        fill(rx);
        state.ResumeTiming();
        benchmark::DoNotOptimize(rx.ProcessBufferTimerTimer());
    }
    state.SetBytesProcessed(state.iterations() * qalvo::kRxBufferSize);
}
BENCHMARK(BM_TickFullBuffer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
