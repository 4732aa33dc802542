// The render bridge: initialisation and its channel check, reset, channel configurations,
// latency and tail, and the path of a render from the host's buffer lists to processReplacing.
#include "adapter/AudioEffectX.h"

#include <algorithm>
#include <cmath>

const AUChannelInfo AudioEffectX::CI[3] = {{1, 1}, {1, 2}, {2, 2}};

namespace {
// The record a render with scheduled parameter events passes through to each slice.
struct ScheduledRenderContext {
    AudioUnitRenderActionFlags* flags;
    const AudioBufferList* in;
    AudioBufferList* out;
    const AudioBufferList* key; // null without a connected key
};

// The key (sidechain) bus, and the channels it takes: mono or stereo, as hosts connect one.
constexpr UInt32 kKeyElement = 1;
bool keyChannelsFit(UInt32 channels) {
    return channels == 1 || channels == 2;
}

// A render handles at most this many buffers per list (every channel configuration offered
// has one or two).
constexpr UInt32 kMaxBuffers = 8;

void advance(const AudioBufferList& list, UInt32 frames) {
    for (UInt32 i = 0; i < list.mNumberBuffers; ++i) {
        auto& buffer = const_cast<AudioBuffer&>(list.mBuffers[i]);
        buffer.mData = static_cast<float*>(buffer.mData) + size_t(frames) * buffer.mNumberChannels;
    }
}
} // namespace

OSStatus AudioEffectX::Initialize() {
    AUInputElement* input = GetInput(0);
    AUOutputElement* output = GetOutput(0);
    if (!input || !output) throw AUStatusException(kAudioUnitErr_InvalidElement);
    const UInt32 in = input->NumberChannels();
    const UInt32 out = output->NumberChannels();

    const AUChannelInfo* table = nullptr;
    const UInt32 count = SupportedNumChannels(&table);
    bool matched = false;
    for (UInt32 i = 0; table && i < count; ++i)
        if (UInt32(table[i].inChannels) == in && UInt32(table[i].outChannels) == out)
            matched = true;
    if (!matched) return kAudioUnitErr_FormatNotSupported;
    if (numKeyInputs > 0) {
        AUInputElement* key = GetInput(kKeyElement);
        if (!key || !keyChannelsFit(key->NumberChannels()) ||
            key->GetStreamFormat().mSampleRate != output->GetStreamFormat().mSampleRate)
            return kAudioUnitErr_FormatNotSupported;
    }

    numPresets = std::min(numPrograms, kMaxPresets);

    // The effect writes at most 23 characters; the slack keeps a longer write in bounds and
    // the name is cut at 23.
    char name[256] = "Default";
    for (SInt32 i = 0; i < numPresets; ++i) {
        getProgramNameIndexed(0, i, name);
        name[23] = 0;
        CFStringRef fresh = CFStringCreateWithCString(nullptr, name, kCFStringEncodingMacRoman);
        if (presets[i].presetName) CFRelease(presets[i].presetName);
        presets[i].presetName = fresh;
    }

    // The effect learns the rate, and is prepared for the longest block the host may render,
    // so that no block makes it grow (and clear its line) in mid-stream.
    setSampleRate(float(outputSampleRate()));
    setBlockSize(SInt32(GetMaxFramesPerSlice()));
    resume();
    announcedTail.store(getGetTailSize(), std::memory_order_relaxed);
    return noErr;
}

void AudioEffectX::Cleanup() {}

OSStatus AudioEffectX::Reset(AudioUnitScope, AudioUnitElement) {
    suspend();
    clearState();
    resume();
    return noErr;
}

UInt32 AudioEffectX::SupportedNumChannels(const AUChannelInfo** outInfo) {
    // Each answer is a run of CI: its first record and how many follow.
    UInt32 first = 0, n = 0;
    if (numInputs == 1 && numOutputs == 1) {
        n = 1;
    } else if (numInputs == 1 && numOutputs == 2) {
        first = monoCapable ? 0 : 1;
        n = 2 - first;
    } else if (numInputs == 2 && numOutputs == 2) {
        first = monoCapable ? 0 : 2;
        n = 3 - first;
    }
    if (n && outInfo) *outInfo = CI + first;
    return n;
}

bool AudioEffectX::StreamFormatWritable(AudioUnitScope, AudioUnitElement) {
    return !IsInitialized();
}

OSStatus AudioEffectX::ChangeStreamFormat(AudioUnitScope scope, AudioUnitElement element,
                                          const AudioStreamBasicDescription& previous,
                                          const AudioStreamBasicDescription& format) {
    const OSStatus status = AUBase::ChangeStreamFormat(scope, element, previous, format);
    if (status != noErr || element != 0 || numKeyInputs == 0) return status;
    // A host that never sets the key bus's format (one that knows of no key) still gets a
    // unit that initialises at its rate.
    if (AUInputElement* key = GetInput(kKeyElement)) {
        AudioStreamBasicDescription keyFormat = key->GetStreamFormat();
        keyFormat.mSampleRate = format.mSampleRate;
        key->SetStreamFormat(keyFormat);
    }
    return noErr;
}

void AudioEffectX::setKeyInputs(SInt32 channels) {
    numKeyInputs = channels;
    GetScope(kAudioUnitScope_Input).SetNumberOfElements(kAudioUnitScope_Input, kKeyElement + 1);
    AUInputElement* key = GetInput(kKeyElement);
    key->SetStreamFormat(
        CanonicalStreamFormat(GetInput(0)->GetStreamFormat().mSampleRate, UInt32(channels)));
}

Float64 AudioEffectX::GetLatency() {
    return latency;
}

Float64 AudioEffectX::GetTailTime() {
    const SInt32 frames = getGetTailSize();
    announcedTail.store(frames, std::memory_order_relaxed);
    return Float64(frames) / outputSampleRate();
}

void AudioEffectX::announceTailTime() {
    const SInt32 frames = getGetTailSize();
    if (announcedTail.exchange(frames, std::memory_order_relaxed) != frames)
        PropertyChanged(kAudioUnitProperty_TailTime, kAudioUnitScope_Global, 0);
}

bool AudioEffectX::SupportsTail() {
    return GetTailTime() > 0.0;
}

bool AudioEffectX::SupportsRampAndTail() {
    return GetTailTime() > 0.0;
}

OSStatus AudioEffectX::Render(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp,
                              UInt32 frames) {
    AUInputElement* input = GetInput(0);
    if (!input) throw AUStatusException(kAudioUnitErr_InvalidElement);
    if (!input->HasSource()) return kAudioUnitErr_NoConnection;
    OSStatus status = input->PullInput(flags, timeStamp, 0, frames);
    if (status != noErr) return status;
    AUOutputElement* output = GetOutput(0);
    if (!output) throw AUStatusException(kAudioUnitErr_InvalidElement);
    AudioBufferList& outList = output->GetBufferList();
    AudioBufferList& inList = input->GetBufferList();

    // The key, when the host connected one; a key bus without a source is silence.
    AudioBufferList* keyList = nullptr;
    AUInputElement* key = numKeyInputs > 0 ? GetInput(kKeyElement) : nullptr;
    if (key && key->HasSource()) {
        status = key->PullInput(flags, timeStamp, kKeyElement, frames);
        if (status != noErr) return status;
        keyList = &key->GetBufferList();
    }

    if (!HasScheduledEvents()) return ProcessBufferLists(flags, inList, outList, frames, keyList);

    // The slices move the data pointers on; put them back afterwards.
    AudioBufferList* lists[3] = {&inList, &outList, keyList};
    void* data[3][kMaxBuffers];
    for (AudioBufferList* list : lists)
        if (list && list->mNumberBuffers > kMaxBuffers) return kAudioUnitErr_FormatNotSupported;
    for (int l = 0; l < 3; ++l)
        for (UInt32 i = 0; lists[l] && i < lists[l]->mNumberBuffers; ++i)
            data[l][i] = lists[l]->mBuffers[i].mData;

    ScheduledRenderContext context{&flags, &inList, &outList, keyList};
    status = ProcessForScheduledParams(frames, &context);

    for (int l = 0; l < 3; ++l)
        for (UInt32 i = 0; lists[l] && i < lists[l]->mNumberBuffers; ++i)
            lists[l]->mBuffers[i].mData = data[l][i];
    return status;
}

OSStatus AudioEffectX::ProcessScheduledSlice(void* userData, UInt32, UInt32 sliceFrames, UInt32) {
    auto& context = *static_cast<ScheduledRenderContext*>(userData);

    // Scheduled events reach only the parameter store; hand the effect every parameter whose
    // stored value now differs from its own, so automation sounds from its frame offset on.
    AUElement* globals = Globals();
    for (SInt32 i = 0; i < numParams; ++i) {
        AudioUnitParameterValue stored;
        if (globals->GetParameter(AudioUnitParameterID(i), stored) != noErr) continue;
        if (stored != getParameter(i)) setParameter(i, stored);
    }

    OSStatus status =
        ProcessBufferLists(*context.flags, *context.in, *context.out, sliceFrames, context.key);
    advance(*context.in, sliceFrames);
    advance(*context.out, sliceFrames);
    if (context.key) advance(*context.key, sliceFrames);
    return status;
}

OSStatus AudioEffectX::ProcessBufferLists(AudioUnitRenderActionFlags&,
                                          const AudioBufferList& inBuffer,
                                          AudioBufferList& outBuffer, UInt32 frames,
                                          const AudioBufferList* keyBuffer) {
    fxIdle();

    if (bypass.load(std::memory_order_relaxed)) {
        // A copy of every finite sample; a NaN or an infinity becomes 0, as the effect makes
        // it, so that bypassing never lets through what the effect would silence. Sample by
        // sample at the same index, so an output that is its own input is fine.
        for (UInt32 i = 0; i < outBuffer.mNumberBuffers; ++i) {
            auto* dest = static_cast<float*>(outBuffer.mBuffers[i].mData);
            if (inBuffer.mNumberBuffers == 0) {
                std::fill(dest, dest + frames, 0.0f);
            } else {
                const UInt32 from = std::min(i, inBuffer.mNumberBuffers - 1);
                const auto* source = static_cast<const float*>(inBuffer.mBuffers[from].mData);
                for (UInt32 f = 0; f < frames; ++f)
                    dest[f] = std::isfinite(source[f]) ? source[f] : 0.0f;
            }
        }
        return noErr;
    }

    if (frames > UInt32(blockSize.load(std::memory_order_relaxed))) {
        suspend();
        setBlockSize(SInt32(frames));
        resume();
    }

    float* inputs[2] = {nullptr, nullptr};
    float* outputs[2] = {nullptr, nullptr};
    for (UInt32 k = 0; k < 2 && k < inBuffer.mNumberBuffers && SInt32(k) < numInputs; ++k)
        inputs[k] = static_cast<float*>(inBuffer.mBuffers[k].mData);
    for (UInt32 k = 0; k < 2 && k < outBuffer.mNumberBuffers && SInt32(k) < numOutputs; ++k)
        outputs[k] = static_cast<float*>(outBuffer.mBuffers[k].mData);
    if (!inputs[1]) inputs[1] = inputs[0];
    if (!outputs[1]) outputs[1] = outputs[0];
    if (!inputs[0] || !outputs[0]) return kAudioUnitErr_FormatNotSupported;

    // The key's channels for this call only, so that none outlives the host's buffers.
    for (UInt32 k = 0; k < 2; ++k)
        keyInputs[k] = keyBuffer && k < keyBuffer->mNumberBuffers
                           ? static_cast<const float*>(keyBuffer->mBuffers[k].mData)
                           : nullptr;
    processReplacing(inputs, outputs, SInt32(frames));
    keyInputs[0] = keyInputs[1] = nullptr;
    return noErr;
}
