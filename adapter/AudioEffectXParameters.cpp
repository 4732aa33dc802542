// The parameter bridge: the effect's parameters as Audio Unit parameters of the global scope.
#include "adapter/AudioEffectX.h"
#include "platform/audiounit/CAAUParameter.h"

#include <cmath>
#include <cstring>

float AudioEffectX::toHostValue(float value, SInt32 steps) {
    // Rounds to the nearest index: 0.6 with 4 steps gives floor(0.6 × 3 + 0.5) = 2.
    return std::floor(value * float(steps - 1) + 0.5f);
}

float AudioEffectX::toEffectValue(float value, SInt32 steps) {
    // A parameter with one value has nowhere to go: it stays at 0.
    return steps > 1 ? value / float(steps - 1) : 0.0f;
}

OSStatus AudioEffectX::GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id,
                                        AudioUnitParameterInfo& info) {
    if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidParameter;

    info.flags = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable;
    // Before initialization the parameter is also flagged global meta.
    if (!IsInitialized()) info.flags |= kAudioUnitParameterFlag_IsGlobalMeta;

    // An ID beyond the effect's parameters gets a fixed 0-to-1 description, yet getDefaultValue is
    // still asked with that ID.
    if (!isEffectParameter(id)) {
        info.cfNameString = CFSTR("Generic");
        info.flags |= kAudioUnitParameterFlag_HasCFNameString;
        std::strcpy(info.name, "Generic");
        info.unit = kAudioUnitParameterUnit_Generic;
        info.minValue = 0.0f;
        info.maxValue = 1.0f;
        info.defaultValue = getDefaultValue(SInt32(id));
        return noErr;
    }

    char name[24] = {};
    getParameterName(SInt32(id), name);
    // The effect's name is cut at 23 characters; the CFNameRelease flag hands the created string
    // to the host to release.
    name[23] = 0;
    info.cfNameString = CFStringCreateWithCString(nullptr, name, kCFStringEncodingMacRoman);
    info.flags |= kAudioUnitParameterFlag_HasCFNameString | kAudioUnitParameterFlag_CFNameRelease;
    CFStringGetCStringPrefix(info.cfNameString, info.name, sizeof info.name, kCFStringEncodingUTF8);

    const SInt32 steps = getIndexNumber(SInt32(id));
    if (steps == 0) {
        // Steps of 0 mean a continuous 0-to-1 value; Digital Performer 4.1 alone sees it as a
        // rate.
        info.unit = hostIsDP41 ? kAudioUnitParameterUnit_Rate : kAudioUnitParameterUnit_Generic;
        info.minValue = 0.0f;
        info.maxValue = 1.0f;
        info.defaultValue = getDefaultValue(SInt32(id));
    } else {
        info.unit = kAudioUnitParameterUnit_Indexed;
        info.minValue = 0.0f;
        info.maxValue = float(steps - 1);
        // The default is mapped like any value: 0.5 with 5 steps gives floor(2 + 0.5) = 2.
        info.defaultValue = toHostValue(getDefaultValue(SInt32(id)), steps);
    }
    info.flags |= kAudioUnitParameterFlag_ValuesHaveStrings;
    return noErr;
}

OSStatus AudioEffectX::GetParameter(AudioUnitParameterID id, AudioUnitScope scope,
                                    AudioUnitElement element, AudioUnitParameterValue& out) {
    // Other scopes and IDs are answered from the base's own store.
    if (scope != kAudioUnitScope_Global || !isEffectParameter(id))
        return AUBase::GetParameter(id, scope, element, out);
    out = getParameter(SInt32(id));
    if (SInt32 steps = getIndexNumber(SInt32(id))) out = toHostValue(out, steps);
    return noErr;
}

OSStatus AudioEffectX::SetParameter(AudioUnitParameterID id, AudioUnitScope scope,
                                    AudioUnitElement element, AudioUnitParameterValue value,
                                    UInt32 offset) {
    if (scope != kAudioUnitScope_Global || !isEffectParameter(id))
        return AUBase::SetParameter(id, scope, element, value, offset);
    // The host's index is turned back into the effect's 0-to-1 value before the effect sees it; a
    // tail change is announced afterwards.
    if (SInt32 steps = getIndexNumber(SInt32(id))) value = toEffectValue(value, steps);
    setParameter(SInt32(id), value);
    announceTailTime();
    return noErr;
}

void AudioEffectX::setParameterAutomated(SInt32 index, float value) {
    AEffEditor* e = getEditor();
    // The editor is told first, before the value reaches the unit.
    if (e) e->setParameter(index, value);
    if (index < 0 || index >= numParams) {
        // Out-of-range indexes skip the unit and go straight to the effect.
        setParameter(index, value);
        return;
    }
    CAAUParameter parameter(componentInstance, AudioUnitParameterID(index), kAudioUnitScope_Global,
                            0);
    const auto& info = parameter.ParamInfo();
    // Scales 0 to 1 into the parameter's host range: 0.5 on an indexed parameter of 4 steps (0 to
    // 3) gives 1.5, which SetParameter above divides back to 0.5.
    const float hostValue = value * (info.maxValue - info.minValue) + info.minValue;
    // Only an attached editor sets values this way; without one the call changes nothing.
    if (e) AUParameterSet(e->parameterListener(), this, &parameter, hostValue, 0);
}

SInt32 AudioEffectX::beginEdit(SInt32 index) {
    AEffEditor* e = getEditor();
    // Out-of-range indexes or no editor report nothing; the answer is 0 either way.
    if (index < 0 || index >= numParams || !e) return 0;
    e->reportGesture(AudioUnitParameterID(index), kAudioUnitCarbonViewEvent_MouseDownInControl);
    return 0;
}

SInt32 AudioEffectX::endEdit(SInt32 index) {
    AEffEditor* e = getEditor();
    if (index < 0 || index >= numParams || !e) return 0;
    // The mouse-up event ends the gesture that beginEdit's mouse-down opened.
    e->reportGesture(AudioUnitParameterID(index), kAudioUnitCarbonViewEvent_MouseUpInControl);
    return 0;
}
