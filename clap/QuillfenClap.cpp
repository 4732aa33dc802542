/*
 * Wraps an audio unit component as one CLAP plug-in instance. init opens the component. activate
 * connects its formats, a render callback and host callbacks, then initialises it. process walks
 * the block's events, applying each at its frame, and renders the spans between them through
 * render in slices of at most mMaxFrames. The feed callback hands the unit the host's input and
 * key buffers offset by mSliceStart, while mOutputList points the unit's output straight into the
 * host's buffers. mKnown holds each parameter's value as last exchanged with the host, so
 * reportChanges pushes only values changed some other way; tempo and beat reach the unit through
 * beatAndTempo.
 */
#include "clap/QuillfenClap.h"
#include "effect/QuillfenUnits.h"
#include "lv2/QuillfenLv2Layout.h"
#include "platform/corefoundation/CoreFoundation.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

namespace quillfen::clap {
namespace {

// The most a loaded state may hold: far above any state the component writes.
constexpr size_t kLargestState = size_t(1) << 22;

// Copies at most capacity - 1 bytes and always terminates the text: with capacity 4, "Output"
// becomes "Out" followed by a zero. A capacity of 0 writes nothing at all.
void copyText(char* to, size_t capacity, const std::string& text) {
    if (capacity == 0) return;
    const size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(to, text.data(), n);
    to[n] = 0;
}

} // namespace

// mOutputList is sized for an AudioBufferList with one buffer per channel and is reused for every
// slice, so render needs no allocation. mKnown starts at zero until init reads the unit.
QuillfenClap::QuillfenClap(UInt32 channels, const clap_host* host)
    : mChannels(channels), mHost(host), mOutputList(new std::byte[AudioBufferListSize(channels)]) {
    for (auto& known : mKnown)
        known.store(0.0f, std::memory_order_relaxed);
}

// The unit is closed before the component it was opened from is unregistered.
QuillfenClap::~QuillfenClap() {
    if (mUnit) CloseComponent(mUnit);
    if (mComponent) UnregisterComponent(mComponent);
}

bool QuillfenClap::init() {
    mComponent = lv2::registerQuillfenComponent();
    // On any failure mUnit goes back to null, so the destructor closes nothing. mComponent, if it
    // was obtained, is still unregistered there.
    if (!mComponent || OpenAComponent(mComponent, &mUnit) != noErr) {
        mUnit = nullptr;
        return false;
    }
    // Seeding mKnown from the unit means the first reportChanges pushes only changes made after
    // init.
    for (uint32_t i = 0; i < uint32_t(kNumParams); ++i)
        mKnown[i].store(currentValue(i), std::memory_order_relaxed);
    return true;
}

bool QuillfenClap::activate(double sampleRate, uint32_t maxFrames) {
    if (mInitialized) deactivate();
    // A maxFrames of 0 means the host gave no limit, so kLargestSlice is used; 4096 stays 4096,
    // and 100000 becomes 65536.
    mMaxFrames = maxFrames ? std::min<UInt32>(maxFrames, kLargestSlice) : kLargestSlice;
    const AURenderCallbackStruct callback{&QuillfenClap::feed, this};
    HostCallbackInfo time{};
    time.hostUserData = this;
    time.beatAndTempoProc = &QuillfenClap::beatAndTempo;
    // All three steps must succeed. Otherwise mInitialized stays false and process answers
    // CLAP_PROCESS_ERROR.
    if (ConnectEffectUnit(mUnit, sampleRate, mChannels, mChannels, mChannels, mMaxFrames,
                          callback) != noErr ||
        AudioUnitSetProperty(mUnit, kAudioUnitProperty_HostCallbacks, kAudioUnitScope_Global, 0,
                             &time, sizeof time) != noErr ||
        AudioUnitInitialize(mUnit) != noErr)
        return false;
    mInitialized = true;
    mRate = sampleRate;
    // The render call is fetched once here and called directly for each slice.
    mRender = UnitRenderCall(mUnit);
    // Sample time and beat start at zero for the new activation.
    reset();
    return true;
}

void QuillfenClap::deactivate() {
    // Guards against uninitialising the unit twice.
    if (!mInitialized) return;
    AudioUnitUninitialize(mUnit);
    mInitialized = false;
}

void QuillfenClap::reset() {
    // Sample time and beat restart at zero, so the timestamps render passes begin again from the
    // first frame.
    AudioUnitReset(mUnit, kAudioUnitScope_Global, 0);
    mSampleTime = 0;
    mBeat = 0;
}

double QuillfenClap::hostValue(uint32_t parameter, float value) {
    const ParameterInfo& p = kParameterTable[parameter];
    // Word parameters reach the host as their word index; all others pass through unchanged.
    return p.words() ? double(p.wordIndex(value)) : double(value);
}

float QuillfenClap::unitValue(uint32_t parameter, double value) {
    const ParameterInfo& p = kParameterTable[parameter];
    if (!(value == value)) value = 0.0; // NaN
    if (p.words())
        return p.wordValue(int32_t(std::clamp(std::lround(value), 0L, long(p.wordCount() - 1))));
    return float(std::clamp(value, 0.0, 1.0));
}

float QuillfenClap::currentValue(uint32_t parameter) const {
    // If the get call fails, its status is ignored and 0 is returned.
    AudioUnitParameterValue value = 0;
    AudioUnitGetParameter(mUnit, AudioUnitParameterID(parameter), kAudioUnitScope_Global, 0,
                          &value);
    return value;
}

void QuillfenClap::readTransport(const clap_event_transport& transport) {
    // Without a tempo flag the tempo falls back to kDefaultTempo. Without a beats timeline, mBeat
    // keeps the value render advanced it to.
    mTempo =
        transport.flags & CLAP_TRANSPORT_HAS_TEMPO ? usableTempo(transport.tempo) : kDefaultTempo;
    // The beat at the event's frame, where the next part of the block starts.
    if (transport.flags & CLAP_TRANSPORT_HAS_BEATS_TIMELINE)
        mBeat = double(transport.song_pos_beats) / double(kClapBeatTimeFactor);
}

void QuillfenClap::applyEvent(const clap_event_header& event) {
    if (event.space_id != kClapCoreEventSpace) return;
    // Sizes are checked before each reinterpret_cast, so an event shorter than the struct it
    // claims to be is never read past its end.
    if (event.type == CLAP_EVENT_TRANSPORT && event.size >= sizeof(clap_event_transport)) {
        readTransport(reinterpret_cast<const clap_event_transport&>(event));
        return;
    }
    if (event.type != CLAP_EVENT_PARAM_VALUE || event.size < sizeof(clap_event_param_value)) return;
    const auto& change = reinterpret_cast<const clap_event_param_value&>(event);
    // Parameters are global: a change aimed at one note, key or channel is not one of them.
    if (change.param_id >= uint32_t(kNumParams) || change.note_id >= 0 || change.key >= 0 ||
        change.channel >= 0 || change.port_index >= 0)
        return;
    AudioUnitSetParameter(mUnit, change.param_id, kAudioUnitScope_Global, 0,
                          unitValue(change.param_id, change.value), 0);
    // mKnown takes the value read back from the unit rather than the requested one. If the unit
    // adjusts it, the next reportChanges tells the host the adjusted value.
    mKnown[change.param_id].store(currentValue(change.param_id), std::memory_order_relaxed);
}

void QuillfenClap::reportChanges(const clap_output_events* out) {
    for (uint32_t i = 0; i < uint32_t(kNumParams); ++i) {
        const float value = currentValue(i);
        // Comparing bit patterns makes a NaN equal to itself and makes -0 differ from 0, so
        // neither causes a false report or a missed one.
        if (std::bit_cast<uint32_t>(value) ==
            std::bit_cast<uint32_t>(mKnown[i].load(std::memory_order_relaxed)))
            continue;
        // With no output list, mKnown is left alone, so the change is still pushed by a later call
        // that has one.
        if (!out) continue;
        clap_event_param_value event{};
        event.header = {sizeof event, 0, kClapCoreEventSpace, CLAP_EVENT_PARAM_VALUE, 0};
        event.param_id = i;
        event.note_id = -1;
        event.port_index = event.channel = event.key = -1;
        event.value = hostValue(i, value);
        // mKnown is updated only when the queue accepts the event; a refused push is retried on
        // the next call.
        if (out->try_push(out, &event.header)) mKnown[i].store(value, std::memory_order_relaxed);
    }
}

void QuillfenClap::flush(const clap_input_events* in, const clap_output_events* out) {
    // Events are applied in order with no rendering, then changed values are reported.
    const uint32_t count = in ? in->size(in) : 0;
    for (uint32_t i = 0; i < count; ++i)
        if (const clap_event_header* event = in->get(in, i)) applyEvent(*event);
    reportChanges(out);
}

OSStatus QuillfenClap::feed(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*,
                            UInt32 bus, UInt32 frames, AudioBufferList* data) {
    auto* self = static_cast<QuillfenClap*>(refCon);
    // Bus 0 is the input, bus 1 the key, handed over where they lie in the host's buffers (the
    // effect takes a copy itself of an input that shares an output's buffer).
    const float* const* ports = bus == 1 ? self->mKeys : self->mInputs;
    for (UInt32 c = 0; c < data->mNumberBuffers; ++c) {
        // The channel index is clamped, so a mono instance asked for two buffers reads channel 0
        // for both.
        const float* port = ports[std::min(c, self->mChannels - 1)];
        // A null port, such as an absent key, is zero-filled. Otherwise the unit's buffer is
        // pointed at host memory, offset to the frame where the current slice starts.
        if (!port)
            std::fill_n(static_cast<float*>(data->mBuffers[c].mData), frames, 0.0f);
        else
            data->mBuffers[c].mData = const_cast<float*>(port + self->mSliceStart);
    }
    return noErr;
}

OSStatus QuillfenClap::beatAndTempo(void* refCon, Float64* beat, Float64* tempo) {
    const auto* self = static_cast<const QuillfenClap*>(refCon);
    // Either out pointer may be null and is then skipped.
    if (beat) *beat = self->mBeat;
    if (tempo) *tempo = self->mTempo;
    return noErr;
}

bool QuillfenClap::render(uint32_t start, uint32_t end) {
    auto* list = reinterpret_cast<AudioBufferList*>(mOutputList.get());
    while (start < end) {
        // With mMaxFrames 512, rendering frames 100 to 1200 gives slices of 512, 512 and 76.
        const UInt32 slice = std::min<uint32_t>(end - start, mMaxFrames);
        // Set before the render call so feed offsets the inputs to this slice.
        mSliceStart = start;
        list->mNumberBuffers = mChannels;
        for (UInt32 c = 0; c < mChannels; ++c)
            list->mBuffers[c] = AudioBuffer{1, slice * UInt32(sizeof(float)), mOutputs[c] + start};
        AudioTimeStamp timeStamp{};
        timeStamp.mSampleTime = mSampleTime;
        timeStamp.mFlags = kAudioTimeStampSampleTimeValid;
        AudioUnitRenderActionFlags flags = 0;
        // Stops at the first refused slice; slices before it are already written.
        if (mRender(&flags, &timeStamp, 0, slice, list) != noErr) return false;
        mSampleTime += slice;
        // The beat advances by slice × tempo / (60 × rate): 480 frames at 120 BPM and 48 kHz add
        // 0.02 beats.
        mBeat += double(slice) * mTempo / (60.0 * mRate);
        start += slice;
    }
    mSliceStart = start;
    return true;
}

clap_process_status QuillfenClap::process(const clap_process& process) {
    const uint32_t frames = process.frames_count;
    if (!mInitialized || process.audio_inputs_count < 1 || process.audio_outputs_count < 1)
        return CLAP_PROCESS_ERROR;
    const clap_audio_buffer& in = process.audio_inputs[0];
    const clap_audio_buffer& out = process.audio_outputs[0];
    // The host's ports must have at least mChannels channels each.
    if (!in.data32 || !out.data32 || in.channel_count < mChannels || out.channel_count < mChannels)
        return CLAP_PROCESS_ERROR;
    const clap_audio_buffer* key =
        process.audio_inputs_count > 1 ? &process.audio_inputs[1] : nullptr;
    const bool keyed = key && key->data32 && key->channel_count > 0;
    for (UInt32 c = 0; c < mChannels; ++c) {
        mInputs[c] = in.data32[c];
        mOutputs[c] = out.data32[c];
        // A key with fewer channels than the instance repeats its last channel.
        mKeys[c] = keyed ? key->data32[std::min(c, key->channel_count - 1)] : nullptr;
        if (!mInputs[c] || !mOutputs[c]) return CLAP_PROCESS_ERROR;
    }

    mSliceStart = 0;
    // The block's transport is applied first; transport events inside the block may change it
    // later.
    if (process.transport)
        readTransport(*process.transport);
    else
        mTempo = kDefaultTempo;

    // Each part of the block between two events is rendered with the values before its end.
    const clap_input_events* events = process.in_events;
    const uint32_t count = events ? events->size(events) : 0;
    uint32_t next = 0, start = 0;
    bool rendered = true;
    while (start < frames && rendered) {
        const clap_event_header* event = nullptr;
        // Applies every event at or before start, and stops at the first later one, whose time
        // ends the part. With events at 0, 64, 64 and 200 in a 256-frame block: apply 0, render
        // 0–64, apply both at 64, render 64–200, apply 200, render 200–256. Null events are
        // skipped, and an out-of-order event is applied at once.
        for (; next < count; ++next) {
            event = events->get(events, next);
            if (event && event->time > start) break;
            if (event) applyEvent(*event);
            event = nullptr;
        }
        // An event time past the block is clamped to frames.
        const uint32_t end = event ? std::min(event->time, frames) : frames;
        rendered = render(start, end);
        start = end;
    }
    for (; next < count; ++next) // at or after the block's end (the host's mistake): now
        if (const clap_event_header* event = events->get(events, next)) applyEvent(*event);
    // Kept for valueText, which reads it on the main thread.
    mShownTempo.store(mTempo, std::memory_order_relaxed);
    reportChanges(process.out_events);
    // Every frame is zeroed, including parts that were rendered before the refusal.
    if (!rendered) {
        // What the component refused to render is silence, never stale host memory.
        for (UInt32 c = 0; c < mChannels; ++c)
            std::fill(mOutputs[c], mOutputs[c] + frames, 0.0f);
        return CLAP_PROCESS_ERROR;
    }
    return CLAP_PROCESS_CONTINUE;
}

bool QuillfenClap::audioPortInfo(uint32_t index, bool isInput, clap_audio_port_info& info) const {
    if (index >= audioPortCount(isInput)) return false;
    info = {};
    info.id = index;
    // The output is "Output"; input 0 is "Input" and input 1 is "Key".
    copyText(info.name, sizeof info.name, !isInput ? "Output" : index == 0 ? "Input" : "Key");
    info.flags = index == 0 ? uint32_t(CLAP_AUDIO_PORT_IS_MAIN) : 0u;
    info.channel_count = mChannels;
    info.port_type = mChannels == 2 ? CLAP_PORT_STEREO : CLAP_PORT_MONO;
    // Port 0 in each direction pairs with port 0 of the other for in-place processing; the key
    // pairs with nothing.
    info.in_place_pair = index == 0 ? 0 : kClapInvalidId;
    return true;
}

bool QuillfenClap::parameterInfo(uint32_t index, clap_param_info& info) const {
    if (index >= uint32_t(kNumParams)) return false;
    const ParameterInfo& p = kParameterTable[index];
    info = {};
    info.id = index;
    info.flags = CLAP_PARAM_IS_AUTOMATABLE;
    // Word parameters are declared as stepped enums with a range of 0 to wordCount - 1. Their
    // default is converted through hostValue like any other value.
    if (p.words()) info.flags |= CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_ENUM;
    copyText(info.name, sizeof info.name, p.hostName);
    copyText(info.module, sizeof info.module, kParameterTable[index].group);
    info.min_value = 0.0;
    info.max_value = p.words() ? double(p.wordCount() - 1) : 1.0;
    info.default_value = hostValue(index, p.defaultValue);
    return true;
}

bool QuillfenClap::parameterValue(clap_id id, double& value) const {
    if (id >= uint32_t(kNumParams)) return false;
    value = hostValue(id, currentValue(id));
    return true;
}

bool QuillfenClap::valueText(clap_id id, double value, char* text, uint32_t capacity) const {
    if (id >= uint32_t(kNumParams) || !text || capacity == 0) return false;
    // valueInUnits receives every parameter's current value by name, plus the rate and the latest
    // block's tempo. Building this map can throw bad_alloc, which the entry wrapper catches.
    std::map<std::string, float> others;
    for (uint32_t i = 0; i < uint32_t(kNumParams); ++i)
        others[kParameterTable[i].name] = currentValue(i);
    copyText(text, capacity,
             quillfen::valueInUnits(kParameterTable[id].name, unitValue(id, value), mRate, others,
                                    mShownTempo.load(std::memory_order_relaxed)));
    return true;
}

bool QuillfenClap::textValue(clap_id id, const char* text, double& value) const {
    if (id >= uint32_t(kNumParams) || !text) return false;
    const char* name = kParameterTable[id].name;
    // Tells parseValueText whether the kTiming parameter currently holds word index 1.
    const bool seconds = kParameterTable[kTiming].wordIndex(currentValue(kTiming)) == 1;
    // As the command takes it; or a text of ours, its first part without spaces ("250ms" of
    // "250 ms (11025 samples)", "1/8d" of "1/8d at 120 BPM = 375 ms").
    std::string written = text, error;
    float parsed = 0;
    bool ok = quillfen::parseValueText(name, written, mRate, parsed, error, seconds);
    if (!ok) {
        for (const char* cut : {" (", "; ", " at "})
            written = written.substr(0, written.find(cut));
        std::erase(written, ' ');
        ok = quillfen::parseValueText(name, written, mRate, parsed, error, seconds);
    }
    if (!ok) return false;
    // The parsed unit value is converted to the host's form.
    value = hostValue(id, parsed);
    return true;
}

bool QuillfenClap::save(const clap_ostream& stream) const {
    CFDataRef xml = CopyUnitStateXML(mUnit);
    if (!xml) return false;
    const auto* bytes = CFDataGetBytePtr(xml);
    const auto size = uint64_t(CFDataGetLength(xml));
    uint64_t written = 0;
    // Writes in a loop because a stream may take fewer bytes than offered. A zero or negative
    // return stops the loop, and the call succeeds only when every byte was written.
    while (written < size) {
        const int64_t n = stream.write(&stream, bytes + written, size - written);
        if (n <= 0) break;
        written += uint64_t(n);
    }
    // Released on every path once it has been obtained.
    CFRelease(xml);
    return written == size;
}

bool QuillfenClap::load(const clap_istream& stream) {
    std::vector<UInt8> bytes;
    UInt8 chunk[4096];
    for (;;) {
        const int64_t n = stream.read(&stream, chunk, sizeof chunk);
        // A negative count, or a count larger than the chunk, fails.
        if (n < 0 || uint64_t(n) > sizeof chunk) return false;
        if (n == 0) break;
        // A total above kLargestState (4 MiB) is refused before anything is copied.
        if (bytes.size() + size_t(n) > kLargestState) return false;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    // A refused restore returns before mKnown or the host are touched.
    if (RestoreUnitStateData(mUnit, bytes.data(), CFIndex(bytes.size())) != noErr) return false;
    // The host learns the loaded values by rescanning them, not as changes to record.
    for (uint32_t i = 0; i < uint32_t(kNumParams); ++i)
        mKnown[i].store(currentValue(i), std::memory_order_relaxed);
    // A rescan is requested only when the host offers the params extension.
    if (mHost && mHost->get_extension) {
        const auto* params =
            static_cast<const clap_host_params*>(mHost->get_extension(mHost, CLAP_EXT_PARAMS));
        if (params && params->rescan) params->rescan(mHost, CLAP_PARAM_RESCAN_VALUES);
    }
    return true;
}

uint32_t QuillfenClap::tailFrames() const {
    Float64 seconds = 0;
    UInt32 size = sizeof seconds;
    // Returns 0 when the property cannot be read, or when the value is not positive; NaN counts as
    // not positive.
    if (AudioUnitGetProperty(mUnit, kAudioUnitProperty_TailTime, kAudioUnitScope_Global, 0,
                             &seconds, &size) != noErr ||
        !(seconds > 0))
        return 0;
    // The result rounds up: 0.5 s at 44100 Hz gives 22050 frames, and 0.00001 s at 48000 Hz gives
    // 1. Values too large for uint32_t are clamped to UINT32_MAX.
    const double frames = std::ceil(seconds * mRate);
    return frames >= double(UINT32_MAX) ? UINT32_MAX : uint32_t(frames);
}

} // namespace quillfen::clap
