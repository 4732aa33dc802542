/*
 * Runs the registered component as an LV2 plug-in. create reads the host's URID map and block-size
 * option, then open connects the component's buses through a render callback and installs a
 * beat-and-tempo callback. Each run hands changed controls to the unit, reads tempo and beat from
 * the time port, then renders in slices of at most mMaxFrames, with feed pointing the component's
 * inputs at the matching slice of the host's ports. After each slice the effect's trigger activity
 * is gathered, then written to the meter ports. save and restore carry the unit's state as one XML
 * atom:String under a single URID.
 */
#include "lv2/QuillfenLv2.h"
#include "adapter/AudioEffectX.h"
#include "lv2/Lv2Features.h"
#include "platform/corefoundation/CoreFoundation.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/time/time.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

namespace quillfen::lv2 {
namespace {

// The host's buf-size:maxBlockLength, if it gives one through the options feature.
UInt32 hostMaxBlock(const LV2_Options_Option* options, const LV2_URID_Map* map) {
    // Needs both features; without either it answers 0, which create reads as no limit given. The
    // options array ends at an entry whose key and value are both zero.
    if (!options || !map) return 0;
    const LV2_URID key = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
    const LV2_URID atomInt = map->map(map->handle, LV2_ATOM__Int);
    const LV2_URID atomLong = map->map(map->handle, LV2_ATOM__Long);
    for (; options->key || options->value; ++options) {
        if (options->key != key || !options->value) continue;
        int64_t frames = 0;
        // Only int and long atoms of the matching size count; any other type leaves frames at 0
        // and the search goes on.
        if (options->type == atomInt && options->size == sizeof(int32_t))
            frames = *static_cast<const int32_t*>(options->value);
        else if (options->type == atomLong && options->size == sizeof(int64_t))
            frames = *static_cast<const int64_t*>(options->value);
        // A positive value is capped at kLargestSlice; zero or a negative value is passed over.
        if (frames > 0) return UInt32(std::min<int64_t>(frames, QuillfenLv2::kLargestSlice));
    }
    return 0;
}

} // namespace

// Only mono or stereo is accepted; anything else answers null. A missing or zero host maximum
// falls back to kDefaultMaxFrames. When open fails, the half-built plug-in is dropped, and its
// destructor closes whatever open had opened.
std::unique_ptr<QuillfenLv2> QuillfenLv2::create(UInt32 channels, bool keyed, double sampleRate,
                                                 const LV2_Feature* const* features) {
    if (channels != 1 && channels != 2) return nullptr;
    const auto* map = static_cast<const LV2_URID_Map*>(findFeature(features, LV2_URID__map));
    const auto* options =
        static_cast<const LV2_Options_Option*>(findFeature(features, LV2_OPTIONS__options));
    const UInt32 hostMax = hostMaxBlock(options, map);
    std::unique_ptr<QuillfenLv2> plugin(
        new QuillfenLv2(channels, keyed, hostMax ? hostMax : kDefaultMaxFrames, sampleRate, map));
    if (plugin->open(sampleRate) != noErr) return nullptr;
    return plugin;
}

// Each control starts pointing at its own mHanded slot, which is how handControls tells it is
// unconnected. Without a URID map the URIDs stay as initialised; save, restore and readTime each
// check theirs before use.
QuillfenLv2::QuillfenLv2(UInt32 channels, bool keyed, UInt32 maxFrames, double sampleRate,
                         const LV2_URID_Map* map)
    : mChannels(channels), mKeyed(keyed), mMaxFrames(maxFrames),
      mOutputList(new std::byte[AudioBufferListSize(channels)]), mRate(sampleRate) {
    for (uint32_t i = 0; i < kNumControls; ++i)
        mControls[i] = &mHanded[i];
    if (map) {
        const auto urid = [map](const char* uri) { return map->map(map->handle, uri); };
        mStateKey = urid(kStateKeyUri);
        mAtomString = urid(LV2_ATOM__String);
        mUrids = {urid(LV2_ATOM__Object),         urid(LV2_ATOM__Blank), urid(LV2_TIME__Position),
                  urid(LV2_TIME__beatsPerMinute), urid(LV2_TIME__beat),  urid(LV2_ATOM__Float),
                  urid(LV2_ATOM__Double),         urid(LV2_ATOM__Int),   urid(LV2_ATOM__Long)};
    }
}

// Closes the instance before unregistering the component it was opened from.
QuillfenLv2::~QuillfenLv2() {
    if (mUnit) CloseComponent(mUnit);
    if (mComponent) UnregisterComponent(mComponent);
}

// Registers and opens the component, then connects mChannels in and out, plus a key bus of
// mChannels when keyed and 0 otherwise. It sets the callbacks, initialises the unit and caches its
// render call for run. Last, it fetches the effect's address and keeps it as a
// TriggerActivitySource; each failure along the way answers its own status.
OSStatus QuillfenLv2::open(double sampleRate) {
    mComponent = registerQuillfenComponent();
    if (!mComponent) return invalidComponentID;
    OSStatus status = OpenAComponent(mComponent, &mUnit);
    if (status != noErr) {
        mUnit = nullptr;
        return status;
    }
    // Both callbacks get this object as refCon and read its fields while the unit renders.
    const AURenderCallbackStruct callback{&QuillfenLv2::feed, this};
    HostCallbackInfo time{};
    time.hostUserData = this;
    time.beatAndTempoProc = &QuillfenLv2::beatAndTempo;
    // The key ports feed the key bus, as many channels as the main input; without them the bus
    // has no source, and the key is silence.
    if ((status = ConnectEffectUnit(mUnit, sampleRate, mChannels, mChannels, mKeyed ? mChannels : 0,
                                    mMaxFrames, callback)) ||
        (status = AudioUnitSetProperty(mUnit, kAudioUnitProperty_HostCallbacks,
                                       kAudioUnitScope_Global, 0, &time, sizeof time)))
        return status;
    if ((status = AudioUnitInitialize(mUnit))) return status;
    mRender = UnitRenderCall(mUnit);
    // The unit is the component registered above; its effect publishes the trigger's activity.
    AudioEffectX* effect = nullptr;
    UInt32 size = sizeof(void*); // the property is the effect's address
    if ((status = AudioUnitGetProperty(mUnit, kapEffectInstanceProperty, kAudioUnitScope_Global, 0,
                                       &effect, &size)))
        return status;
    // Any size other than a pointer's, or a null address, is refused as an invalid property.
    if (size != sizeof(void*) || !effect) return kAudioUnitErr_InvalidProperty;
    // Null when the effect does not implement TriggerActivitySource, which open refuses.
    mEffect = dynamic_cast<const TriggerActivitySource*>(effect);
    if (!mEffect) return kAudioUnitErr_InvalidProperty;
    return noErr;
}

// Ports are tried in this order: enabled, parameters, inputs, outputs, meters, time, tempo, key.
// Their numbers come from layout functions of channel count and keyed, so one index means
// different ports in mono and in stereo. Any other port is ignored.
void QuillfenLv2::connectPort(uint32_t port, void* data) {
    if (port == kEnabledPort) {
        connectControl(kEnableControl, static_cast<const float*>(data));
    } else if (const uint32_t parameter = parameterOfPort(mChannels, port, mKeyed);
               parameter < uint32_t(kNumParams)) {
        connectControl(parameter, static_cast<const float*>(data));
    } else if (port >= inputPort(0) && port < inputPort(mChannels)) {
        // Input and output pointers are kept as given; feed and run add the slice start
        // themselves.
        mInputs[port - inputPort(0)] = static_cast<const float*>(data);
    } else if (port >= outputPort(mChannels, 0) && port < outputPort(mChannels, mChannels)) {
        mOutputs[port - outputPort(mChannels, 0)] = static_cast<float*>(data);
    } else if (port >= meterPort(mChannels, Meter::kTrigger) &&
               port < meterPort(mChannels, Meter::kTrigger) + kNumMeters) {
        mMeters[port - meterPort(mChannels, Meter::kTrigger)] = static_cast<float*>(data);
    } else if (port == timePort(mChannels)) {
        mTime = static_cast<const LV2_Atom_Sequence*>(data);
    } else if (port == tempoPort(mChannels, mKeyed)) {
        mTempoOut = static_cast<float*>(data);
    } else if (mKeyed && port >= keyPort(mChannels, 0) && port < keyPort(mChannels, mChannels)) {
        mKeys[port - keyPort(mChannels, 0)] = static_cast<const float*>(data);
    }
}

// Clears the unit and restarts the sample time at 0; the beat and tempo are kept.
void QuillfenLv2::activate() {
    AudioUnitReset(mUnit, kAudioUnitScope_Global, 0);
    mSampleTime = 0;
}

// Null points the control back at its own mHanded slot. A newly connected control that has never
// been handed is flagged in mAwaiting, so the next run hands its value even if it equals the
// remembered one; otherwise the flag is cleared.
void QuillfenLv2::connectControl(uint32_t control, const float* port) {
    mControls[control] = port ? port : &mHanded[control];
    if (port && !mHandedOnce[control])
        mAwaiting |= 1u << control;
    else
        mAwaiting &= ~(1u << control);
}

// A quick first pass ORs mAwaiting with the XOR of each port's bits and the last handed bits; zero
// means nothing changed. Bits rather than floats are compared, so an unchanged NaN counts as
// unchanged, and 0.0 turning into -0.0 counts as a change. An unconnected control is XORed with
// itself and always gives 0.
void QuillfenLv2::handControls() {
    uint32_t changed = mAwaiting;
#pragma GCC unroll 32
    for (uint32_t i = 0; i < kNumControls; ++i)
        changed |= std::bit_cast<uint32_t>(*mControls[i]) ^ std::bit_cast<uint32_t>(mHanded[i]);
    if (changed == 0) [[likely]]
        return;
    // The second pass hands only connected controls that have never been handed or whose bits
    // differ.
    for (uint32_t i = 0; i < kNumControls; ++i) {
        if (mControls[i] == &mHanded[i]) continue; // unconnected
        const float value = *mControls[i];
        if (mHandedOnce[i] && std::bit_cast<uint32_t>(value) == std::bit_cast<uint32_t>(mHanded[i]))
            continue;
        mHanded[i] = value;
        mHandedOnce[i] = true;
        handControl(i, value);
    }
    mAwaiting = 0;
}

// Out of line: a run where nothing changed never comes here.
[[gnu::noinline]] void QuillfenLv2::handControl(uint32_t control, float value) {
    // Every control other than kEnableControl is a parameter whose ID is its control number;
    // parameterValue converts the port value before it is set.
    if (control == kEnableControl) {
        // lv2:enabled is a toggle: above 0 processes, 0 and below bypass.
        const UInt32 bypass = value > 0.0f ? 0 : 1;
        // run reads mBypassed to decide whether to read the effect's activity.
        mBypassed = bypass != 0;
        AudioUnitSetProperty(mUnit, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0,
                             &bypass, sizeof bypass);
    } else {
        AudioUnitSetParameter(mUnit, AudioUnitParameterID(control), kAudioUnitScope_Global, 0,
                              parameterValue(control, value), 0);
    }
}

// Bus 1 reads the key ports, any other bus the input ports. Buffer c takes channel c, or the last
// channel when the unit asks for more buffers than mChannels: two buffers on a mono plug-in both
// get the one port.
OSStatus QuillfenLv2::feed(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*,
                           UInt32 bus, UInt32 frames, AudioBufferList* data) {
    auto* self = static_cast<QuillfenLv2*>(refCon);
    // Bus 0 is the input, bus 1 the key. A connected port is handed over where it lies, as a
    // callback that holds its data may: the component reads the slice from the host's buffer,
    // with no copy. The effect reads inputs only, and takes a copy itself where an input or
    // the key shares a buffer with an output (a host that processes in place).
    const float* const* ports = bus == 1 ? self->mKeys : self->mInputs;
    // create admits only 1 or 2 channels, so last never wraps below zero.
    const UInt32 last = self->mChannels - 1;
    for (UInt32 c = 0; c < data->mNumberBuffers; ++c) {
        const float* port = ports[std::min(c, last)];
        if (!port) [[unlikely]] // an unconnected key port is silence
            silence(data->mBuffers[c], frames);
        else
            data->mBuffers[c].mData = const_cast<float*>(port + self->mSliceStart);
    }
    return noErr;
}

// Out of line: the feed of connected ports then needs no registers saved.
[[gnu::cold]] void QuillfenLv2::silence(AudioBuffer& buffer, UInt32 frames) {
    std::fill_n(static_cast<float*>(buffer.mData), frames, 0.0f);
}

// Keeps the wet gain in mEcho, which the next run starts from. The meters are the trigger as 1 or
// 0, the peak capped at 1, and the wet gain; unconnected meter ports are skipped. The tempo port
// reads 0 until a tempo has been heard.
void QuillfenLv2::writeMeters(const TriggerActivity& run) {
    mEcho = run.wetGain;
    const float values[kNumMeters] = {run.heldInBlock ? 1.0f : 0.0f, std::min(run.peak, 1.0f),
                                      run.wetGain};
    for (uint32_t m = 0; m < kNumMeters; ++m)
        if (mMeters[m]) *mMeters[m] = values[m];
    if (mTempoOut) *mTempoOut = mTempoHeard ? float(mTempo) : 0.0f;
}

namespace {

// A number atom's value (float, double, int or long); false for any other atom.
template <typename Urids> bool numberOf(const LV2_Atom* atom, const Urids& u, double& value) {
    // The size must match the type exactly: a float atom of 8 bytes is refused.
    if (!atom) return false;
    if (atom->type == u.floatType && atom->size == sizeof(float))
        value = reinterpret_cast<const LV2_Atom_Float*>(atom)->body;
    else if (atom->type == u.doubleType && atom->size == sizeof(double))
        value = reinterpret_cast<const LV2_Atom_Double*>(atom)->body;
    else if (atom->type == u.intType && atom->size == sizeof(int32_t))
        value = reinterpret_cast<const LV2_Atom_Int*>(atom)->body;
    else if (atom->type == u.longType && atom->size == sizeof(int64_t))
        value = double(reinterpret_cast<const LV2_Atom_Long*>(atom)->body);
    else
        return false;
    return true;
}

} // namespace

// Position objects may come as object or blank atoms, each with any subset of tempo and beat; a
// later event in the same run overrides an earlier one.
void QuillfenLv2::readTime() {
    if (!mUrids.position) return;
    LV2_ATOM_SEQUENCE_FOREACH(mTime, event) {
        const LV2_Atom& body = event->body;
        if (body.type != mUrids.object && body.type != mUrids.blank) continue;
        const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&body);
        if (object->body.otype != mUrids.position) continue;
        const LV2_Atom *bpm = nullptr, *beat = nullptr;
        lv2_atom_object_get(object, mUrids.beatsPerMinute, &bpm, mUrids.beat, &beat, 0);
        double value = 0;
        // The tempo is taken first, so a beat in the same object is moved back at the new tempo:
        // beat 8 at frame 22050 at 120 bpm and 44100 Hz gives 8 − 22050·120/2646000 = 7 at the
        // run's start.
        if (numberOf(bpm, mUrids, value)) {
            mTempo = usableTempo(value);
            mTempoHeard = true;
        }
        // The beat given at the event's frame, taken back to the run's start.
        if (numberOf(beat, mUrids, value))
            mBeat = value - double(event->time.frames) * mTempo / (60.0 * mRate);
    }
}

// Called by the unit while it renders; mBeat then holds the beat at the start of the slice being
// rendered.
OSStatus QuillfenLv2::beatAndTempo(void* refCon, Float64* beat, Float64* tempo) {
    const auto* self = static_cast<const QuillfenLv2*>(refCon);
    if (beat) *beat = self->mBeat;
    if (tempo) *tempo = self->mTempo;
    return noErr;
}

// Controls and time are handled before the connection check, so a value changed while an audio
// port is unconnected is still handed. Any unconnected input or output skips rendering and leaves
// the outputs and meters untouched.
void QuillfenLv2::run(uint32_t frames) {
    handControls();
    if (mTime) readTime();
    for (UInt32 c = 0; c < mChannels; ++c)
        if (!mInputs[c] || !mOutputs[c]) return;

    // Each slice is one block of the effect, which publishes that block's activity.
    TriggerActivity activity;
    // Starts from the last run's wet gain, or 0 when bypassed.
    activity.wetGain = mBypassed ? 0.0f : mEcho;
    auto* list = reinterpret_cast<AudioBufferList*>(mOutputList.get());
    for (uint32_t start = 0; start < frames;) {
        // A run of 1000 frames with mMaxFrames 256 renders slices of 256, 256, 256 and 232, each
        // with mSliceStart set so that feed and the output list point at that slice.
        const UInt32 slice = std::min<uint32_t>(frames - start, mMaxFrames);
        mSliceStart = start;
        list->mNumberBuffers = mChannels;
        for (UInt32 c = 0; c < mChannels; ++c)
            list->mBuffers[c] = AudioBuffer{1, slice * UInt32(sizeof(float)), mOutputs[c] + start};
        AudioTimeStamp timeStamp{};
        timeStamp.mSampleTime = mSampleTime;
        timeStamp.mFlags = kAudioTimeStampSampleTimeValid;
        AudioUnitRenderActionFlags flags = 0;
        // Advanced after the timestamp is filled, so the timestamp holds the slice's first frame
        // and the next slice starts where this one ends.
        mSampleTime += slice;
        const OSStatus rendered = mRender(&flags, &timeStamp, 0, slice, list);
        // Advanced per slice, so beatAndTempo during the next slice answers that slice's start.
        mBeat += double(slice) * mTempo / (60.0 * mRate);
        if (rendered != noErr) {
            // What the component refused to render is silence, never stale host memory.
            for (UInt32 c = 0; c < mChannels; ++c)
                std::fill(mOutputs[c] + start, mOutputs[c] + frames, 0.0f);
            writeMeters({});
            return;
        }
        // When bypassed the effect is not read; the trigger and peak stay as a default
        // TriggerActivity has them.
        if (!mBypassed) {
            TriggerActivity block;
            mEffect->readTriggerActivity(block);
            activity.heldInBlock |= block.heldInBlock;
            activity.peak = std::max(activity.peak, block.peak);
            // The wet gain reported is that of the last slice.
            activity.wetGain = block.wetGain;
        }
        start += slice;
    }
    writeMeters(activity);
}

// Copies the unit's XML into a string and stores it with its terminating zero: 300 bytes of XML
// are stored as 301.
LV2_State_Status QuillfenLv2::save(LV2_State_Store_Function store, LV2_State_Handle handle) const {
    if (!mStateKey) return LV2_STATE_ERR_NO_FEATURE;
    CFDataRef xml = CopyUnitStateXML(mUnit);
    if (!xml) return LV2_STATE_ERR_UNKNOWN;
    // An atom:String holds its terminating zero.
    const std::string text(reinterpret_cast<const char*>(CFDataGetBytePtr(xml)),
                           size_t(CFDataGetLength(xml)));
    // Released once the bytes are copied into text.
    CFRelease(xml);
    return store(handle, mStateKey, text.c_str(), text.size() + 1, mAtomString,
                 LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

// No stored value is success, and the unit keeps its current state. A trailing zero is dropped
// before parsing, so a value written by save gives back exactly the bytes CopyUnitStateXML
// produced.
LV2_State_Status QuillfenLv2::restore(LV2_State_Retrieve_Function retrieve,
                                      LV2_State_Handle handle) {
    if (!mStateKey) return LV2_STATE_ERR_NO_FEATURE;
    size_t size = 0;
    uint32_t type = 0, flags = 0;
    const void* value = retrieve(handle, mStateKey, &size, &type, &flags);
    if (!value) return LV2_STATE_SUCCESS;
    if (type != mAtomString) return LV2_STATE_ERR_BAD_TYPE;
    const auto* text = static_cast<const UInt8*>(value);
    if (size && text[size - 1] == 0) --size;

    const OSStatus status = RestoreUnitStateData(mUnit, text, CFIndex(size));
    return status == noErr ? LV2_STATE_SUCCESS : LV2_STATE_ERR_UNKNOWN;
}

} // namespace quillfen::lv2
