// Speed of the effect's per-sample loop and of the whole host render path.
#include "editor/QuillfenEditor.h"
#include "editor/QuillfenLayout.h"
#include "effect/Quillfen.h"
#include "host/Handoff.h"
#include "host/HostUnit.h"
#include "host/SampleConversion.h"
#include "platform/audiounit/AudioToolbox.h"
#include "platform/audiounit/AudioUnitCarbonView.h"
#include "platform/carbon/Carbon.h"
#include "platform/corefoundation/CoreFoundation.h"

#ifdef QUILLFEN_BENCH_LV2_BUNDLE
#include "LilvHost.h"
#include "lv2/QuillfenLv2Layout.h"
#endif

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <time.h>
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

// Times processReplacing over 512-frame blocks of noise (both channels alike), with
// denormals flushed as every host's render call does, and labels the run.
void timeBlocks(benchmark::State& state, Quillfen& effect, const std::string& label) {
    std::vector<float> inL(kBlock), inR(kBlock), outL(kBlock), outR(kBlock);
    fillNoise(inL);
    fillNoise(inR);
    float* in[2] = {inL.data(), inR.data()};
    float* out[2] = {outL.data(), outR.data()};
    ScopedDenormalFlush flush;
    for (auto _ : state) {
        effect.processReplacing(in, out, kBlock);
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.SetLabel(label);
}

void BM_ProcessReplacing(benchmark::State& state) {
    const bool open = state.range(0) != 0;
    auto effect = std::make_unique<Quillfen>(nullptr);
    effect->setParameter(kTreshLength, 0.0f);
    if (!open) effect->setParameter(kThreshold, 0.0f);
    effect->setParameter(kFilterReso, 0.5f);
    effect->setParameter(kFilterCutoff, 0.3f);
    timeBlocks(state, *effect, open ? "trigger open" : "trigger closed");
}
BENCHMARK(BM_ProcessReplacing)->Arg(0)->Arg(1);

// The loop that follows loudness: detector peak (1) or rms (2), each with a 10 ms fade and
// 6 dB of hysteresis, on the same noise with the trigger open; against the classic loop
// (BM_ProcessReplacing/1) it costs the level follower's recurrence beside the filter's.
void BM_ProcessListening(benchmark::State& state) {
    auto effect = std::make_unique<Quillfen>(nullptr);
    effect->setParameter(kTreshLength, 0.0f);
    effect->setParameter(kFilterReso, 0.5f);
    effect->setParameter(kFilterCutoff, 0.3f);
    const ParameterInfo& detector = kParameterTable[kDetector];
    effect->setParameter(kDetector, detector.wordValue(int32_t(state.range(0))));
    effect->setParameter(kFade, quillfen::valueOfUnit(kParameterTable[kFade], 10.0));
    effect->setParameter(kHysteresis, quillfen::valueOfUnit(kParameterTable[kHysteresis], 6.0));
    timeBlocks(state, *effect, detector.word(int32_t(state.range(0))));
}
BENCHMARK(BM_ProcessListening)->Arg(1)->Arg(2);

// The send gate (gate send) and the listening filter (a high-pass at 2 kHz on what the trigger
// hears), each alone on the loop of BM_ProcessReplacing/1, the trigger open: the send is a test
// of one value in the general case; the filter runs over each pass before it, as the key's mix
// does.
void BM_ProcessSend(benchmark::State& state) {
    auto effect = std::make_unique<Quillfen>(nullptr);
    effect->setParameter(kTreshLength, 0.0f);
    effect->setParameter(kFilterReso, 0.5f);
    effect->setParameter(kFilterCutoff, 0.3f);
    effect->setParameter(kGate, 1.0f);
    timeBlocks(state, *effect, "send");
}
BENCHMARK(BM_ProcessSend);

void BM_ProcessListenFilter(benchmark::State& state) {
    auto effect = std::make_unique<Quillfen>(nullptr);
    effect->setParameter(kTreshLength, 0.0f);
    effect->setParameter(kFilterReso, 0.5f);
    effect->setParameter(kFilterCutoff, 0.3f);
    const ParameterInfo& filter = kParameterTable[kListenFilter];
    effect->setParameter(kListenFilter, filter.wordValue(1));
    effect->setParameter(kListenFreq, quillfen::valueOfUnit(kParameterTable[kListenFreq], 2000.0));
    timeBlocks(state, *effect, "high-pass at 2 kHz");
}
BENCHMARK(BM_ProcessListenFilter);

// The trigger listening to a stereo key (listen key, detector sample) on other noise, the
// trigger open as in BM_ProcessReplacing/1: the key's mono mix per pass and the listening
// loop.
struct KeyedQuillfen : Quillfen {
    using Quillfen::keyInputs;
    using Quillfen::Quillfen;
};
void BM_ProcessKeyed(benchmark::State& state) {
    auto effect = std::make_unique<KeyedQuillfen>(nullptr);
    effect->setParameter(kTreshLength, 0.0f);
    effect->setParameter(kFilterReso, 0.5f);
    effect->setParameter(kFilterCutoff, 0.3f);
    effect->setParameter(kListen, 1.0f);
    std::vector<float> keyL(kBlock);
    fillNoise(keyL);
    std::reverse(keyL.begin(), keyL.end());
    const std::vector<float> keyR = keyL;
    effect->keyInputs[0] = keyL.data();
    effect->keyInputs[1] = keyR.data();
    timeBlocks(state, *effect, "key");
}
BENCHMARK(BM_ProcessKeyed);

// The filter alone: its two stages form a serial dependency from sample to sample, the floor
// under the per-sample loop.
void BM_FilterChainBound(benchmark::State& state) {
    std::vector<float> in(kBlock);
    fillNoise(in);
    const auto k = quillfen::FilterCoefficients::of(0.3f, 0.5f);
    quillfen::FilterStages stages;
    ScopedDenormalFlush flush;
    float sink = 0.0f;
    for (auto _ : state) {
        for (float x : in) {
            quillfen::filterStep<true>(k, x, stages.s1, stages.s2);
            sink = quillfen::filterOutput<false>(x, stages.s2);
        }
        benchmark::DoNotOptimize(sink);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_FilterChainBound);

// The floor under the per-sample loop: the filter's recurrence alone, its coefficients in
// registers (cutoff 0.3, resonance 0.5 as above), fed by a line read and writing one output.
// Its two stages form a serial dependency from sample to sample that no other step of the
// loop lengthens; BM_ProcessReplacing's time over this one is what the rest of the loop costs.
void BM_FilterFloor(benchmark::State& state) {
    std::vector<float> in(kBlock), out(kBlock);
    fillNoise(in);
    const auto k = quillfen::FilterCoefficients::of(0.3f, 0.5f);
    float s1 = 0.0f, s2 = 0.0f;
    ScopedDenormalFlush flush;
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) {
            quillfen::filterStep<false>(k, in[size_t(i)], s1, s2);
            out[size_t(i)] = quillfen::filterOutput<false>(in[size_t(i)], s2);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_FilterFloor);

extern "C" ComponentResult QuillfenEntry(ComponentParameters*, void*);

// The processor time the calling thread has used.
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

OSStatus feedNoise(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                   UInt32 frames, AudioBufferList* data) {
    const auto& noise = *static_cast<std::vector<float>*>(refCon);
    for (UInt32 c = 0; c < data->mNumberBuffers; ++c)
        std::copy(noise.begin(), noise.begin() + frames,
                  static_cast<float*>(data->mBuffers[c].mData));
    return noErr;
}

// The whole host path: AudioUnitRender through the component entry, input pull by render
// callback, the bridge and processReplacing, with the trigger held open, in blocks of the
// argument's frames.
void BM_RenderBridge(benchmark::State& state) {
    const auto block = UInt32(state.range(0));
    ComponentDescription desc{kAudioUnitType_Effect, FourCC("qben"), FourCC("Veld"), 0, 0};
    Component component = RegisterComponentEntry(&desc, &QuillfenEntry, CFSTR("bench"), 1);
    AudioUnit unit = nullptr;
    OpenAComponent(component, &unit);
    std::vector<float> noise(block);
    fillNoise(noise);
    AURenderCallbackStruct cb{&feedNoise, &noise};
    AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &cb,
                         sizeof cb);
    AudioUnitInitialize(unit);
    AudioUnitSetParameter(unit, kTreshLength, kAudioUnitScope_Global, 0, 0.0f, 0);
    AudioUnitSetParameter(unit, kFilterReso, kAudioUnitScope_Global, 0, 0.5f, 0);
    AudioUnitSetParameter(unit, kFilterCutoff, kAudioUnitScope_Global, 0, 0.3f, 0);

    std::vector<float> left(block), right(block);
    AudioBufferList* list = static_cast<AudioBufferList*>(operator new(AudioBufferListSize(2)));
    AudioTimeStamp ts{};
    AudioUnitRenderActionFlags flags = 0;
    for (auto _ : state) {
        list->mNumberBuffers = 2;
        list->mBuffers[0] = {1, block * 4, left.data()};
        list->mBuffers[1] = {1, block * 4, right.data()};
        AudioUnitRender(unit, &flags, &ts, 0, block, list);
        benchmark::DoNotOptimize(left.data());
    }
    state.SetItemsProcessed(state.iterations() * block);
    operator delete(list);
    CloseComponent(unit);
    UnregisterComponent(component);
}
BENCHMARK(BM_RenderBridge)->Arg(16)->Arg(32)->Arg(64)->Arg(128)->Arg(512);

// The render thread of `quillfen render`: a unit opened through the component entry and
// driven by host::HostUnit, in blocks of the argument's frames cut from the command's
// buffers (host/Handoff.h), which a reader thread has just filled and a writer thread reads
// back. Only the renders are timed, in the render thread's processor time (manual time):
// neither the waits for the other threads nor the time other programs take the processor from
// it are the render's cost. The trigger is held open as in BM_ProcessReplacing/1, whose time
// per frame this one is read against.
void BM_FileRenderThread(benchmark::State& state) {
    using namespace quillfen::host;
    const auto block = size_t(state.range(0));
    ComponentDescription desc{kAudioUnitType_Effect, FourCC("qbfr"), FourCC("Veld"), 0, 0};
    Component component = RegisterComponentEntry(&desc, &QuillfenEntry, CFSTR("bench"), 1);
    std::string error;
    std::unique_ptr<HostUnit> unit = HostUnit::open(component, error);
    if (!unit || unit->prepare(2, 2, 44100.0, UInt32(block)) != noErr) {
        state.SkipWithError(("the unit did not open or prepare: " + error).c_str());
        unit.reset();
        UnregisterComponent(component);
        return;
    }
    unit->setParameter(kTreshLength, 0.0f);
    unit->setParameter(kFilterReso, 0.5f);
    unit->setParameter(kFilterCutoff, 0.3f);

    constexpr size_t kChannels = 2;
    const size_t capacity = chunkCapacity(block);
    std::vector<float> noise(capacity);
    fillNoise(noise);
    Handoff decoded(kChannels, capacity), rendered(kChannels, capacity);
    std::thread reader([&] {
        while (Chunk* chunk = decoded.acquireEmpty()) {
            for (size_t c = 0; c < kChannels; ++c)
                std::copy(noise.begin(), noise.end(), chunk->channel(c));
            chunk->frames = capacity;
            decoded.publish(false);
        }
    });
    std::thread writer([&] {
        std::vector<float> interleaved(capacity * kChannels);
        while (Chunk* chunk = rendered.acquireFull()) {
            const float* from[kChannels] = {chunk->channel(0), chunk->channel(1)};
            interleave(from, chunk->frames, kChannels, interleaved.data());
            benchmark::DoNotOptimize(interleaved.data());
            rendered.release();
        }
    });

    std::array<const float*, kChannels> from{};
    std::array<float*, kChannels> to{};
    for (auto _ : state) {
        Chunk* in = decoded.acquireFull();
        Chunk* out = rendered.acquireEmpty();
        const double start = threadSeconds();
        for (size_t at = 0; at < capacity; at += block) {
            for (size_t c = 0; c < kChannels; ++c) {
                from[c] = in->channel(c) + at;
                to[c] = out->channel(c) + at;
            }
            unit->render(from.data(), to.data(), UInt32(block));
        }
        state.SetIterationTime(threadSeconds() - start);
        out->frames = capacity;
        decoded.release();
        rendered.publish(false);
    }
    decoded.abort();
    rendered.abort();
    reader.join();
    writer.join();
    state.SetItemsProcessed(state.iterations() * int64_t(capacity));
    unit.reset();
    UnregisterComponent(component);
}
BENCHMARK(BM_FileRenderThread)->Arg(512)->UseManualTime();

// N instances as a host runs N tracks: each renders a 512-frame block in turn through the
// component entry, with its own input pulled by callback and its own output buffers, the
// trigger open and a 0.5 s line (the default). Items are frames of one instance, so equal
// rates mean that many instances cost no more per frame than one.
void BM_Instances(benchmark::State& state) {
    const auto count = size_t(state.range(0));
    ComponentDescription desc{kAudioUnitType_Effect, FourCC("qbin"), FourCC("Veld"), 0, 0};
    Component component = RegisterComponentEntry(&desc, &QuillfenEntry, CFSTR("bench"), 1);
    std::vector<float> noise(kBlock);
    fillNoise(noise);
    AURenderCallbackStruct cb{&feedNoise, &noise};
    std::vector<AudioUnit> units(count);
    for (AudioUnit& unit : units) {
        OpenAComponent(component, &unit);
        AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0,
                             &cb, sizeof cb);
        AudioUnitInitialize(unit);
        AudioUnitSetParameter(unit, kTreshLength, kAudioUnitScope_Global, 0, 0.0f, 0);
        AudioUnitSetParameter(unit, kFilterReso, kAudioUnitScope_Global, 0, 0.5f, 0);
        AudioUnitSetParameter(unit, kFilterCutoff, kAudioUnitScope_Global, 0, 0.3f, 0);
    }
    std::vector<std::vector<float>> outputs(2 * count, std::vector<float>(kBlock));
    AudioBufferList* list = static_cast<AudioBufferList*>(operator new(AudioBufferListSize(2)));
    AudioTimeStamp ts{};
    AudioUnitRenderActionFlags flags = 0;
    for (auto _ : state) {
        for (size_t k = 0; k < count; ++k) {
            list->mNumberBuffers = 2;
            list->mBuffers[0] = {1, kBlock * 4, outputs[2 * k].data()};
            list->mBuffers[1] = {1, kBlock * 4, outputs[2 * k + 1].data()};
            AudioUnitRender(units[k], &flags, &ts, 0, kBlock, list);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(count) * kBlock);
    operator delete(list);
    for (AudioUnit unit : units)
        CloseComponent(unit);
    UnregisterComponent(component);
}
BENCHMARK(BM_Instances)->Arg(1)->Arg(8)->Arg(64)->Arg(256);

extern "C" ComponentResult QuillfenEditorEntry(ComponentParameters*, void*);

// An effect and its editor open in a headless window, past the editor's start-up ticks.
struct EditorSession {
    explicit EditorSession(bool withView = true) {
        ComponentDescription fx{kAudioUnitType_Effect, FourCC("qben"), FourCC("Veld"), 0, 0};
        ComponentDescription vw{kAudioUnitCarbonViewComponentType, FourCC("vlQE"), FourCC("Veld"),
                                0, 0};
        effectComponent = RegisterComponentEntry(&fx, &QuillfenEntry, nullptr, 1);
        viewComponent = RegisterComponentEntry(&vw, &QuillfenEditorEntry, nullptr, 1);
        OpenAComponent(effectComponent, &unit);
        const char* path = QUILLFEN_BENCH_BUNDLE;
        CFURLRef url = CFURLCreateFromFileSystemRepresentation(
            nullptr, reinterpret_cast<const UInt8*>(path), CFIndex(std::strlen(path)), true);
        gBundleRef = CFBundleCreate(nullptr, url);
        CFRelease(url);
        if (!withView) return;
        OpenAComponent(viewComponent, &view);
        CreateHeadlessWindow(SInt16(quillfen::layout::kWidth), SInt16(quillfen::layout::kHeight),
                             kWindowCompositingAttribute, &window);
        CarbonClockSetManual(true);
        Float32Point location{0, 0},
            size{float(quillfen::layout::kWidth), float(quillfen::layout::kHeight)};
        ControlRef pane = nullptr;
        AudioUnitCarbonViewCreate(view, unit, window, nullptr, &location, &size, &pane);
        editor = static_cast<QuillfenEditor*>(GetComponentInstanceStorage(view));
        RunCurrentEventLoop(0.015 * 13); // start-up ticks and the first full drawing
    }
    ~EditorSession() {
        if (view) CloseComponent(view);
        CloseComponent(unit);
        if (window) DisposeWindow(window);
        UnregisterComponent(viewComponent);
        UnregisterComponent(effectComponent);
        CarbonClockSetManual(false);
    }
    Component effectComponent = nullptr, viewComponent = nullptr;
    AudioUnit unit = nullptr;
    AudioUnitCarbonView view = nullptr;
    WindowRef window = nullptr;
    QuillfenEditor* editor = nullptr;
};

// One timer tick's idle work with one slider changed since the last tick.
void BM_EditorIdle(benchmark::State& state) {
    EditorSession session;
    float value = 0.2f;
    for (auto _ : state) {
        value = value == 0.2f ? 0.8f : 0.2f;
        AudioUnitSetParameter(session.unit, kDelayFb, kAudioUnitScope_Global, 0, value, 0);
        session.editor->idle();
    }
}
BENCHMARK(BM_EditorIdle);

// The whole editor drawn: background, two buttons and nine sliders.
void BM_EditorFullDraw(benchmark::State& state) {
    EditorSession session;
    for (auto _ : state)
        session.editor->draw(nullptr);
}
BENCHMARK(BM_EditorFullDraw);

// Dense automation through the host path: every parameter changed at eight frame offsets in
// each 512-frame block (88 scheduled events, eight slices), without and with the editor open,
// which hears every change from the render thread.
void BM_RenderAutomated(benchmark::State& state) {
    const bool withView = state.range(0) != 0;
    EditorSession session(withView);
    std::vector<float> noise(kBlock);
    fillNoise(noise);
    AURenderCallbackStruct cb{&feedNoise, &noise};
    AudioUnitSetProperty(session.unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input,
                         0, &cb, sizeof cb);
    AudioUnitInitialize(session.unit);
    AudioUnitSetParameter(session.unit, kTreshLength, kAudioUnitScope_Global, 0, 0.0f, 0);
    constexpr int kSlices = 8;
    std::vector<AudioUnitParameterEvent> events;
    for (int slice = 0; slice < kSlices; ++slice)
        for (AudioUnitParameterID id = 0; id < kNumParams; ++id) {
            AudioUnitParameterEvent e{};
            e.parameter = id;
            e.eventType = kParameterEvent_Immediate;
            e.eventValues.immediate.bufferOffset = UInt32(slice * kBlock / kSlices);
            events.push_back(e);
        }
    std::vector<float> left(kBlock), right(kBlock);
    AudioBufferList* list = static_cast<AudioBufferList*>(operator new(AudioBufferListSize(2)));
    AudioTimeStamp ts{};
    AudioUnitRenderActionFlags flags = 0;
    float step = 0.0f;
    for (auto _ : state) {
        step = step >= 0.9f ? 0.0f : step + 0.1f;
        for (size_t i = 0; i < events.size(); ++i)
            events[i].eventValues.immediate.value = (step + float(i % kSlices) * 0.01f);
        AudioUnitScheduleParameters(session.unit, events.data(), UInt32(events.size()));
        list->mNumberBuffers = 2;
        list->mBuffers[0] = {1, kBlock * 4, left.data()};
        list->mBuffers[1] = {1, kBlock * 4, right.data()};
        AudioUnitRender(session.unit, &flags, &ts, 0, kBlock, list);
        benchmark::DoNotOptimize(left.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.SetLabel(withView ? "editor open" : "no editor");
    operator delete(list);
}
BENCHMARK(BM_RenderAutomated)->Arg(0)->Arg(1);

#ifdef QUILLFEN_BENCH_LV2_BUNDLE
// An LV2 plug-in through our lilv host at 44.1 kHz: stereo blocks of noise of block frames on
// buffers connected once, as a host runs a track.
void runLv2(benchmark::State& state, quillfen::lv2test::LilvHostWorld& world, const char* uri,
            const std::vector<std::pair<const char*, float>>& controls, int block = kBlock) {
    std::string error;
    auto plugin = quillfen::lv2test::LilvHostInstance::create(world, uri, 44100.0, block, error);
    if (!plugin) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (const auto& [symbol, value] : controls)
        if (!plugin->setControl(symbol, value)) {
            state.SkipWithError((std::string("no control port ") + symbol).c_str());
            return;
        }
    const auto frames = size_t(block);
    std::vector<float> inL(frames), inR(frames), outL(frames), outR(frames);
    fillNoise(inL);
    fillNoise(inR);
    float* in[2] = {inL.data(), inR.data()};
    float* out[2] = {outL.data(), outR.data()};
    plugin->connectAudio(in, out);
    plugin->activate();
    for (auto _ : state) {
        plugin->run(uint32_t(block));
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
    }
    plugin->deactivate();
    state.SetItemsProcessed(state.iterations() * block);
}

// quillfen.lv2's stereo plug-in: 0.5 s delay and 0.4 feedback (the defaults), the trigger
// held open, in blocks of the argument's frames.
void BM_Lv2Run(benchmark::State& state) {
    quillfen::lv2test::LilvHostWorld world;
    // QUILLFEN_LV2_BUNDLE names another build's bundle, to compare two builds in one run.
    const char* bundle = std::getenv("QUILLFEN_LV2_BUNDLE");
    world.loadBundle(bundle ? bundle : QUILLFEN_BENCH_LV2_BUNDLE);
    runLv2(state, world, quillfen::lv2::kStereoUri, {{"tresh_length", 0.0f}}, int(state.range(0)));
}
BENCHMARK(BM_Lv2Run)->Arg(16)->Arg(32)->Arg(64)->Arg(128)->Arg(512);

// A peer on the same host: Debian's calf-plugins Vintage Delay, 0.5 s and 0.4 feedback.
void BM_PeerCalfVintageDelay(benchmark::State& state) {
    constexpr const char* kCalf = "http://calf.sourceforge.net/plugins/VintageDelay";
    quillfen::lv2test::LilvHostWorld world;
    world.loadAll();
    if (!world.plugin(kCalf)) {
        state.SkipWithError("calf-plugins is not installed");
        return;
    }
    // Timing in ms: a beat of 500 ms, and each side a whole beat (4 of 4 subdivisions).
    runLv2(state, world, kCalf,
           {{"timing", 1.0f},
            {"ms", 500.0f},
            {"subdiv", 4.0f},
            {"time_l", 4.0f},
            {"time_r", 4.0f},
            {"feedback", 0.4f}});
}
BENCHMARK(BM_PeerCalfVintageDelay);
#endif

// The console report, and after it the ratios the figures are read for: the effect loop over
// its floor, the command's render thread over the effect loop, a frame in small blocks over
// one in 512-frame blocks, and an instance's frame among many over one alone. Each figure is
// the median of the repetitions run (--benchmark_repetitions), in ns per item.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto items = run.counters.find("items_per_second");
            if (items == run.counters.end() || items->second.value <= 0) continue;
            const double ns = 1e9 / items->second.value;
            if (run.run_type == Run::RT_Iteration)
                mSamples[run.run_name.str()].push_back(ns);
            else if (run.aggregate_name == "median")
                mMedians[run.run_name.str()] = ns;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n");
        const double floor = median("BM_FilterFloor");
        for (const char* name : {"BM_ProcessReplacing/0", "BM_ProcessReplacing/1"})
            if (floor > 0 && median(name) > 0)
                std::printf("%-28s %.2f ns/frame, %.3f x BM_FilterFloor (%.2f ns/frame)\n", name,
                            median(name), median(name) / floor, floor);
        const double loop = median("BM_ProcessReplacing/1");
        for (const char* name : {"BM_ProcessListening/1", "BM_ProcessListening/2", "BM_ProcessSend",
                                 "BM_ProcessListenFilter"})
            if (loop > 0 && median(name) > 0)
                std::printf("%-28s %.2f ns/frame, %.3f x BM_ProcessReplacing/1 (%.2f ns/frame)\n",
                            name, median(name), median(name) / loop, loop);
        const char* const thread = "BM_FileRenderThread/512/manual_time";
        if (loop > 0 && median(thread) > 0)
            std::printf("%-28s %.2f ns/frame, %.3f x BM_ProcessReplacing/1 (%.2f ns/frame)\n",
                        "BM_FileRenderThread/512", median(thread), median(thread) / loop, loop);
        for (const char* name : {"BM_RenderBridge", "BM_Lv2Run"}) {
            const double large = median(std::string(name) + "/512");
            for (const char* block : {"16", "32", "64", "128"}) {
                const std::string small = std::string(name) + "/" + block;
                if (large > 0 && median(small) > 0)
                    std::printf("%-28s %.2f ns/frame, %.3f x %s/512 (%.2f ns/frame)\n",
                                small.c_str(), median(small), median(small) / large, name, large);
            }
        }
        const double one = median("BM_Instances/1");
        for (const char* name : {"BM_Instances/8", "BM_Instances/64", "BM_Instances/256"})
            if (one > 0 && median(name) > 0)
                std::printf("%-28s %.2f ns/frame, %.3f x BM_Instances/1 (%.2f ns/frame)\n", name,
                            median(name), median(name) / one, one);
    }

private:
    // 0 when the benchmark did not run.
    double median(const std::string& name) const {
        if (const auto m = mMedians.find(name); m != mMedians.end()) return m->second;
        const auto s = mSamples.find(name);
        if (s == mSamples.end()) return 0;
        std::vector<double> v = s->second;
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }
    std::map<std::string, std::vector<double>> mSamples;
    std::map<std::string, double> mMedians;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
