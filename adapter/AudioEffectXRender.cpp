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
};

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

    if (!HasScheduledEvents()) return ProcessBufferLists(flags, inList, outList, frames);

    // The slices move the data pointers on; put them back afterwards.
    void* inData[kMaxBuffers];
    void* outData[kMaxBuffers];
    const UInt32 nIn = std::min(inList.mNumberBuffers, kMaxBuffers);
    const UInt32 nOut = std::min(outList.mNumberBuffers, kMaxBuffers);
    if (inList.mNumberBuffers > kMaxBuffers || outList.mNumberBuffers > kMaxBuffers)
        return kAudioUnitErr_FormatNotSupported;
    for (UInt32 i = 0; i < nIn; ++i)
        inData[i] = inList.mBuffers[i].mData;
    for (UInt32 i = 0; i < nOut; ++i)
        outData[i] = outList.mBuffers[i].mData;

    ScheduledRenderContext context{&flags, &inList, &outList};
    status = ProcessForScheduledParams(frames, &context);

    for (UInt32 i = 0; i < nIn; ++i)
        inList.mBuffers[i].mData = inData[i];
    for (UInt32 i = 0; i < nOut; ++i)
        outList.mBuffers[i].mData = outData[i];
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

    OSStatus status = ProcessBufferLists(*context.flags, *context.in, *context.out, sliceFrames);
    advance(*context.in, sliceFrames);
    advance(*context.out, sliceFrames);
    return status;
}

OSStatus AudioEffectX::ProcessBufferLists(AudioUnitRenderActionFlags&,
                                          const AudioBufferList& inBuffer,
                                          AudioBufferList& outBuffer, UInt32 frames) {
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

    processReplacing(inputs, outputs, SInt32(frames));
    return noErr;
}
