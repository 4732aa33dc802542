// One opened Audio Unit instance, driven only through the toolbox calls, as a host drives it:
// formats, initialisation, input through a render callback, rendering, parameters, presets
// and the saved state.
//
// render() runs on the caller's thread (the host's render thread) and allocates nothing;
// everything else is for the control thread.
#pragma once

#include "platform/audiounit/AudioToolbox.h"
#include "platform/corefoundation/CFPropertyList.h"

#include <memory>
#include <string>
#include <vector>

namespace quillfen::host {

struct ParameterDescription {
    AudioUnitParameterID id;
    std::string name;
    AudioUnitParameterInfo info;
};

class HostUnit {
public:
    // Opens an instance of component; null with a message on failure.
    static std::unique_ptr<HostUnit> open(Component component, std::string& error);
    ~HostUnit();
    HostUnit(const HostUnit&) = delete;
    HostUnit& operator=(const HostUnit&) = delete;

    AudioUnit unit() const { return mUnit; }

    // Sets in → out channels at sampleRate and the largest block, connects the input to the
    // callback and initialises. With keyChannels (1 or 2), the unit's key bus (input element
    // 1) takes that many channels from the callback too. Returns the first failing status.
    OSStatus prepare(UInt32 inChannels, UInt32 outChannels, Float64 sampleRate, UInt32 maxFrames,
                     UInt32 keyChannels = 0);
    // Renders frames of the planar input into the planar output; the unit refuses more than
    // maxFrames. The key's channels, when prepared with one, follow the input's in input. A
    // unit that takes its input where it lies (kAudioUnitProperty_ShouldAllocateBuffer) reads
    // it from input without a copy.
    OSStatus render(const float* const* input, float* const* output, UInt32 frames);

    std::vector<ParameterDescription> parameters() const;
    // The parameter whose name is name (as the unit gives it), or -1.
    long findParameter(const std::string& name) const;
    OSStatus setParameter(AudioUnitParameterID id, AudioUnitParameterValue value);
    OSStatus getParameter(AudioUnitParameterID id, AudioUnitParameterValue& value) const;
    OSStatus schedule(const AudioUnitParameterEvent* events, UInt32 count);
    // The display text of value (or of the current value) as the unit writes it.
    std::string displayText(AudioUnitParameterID id, const float* value = nullptr) const;

    std::vector<std::pair<SInt32, std::string>> factoryPresets() const;
    OSStatus choosePreset(SInt32 number);
    // The current preset: a factory number, or -1 with a name of the host's choosing.
    std::pair<SInt32, std::string> currentPreset() const;
    // Names the current settings as a user preset (number -1); the saved state carries it.
    OSStatus nameCurrentPreset(const std::string& name);
    // The saved state as a property list (the caller releases it).
    OSStatus saveState(CFPropertyListRef& state) const;
    OSStatus restoreState(CFPropertyListRef state);

    // Offers the unit the host's tempo (BPM) through its beat-and-tempo callback, from the
    // next render on; the beat follows the frames rendered. A unit never offered one hears of
    // no tempo. Control thread, or the render thread between renders.
    OSStatus setTempo(Float64 bpm);
    OSStatus setBypass(bool on);
    OSStatus reset();
    // The channel configurations the unit offers (input → output counts).
    std::vector<AUChannelInfo> channelConfigurations() const;
    // Seconds; 0 when the unit does not answer.
    Float64 latency() const;
    Float64 tailTime() const;
    // The largest block a render may ask for, as the unit holds it.
    UInt32 maximumFrames() const;
    // The view components the unit names for its editor.
    std::vector<ComponentDescription> viewComponents() const;

private:
    explicit HostUnit(AudioUnit unit) : mUnit(unit), mRender(unit) {}
    static OSStatus beatAndTempo(void* refCon, Float64* beat, Float64* tempo);
    static OSStatus feed(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                         UInt32 frames, AudioBufferList* data);

    AudioUnit mUnit;
    UnitRenderCall mRender; // the unit's render call
    UInt32 mInChannels = 0, mOutChannels = 0, mKeyChannels = 0;
    const float* const* mInput = nullptr;
    std::unique_ptr<std::byte[]> mOutputList;
    Float64 mSampleTime = 0;
    Float64 mSampleRate = 0;
    bool mTempoOffered = false;
    Float64 mTempo = 0; // BPM
    Float64 mBeat = 0;  // at the start of the next render
};

} // namespace quillfen::host
