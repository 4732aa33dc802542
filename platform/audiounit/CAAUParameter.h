// A handle naming one parameter of a unit, with the unit's description of it. Building one
// asks the unit for the description (kAudioUnitProperty_ParameterInfo); a failed request
// leaves a zeroed description.
#pragma once

#include "platform/audiounit/AudioToolbox.h"

#include <cstring>

class CAAUParameter : public AudioUnitParameter {
public:
    CAAUParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                  AudioUnitElement element)
        : AudioUnitParameter{unit, id, scope, element} {
        std::memset(&mParamInfo, 0, sizeof mParamInfo);
        UInt32 size = sizeof mParamInfo;
        if (AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterInfo, scope, id, &mParamInfo,
                                 &size) != noErr)
            std::memset(&mParamInfo, 0, sizeof mParamInfo);
    }
    ~CAAUParameter() {
        if ((mParamInfo.flags & kAudioUnitParameterFlag_CFNameRelease) && mParamInfo.cfNameString)
            CFRelease(mParamInfo.cfNameString);
    }
    CAAUParameter(const CAAUParameter&) = delete;
    CAAUParameter& operator=(const CAAUParameter&) = delete;

    const AudioUnitParameterInfo& ParamInfo() const { return mParamInfo; }

private:
    AudioUnitParameterInfo mParamInfo;
};
