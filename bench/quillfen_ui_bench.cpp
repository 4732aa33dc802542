// The LV2 UI as a host drives it, on an Xvfb of the benchmark's own: opening and closing the
// UI, and one idle call when the editor's 15 ms timer is due, with nothing to redraw and with
// a slider the host has moved.
#include "Lv2UiHost.h"
#include "lv2/QuillfenLv2Layout.h"
#include "support/Xvfb.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

using quillfen::lv2test::Lv2UiHost;

struct Screen {
    quillfen::test::Xvfb server;
    std::unique_ptr<quillfen::test::XClient> client;
    unsigned long parent = 0;
    Screen() {
        if (!server.ok()) return;
        setenv("DISPLAY", server.display().c_str(), 1);
        client = std::make_unique<quillfen::test::XClient>(server.display());
        parent = client->makeWindow(600, 400);
    }
};

Screen& screen() {
    static Screen s;
    return s;
}

std::unique_ptr<Lv2UiHost> openUi(benchmark::State& state) {
    std::string error;
    auto ui = Lv2UiHost::open(QUILLFEN_BENCH_LV2_UI_BINARY, quillfen::lv2::kStereoUri,
                              screen().parent, {}, error);
    if (!ui || !ui->instantiated()) state.SkipWithError("the UI did not open");
    return ui;
}

void BM_UiOpenAndClose(benchmark::State& state) {
    if (!screen().parent) return state.SkipWithError("no Xvfb");
    for (auto _ : state) {
        auto ui = openUi(state);
        if (!ui) break;
        ui->idle();
    }
}
BENCHMARK(BM_UiOpenAndClose)->Unit(benchmark::kMillisecond);

// One idle call with the timer due; state.range(0): the host moved delay-fb before it.
void BM_UiIdleTick(benchmark::State& state) {
    if (!screen().parent) return state.SkipWithError("no Xvfb");
    auto ui = openUi(state);
    if (!ui) return;
    // Idle calls for 0.3 s: past the start-up ticks and the first full drawing.
    const auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < settled) {
        ui->idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const bool dirty = state.range(0) != 0;
    int step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (dirty) ui->portEvent(3, (++step % 2) ? 0.2f : 0.8f);
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
        state.ResumeTiming();
        ui->idle();
    }
}
BENCHMARK(BM_UiIdleTick)->Arg(0)->Arg(1)->Iterations(200)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
