// The render bridge driven as a host drives it: through the component entry and the toolbox.
#include "effect/Quillfen.h"
#include "host/AllocationCounter.h"
#include "support/UnitHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <xmmintrin.h>

namespace {

// Quillfen with a log of the calls the bridge makes on it.
struct LoggingQuillfen : Quillfen {
    explicit LoggingQuillfen(ComponentInstance ci) : Quillfen(ci) { log.reserve(1 << 16); }
    // Each override appends its name, with any size, to log before or in place of the base
    // behaviour, so tests can compare the exact sequence of calls the bridge makes.
    void suspend() override {
        log.push_back("suspend");
        Quillfen::suspend();
    }
    // Only logged; the base resume is not called.
    void resume() override { log.push_back("resume"); }
    void setBlockSize(SInt32 n) override {
        log.push_back("setBlockSize " + std::to_string(n));
        Quillfen::setBlockSize(n);
    }
    // Logged and answered with 1 without reaching the base fxIdle.
    SInt32 fxIdle() override {
        log.push_back("fxIdle");
        return 1;
    }
    // Records the slice's input, key and output pointers before processing, so tests can check how
    // the bridge advances them between the slices of one render.
    void processReplacing(float** in, float** out, SInt32 frames) override {
        log.push_back("process " + std::to_string(frames));
        inPointers.push_back({in[0], in[1]});
        keyPointers.push_back({keyInputs[0], keyInputs[1]});
        outPointers.push_back({out[0], out[1]});
        // In MXCSR, 0x8000 is flush-to-zero and 0x0040 is denormals-are-zero. This is true only
        // when both are set while the bridge is inside the process call.
        denormalsFlushed = (_mm_getcsr() & 0x8040) == 0x8040;
        Quillfen::processReplacing(in, out, frames);
    }
    // The bridge's reported tail comes from here, in frames. Tests change tail to switch tail
    // support on and off.
    SInt32 getGetTailSize() override { return tail; }
    // Reads Quillfen's blockSize, the size given by the most recent setBlockSize.
    SInt32 block() const { return blockSize; }
    using Quillfen::keyInputs;

    // One entry per logged call, in call order. Tests clear it before the step they check.
    std::vector<std::string> log;
    // One pair per process call, first and second channel. keyPointers holds the key inputs as
    // they stood at that same call.
    std::vector<std::pair<float*, float*>> inPointers, outPointers;
    std::vector<std::pair<const float*, const float*>> keyPointers;
    bool denormalsFlushed = false;
    // Frames returned by getGetTailSize. One frame reads back as 1/44100 s in TailTimeAndLatency,
    // and 0 withdraws tail support.
    SInt32 tail = 1;
};

// Dispatches component calls to LoggingQuillfen, so a UnitHost built on this entry keeps a
// LoggingQuillfen in its instance storage, and tests can reach it by casting.
ComponentResult LoggingEntry(ComponentParameters* p, void* storage) {
    return ComponentEntryPoint<LoggingQuillfen>::Dispatch(p,
                                                          static_cast<LoggingQuillfen*>(storage));
}

// The unit's own entry, used where a test needs no log.
extern "C" ComponentResult QuillfenEntry(ComponentParameters*, void*);

// Fixture with one logging unit, not yet initialised. Most tests call host.prepare first.
struct Bridge : ::testing::Test {
    UnitHost host{&LoggingEntry};
    LoggingQuillfen& fx() {
        // Valid only for units built on LoggingEntry, whose storage is a LoggingQuillfen.
        return *static_cast<LoggingQuillfen*>(GetComponentInstanceStorage(host.unit));
    }
    // Sets a global parameter on element 0 at sample offset 0. A failed ASSERT returns from this
    // helper only, not from the test.
    void setParameter(SInt32 index, float v) {
        ASSERT_EQ(AudioUnitSetParameter(host.unit, AudioUnitParameterID(index),
                                        kAudioUnitScope_Global, 0, v, 0),
                  noErr);
    }
};

// Mono to mono, mono to stereo and stereo to stereo are accepted at prepare. Stereo to mono and
// three channels are refused.
TEST_F(Bridge, ChannelConfigurationsAcceptedAndRefused) {
    struct {
        UInt32 in, out;
        OSStatus status;
    } cases[] = {{1, 1, noErr},
                 {1, 2, noErr},
                 {2, 2, noErr},
                 {2, 1, kAudioUnitErr_FormatNotSupported},
                 {3, 3, kAudioUnitErr_FormatNotSupported}};
    for (const auto& c : cases) {
        // A fresh unit per case, so one case's formats and initialisation do not carry over into
        // the next.
        UnitHost h{&QuillfenEntry};
        EXPECT_EQ(h.prepare(c.in, c.out), c.status) << c.in << " -> " << c.out;
    }
    const AUChannelInfo* table = nullptr;
    // With a null table pointer only the count comes back; with one, the pointer is also set to
    // the unit's table. Each of its three rows is checked by one field: 1 in, 2 out, 2 in.
    EXPECT_EQ(fx().SupportedNumChannels(nullptr), 3u);
    ASSERT_EQ(fx().SupportedNumChannels(&table), 3u);
    EXPECT_EQ(table[0].inChannels, 1);
    EXPECT_EQ(table[1].outChannels, 2);
    EXPECT_EQ(table[2].inChannels, 2);
}

TEST_F(Bridge, OnlyTheCanonicalFormatIsAccepted) {
    auto format = CanonicalStreamFormat(48000.0, 2);
    // Clearing the non-interleaved flag asks for interleaved samples, which the unit refuses.
    format.mFormatFlags &= ~kAudioFormatFlagIsNonInterleaved;
    EXPECT_EQ(AudioUnitSetProperty(host.unit, kAudioUnitProperty_StreamFormat,
                                   kAudioUnitScope_Output, 0, &format, sizeof format),
              kAudioUnitErr_FormatNotSupported);
    // Zero channels and a zero sample rate are refused. 96000 is accepted and read back unchanged,
    // and the rate can change again while the unit is uninitialised.
    EXPECT_EQ(host.setFormat(kAudioUnitScope_Output, 0), kAudioUnitErr_FormatNotSupported);
    EXPECT_EQ(host.setFormat(kAudioUnitScope_Output, 2, 0.0), kAudioUnitErr_FormatNotSupported);
    EXPECT_EQ(host.setFormat(kAudioUnitScope_Output, 2, 96000.0), noErr);
    AudioStreamBasicDescription read{};
    UInt32 size = sizeof read;
    EXPECT_EQ(AudioUnitGetProperty(host.unit, kAudioUnitProperty_StreamFormat,
                                   kAudioUnitScope_Output, 0, &read, &size),
              noErr);
    EXPECT_EQ(read.mSampleRate, 96000.0);
    EXPECT_EQ(host.setFormat(kAudioUnitScope_Output, 2, 44100.0), noErr);
}

TEST_F(Bridge, FormatsAreWritableOnlyWhileUninitialised) {
    // Reads only the writable flag of the output stream format; the size is ignored.
    auto writable = [&] {
        UInt32 size = 0;
        Boolean w = false;
        EXPECT_EQ(AudioUnitGetPropertyInfo(host.unit, kAudioUnitProperty_StreamFormat,
                                           kAudioUnitScope_Output, 0, &size, &w),
                  noErr);
        return bool(w);
    };
    EXPECT_TRUE(writable());
    // Once initialised, the format is read-only, and a set is refused with PropertyNotWritable
    // rather than a format error. Uninitialising makes it writable again.
    ASSERT_EQ(host.prepare(2, 2), noErr);
    EXPECT_FALSE(writable());
    EXPECT_EQ(host.setFormat(kAudioUnitScope_Output, 1), kAudioUnitErr_PropertyNotWritable);
    EXPECT_EQ(AudioUnitUninitialize(host.unit), noErr);
    EXPECT_TRUE(writable());
}

TEST_F(Bridge, InitialisationPreparesTheHostsLongestBlockAndResumes) {
    // Without setMaxFrames the unit prepares for 1156 frames, the same limit
    // RenderLongerThanTheMaximumIsRefused finds. The block size is set before resume.
    ASSERT_EQ(host.prepare(2, 2), noErr);
    EXPECT_EQ(fx().log, (std::vector<std::string>{"setBlockSize 1156", "resume"}));
    EXPECT_EQ(AudioUnitUninitialize(host.unit), noErr);
    // The maximum is set between uninitialise and initialise, and the next initialisation prepares
    // for it.
    ASSERT_EQ(host.setMaxFrames(4096), noErr);
    fx().log.clear();
    ASSERT_EQ(AudioUnitInitialize(host.unit), noErr);
    EXPECT_EQ(fx().log, (std::vector<std::string>{"setBlockSize 4096", "resume"}));
    EXPECT_EQ(fx().block(), 4096);
}

// An effect prepared for shorter blocks than it is given grows once per new maximum.
TEST_F(Bridge, BlockSizeGrowsOncePerNewMaximum) {
    ASSERT_EQ(host.setMaxFrames(4096), noErr);
    ASSERT_EQ(host.prepare(2, 2), noErr);
    // Shrinks the effect's block below the 1024 frames rendered next, then drops that call from
    // the log.
    fx().setBlockSize(512);
    fx().log.clear();
    // A block longer than the prepared size makes the bridge suspend, grow to exactly that block
    // and resume before processing. fxIdle comes first in every render.
    ASSERT_EQ(host.render(1024), noErr);
    EXPECT_EQ(fx().log, (std::vector<std::string>{"fxIdle", "suspend", "setBlockSize 1024",
                                                  "resume", "process 1024"}));
    fx().log.clear();
    // Neither the same size again nor a smaller one regrows the block, which stays at 1024.
    ASSERT_EQ(host.render(1024), noErr);
    ASSERT_EQ(host.render(256), noErr);
    EXPECT_EQ(fx().log,
              (std::vector<std::string>{"fxIdle", "process 1024", "fxIdle", "process 256"}));
    EXPECT_EQ(fx().block(), 1024);
}

TEST_F(Bridge, RenderLongerThanTheMaximumIsRefused) {
    ASSERT_EQ(host.prepare(2, 2), noErr);
    // 1157 is one frame over the 1156-frame maximum and is refused; 1156 itself renders.
    EXPECT_EQ(host.render(1157), kAudioUnitErr_TooManyFramesToProcess);
    EXPECT_EQ(host.render(1156), noErr);
}

TEST_F(Bridge, BypassCopiesInputWithoutCallingTheEffect) {
    // One input channel and two outputs, with the block shrunk to 512 so that any regrowth would
    // show.
    ASSERT_EQ(host.prepare(1, 2), noErr);
    fx().setBlockSize(512);
    host.input = {std::vector<float>(2048, 0.25f)};
    // Any non-zero value turns bypass on; 7 is used here.
    UInt32 on = 7;
    ASSERT_EQ(AudioUnitSetProperty(host.unit, kAudioUnitProperty_BypassEffect,
                                   kAudioUnitScope_Global, 0, &on, sizeof on),
              noErr);
    fx().log.clear();
    // Only fxIdle runs: the effect neither processes nor grows to 1024, and the mono input is
    // copied to both output channels. The input holds 2048 frames, and only the first 1024 are
    // read.
    ASSERT_EQ(host.render(1024), noErr);
    EXPECT_EQ(fx().log, (std::vector<std::string>{"fxIdle"}));
    EXPECT_EQ(fx().block(), 512);
    EXPECT_EQ(host.output[0], std::vector<float>(1024, 0.25f));
    EXPECT_EQ(host.output[1], std::vector<float>(1024, 0.25f));
}

TEST_F(Bridge, NoSourceAndFailingSource) {
    // Formats are set and the unit initialised without connecting any input.
    ASSERT_EQ(host.setFormat(kAudioUnitScope_Input, 2), noErr);
    ASSERT_EQ(AudioUnitInitialize(host.unit), noErr);
    fx().log.clear();
    // With nothing to pull input from, the render is refused before the effect is called at all,
    // not even fxIdle.
    EXPECT_EQ(host.render(64), kAudioUnitErr_NoConnection);
    EXPECT_TRUE(fx().log.empty());

    ASSERT_EQ(host.connectInput(), noErr);
    // A failing source's status is returned unchanged, again before the effect runs.
    host.feedStatus = -1234;
    EXPECT_EQ(host.render(64), -1234);
    EXPECT_TRUE(fx().log.empty());
}

// Sets ShouldAllocateBuffer on element 0 of the given scope.
OSStatus setAllocates(AudioUnit unit, AudioUnitScope scope, UInt32 allocate) {
    return AudioUnitSetProperty(unit, kAudioUnitProperty_ShouldAllocateBuffer, scope, 0, &allocate,
                                sizeof allocate);
}

TEST_F(Bridge, AnInputWithoutBuffersOfItsOwnIsReadWhereTheHostHoldsIt) {
    // The input allocates its own buffers by default. The property is refused in the global scope
    // and, once the unit is initialised, refused with kAudioUnitErr_Initialized.
    UInt32 value = 0, size = sizeof value;
    ASSERT_EQ(AudioUnitGetProperty(host.unit, kAudioUnitProperty_ShouldAllocateBuffer,
                                   kAudioUnitScope_Input, 0, &value, &size),
              noErr);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(setAllocates(host.unit, kAudioUnitScope_Global, 0), kAudioUnitErr_InvalidScope);
    ASSERT_EQ(setAllocates(host.unit, kAudioUnitScope_Input, 0), noErr);
    ASSERT_EQ(host.prepare(2, 2), noErr);
    EXPECT_EQ(setAllocates(host.unit, kAudioUnitScope_Input, 1), kAudioUnitErr_Initialized);

    // The same sound as a unit that copies its input, read from the host's own buffers.
    UnitHost copying{&QuillfenEntry, FourCC("qcp1")};
    // A second unit with default buffers renders the same random input, to compare the sound.
    ASSERT_EQ(copying.prepare(2, 2), noErr);
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    host.input.assign(2, std::vector<float>(1024));
    for (auto& channel : host.input)
        for (float& s : channel)
            s = dist(rng);
    copying.input = host.input;
    // The host's callback now hands the unit pointers into host.input rather than filling the
    // unit's buffers.
    host.lendInput = true;
    for (int block = 0; block < 4; ++block) {
        ASSERT_EQ(host.render(256), noErr);
        ASSERT_EQ(copying.render(256), noErr);
        // With no buffers of its own, the unit processes straight from the host's memory. Block n
        // starts 256·n floats into host.input[0], for example 768 for the fourth block.
        EXPECT_EQ(fx().inPointers.back().first, host.input[0].data() + 256 * block);
        EXPECT_EQ(host.output, copying.output);
    }

    // A callback that leaves a buffer unset is refused before the effect runs.
    host.lendInput = false;
    // The unit has no buffer of its own to fall back on, so paramErr comes back and the effect is
    // never called.
    fx().log.clear();
    EXPECT_EQ(host.render(64), paramErr);
    EXPECT_TRUE(fx().log.empty());
}

TEST_F(Bridge, AnOutputWithoutBuffersOfItsOwnRendersOnlyIntoTheCallers) {
    // The output has no buffers of the unit's own, so the effect writes straight into the caller's
    // list, host.output here.
    ASSERT_EQ(setAllocates(host.unit, kAudioUnitScope_Output, 0), noErr);
    ASSERT_EQ(host.prepare(2, 2), noErr);
    host.input.assign(2, std::vector<float>(64, 0.25f));
    ASSERT_EQ(host.render(64), noErr);
    EXPECT_EQ(fx().outPointers.back().first, host.output[0].data());

    // A caller list whose buffers are null gives the unit nowhere to render, so the result is
    // paramErr with no effect call. Each buffer is one channel of 64 four-byte floats.
    std::vector<std::byte> bytes(AudioBufferListSize(2));
    auto* list = reinterpret_cast<AudioBufferList*>(bytes.data());
    list->mNumberBuffers = 2;
    list->mBuffers[0] = AudioBuffer{1, 64 * 4, nullptr};
    list->mBuffers[1] = AudioBuffer{1, 64 * 4, nullptr};
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp ts{};
    fx().log.clear();
    EXPECT_EQ(AudioUnitRender(host.unit, &flags, &ts, 0, 64, list), paramErr);
    EXPECT_TRUE(fx().log.empty());
}

TEST_F(Bridge, UninitialisedUnitRefusesToRender) {
    // An input is connected, but AudioUnitInitialize is never called.
    ASSERT_EQ(host.connectInput(), noErr);
    EXPECT_EQ(host.render(64), kAudioUnitErr_Uninitialized);
}

TEST_F(Bridge, ScheduledEventCutsTheBlockAndPointersComeBack) {
    // Run once with stereo and once with mono output, each on its own logging unit.
    for (UInt32 out : {2u, 1u}) {
        UnitHost h{&LoggingEntry};
        auto& fx = *static_cast<LoggingQuillfen*>(GetComponentInstanceStorage(h.unit));
        ASSERT_EQ(h.prepare(out == 2 ? 1 : 1, out), noErr);
        // An immediate change of kDelayFb to 0.9 at frame 100 of the next render.
        AudioUnitParameterEvent e{};
        e.scope = kAudioUnitScope_Global;
        e.parameter = kDelayFb;
        e.eventType = kParameterEvent_Immediate;
        e.eventValues.immediate = {100, 0.9f};
        ASSERT_EQ(AudioUnitScheduleParameters(h.unit, &e, 1), noErr);
        fx.log.clear();
        ASSERT_EQ(h.render(512), noErr);
        // The 512 frames are cut at the event into 100 and 412, and fxIdle precedes each slice.
        EXPECT_EQ(fx.log,
                  (std::vector<std::string>{"fxIdle", "process 100", "fxIdle", "process 412"}));
        ASSERT_EQ(fx.inPointers.size(), 2u);
        // The second slice's pointers are 100 floats on from the first, on the input and on both
        // output channels. After the render, the list holds the pointers the host gave it.
        EXPECT_EQ(fx.inPointers[1].first, fx.inPointers[0].first + 100);
        EXPECT_EQ(fx.outPointers[1].first, fx.outPointers[0].first + 100);
        EXPECT_EQ(fx.outPointers[1].second, fx.outPointers[0].second + 100);
        EXPECT_EQ(h.pointersAfter, h.outputPointers);
        // The event's value stays in effect after the render.
        EXPECT_EQ(fx.getParameter(kDelayFb), 0.9f);
        // Events apply to one render only.
        fx.log.clear();
        ASSERT_EQ(h.render(512), noErr);
        EXPECT_EQ(fx.log, (std::vector<std::string>{"fxIdle", "process 512"}));
    }
}

// The key bus (input element 1): mono or stereo at the main buses' rate, its channels handed
// to the effect beside each slice and taken back after; unconnected, none (silence).
TEST_F(Bridge, TheKeyBusIsMonoOrStereoAtTheMainRateAndReachesEachSlice) {
    // The input scope has two elements: the main input 0 and the key bus 1.
    UInt32 elements = 0, size = sizeof elements;
    ASSERT_EQ(AudioUnitGetProperty(host.unit, kAudioUnitProperty_ElementCount,
                                   kAudioUnitScope_Input, 0, &elements, &size),
              noErr);
    EXPECT_EQ(elements, 2u);
    // Sets the format of input element 1, the key bus.
    const auto keyFormat = [](UnitHost& h, UInt32 channels, Float64 rate) {
        const auto format = CanonicalStreamFormat(rate, channels);
        return AudioUnitSetProperty(h.unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input,
                                    1, &format, sizeof format);
    };
    struct {
        UInt32 channels;
        Float64 rate; // 0: left as the main formats make it
        OSStatus status;
    } formats[] = {{0, 0, noErr},
                   {1, 48000, noErr},
                   {2, 48000, noErr},
                   {3, 48000, kAudioUnitErr_FormatNotSupported},
                   {1, 44100, kAudioUnitErr_FormatNotSupported}};
    // Each case runs on a fresh unit with both main buses at 48000. The key format itself is
    // always accepted, and mismatches surface only at AudioUnitInitialize: three channels, or
    // 44100 against 48000, are refused there.
    for (const auto& f : formats) {
        SCOPED_TRACE(testing::Message() << f.channels << " key channels at " << f.rate);
        UnitHost h{&QuillfenEntry};
        ASSERT_EQ(h.setFormat(kAudioUnitScope_Input, 2, 48000), noErr);
        ASSERT_EQ(h.setFormat(kAudioUnitScope_Output, 2, 48000), noErr);
        if (f.channels) {
            ASSERT_EQ(keyFormat(h, f.channels, f.rate), noErr);
        }
        ASSERT_EQ(h.connectInput(), noErr);
        EXPECT_EQ(AudioUnitInitialize(h.unit), f.status);
    }

    std::vector<float> key(512, 0.25f);
    // Answers only bus 1 and points every buffer at the one key vector. A call for any other bus
    // fails.
    const auto feedKey = [](void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*,
                            UInt32 bus, UInt32, AudioBufferList* data) -> OSStatus {
        if (bus != 1) return paramErr;
        for (UInt32 c = 0; c < data->mNumberBuffers; ++c)
            data->mBuffers[c].mData = static_cast<std::vector<float>*>(refCon)->data();
        return noErr;
    };
    for (const bool connected : {true, false}) {
        SCOPED_TRACE(connected ? "connected" : "unconnected");
        UnitHost h{&LoggingEntry};
        auto& fx = *static_cast<LoggingQuillfen*>(GetComponentInstanceStorage(h.unit));
        // A mono key at 44100. Since prepare succeeds with it, the main buses run at 44100 here.
        ASSERT_EQ(keyFormat(h, 1, 44100), noErr);
        // With no buffers of its own on element 1, the key reaches the effect at the callback's
        // own pointer, key.data().
        const UInt32 none = 0;
        ASSERT_EQ(AudioUnitSetProperty(h.unit, kAudioUnitProperty_ShouldAllocateBuffer,
                                       kAudioUnitScope_Input, 1, &none, sizeof none),
                  noErr);
        AURenderCallbackStruct callback{feedKey, &key};
        // Unconnected, the key bus has no callback, and the effect gets null key pointers.
        if (connected) {
            ASSERT_EQ(AudioUnitSetProperty(h.unit, kAudioUnitProperty_SetRenderCallback,
                                           kAudioUnitScope_Input, 1, &callback, sizeof callback),
                      noErr);
        }
        ASSERT_EQ(h.prepare(2, 2), noErr);
        // The event cuts the render into slices of 100 and 412 frames.
        AudioUnitParameterEvent e{};
        e.scope = kAudioUnitScope_Global;
        e.parameter = kDelayFb;
        e.eventType = kParameterEvent_Immediate;
        e.eventValues.immediate = {100, 0.9f};
        ASSERT_EQ(AudioUnitScheduleParameters(h.unit, &e, 1), noErr);
        ASSERT_EQ(h.render(512), noErr);
        // A mono key fills only the first key input. When connected, the second slice's key starts
        // 100 floats on; otherwise it is null.
        const float* at = connected ? key.data() : nullptr;
        EXPECT_EQ(fx.keyPointers, (std::vector<std::pair<const float*, const float*>>{
                                      {at, nullptr}, {connected ? at + 100 : nullptr, nullptr}}));
        EXPECT_EQ(fx.keyInputs[0], nullptr) << "no key outlives its render";
        // The next render starts from the host's pointers again.
        fx.keyPointers.clear();
        ASSERT_EQ(h.render(512), noErr);
        ASSERT_EQ(fx.keyPointers.size(), 1u);
        EXPECT_EQ(fx.keyPointers[0].first, at);
    }
}

// With the trigger closed the output is outvol × input; automating outvol shows where the
// scheduled values take effect.
TEST_F(Bridge, ScheduledAutomationIsHeardFromItsFrame) {
    // One scheduled outvol event, with the gain expected at a few frames of channel 0.
    struct Case {
        AudioUnitParameterEvent event;
        std::vector<std::pair<size_t, float>> expect; // frame, gain
    };
    // Outvol drops to 0.5 at frame 100.
    AudioUnitParameterEvent immediate{};
    immediate.parameter = kOutVol;
    immediate.eventType = kParameterEvent_Immediate;
    immediate.eventValues.immediate = {100, 0.5f};
    // A ramp from 0.5 to 0 over frames 100 to 300. As the expected gains show, the value the ramp
    // has at its start is held to its end frame, and then the end value follows: 0.5 on frames 100
    // to 299, 0 from 300.
    AudioUnitParameterEvent ramp{};
    ramp.parameter = kOutVol;
    ramp.eventType = kParameterEvent_Ramped;
    ramp.eventValues.ramp = {100, 200, 0.5f, 0.0f};
    // It started at frame −100 with 200 frames to run. At frame 0 it stands at 1 + (100/200)·(0 −
    // 1) = 0.5, which is held up to frame 100, where the ramp ends at 0.
    AudioUnitParameterEvent ongoing{}; // began 100 frames before this render
    ongoing.parameter = kOutVol;
    ongoing.eventType = kParameterEvent_Ramped;
    ongoing.eventValues.ramp = {-100, 200, 1.0f, 0.0f};
    const Case cases[] = {
        {immediate, {{99, 1.0f}, {100, 0.5f}, {511, 0.5f}}},
        {ramp, {{99, 1.0f}, {100, 0.5f}, {299, 0.5f}, {300, 0.0f}}},
        {ongoing, {{0, 0.5f}, {99, 0.5f}, {100, 0.0f}}},
    };
    for (const auto& c : cases) {
        UnitHost h{&QuillfenEntry};
        ASSERT_EQ(h.prepare(2, 2), noErr);
        // Threshold 0 keeps the trigger closed, so the output is outvol × 0.5.
        ASSERT_EQ(AudioUnitSetParameter(h.unit, kThreshold, kAudioUnitScope_Global, 0, 0.0f, 0),
                  noErr);
        h.input = {std::vector<float>(512, 0.5f), std::vector<float>(512, 0.5f)};
        ASSERT_EQ(AudioUnitScheduleParameters(h.unit, &c.event, 1), noErr);
        ASSERT_EQ(h.render(512), noErr);
        for (auto [frame, gain] : c.expect)
            EXPECT_EQ(h.output[0][frame], 0.5f * gain) << "frame " << frame;
        // Starts at −1 so that an unread value cannot match. After the render, the parameter holds
        // the last value heard, which for a ramp is its end value.
        AudioUnitParameterValue now = -1;
        AudioUnitGetParameter(h.unit, kOutVol, kAudioUnitScope_Global, 0, &now);
        EXPECT_EQ(now, c.expect.back().second);
    }
}

TEST_F(Bridge, ResetSuspendsAndResumes) {
    ASSERT_EQ(host.prepare(2, 2), noErr);
    fx().log.clear();
    // Reset is a suspend followed by a resume of the effect.
    EXPECT_EQ(AudioUnitReset(host.unit, kAudioUnitScope_Global, 0), noErr);
    EXPECT_EQ(fx().log, (std::vector<std::string>{"suspend", "resume"}));
}

TEST_F(Bridge, TailTimeAndLatency) {
    Float64 seconds = -1;
    UInt32 size = sizeof seconds;
    ASSERT_EQ(AudioUnitGetProperty(host.unit, kAudioUnitProperty_TailTime, kAudioUnitScope_Global,
                                   0, &seconds, &size),
              noErr);
    // Tail and latency are frames divided by the sample rate: 1 tail frame gives 1/44100 s, and
    // 441 frames of initial delay give 0.01 s.
    EXPECT_DOUBLE_EQ(seconds, 1.0 / 44100.0);
    EXPECT_TRUE(fx().SupportsTail());
    ASSERT_EQ(AudioUnitGetProperty(host.unit, kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0,
                                   &seconds, &size),
              noErr);
    EXPECT_EQ(seconds, 0.0);
    fx().setInitialDelay(441);
    ASSERT_EQ(AudioUnitGetProperty(host.unit, kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0,
                                   &seconds, &size),
              noErr);
    EXPECT_DOUBLE_EQ(seconds, 0.01);

    // With a zero tail the unit stops supporting tails, and the tail time property is refused as
    // invalid rather than reading 0.
    fx().tail = 0;
    EXPECT_FALSE(fx().SupportsTail());
    EXPECT_FALSE(fx().SupportsRampAndTail());
    EXPECT_EQ(AudioUnitGetProperty(host.unit, kAudioUnitProperty_TailTime, kAudioUnitScope_Global,
                                   0, &seconds, &size),
              kAudioUnitErr_InvalidProperty);
}

TEST_F(Bridge, PresetNamesAreRenewedAtEachInitialisationWithoutLeaking) {
    ASSERT_EQ(host.prepare(2, 2), noErr);
    // Live CF objects are counted after the first initialisation. Three more
    // uninitialise/initialise cycles must leave the count where it was.
    const CFIndex live = CFRuntimeLiveObjectCount();
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(AudioUnitUninitialize(host.unit), noErr);
        ASSERT_EQ(AudioUnitInitialize(host.unit), noErr);
    }
    EXPECT_EQ(CFRuntimeLiveObjectCount(), live);
}

TEST_F(Bridge, PropertyListenersHearOfChanges) {
    struct Heard {
        std::vector<AudioUnitPropertyID> ids;
    } heard;
    // Records each property id it hears.
    auto listener = [](void* refCon, AudioUnit, AudioUnitPropertyID id, AudioUnitScope,
                       AudioUnitElement) { static_cast<Heard*>(refCon)->ids.push_back(id); };
    ASSERT_EQ(addPropertyListener(host.unit, kAudioUnitProperty_StreamFormat, listener, &heard),
              noErr);
    // Heard once; the second change comes after removal and adds nothing.
    ASSERT_EQ(host.setFormat(kAudioUnitScope_Input, 1), noErr);
    ASSERT_EQ(removePropertyListener(host.unit, kAudioUnitProperty_StreamFormat, listener, &heard),
              noErr);
    ASSERT_EQ(host.setFormat(kAudioUnitScope_Input, 2), noErr);
    EXPECT_EQ(heard.ids, (std::vector<AudioUnitPropertyID>{kAudioUnitProperty_StreamFormat}));
}

TEST_F(Bridge, AnotherUnitsOutputCanFeedTheInput) {
    // The upstream unit halves its ±0.5 input with outvol 0.5, and threshold 0 is set on both
    // units.
    UnitHost upstream{&QuillfenEntry, FourCC("qup1")};
    ASSERT_EQ(upstream.prepare(2, 2), noErr);
    upstream.input = {std::vector<float>(256, 0.5f), std::vector<float>(256, -0.5f)};
    ASSERT_EQ(AudioUnitSetParameter(upstream.unit, kOutVol, kAudioUnitScope_Global, 0, 0.5f, 0),
              noErr);
    ASSERT_EQ(AudioUnitSetParameter(upstream.unit, kThreshold, kAudioUnitScope_Global, 0, 0.0f, 0),
              noErr);

    ASSERT_EQ(host.setFormat(kAudioUnitScope_Input, 2), noErr);
    // Output element 0 of upstream feeds input element 0 of the host's unit. Rendering pulls from
    // upstream and passes its ±0.25 through.
    AudioUnitConnection connection{upstream.unit, 0, 0};
    ASSERT_EQ(AudioUnitSetProperty(host.unit, kAudioUnitProperty_MakeConnection,
                                   kAudioUnitScope_Input, 0, &connection, sizeof connection),
              noErr);
    ASSERT_EQ(AudioUnitInitialize(host.unit), noErr);
    setParameter(kThreshold, 0.0f);
    ASSERT_EQ(host.render(256), noErr);
    EXPECT_EQ(host.output[0][10], 0.25f);
    EXPECT_EQ(host.output[1][10], -0.25f);
}

// Whatever the host's thread ran with before (neither flag, one, both) it runs with after,
// through AudioUnitRender and through the fast render call alike.
TEST_F(Bridge, RenderPathRunsWithDenormalsFlushedAndRestoresTheMode) {
    ASSERT_EQ(host.prepare(2, 2), noErr);
    // The thread's mode, restored after the loop.
    const unsigned mode = _mm_getcsr();
    for (const bool fast : {false, true})
        for (const unsigned flags : {0x0000u, 0x8000u, 0x0040u, 0x8040u}) {
            SCOPED_TRACE(std::to_string(flags) + (fast ? " fast" : ""));
            host.fast = fast;
            // Only the two flag bits are changed; every other MXCSR bit stays as it was.
            _mm_setcsr((mode & ~0x8040u) | flags);
            const unsigned before = _mm_getcsr();
            fx().denormalsFlushed = false;
            ASSERT_EQ(host.render(64), noErr);
            EXPECT_TRUE(fx().denormalsFlushed);
            EXPECT_EQ(_mm_getcsr(), before);
        }
    _mm_setcsr(mode);
}

// Noise on both channels (the same on each, so the mono level is the sample's), with
// magnitudes from low to high, then silence up to frames.
std::vector<float> burst(size_t length, size_t frames, float low, float high, unsigned seed) {
    // Sign and magnitude are drawn in turn from one generator, so one seed always yields the same
    // vector, and two calls with equal arguments give equal channels. Frames past length are zero,
    // and a length beyond frames is cut to frames.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> magnitude(low, high);
    std::vector<float> s(frames, 0.0f);
    for (size_t i = 0; i < length && i < frames; ++i)
        s[i] = (rng() & 1 ? 1.0f : -1.0f) * magnitude(rng);
    return s;
}

// Renders frames in blocks of block frames; the output, channel by channel.
std::vector<std::vector<float>> renderAll(UnitHost& h, size_t frames, UInt32 block) {
    // Appends the whole of h.output after each render, so each render's output is taken as exactly
    // n frames. The last block is short: 44100 frames in blocks of 512 is 86 full blocks and one
    // of 68.
    std::vector<std::vector<float>> out(h.outChannels);
    for (size_t at = 0; at < frames; at += block) {
        const auto n = UInt32(std::min<size_t>(block, frames - at));
        EXPECT_EQ(h.render(n), noErr);
        for (UInt32 c = 0; c < h.outChannels; ++c)
            out[c].insert(out[c].end(), h.output[c].begin(), h.output[c].end());
    }
    return out;
}

// A failed set returns from setAll only.
void setAll(UnitHost& h, const std::vector<std::pair<SInt32, float>>& values) {
    for (auto [index, value] : values)
        ASSERT_EQ(AudioUnitSetParameter(h.unit, AudioUnitParameterID(index), kAudioUnitScope_Global,
                                        0, value, 0),
                  noErr);
}

// A host's reset leaves the unit as a fresh one: after 2 s of silence the trigger (direction
// down) is open, the wet gain up and the hold count long; after the reset none of it is heard.
TEST(BridgeReset, AResetUnitSoundsAsAFreshOne) {
    const std::vector<std::pair<SInt32, float>> settings = {
        {kTreshLength, 0.01f}, {kDelayLen, 0.05f},    {kDelayFb, 0.6f},
        {kWet, 0.8f},          {kFilterCutoff, 0.3f}, {kFilterReso, 0.7f}};
    UnitHost used{&QuillfenEntry, FourCC("qrs1")}, fresh{&QuillfenEntry, FourCC("qrs2")};
    for (UnitHost* h : {&used, &fresh}) {
        ASSERT_EQ(h->prepare(2, 2), noErr);
        setAll(*h, settings);
    }
    // used hears 2 s of silence before the sound, and fresh hears the sound at once, both with the
    // same settings.
    const std::vector<float> sound = burst(44100, 44100, 0.0f, 0.5f, 9);
    std::vector<float> silenceThenSound(2 * 44100, 0.0f);
    silenceThenSound.insert(silenceThenSound.end(), sound.begin(), sound.end());
    used.input = {silenceThenSound, silenceThenSound};
    fresh.input = {sound, sound};

    // After the silence comes the reset. used's next renders read on from frame 88200, where its
    // sound starts, and must match fresh sample for sample.
    renderAll(used, 2 * 44100, 512);
    ASSERT_EQ(AudioUnitReset(used.unit, kAudioUnitScope_Global, 0), noErr);
    EXPECT_EQ(renderAll(used, 44100, 512), renderAll(fresh, 44100, 512));
}

// The effect is prepared for the host's longest block at initialisation, so a scheduled event
// that cuts a long block (here one that changes nothing) does not make it grow and clear its
// line in mid-stream.
TEST(BridgeBlockSize, ANoOpEventInALongBlockChangesNoSample) {
    // Both units are prepared for 4096-frame blocks and given the same settings and input.
    UnitHost cut{&QuillfenEntry, FourCC("qbs1")}, whole{&QuillfenEntry, FourCC("qbs2")};
    const std::vector<float> sound = burst(3 * 4096, 3 * 4096, 0.0f, 0.5f, 4);
    for (UnitHost* h : {&cut, &whole}) {
        ASSERT_EQ(h->setMaxFrames(4096), noErr);
        ASSERT_EQ(h->prepare(2, 2), noErr);
        setAll(*h, {{kTreshLength, 0.0f}, {kDelayLen, 0.01f}, {kDelayFb, 0.5f}, {kWet, 0.7f}});
        h->input = {sound, sound};
    }
    // Sets kWet at frame 441 to the 0.7 it already has, so only the cut differs.
    AudioUnitParameterEvent same{};
    same.parameter = kWet;
    same.eventType = kParameterEvent_Immediate;
    same.eventValues.immediate = {441, 0.7f};
    // Scheduled again for each block, since events last one render. Each cut render is processed
    // as 441 and 3655 frames, against a single 4096 for whole.
    for (int block = 0; block < 3; ++block) {
        ASSERT_EQ(AudioUnitScheduleParameters(cut.unit, &same, 1), noErr);
        ASSERT_EQ(cut.render(4096), noErr);
        ASSERT_EQ(whole.render(4096), noErr);
        ASSERT_EQ(cut.output, whole.output) << "block " << block;
    }
}

// The effect's entry, except that it hands out no fast render call.
ComponentResult EntryWithoutFastRender(ComponentParameters* p, void* storage) {
    // Refuses both the info and the value of FastDispatch, whatever the scope or element; argument
    // 0 of these calls is the property id. Every other call passes to QuillfenEntry.
    if ((p->what == kAudioUnitGetPropertyInfoSelect || p->what == kAudioUnitGetPropertySelect) &&
        componentcall::arg<UInt32>(p, 0) == kAudioUnitProperty_FastDispatch)
        return kAudioUnitErr_InvalidProperty;
    return QuillfenEntry(p, storage);
}

// A host that renders often calls the function the unit hands out for its render requests;
// it hears what AudioUnitRender gives, refusals included, and falls back to AudioUnitRender
// where a unit hands out none.
TEST(BridgeFastRender, SoundsAndRefusesAsAudioUnitRender) {
    // toolbox renders through AudioUnitRender and fast through the unit's fast call. fallback is
    // offered none, so behind UnitRenderCall it renders through AudioUnitRender again.
    UnitHost toolbox{&QuillfenEntry, FourCC("qfr1")}, fast{&QuillfenEntry, FourCC("qfr2")},
        fallback{&EntryWithoutFastRender, FourCC("qfr3")};
    EXPECT_TRUE(UnitRenderCall(fast.unit).isFast());
    EXPECT_FALSE(UnitRenderCall(fallback.unit).isFast());
    const std::vector<float> sound = burst(20000, 30000, 0.0f, 0.8f, 5);
    std::vector<std::vector<std::vector<float>>> heard;
    // Each unit is checked for the same refusals, uninitialised and one frame over 1156. Each then
    // renders 30000 frames in blocks of 100, and all three must sound alike.
    for (UnitHost* h : {&toolbox, &fast, &fallback}) {
        h->fast = h != &toolbox;
        EXPECT_EQ(h->render(64), kAudioUnitErr_Uninitialized);
        ASSERT_EQ(h->prepare(2, 2), noErr);
        EXPECT_EQ(h->render(1157), kAudioUnitErr_TooManyFramesToProcess);
        setAll(*h, {{kTreshLength, 0.01f}, {kDelayLen, 0.02f}, {kDelayFb, 0.7f}, {kWet, 0.8f}});
        h->input = {sound, sound};
        heard.push_back(renderAll(*h, 30000, 100));
    }
    EXPECT_EQ(heard[1], heard[0]);
    EXPECT_EQ(heard[2], heard[0]);

    // Only the render request has a fast call, in the global scope; it refuses what
    // AudioUnitRender refuses.
    AudioUnitRenderProc proc = nullptr;
    UInt32 size = sizeof proc;
    EXPECT_EQ(AudioUnitGetProperty(fast.unit, kAudioUnitProperty_FastDispatch,
                                   kAudioUnitScope_Global, kAudioUnitGetParameterSelect, &proc,
                                   &size),
              kAudioUnitErr_InvalidElement);
    EXPECT_EQ(AudioUnitGetProperty(fast.unit, kAudioUnitProperty_FastDispatch,
                                   kAudioUnitScope_Input, kAudioUnitRenderSelect, &proc, &size),
              kAudioUnitErr_InvalidScope);
    ASSERT_EQ(AudioUnitGetProperty(fast.unit, kAudioUnitProperty_FastDispatch,
                                   kAudioUnitScope_Global, kAudioUnitRenderSelect, &proc, &size),
              noErr);
    ASSERT_EQ(size, sizeof proc);
    // The fast call takes the instance storage as its first argument.
    void* self = GetComponentInstanceStorage(fast.unit);
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp ts{};
    std::vector<float> left(64), right(64);
    std::byte bytes[AudioBufferListSize(2)];
    auto* list = reinterpret_cast<AudioBufferList*>(bytes);
    list->mNumberBuffers = 2;
    // Each buffer is 64 floats, 256 bytes.
    list->mBuffers[0] = {1, 256, left.data()};
    list->mBuffers[1] = {1, 256, right.data()};
    // Null flags, a null time stamp or a null list each give paramErr. Bus 1 is an invalid
    // element, and one buffer for a stereo output gives paramErr.
    EXPECT_EQ(proc(self, nullptr, &ts, 0, 64, list), paramErr);
    EXPECT_EQ(proc(self, &flags, nullptr, 0, 64, list), paramErr);
    EXPECT_EQ(proc(self, &flags, &ts, 0, 64, nullptr), paramErr);
    EXPECT_EQ(proc(self, &flags, &ts, 1, 64, list), kAudioUnitErr_InvalidElement);
    list->mNumberBuffers = 1;
    EXPECT_EQ(proc(self, &flags, &ts, 0, 64, list), paramErr);
}

// The tail the unit reports covers its echoes: after it the output of a burst followed by
// silence stays below -60 dBFS, and it is no longer than twice the measured decay plus one
// delay length.
TEST(BridgeTail, TheReportedTailCoversTheEchoes) {
    struct Case {
        const char* name;
        std::vector<std::pair<SInt32, float>> settings;
        bool gated; // direction up with a threshold: a burst that keeps the trigger open
    };
    // Each case adds its settings to a shared base: a trigger length of 0.001, full wet and delay
    // pan 1.
    const Case cases[] = {
        {"down, feedback 0.5", {{kDelayLen, 0.05f}, {kDelayFb, 0.5f}}, false},
        {"down, feedback 0.9, short line", {{kDelayLen, 0.01f}, {kDelayFb, 0.9f}}, false},
        {"down, no feedback", {{kDelayLen, 0.1f}, {kDelayFb, 0.0f}}, false},
        {"down, resonant low-pass",
         {{kDelayLen, 0.02f}, {kDelayFb, 0.6f}, {kFilterCutoff, 0.1f}, {kFilterReso, 0.9f}},
         false},
        {"down, high-pass",
         {{kDelayLen, 0.03f},
          {kDelayFb, 0.7f},
          {kFilterCutoff, 0.5f},
          {kFilterReso, 0.5f},
          {kFilterType, 1.0f}},
         false},
        {"up, threshold 0 (silence qualifies)",
         {{kDelayLen, 0.02f}, {kDelayFb, 0.8f}, {kDirection, 1.0f}, {kThreshold, 0.0f}},
         false},
        {"up, gated in silence",
         {{kDelayLen, 0.1f}, {kDelayFb, 0.9f}, {kDirection, 1.0f}, {kThreshold, 0.3f}},
         true},
        // The echo fades out over 50 ms once the trigger has closed, far longer than the
        // classic gain takes to fall.
        {"up, gated, 50 ms fade",
         {{kDelayLen, 0.1f},
          {kDelayFb, 0.9f},
          {kDirection, 1.0f},
          {kThreshold, 0.3f},
          {kFade, quillfen::valueOfUnit(kParameterTable[kFade], 50.0)}},
         true},
    };
    for (const Case& c : cases) {
        UnitHost h{&QuillfenEntry, FourCC("qtl1")};
        ASSERT_EQ(h.prepare(2, 2), noErr);
        setAll(h, {{kTreshLength, 0.001f}, {kWet, 1.0f}, {kDelayPan, 1.0f}});
        setAll(h, c.settings);
        Float64 seconds = -1;
        UInt32 size = sizeof seconds;
        ASSERT_EQ(AudioUnitGetProperty(h.unit, kAudioUnitProperty_TailTime, kAudioUnitScope_Global,
                                       0, &seconds, &size),
                  noErr);
        // Tail and delay in frames at 44100 Hz. The kDelayLen value read back is taken as seconds,
        // so 0.05 gives 2205 frames.
        const auto tail = size_t(std::lround(seconds * 44100.0));
        AudioUnitParameterValue delayValue = 0;
        AudioUnitGetParameter(h.unit, kDelayLen, kAudioUnitScope_Global, 0, &delayValue);
        const auto delay = size_t(delayValue * 44100.0f + 0.5f);
        // Down: one line length of noise, so nothing piles up in the line. Up: two, loud
        // enough to hold the trigger open, so the echo sounds when the burst stops.
        const size_t length = c.gated ? 2 * delay : delay;
        // One second of output past the reported tail, to catch any echo that outlasts it.
        const size_t frames = length + tail + 44100;
        // Equal seeds give both channels the same burst. Gated bursts stay at 0.5 or above, over
        // the 0.3 threshold.
        h.input = {burst(length, frames, c.gated ? 0.5f : 0.0f, 1.0f, 3),
                   burst(length, frames, c.gated ? 0.5f : 0.0f, 1.0f, 3)};
        const auto out = renderAll(h, frames, 512);
        size_t decay = 0; // frames after the burst to the last one at -60 dBFS or above
        // 1e-3 is −60 dBFS, and either channel counts. If nothing after the burst reaches it,
        // decay stays 0.
        for (size_t i = length; i < frames; ++i)
            if (std::fabs(out[0][i]) >= 1e-3f || std::fabs(out[1][i]) >= 1e-3f)
                decay = i - length + 1;
        // The tail must cover the measured decay and exceed it by no more than double plus one
        // line. For example, a 1000-frame decay with a 441-frame line allows up to 2441 reported
        // frames.
        EXPECT_LE(decay, tail) << c.name;
        EXPECT_LE(tail, 2 * decay + delay) << c.name;
        std::printf("%-40s reported %8zu frames, measured %8zu\n", c.name, tail, decay);
    }
}

// Feedback 1 never decays: the tail stops at 30 s.
TEST(BridgeTail, FeedbackOneReportsTheLongestTail) {
    UnitHost h{&QuillfenEntry, FourCC("qtl2")};
    ASSERT_EQ(h.prepare(2, 2), noErr);
    // Only feedback changes, and the tail time reads 30 s.
    setAll(h, {{kDelayFb, 1.0f}});
    Float64 seconds = -1;
    UInt32 size = sizeof seconds;
    ASSERT_EQ(AudioUnitGetProperty(h.unit, kAudioUnitProperty_TailTime, kAudioUnitScope_Global, 0,
                                   &seconds, &size),
              noErr);
    EXPECT_DOUBLE_EQ(seconds, 30.0);
}

// Listeners of the tail time hear of a change made by a host call, a preset or a restored
// state, never of one that leaves the tail as it was, and never on the render thread: a
// scheduled change is announced at the next control call.
TEST(BridgeTail, ListenersHearOfChangesOutsideTheRenderThread) {
    UnitHost h{&QuillfenEntry, FourCC("qtl3")};
    ASSERT_EQ(h.prepare(2, 2), noErr);
    // Counts notifications and notes whether any arrived while the test had rendering set.
    struct Heard {
        int count = 0;
        bool duringRender = false;
        bool* rendering = nullptr;
    } heard;
    bool rendering = false;
    heard.rendering = &rendering;
    auto listener = [](void* refCon, AudioUnit, AudioUnitPropertyID, AudioUnitScope,
                       AudioUnitElement) {
        auto& h = *static_cast<Heard*>(refCon);
        ++h.count;
        h.duringRender |= *h.rendering;
    };
    ASSERT_EQ(addPropertyListener(h.unit, kAudioUnitProperty_TailTime, listener, &heard), noErr);
    // Feedback 0.8 changes the tail, giving one notification. Setting wet and the same feedback
    // again adds none.
    setAll(h, {{kDelayFb, 0.8f}});
    EXPECT_EQ(heard.count, 1);
    setAll(h, {{kWet, 0.3f}, {kDelayFb, 0.8f}}); // the tail stays as it was
    EXPECT_EQ(heard.count, 1);

    // A longer delay scheduled at frame 100 changes the tail during the render, yet nothing is
    // announced there. The next parameter set, of wet alone, announces it.
    AudioUnitParameterEvent longer{};
    longer.parameter = kDelayLen;
    longer.eventType = kParameterEvent_Immediate;
    longer.eventValues.immediate = {100, 0.9f};
    ASSERT_EQ(AudioUnitScheduleParameters(h.unit, &longer, 1), noErr);
    rendering = true;
    ASSERT_EQ(h.render(512), noErr);
    rendering = false;
    EXPECT_EQ(heard.count, 1);
    setAll(h, {{kWet, 0.4f}});
    EXPECT_EQ(heard.count, 2);
    EXPECT_FALSE(heard.duringRender);

    // Selects program 1 by number, with no name. It restores its delay and feedback, which differ
    // from 0.9 and 0.8, so the tail changes once more.
    AUPreset preset{1, nullptr};
    ASSERT_EQ(AudioUnitSetProperty(h.unit, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global,
                                   0, &preset, sizeof preset),
              noErr);
    EXPECT_EQ(heard.count, 3); // program 1 holds the default delay and feedback
}

TEST(BridgeRealTime, RendersAllocateNothingWithOrWithoutEvents) {
    UnitHost h{&QuillfenEntry};
    ASSERT_EQ(h.setMaxFrames(4096), noErr);
    ASSERT_EQ(h.prepare(2, 2), noErr);
    h.input = {std::vector<float>(4096, 0.3f), std::vector<float>(4096, 0.3f)};
    std::vector<float> left(4096), right(4096);
    std::vector<std::byte> bytes(AudioBufferListSize(2));
    auto* list = reinterpret_cast<AudioBufferList*>(bytes.data());
    AudioUnitParameterEvent events[2]{};
    events[0].parameter = kWet;
    events[0].eventType = kParameterEvent_Immediate;
    events[0].eventValues.immediate = {0, 0.7f};
    events[1].parameter = kOutVol;
    events[1].eventType = kParameterEvent_Ramped;
    events[1].eventValues.ramp = {0, 64, 0.2f, 0.9f};
    AudioTimeStamp ts{};
    AudioUnitRenderActionFlags flags = 0;

    // Counts allocations from here on, and the count must stay zero through every render below.
    quillfen::host::AllocationCounter counter;
    // Sizes around 512 and up to the 4096 maximum, each rendered without and with two events: wet
    // at frame 0 and an outvol ramp over 64 frames.
    for (UInt32 frames : {1u, 2u, 511u, 512u, 513u, 1024u, 4096u}) {
        for (bool scheduled : {false, true}) {
            if (scheduled) AudioUnitScheduleParameters(h.unit, events, 2);
            // The list's count and pointers are rewritten each pass, since the render into null
            // buffers can leave the unit's own pointers in it.
            list->mNumberBuffers = 2;
            // The byte size is four per float sample.
            list->mBuffers[0] = {1, frames * 4, left.data()};
            list->mBuffers[1] = {1, frames * 4, right.data()};
            ASSERT_EQ(AudioUnitRender(h.unit, &flags, &ts, 0, frames, list), noErr);
            list->mBuffers[0].mData = nullptr; // and once into the unit's own buffers
            list->mBuffers[1].mData = nullptr;
            ASSERT_EQ(AudioUnitRender(h.unit, &flags, &ts, 0, frames, list), noErr);
        }
    }
    EXPECT_EQ(counter.count(), 0);
}

} // namespace
