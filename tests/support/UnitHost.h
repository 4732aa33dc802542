// A minimal host for tests: registers a component entry, opens an instance and drives it
// through the toolbox calls, with a render callback feeding planar input.
#pragma once

#include "platform/audiounit/AudioToolbox.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// A string's UTF-8 text ("?" if it has none that fits), for comparisons.
inline std::string cfText(CFStringRef s) {
    char buffer[256];
    return CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8) ? buffer : "?";
}

// A property listener added to or removed from unit through the unit's own selectors, as a
// host that watches properties sends them; the answer is the unit's.
inline OSStatus addPropertyListener(AudioUnit unit, AudioUnitPropertyID id,
                                    AudioUnitPropertyListenerProc proc, void* refCon) {
    auto params = componentcall::make(kAudioUnitAddPropertyListenerSelect, id, proc, refCon);
    return CallComponentDispatch(unit, &params);
}
inline OSStatus removePropertyListener(AudioUnit unit, AudioUnitPropertyID id,
                                       AudioUnitPropertyListenerProc proc, void* refCon) {
    auto params =
        componentcall::make(kAudioUnitRemovePropertyListenerWithUserDataSelect, id, proc, refCon);
    return CallComponentDispatch(unit, &params);
}

class UnitHost {
public:
    // Registers entry under a test description and opens one instance of it.
    explicit UnitHost(ComponentRoutineProcPtr entry, OSType subtype = FourCC("qtst")) {
        ComponentDescription desc{kAudioUnitType_Effect, subtype, FourCC("Veld"), 0, 0};
        component = RegisterComponentEntry(&desc, entry, CFSTR("Veldrani: test"), 0x10001);
        EXPECT_EQ(OpenAComponent(component, &unit), noErr);
    }
    ~UnitHost() {
        if (unit) CloseComponent(unit);
        UnregisterComponent(component);
    }
    UnitHost(const UnitHost&) = delete;
    UnitHost& operator=(const UnitHost&) = delete;

    OSStatus setFormat(AudioUnitScope scope, UInt32 channels, Float64 rate = 44100.0) {
        auto format = CanonicalStreamFormat(rate, channels);
        return AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, scope, 0, &format,
                                    sizeof format);
    }
    OSStatus setMaxFrames(UInt32 frames) {
        return AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice,
                                    kAudioUnitScope_Global, 0, &frames, sizeof frames);
    }
    // Feeds the unit from `input` (one vector per channel) through a render callback.
    OSStatus connectInput() {
        AURenderCallbackStruct cb{&UnitHost::feed, this};
        return AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback,
                                    kAudioUnitScope_Input, 0, &cb, sizeof cb);
    }
    // Sets in → out channels, connects the input and initialises.
    OSStatus prepare(UInt32 in, UInt32 out) {
        OSStatus s = setFormat(kAudioUnitScope_Input, in);
        if (s == noErr) s = setFormat(kAudioUnitScope_Output, out);
        if (s == noErr) s = connectInput();
        if (s == noErr) s = AudioUnitInitialize(unit);
        outChannels = out;
        return s;
    }
    // Renders frames into `output` (host-owned buffers), reading input from `cursor` on, through
    // AudioUnitRender or, with `fast`, the unit's fast render call.
    OSStatus render(UInt32 frames) {
        output.assign(outChannels, std::vector<float>(frames, 0.0f));
        std::vector<std::byte> bytes(AudioBufferListSize(outChannels));
        auto* list = reinterpret_cast<AudioBufferList*>(bytes.data());
        list->mNumberBuffers = outChannels;
        for (UInt32 c = 0; c < outChannels; ++c)
            list->mBuffers[c] = AudioBuffer{1, frames * 4, output[c].data()};
        outputPointers.clear();
        for (UInt32 c = 0; c < outChannels; ++c)
            outputPointers.push_back(list->mBuffers[c].mData);
        AudioUnitRenderActionFlags flags = 0;
        AudioTimeStamp ts{};
        ts.mSampleTime = Float64(cursor);
        ts.mFlags = kAudioTimeStampSampleTimeValid;
        OSStatus s = fast ? UnitRenderCall(unit)(&flags, &ts, 0, frames, list)
                          : AudioUnitRender(unit, &flags, &ts, 0, frames, list);
        for (UInt32 c = 0; c < outChannels; ++c)
            pointersAfter.push_back(list->mBuffers[c].mData);
        cursor += frames;
        return s;
    }

    Component component = nullptr;
    AudioUnit unit = nullptr;
    bool fast = false; // render through the unit's fast render call instead of AudioUnitRender
    std::vector<std::vector<float>> input;  // per channel; silence past the end
    std::vector<std::vector<float>> output; // per channel, of the last render
    std::vector<void*> outputPointers, pointersAfter;
    UInt32 outChannels = 2;
    size_t cursor = 0;
    OSStatus feedStatus = noErr;
    // A unit that keeps no input buffers hands the callback null ones: point them at input
    // where it holds the frames asked for (else leave them null).
    bool lendInput = false;

private:
    static OSStatus feed(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                         UInt32 frames, AudioBufferList* data) {
        auto* self = static_cast<UnitHost*>(refCon);
        if (self->feedStatus != noErr) return self->feedStatus;
        for (UInt32 c = 0; c < data->mNumberBuffers; ++c) {
            if (!data->mBuffers[c].mData) {
                if (self->lendInput && c < self->input.size() &&
                    self->cursor + frames <= self->input[c].size())
                    data->mBuffers[c].mData = self->input[c].data() + self->cursor;
                continue;
            }
            auto* dest = static_cast<float*>(data->mBuffers[c].mData);
            for (UInt32 i = 0; i < frames; ++i) {
                size_t at = self->cursor + i;
                const auto* src = c < self->input.size() ? &self->input[c] : nullptr;
                dest[i] = (src && at < src->size()) ? (*src)[at] : 0.0f;
            }
        }
        return noErr;
    }
};
