// Speed of the effect's per-sample loop and of the whole host render path.
#include "effect/Quillfen.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kBlock = 512;

// Noise at -12 dBFS: with the default threshold (1, down) every sample qualifies, so a hold
// of 0 keeps the trigger open; threshold 0 with direction down keeps it closed.
void fillNoise(std::vector<float>& buffer) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-0.25f, 0.25f);
    for (float& s : buffer)
        s = dist(rng);
}

void BM_ProcessReplacing(benchmark::State& state) {
    const bool open = state.range(0) != 0;
    auto effect = std::make_unique<Quillfen>(nullptr);
    effect->setParameter(kTreshLength, 0.0f);
    if (!open) effect->setParameter(kThreshold, 0.0f);
    effect->setParameter(kFilterReso, 0.5f);
    effect->setParameter(kFilterCutoff, 0.3f);
    std::vector<float> inL(kBlock), inR(kBlock), outL(kBlock), outR(kBlock);
    fillNoise(inL);
    fillNoise(inR);
    float* in[2] = {inL.data(), inR.data()};
    float* out[2] = {outL.data(), outR.data()};
    for (auto _ : state) {
        effect->processReplacing(in, out, kBlock);
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.SetLabel(open ? "trigger open" : "trigger closed");
}
BENCHMARK(BM_ProcessReplacing)->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
