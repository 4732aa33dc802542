// The properties the adapter answers itself: bypass, display strings of parameter values, the
// instrument count and the private effect-instance property.
#include "adapter/AudioEffectX.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Answers size and writability for four global properties and hands every other id or scope to
// AUBase; it has to match GetProperty and SetProperty, so only the bypass flag, the one
// SetProperty accepts, is marked writable.
OSStatus AudioEffectX::GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope,
                                       AudioUnitElement element, UInt32& outDataSize,
                                       Boolean& outWritable) {
    if (scope == kAudioUnitScope_Global) {
        switch (id) {
        case kAudioUnitProperty_BypassEffect:
            outDataSize = sizeof(UInt32);
            outWritable = true;
            return noErr;
        case kMusicDeviceProperty_InstrumentCount:
            outDataSize = sizeof(UInt32);
            outWritable = false;
            return noErr;
        case kAudioUnitProperty_ParameterStringFromValue:
            outDataSize = sizeof(AudioUnitParameterStringFromValue);
            outWritable = false;
            return noErr;
        case kapEffectInstanceProperty: // the effect object's address
            outDataSize = sizeof(void*);
            outWritable = false;
            return noErr;
        default:
            break;
        }
    }
    return AUBase::GetPropertyInfo(id, scope, element, outDataSize, outWritable);
}

OSStatus AudioEffectX::GetProperty(AudioUnitPropertyID id, AudioUnitScope scope,
                                   AudioUnitElement element, void* outData) {
    if (scope == kAudioUnitScope_Global) {
        switch (id) {
        case kAudioUnitProperty_BypassEffect: {
            // SetProperty stores only 0 or 1, so the host reads back 1 for any nonzero value it
            // set.
            UInt32 value = bypass.load(std::memory_order_relaxed);
            std::memcpy(outData, &value, sizeof value);
            return noErr;
        }
        case kMusicDeviceProperty_InstrumentCount: {
            // The unit reports zero instruments.
            UInt32 none = 0;
            std::memcpy(outData, &none, sizeof none);
            return noErr;
        }
        case kapEffectInstanceProperty: {
            // The pointer's own value is copied, so outData receives the address of this object,
            // in the pointer-sized space GetPropertyInfo announced.
            AudioEffectX* self = this;
            std::memcpy(outData, &self, sizeof(void*));
            return noErr;
        }
        case kAudioUnitProperty_ParameterStringFromValue: {
            // The record is both the request (inParamID and an optional inValue) and the answer
            // (outString).
            auto& record = *static_cast<AudioUnitParameterStringFromValue*>(outData);
            if (!isEffectParameter(record.inParamID)) return kAudioUnitErr_InvalidParameter;
            const SInt32 index = SInt32(record.inParamID);
            float remembered = 0.0f;
            // With inValue, the parameter briefly takes that value so the display and label
            // describe it rather than the current one; a stepped parameter's value is first
            // converted through toEffectValue with its step count.
            if (record.inValue) {
                remembered = getParameter(index);
                float value = *record.inValue;
                if (SInt32 steps = getIndexNumber(index)) value = toEffectValue(value, steps);
                setParameter(index, value);
            }
            // Display, one space, label: 126 characters at most, the terminator included
            // in a 128-byte text.
            char display[256] = {};
            char label[256] = {};
            getParameterDisplay(index, display);
            getParameterLabel(index, label);
            char text[128];
            // A negative result means formatting failed, and the text becomes empty; a long label
            // is still cut so the whole text fits in 128 bytes.
            if (std::snprintf(text, sizeof text, "%.126s %s", display, label) < 0) text[0] = '\0';
            // The old value comes back only after both the display and the label have been read.
            if (record.inValue) setParameter(index, remembered);
            // Under the Core Foundation Create rule, the caller owns the returned string and must
            // release it.
            record.outString = CFStringCreateWithCString(nullptr, text, kCFStringEncodingMacRoman);
            return noErr;
        }
        default:
            break;
        }
    }
    return AUBase::GetProperty(id, scope, element, outData);
}

OSStatus AudioEffectX::SetProperty(AudioUnitPropertyID id, AudioUnitScope scope,
                                   AudioUnitElement element, const void* inData,
                                   UInt32 inDataSize) {
    if (scope == kAudioUnitScope_Global && id == kAudioUnitProperty_BypassEffect) {
        UInt32 value = 0;
        // At most four bytes are copied into a zeroed value, so a shorter input sets only the low
        // bytes; any nonzero result turns bypass on.
        std::memcpy(&value, inData, std::min<size_t>(inDataSize, sizeof value));
        bypass.store(value ? 1 : 0, std::memory_order_relaxed);
        return noErr;
    }
    return AUBase::SetProperty(id, scope, element, inData, inDataSize);
}
