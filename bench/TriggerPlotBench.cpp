// What `quillfen trigger --plot` spends per frame besides reading the file and rendering it:
// the trigger rule and the plot's columns, block by block, over a long stream.
#include "cli/TriggerPlot.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

void BM_TriggerSpansAndPlotColumns(benchmark::State& state) {
    constexpr size_t kBlock = 4096;
    constexpr uint64_t kLength = 100 * 3600ull * 44100; // longer than any run of the loop
    std::vector<float> left(kBlock), right(kBlock), out(kBlock);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> noise(-0.6f, 0.6f);
    for (size_t i = 0; i < kBlock; ++i) {
        left[i] = noise(rng);
        right[i] = 0.5f * left[i];
        out[i] = 0.7f * left[i];
    }
    std::vector<uint8_t> holds(kBlock);
    std::vector<float> levels(kBlock);
    quillfen::cli::TriggerTracker tracker({0.3f, 0.001f, 1.0f});
    quillfen::cli::TriggerPlotColumns columns(kLength);
    for (auto _ : state) {
        tracker.add(left.data(), right.data(), kBlock, holds.data(), levels.data());
        columns.add(levels.data(), out.data(), out.data(), holds.data(), kBlock);
        benchmark::DoNotOptimize(holds.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kBlock));
}
BENCHMARK(BM_TriggerSpansAndPlotColumns);

} // namespace
