// A host gone wrong: a sequence of calls decoded from fuzz bytes, with arbitrary property IDs,
// scopes, elements and sizes, parameters and values, scheduled events, and initialise, render,
// reset and clean-up in any order. The unit must answer each with a status and never crash;
// every sample it renders lies within -1 … 1; nothing may be left allocated.
#include "FuzzInput.h"
#include "platform/corefoundation/CoreFoundation.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// Half the time setProperty offers this as MaximumFramesPerSlice. A render asks for up to
// kMaxFrames + 199 frames, so some requests go past it; left and right hold 8192 floats, enough
// for the largest.
constexpr UInt32 kMaxFrames = 4096;

// Indexed by in.byte() % 22 in the step loop, so it must keep exactly twenty-two entries.
// SetRenderCallback and MakeConnection are not listed, so setProperty reaches their cases only
// through a raw 32-bit id.
const AudioUnitPropertyID kProperties[] = {
    kAudioUnitProperty_SampleRate,
    kAudioUnitProperty_ParameterList,
    kAudioUnitProperty_ParameterInfo,
    kAudioUnitProperty_StreamFormat,
    kAudioUnitProperty_ElementCount,
    kAudioUnitProperty_Latency,
    kAudioUnitProperty_SupportedNumChannels,
    kAudioUnitProperty_MaximumFramesPerSlice,
    kAudioUnitProperty_GetUIComponentList,
    kAudioUnitProperty_TailTime,
    kAudioUnitProperty_BypassEffect,
    kAudioUnitProperty_LastRenderError,
    kAudioUnitProperty_FactoryPresets,
    kAudioUnitProperty_CurrentPreset,
    kAudioUnitProperty_PresentPreset,
    kAudioUnitProperty_ParameterStringFromValue,
    kMusicDeviceProperty_InstrumentCount,
    kapEffectInstanceProperty,
    kAudioUnitProperty_ClassInfo,
    kAudioUnitProperty_RenderQuality,
    kAudioUnitProperty_CPULoad,
    kAudioUnitProperty_HostCallbacks,
};

// The render callback the unit pulls input from. refCon is the same FuzzInput the step loop reads,
// so pulled input uses up bytes between steps.
OSStatus feed(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
              UInt32 frames, AudioBufferList* data) {
    auto* in = static_cast<FuzzInput*>(refCon);
    for (UInt32 c = 0; c < data->mNumberBuffers; ++c) {
        auto* samples = static_cast<float*>(data->mBuffers[c].mData);
        // One byte per buffer picks its contents: 0xFF gives all NaN, 0xFE all infinity, anything
        // else a repeating ramp from -0.9 to 0.9 (frame 3 gives 3 × 0.3 − 0.9 = 0).
        const uint8_t kind = in->byte();
        for (UInt32 i = 0; i < frames; ++i)
            samples[i] = kind == 0xFF ? NAN : kind == 0xFE ? INFINITY : float(i % 7) * 0.3f - 0.9f;
    }
    // A further byte of 0xFD makes the pull fail with status -1234, so the unit must cope with an
    // input that reports an error.
    return in->byte() == 0xFD ? -1234 : noErr;
}

// Properties whose data holds pointers get valid objects (a host's own pointers are trusted,
// as on any platform; unit handles are checked); everything else gets fuzz bytes of a fuzzed
// size.
void getProperty(AudioUnit unit, FuzzInput& in, AudioUnitPropertyID id, AudioUnitScope scope,
                 AudioUnitElement element) {
    // The buffer is 16 to 527 bytes, and the size passed is up to 15 bytes less than that. The
    // unit may be told the space is too small, but the real buffer always holds what size claims.
    std::vector<uint8_t> buffer(in.below(512) + 16, 0);
    UInt32 size = UInt32(buffer.size() - in.below(16));
    if (id == kAudioUnitProperty_ParameterStringFromValue) {
        float value = in.value<float>();
        // The parameter is 0 to 15 and the value pointer is null half the time. size is reset to
        // exactly the record, and any string returned is released so the live-object check still
        // balances.
        AudioUnitParameterStringFromValue record{in.value<UInt32>() % 16,
                                                 in.byte() & 1 ? &value : nullptr, nullptr};
        size = sizeof record;
        if (AudioUnitGetProperty(unit, id, scope, element, &record, &size) == noErr &&
            record.outString)
            CFRelease(record.outString);
        return;
    }
    const OSStatus status = AudioUnitGetProperty(unit, id, scope, element, buffer.data(), &size);
    // Every branch below reads at least one pointer from the buffer, so shorter or failed answers
    // are skipped.
    if (status != noErr || size < sizeof(void*)) return;
    // Objects handed out belong to the caller.
    if (id == kAudioUnitProperty_ClassInfo || id == kAudioUnitProperty_FactoryPresets) {
        // ClassInfo and FactoryPresets answer with a single CF reference in the first
        // pointer-sized bytes.
        CFTypeRef object;
        std::memcpy(&object, buffer.data(), sizeof object);
        CFRelease(object);
    } else if ((id == kAudioUnitProperty_CurrentPreset || id == kAudioUnitProperty_PresentPreset) &&
               size >= sizeof(AUPreset)) {
        AUPreset preset;
        std::memcpy(&preset, buffer.data(), sizeof preset);
        if (preset.presetName) CFRelease(preset.presetName);
    } else if (id == kAudioUnitProperty_ParameterInfo && size >= sizeof(AudioUnitParameterInfo)) {
        AudioUnitParameterInfo info;
        std::memcpy(&info, buffer.data(), sizeof info);
        // Only a name flagged CFNameRelease was handed over; any other name stays with the unit.
        if (info.flags & kAudioUnitParameterFlag_CFNameRelease) CFRelease(info.cfNameString);
    }
}

// Pointer-holding properties get well-formed data; every other id gets up to 63 fuzz bytes, some
// of which are swapped for a real format or frame count.
void setProperty(AudioUnit unit, FuzzInput& in, AudioUnitPropertyID id, AudioUnitScope scope,
                 AudioUnitElement element) {
    switch (id) {
    case kAudioUnitProperty_ClassInfo: {
        CFPropertyListRef state = nullptr;
        UInt32 size = sizeof state;
        // Takes the unit's own state from global scope, element 0. If that fails nothing is set.
        // The state is then restored at the fuzzed scope and element and released afterwards,
        // since the get handed it over.
        if (AudioUnitGetProperty(unit, id, kAudioUnitScope_Global, 0, &state, &size) != noErr)
            return;
        AudioUnitSetProperty(unit, id, scope, element, &state, sizeof state);
        CFRelease(state);
        return;
    }
    case kAudioUnitProperty_CurrentPreset:
    case kAudioUnitProperty_PresentPreset: {
        // Because % keeps the sign, the number ranges from -19 to 19. The name is a constant
        // string or null, so nothing is released.
        AUPreset preset{in.value<SInt32>() % 20,
                        in.byte() & 1 ? CFSTR("A preset name from a host, quite long") : nullptr};
        AudioUnitSetProperty(unit, id, scope, element, &preset, sizeof preset);
        return;
    }
    case kAudioUnitProperty_SetRenderCallback: {
        // The function is null half the time. refCon is &in, which stays alive until the unit is
        // closed.
        AURenderCallbackStruct callback{in.byte() & 1 ? &feed : nullptr, &in};
        AudioUnitSetProperty(unit, id, scope, element, &callback, sizeof callback);
        return;
    }
    case kAudioUnitProperty_MakeConnection: {
        // No source, or a handle that names no open unit (made up, or long closed).
        const uintptr_t handles[] = {0, 0xDEADBEEF, 1, uintptr_t(in.value<UInt32>())};
        AudioUnitConnection connection{reinterpret_cast<AudioUnit>(handles[in.byte() % 4]),
                                       in.byte() % 2u, in.byte() % 2u};
        AudioUnitSetProperty(unit, id, scope, element, &connection, sizeof connection);
        return;
    }
    case kAudioUnitProperty_HostCallbacks: {
        // Value-initialised, so every callback pointer is null.
        HostCallbackInfo callbacks{};
        AudioUnitSetProperty(unit, id, scope, element, &callbacks, sizeof callbacks);
        return;
    }
    default: {
        std::string bytes = in.bytes(in.below(64));
        if (id == kAudioUnitProperty_StreamFormat && (in.byte() & 1)) {
            // Half the time, a canonical format at 48000 or 44100 Hz takes the place of the fuzz
            // bytes, built with a second argument from 0 to 3.
            auto format = CanonicalStreamFormat(in.byte() & 1 ? 48000.0 : 44100.0, in.byte() % 4);
            bytes.assign(reinterpret_cast<const char*>(&format), sizeof format);
        }
        if (id == kAudioUnitProperty_MaximumFramesPerSlice) {
            // kMaxFrames or 0 … 8191, so zero and sizes above the render limit are offered too.
            UInt32 frames = in.byte() & 1 ? kMaxFrames : in.value<UInt32>() % 8192;
            bytes.assign(reinterpret_cast<const char*>(&frames), sizeof frames);
        }
        AudioUnitSetProperty(unit, id, scope, element, bytes.data(), UInt32(bytes.size()));
        return;
    }
    }
}

} // namespace

// Each input opens one unit, runs up to 64 steps until the bytes run out, then closes it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    AudioUnit unit = nullptr;
    // Counted before the open, so any CF object the unit makes and does not free by CloseComponent
    // fails the input.
    const CFIndex live = CFRuntimeLiveObjectCount();
    if (OpenAComponent(FuzzComponent(), &unit) != noErr) std::abort();
    // Buffer 0 renders into left, and buffers 1 and 2 both render into right.
    std::vector<float> left(8192), right(8192);
    // Room for four buffers; render uses at most three.
    std::vector<std::byte> listBytes(AudioBufferListSize(4));
    auto* list = reinterpret_cast<AudioBufferList*>(listBytes.data());

    for (int step = 0; step < 64 && !in.empty(); ++step) {
        // Values 0 to 9 pick the named cases; 10 and 11 both render, so rendering is twice as
        // likely as any other call.
        const uint8_t op = in.byte() % 12;
        const AudioUnitPropertyID id =
            in.byte() & 0x80 ? in.value<UInt32>() : kProperties[in.byte() % 22];
        // Scope 0 to 5 and element 0 to 2 include values the unit does not have.
        const AudioUnitScope scope = in.byte() % 6;
        const AudioUnitElement element = in.byte() % 3;
        switch (op) {
        case 0: {
            UInt32 s = 0;
            Boolean w = false;
            // The results are not read; the call only has to return.
            AudioUnitGetPropertyInfo(unit, id, scope, element, &s, &w);
            break;
        }
        case 1:
            getProperty(unit, in, id, scope, element);
            break;
        case 2:
            setProperty(unit, in, id, scope, element);
            break;
        case 3:
            AudioUnitSetParameter(unit, in.byte() & 1 ? in.value<UInt32>() : in.byte() % 12, scope,
                                  element, in.value<float>(), in.value<UInt32>());
            break;
        case 4: {
            AudioUnitParameterValue v;
            AudioUnitGetParameter(unit, in.byte() & 1 ? in.value<UInt32>() : in.byte() % 12, scope,
                                  element, &v);
            break;
        }
        case 5: {
            // n is 0 to 4, so an empty schedule is passed too. The parameter is 0 to 12, and only
            // ramped events fill the ramp member of the union.
            AudioUnitParameterEvent events[4]{};
            const UInt32 n = in.byte() % 5;
            for (UInt32 i = 0; i < n; ++i) {
                events[i].scope = in.byte() % 5;
                events[i].element = in.byte() % 2;
                events[i].parameter = in.byte() % 13;
                events[i].eventType = in.byte() % 3;
                if (events[i].eventType == kParameterEvent_Ramped)
                    events[i].eventValues.ramp = {in.value<SInt16>(), in.value<UInt16>(),
                                                  in.value<float>(), in.value<float>()};
                else
                    events[i].eventValues.immediate = {in.value<UInt16>(), in.value<float>()};
            }
            AudioUnitScheduleParameters(unit, events, n);
            break;
        }
        case 6:
            AudioUnitInitialize(unit);
            break;
        case 7:
            AudioUnitUninitialize(unit);
            break;
        case 8:
            AudioUnitReset(unit, scope, element);
            break;
        case 9: {
            // Always the input scope, element 0, where case 2 uses the fuzzed scope and element.
            AURenderCallbackStruct callback{in.byte() & 1 ? &feed : nullptr, &in};
            AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input,
                                 0, &callback, sizeof callback);
            break;
        }
        default: { // render into our buffers or the unit's own
            // 0 to 4295 frames, so a request can be up to 199 frames past kMaxFrames.
            const UInt32 frames = in.below(kMaxFrames + 200);
            list->mNumberBuffers = 1 + in.byte() % 3;
            const bool own = in.byte() & 1;
            for (UInt32 c = 0; c < list->mNumberBuffers; ++c)
                list->mBuffers[c] = {1, frames * 4, own ? nullptr : (c ? right : left).data()};
            AudioUnitRenderActionFlags flags = 0;
            AudioTimeStamp ts{};
            // If the query fails, bypassed stays 0 and the output is checked.
            UInt32 bypassed = 0, bypassSize = sizeof bypassed;
            AudioUnitGetProperty(unit, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0,
                                 &bypassed, &bypassSize);
            // A bypassed unit passes its input on as it is, whatever it holds.
            if (AudioUnitRender(unit, &flags, &ts, 0, frames, list) == noErr && !bypassed)
                for (UInt32 c = 0; c < list->mNumberBuffers; ++c) {
                    const auto* s = static_cast<const float*>(list->mBuffers[c].mData);
                    for (UInt32 i = 0; i < frames; ++i)
                        if (!(s[i] >= -1.0f && s[i] <= 1.0f)) std::abort();
                }
            break;
        }
        }
    }
    CloseComponent(unit);
    // Only growth fails the input; ending with fewer live objects than at the start is allowed.
    if (CFRuntimeLiveObjectCount() > live) std::abort();
    return 0;
}
