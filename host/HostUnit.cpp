/*
 * Wraps one opened Audio Unit instance for a host. prepare() sets its formats, wires its input to
 * the feed callback and initialises it, and render() then pulls output through the unit's render
 * call. While the unit renders, it calls back into feed, which hands it the planar input pointers
 * that render stored in mInput. setTempo registers beatAndTempo once, and render advances the beat
 * it reports. The other methods are thin property and parameter calls on the same instance,
 * returning the toolbox status or an empty value on failure.
 */
#include "host/HostUnit.h"
#include "platform/corefoundation/CoreFoundation.h"

#include <algorithm>
#include <cstring>

namespace quillfen::host {
std::unique_ptr<HostUnit> HostUnit::open(Component component, std::string& error) {
    AudioUnit unit = nullptr;
    OSErr status = OpenAComponent(component, &unit);
    if (status != noErr) {
        // memFullErr: the component could not get the memory it needs.
        error = "the component did not open (status " + std::to_string(status) +
                (status == -108 ? ": out of memory)" : ")");
        return nullptr;
    }
    return std::unique_ptr<HostUnit>(new HostUnit(unit));
}

HostUnit::~HostUnit() {
    if (mUnit) CloseComponent(mUnit);
}

OSStatus HostUnit::prepare(UInt32 inChannels, UInt32 outChannels, Float64 sampleRate,
                           UInt32 maxFrames, UInt32 keyChannels) {
    // Uninitialising first lets prepare be called again on an instance already prepared, since the
    // formats are set while the unit is uninitialised.
    AudioUnitUninitialize(mUnit);
    // The callback carries this as its refCon: feed reads the channel counts and mInput through
    // it, so the HostUnit must outlive the unit's renders.
    const AURenderCallbackStruct callback{&HostUnit::feed, this};
    OSStatus status = ConnectEffectUnit(mUnit, sampleRate, inChannels, outChannels, keyChannels,
                                        maxFrames, callback);
    if (status != noErr) return status;
    // The input is read where it lies: the unit keeps no input buffers to copy it into. A unit
    // that does not take the property gets its buffers filled instead.
    const UInt32 allocate = 0;
    // Bus 0 is the main input, and bus 1, the key, is included only when keyChannels is nonzero.
    // The status is not checked, since feed copies into any buffers the unit does supply.
    for (AudioUnitElement bus = 0; bus < (keyChannels > 0 ? 2u : 1u); ++bus)
        AudioUnitSetProperty(mUnit, kAudioUnitProperty_ShouldAllocateBuffer, kAudioUnitScope_Input,
                             bus, &allocate, sizeof allocate);
    if ((status = AudioUnitInitialize(mUnit))) return status;
    mInChannels = inChannels;
    mOutChannels = outChannels;
    mKeyChannels = keyChannels;
    mSampleRate = sampleRate;
    // The output buffer list is allocated here, once per prepare, so that render only fills it in.
    mOutputList.reset(new std::byte[AudioBufferListSize(outChannels)]);
    return noErr;
}

OSStatus HostUnit::feed(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*,
                        UInt32 bus, UInt32 frames, AudioBufferList* data) {
    auto* self = static_cast<HostUnit*>(refCon);
    // Bus 1 is the key, whose channels follow the input's.
    const UInt32 first = bus == 1 ? self->mInChannels : 0;
    const UInt32 channels = bus == 1 ? self->mKeyChannels : self->mInChannels;
    if (channels == 0) return kAudioUnitErr_NoConnection;
    for (UInt32 c = 0; c < data->mNumberBuffers; ++c) {
        // When the unit asks for more buffers than the bus has channels, the extra ones repeat the
        // bus's last channel: a mono input given to a stereo request fills both buffers from
        // channel 0.
        const float* source = self->mInput[first + std::min(c, channels - 1)];
        if (data->mBuffers[c].mData)
            std::memcpy(data->mBuffers[c].mData, source, frames * sizeof(float));
        else // the unit reads the input and never writes to it
            data->mBuffers[c].mData = const_cast<float*>(source);
    }
    return noErr;
}

OSStatus HostUnit::render(const float* const* input, float* const* output, UInt32 frames) {
    // A block above the maximum is the unit's to refuse, as it is for any host's request.
    if (!mOutputList) return kAudioUnitErr_Uninitialized;
    // feed reads mInput while the mRender call below runs.
    mInput = input;
    auto* list = reinterpret_cast<AudioBufferList*>(mOutputList.get());
    list->mNumberBuffers = mOutChannels;
    // Each output buffer is one planar channel pointing at the caller's output[c].
    for (UInt32 c = 0; c < mOutChannels; ++c)
        list->mBuffers[c] = AudioBuffer{1, frames * UInt32(sizeof(float)), output[c]};
    AudioTimeStamp ts{};
    ts.mSampleTime = mSampleTime;
    ts.mFlags = kAudioTimeStampSampleTimeValid;
    AudioUnitRenderActionFlags flags = 0;
    OSStatus status = mRender(&flags, &ts, 0, frames, list);
    // Sample time and beat advance by frames even when the unit returns an error, so the timeline
    // keeps pace with the blocks the caller asked for.
    mSampleTime += frames;
    // The beat advances by frames times beats per second over the rate: 512 frames at 120 BPM and
    // 48000 Hz add 512 × 120 / 2880000 ≈ 0.0213 beats. The rate test avoids a division by zero.
    if (mSampleRate > 0) mBeat += frames * mTempo / (60.0 * mSampleRate);
    return status;
}

OSStatus HostUnit::beatAndTempo(void* refCon, Float64* beat, Float64* tempo) {
    const auto* self = static_cast<const HostUnit*>(refCon);
    // The unit may pass null for a value it does not want, so each is written only when asked for.
    if (beat) *beat = self->mBeat;
    if (tempo) *tempo = self->mTempo;
    return noErr;
}

OSStatus HostUnit::setTempo(Float64 bpm) {
    mTempo = bpm;
    // The callbacks are installed only once; later calls change only mTempo, which beatAndTempo
    // reads at each call.
    if (mTempoOffered) return noErr;
    mTempoOffered = true;
    HostCallbackInfo callbacks{};
    callbacks.hostUserData = this;
    callbacks.beatAndTempoProc = &HostUnit::beatAndTempo;
    return AudioUnitSetProperty(mUnit, kAudioUnitProperty_HostCallbacks, kAudioUnitScope_Global, 0,
                                &callbacks, sizeof callbacks);
}

std::vector<ParameterDescription> HostUnit::parameters() const {
    std::vector<ParameterDescription> out;
    UInt32 size = 0;
    Boolean writable = false;
    // The size is asked for first, and the list is then read into that many ids of 4 bytes each: a
    // 12-byte answer gives 3 ids.
    if (AudioUnitGetPropertyInfo(mUnit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0,
                                 &size, &writable) != noErr)
        return out;
    std::vector<AudioUnitParameterID> ids(size / sizeof(AudioUnitParameterID));
    if (ids.empty() || AudioUnitGetProperty(mUnit, kAudioUnitProperty_ParameterList,
                                            kAudioUnitScope_Global, 0, ids.data(), &size) != noErr)
        return out;
    for (AudioUnitParameterID id : ids) {
        ParameterDescription d{id, {}, {}};
        UInt32 infoSize = sizeof d.info;
        // A parameter whose info cannot be read is left out rather than failing the whole list.
        if (AudioUnitGetProperty(mUnit, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global,
                                 id, &d.info, &infoSize) != noErr)
            continue;
        d.name = (d.info.flags & kAudioUnitParameterFlag_HasCFNameString)
                     ? CFStringGetStdString(d.info.cfNameString)
                     : std::string(d.info.name, strnlen(d.info.name, sizeof d.info.name));
        // The name string is released only when the unit flags it for release. It is then cleared,
        // so the stored info holds no reference the host has given up.
        if ((d.info.flags & kAudioUnitParameterFlag_CFNameRelease) && d.info.cfNameString)
            CFRelease(d.info.cfNameString);
        d.info.cfNameString = nullptr;
        out.push_back(std::move(d));
    }
    return out;
}

long HostUnit::findParameter(const std::string& name) const {
    // The whole list is read again on each call; with duplicate names, the first in the unit's
    // order wins.
    for (const auto& p : parameters())
        if (p.name == name) return long(p.id);
    return -1;
}

OSStatus HostUnit::setParameter(AudioUnitParameterID id, AudioUnitParameterValue value) {
    return AudioUnitSetParameter(mUnit, id, kAudioUnitScope_Global, 0, value, 0);
}

OSStatus HostUnit::getParameter(AudioUnitParameterID id, AudioUnitParameterValue& value) const {
    return AudioUnitGetParameter(mUnit, id, kAudioUnitScope_Global, 0, &value);
}

OSStatus HostUnit::schedule(const AudioUnitParameterEvent* events, UInt32 count) {
    return AudioUnitScheduleParameters(mUnit, events, count);
}

std::string HostUnit::displayText(AudioUnitParameterID id, const float* value) const {
    AudioUnitParameterStringFromValue record{id, value, nullptr};
    UInt32 size = sizeof record;
    if (AudioUnitGetProperty(mUnit, kAudioUnitProperty_ParameterStringFromValue,
                             kAudioUnitScope_Global, 0, &record, &size) != noErr ||
        !record.outString)
        return {};
    std::string text;
    char buffer[256];
    // Text longer than 255 bytes does not fit the buffer, so the conversion fails and the result
    // is empty; the string is released either way.
    if (CFStringGetCString(record.outString, buffer, sizeof buffer, kCFStringEncodingUTF8))
        text = buffer;
    CFRelease(record.outString);
    return text;
}

std::vector<std::pair<SInt32, std::string>> HostUnit::factoryPresets() const {
    std::vector<std::pair<SInt32, std::string>> out;
    CFArrayRef array = nullptr;
    UInt32 size = sizeof(CFTypeRef);
    if (AudioUnitGetProperty(mUnit, kAudioUnitProperty_FactoryPresets, kAudioUnitScope_Global, 0,
                             &array, &size) != noErr ||
        !array)
        return out;
    for (CFIndex i = 0; i < CFArrayGetCount(array); ++i) {
        auto* preset = static_cast<const AUPreset*>(CFArrayGetValueAtIndex(array, i));
        // The names are copied into std::string before the array is released, since each AUPreset
        // lives in the array.
        out.emplace_back(preset->presetNumber, CFStringGetStdString(preset->presetName));
    }
    CFRelease(array);
    return out;
}

OSStatus HostUnit::choosePreset(SInt32 number) {
    AUPreset preset{number, nullptr};
    return AudioUnitSetProperty(mUnit, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0,
                                &preset, sizeof preset);
}

OSStatus HostUnit::saveState(CFPropertyListRef& state) const {
    state = nullptr;
    // state starts null, which is what the caller sees if nothing is written.
    UInt32 size = sizeof state;
    return AudioUnitGetProperty(mUnit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0,
                                &state, &size);
}

OSStatus HostUnit::restoreState(CFPropertyListRef state) {
    return AudioUnitSetProperty(mUnit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0,
                                &state, sizeof state);
}

std::pair<SInt32, std::string> HostUnit::currentPreset() const {
    AUPreset preset{-1, nullptr};
    UInt32 size = sizeof preset;
    if (AudioUnitGetProperty(mUnit, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0,
                             &preset, &size) != noErr)
        return {-1, {}};
    std::pair<SInt32, std::string> out{preset.presetNumber,
                                       CFStringGetStdString(preset.presetName)};
    if (preset.presetName) CFRelease(preset.presetName);
    return out;
}

OSStatus HostUnit::nameCurrentPreset(const std::string& name) {
    CFStringRef text = CFStringCreateWithCString(nullptr, name.c_str(), kCFStringEncodingUTF8);
    if (!text) return kAudioUnitErr_InvalidPropertyValue;
    // Number -1 marks the settings as a user preset under this name.
    AUPreset preset{-1, text};
    OSStatus status = AudioUnitSetProperty(mUnit, kAudioUnitProperty_PresentPreset,
                                           kAudioUnitScope_Global, 0, &preset, sizeof preset);
    CFRelease(text);
    return status;
}

OSStatus HostUnit::setBypass(bool on) {
    UInt32 value = on ? 1 : 0;
    return AudioUnitSetProperty(mUnit, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0,
                                &value, sizeof value);
}

OSStatus HostUnit::reset() {
    return AudioUnitReset(mUnit, kAudioUnitScope_Global, 0);
}

std::vector<AUChannelInfo> HostUnit::channelConfigurations() const {
    UInt32 size = 0;
    Boolean writable = false;
    if (AudioUnitGetPropertyInfo(mUnit, kAudioUnitProperty_SupportedNumChannels,
                                 kAudioUnitScope_Global, 0, &size, &writable) != noErr)
        return {};
    std::vector<AUChannelInfo> out(size / sizeof(AUChannelInfo));
    if (out.empty() || AudioUnitGetProperty(mUnit, kAudioUnitProperty_SupportedNumChannels,
                                            kAudioUnitScope_Global, 0, out.data(), &size) != noErr)
        return {};
    // The second call may report fewer bytes than the first, so the list is trimmed to what was
    // written.
    out.resize(size / sizeof(AUChannelInfo));
    return out;
}

namespace {
Float64 secondsProperty(AudioUnit unit, AudioUnitPropertyID id) {
    Float64 seconds = 0;
    UInt32 size = sizeof seconds;
    // Any failing status gives 0 seconds.
    return AudioUnitGetProperty(unit, id, kAudioUnitScope_Global, 0, &seconds, &size) == noErr
               ? seconds
               : 0.0;
}
} // namespace

Float64 HostUnit::latency() const {
    return secondsProperty(mUnit, kAudioUnitProperty_Latency);
}

Float64 HostUnit::tailTime() const {
    return secondsProperty(mUnit, kAudioUnitProperty_TailTime);
}

UInt32 HostUnit::maximumFrames() const {
    UInt32 frames = 0;
    UInt32 size = sizeof frames;
    // The status is ignored; frames starts at 0, which is the answer when the unit writes nothing.
    AudioUnitGetProperty(mUnit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0,
                         &frames, &size);
    return frames;
}

std::vector<ComponentDescription> HostUnit::viewComponents() const {
    UInt32 size = 0;
    Boolean writable = false;
    if (AudioUnitGetPropertyInfo(mUnit, kAudioUnitProperty_GetUIComponentList,
                                 kAudioUnitScope_Global, 0, &size, &writable) != noErr)
        return {};
    std::vector<ComponentDescription> out(size / sizeof(ComponentDescription));
    if (out.empty() || AudioUnitGetProperty(mUnit, kAudioUnitProperty_GetUIComponentList,
                                            kAudioUnitScope_Global, 0, out.data(), &size) != noErr)
        return {};
    return out;
}

} // namespace quillfen::host
