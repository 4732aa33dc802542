// The request dispatch and the standard properties of AUBase.
#include "platform/audiounit/AUBase.h"
#include "platform/audiounit/AudioToolbox.h"

#include <algorithm>
#include <cstring>

using componentcall::arg;

namespace {
// memcpy reads the host's untyped buffer without assuming its alignment or type.
template <class T> T read(const void* data) {
    T value;
    std::memcpy(&value, data, sizeof value);
    return value;
}
// Properties whose value holds a new reference for the caller.
bool handsOutObject(AudioUnitPropertyID id) {
    // Consulted only when the caller's buffer is smaller than the reported size: for these ids a
    // short buffer is refused rather than truncated.
    switch (id) {
    case kAudioUnitProperty_ClassInfo:
    case kAudioUnitProperty_ParameterInfo:
    case kAudioUnitProperty_FactoryPresets:
    case kAudioUnitProperty_CurrentPreset:
    case kAudioUnitProperty_PresentPreset:
    case kAudioUnitProperty_ParameterStringFromValue:
        return true;
    default:
        return false;
    }
}

// memcpy writes into the caller's buffer whatever its alignment.
template <class T> void write(void* data, const T& value) {
    std::memcpy(data, &value, sizeof value);
}
} // namespace

// need raises paramErr as an AUStatusException when the request carries fewer arguments than its
// selector reads. A pending render-error change is announced before control requests only;
// parameter, scheduling and render requests never call listeners.
ComponentResult AUBase::ComponentEntryDispatch(ComponentParameters* p, AUBase* unit) {
    auto need = [&](size_t n) {
        if (componentcall::count(p) < n) throw AUStatusException(paramErr);
    };
    switch (p->what) {
    case kAudioUnitInitializeSelect:
    case kAudioUnitUninitializeSelect:
    case kAudioUnitGetPropertyInfoSelect:
    case kAudioUnitGetPropertySelect:
    case kAudioUnitSetPropertySelect:
    case kAudioUnitAddPropertyListenerSelect:
    case kAudioUnitRemovePropertyListenerSelect:
    case kAudioUnitRemovePropertyListenerWithUserDataSelect:
    case kAudioUnitResetSelect:
        // Requests of the host's control threads, where listeners may be called.
        unit->AnnounceRenderError();
        break;
    default:
        break;
    }
    switch (p->what) {
    // The unit is destroyed here, so nothing may touch it after PreDestructor and delete.
    case kComponentCloseSelect:
        unit->PreDestructor();
        delete unit;
        return noErr;
    case kComponentVersionSelect:
        return unit->Version();
    // The selector being asked about is read as an SInt16. The answer is 1 for the listed
    // selectors and 0 for any other.
    case kComponentCanDoSelect: {
        need(1);
        switch (arg<SInt16>(p, 0)) {
        case kComponentOpenSelect:
        case kComponentCloseSelect:
        case kComponentVersionSelect:
        case kComponentCanDoSelect:
        case kAudioUnitInitializeSelect:
        case kAudioUnitUninitializeSelect:
        case kAudioUnitGetPropertyInfoSelect:
        case kAudioUnitGetPropertySelect:
        case kAudioUnitSetPropertySelect:
        case kAudioUnitAddPropertyListenerSelect:
        case kAudioUnitRemovePropertyListenerSelect:
        case kAudioUnitRemovePropertyListenerWithUserDataSelect:
        case kAudioUnitGetParameterSelect:
        case kAudioUnitSetParameterSelect:
        case kAudioUnitScheduleParametersSelect:
        case kAudioUnitRenderSelect:
        case kAudioUnitResetSelect:
            return 1;
        default:
            return 0;
        }
    }
    case kAudioUnitInitializeSelect:
        return unit->DoInitialize();
    case kAudioUnitUninitializeSelect:
        unit->DoCleanup();
        return noErr;
    // The size and the writable flag are written only on success, and each only through a non-null
    // pointer.
    case kAudioUnitGetPropertyInfoSelect: {
        need(5);
        UInt32 size = 0;
        Boolean writable = false;
        OSStatus status = unit->DispatchGetPropertyInfo(arg<UInt32>(p, 0), arg<UInt32>(p, 1),
                                                        arg<UInt32>(p, 2), size, writable);
        if (status == noErr) {
            if (auto* outSize = arg<UInt32*>(p, 3)) *outSize = size;
            if (auto* outWritable = arg<Boolean*>(p, 4)) *outWritable = writable;
        }
        return status;
    }
    // Asking for the info first rejects an unknown property and gives the full size. A null data
    // pointer asks for the size alone. Example of a short buffer: a caller offering 8 bytes for a
    // 40-byte stream format gets the first 8 bytes of an answer made in a 40-byte temporary, and
    // its size stays at 8.
    case kAudioUnitGetPropertySelect: {
        need(5);
        auto id = arg<UInt32>(p, 0);
        auto scope = arg<UInt32>(p, 1);
        auto element = arg<UInt32>(p, 2);
        void* outData = arg<void*>(p, 3);
        auto* ioSize = arg<UInt32*>(p, 4);
        UInt32 size = 0;
        Boolean writable = false;
        OSStatus status = unit->DispatchGetPropertyInfo(id, scope, element, size, writable);
        if (status != noErr) return status;
        if (!ioSize) return paramErr;
        if (!outData) { // the caller asks for the size only
            *ioSize = size;
            return noErr;
        }
        if (*ioSize < size) {
            // A value that carries an object the caller must release cannot be cut short.
            if (handsOutObject(id)) return kAudioUnitErr_InvalidPropertyValue;
            // Answer into a buffer of full size and hand back what fits, as hosts expect.
            std::vector<std::byte> temp(size);
            status = unit->DispatchGetProperty(id, scope, element, temp.data());
            if (status == noErr) std::memcpy(outData, temp.data(), *ioSize);
            return status;
        }
        // With a large enough buffer, the size written back is the actual size, which can be less
        // than the caller offered.
        status = unit->DispatchGetProperty(id, scope, element, outData);
        if (status == noErr) *ioSize = size;
        return status;
    }
    // A null data pointer is refused. Listeners of the property are told only after a set
    // succeeds, and from this thread.
    case kAudioUnitSetPropertySelect: {
        need(5);
        auto id = arg<UInt32>(p, 0);
        auto scope = arg<UInt32>(p, 1);
        auto element = arg<UInt32>(p, 2);
        const void* data = arg<const void*>(p, 3);
        auto size = arg<UInt32>(p, 4);
        OSStatus status = data ? unit->DispatchSetProperty(id, scope, element, data, size)
                               : kAudioUnitErr_PropertyNotInUse;
        if (status == noErr) unit->PropertyChanged(id, scope, element);
        return status;
    }
    case kAudioUnitAddPropertyListenerSelect:
        need(3);
        return unit->AddPropertyListener(
            arg<UInt32>(p, 0), arg<AudioUnitPropertyListenerProc>(p, 1), arg<void*>(p, 2));
    case kAudioUnitRemovePropertyListenerSelect:
        // Without user data, every registration of this id and proc is removed, whatever its
        // refCon.
        need(2);
        return unit->RemovePropertyListener(
            arg<UInt32>(p, 0), arg<AudioUnitPropertyListenerProc>(p, 1), nullptr, false);
    case kAudioUnitRemovePropertyListenerWithUserDataSelect:
        need(3);
        return unit->RemovePropertyListener(
            arg<UInt32>(p, 0), arg<AudioUnitPropertyListenerProc>(p, 1), arg<void*>(p, 2), true);
    // A null output pointer is refused before the parameter store is reached.
    case kAudioUnitGetParameterSelect: {
        need(4);
        auto* out = arg<AudioUnitParameterValue*>(p, 3);
        if (!out) return paramErr;
        return unit->GetParameter(arg<UInt32>(p, 0), arg<UInt32>(p, 1), arg<UInt32>(p, 2), *out);
    }
    case kAudioUnitSetParameterSelect:
        need(5);
        // The value argument is read as a float, the type of AudioUnitParameterValue.
        return unit->SetParameter(arg<UInt32>(p, 0), arg<UInt32>(p, 1), arg<UInt32>(p, 2),
                                  arg<float>(p, 3), arg<UInt32>(p, 4));
    case kAudioUnitScheduleParametersSelect:
        need(2);
        return unit->ScheduleParameter(arg<const AudioUnitParameterEvent*>(p, 0),
                                       arg<UInt32>(p, 1));
    // Any null pointer among the flags, time stamp and buffer list is refused before DoRender
    // dereferences it.
    case kAudioUnitRenderSelect: {
        need(5);
        auto* flags = arg<AudioUnitRenderActionFlags*>(p, 0);
        auto* timeStamp = arg<const AudioTimeStamp*>(p, 1);
        auto* ioData = arg<AudioBufferList*>(p, 4);
        if (!flags || !timeStamp || !ioData) return paramErr;
        return unit->DoRender(*flags, *timeStamp, arg<UInt32>(p, 2), arg<UInt32>(p, 3), *ioData);
    }
    case kAudioUnitResetSelect:
        need(2);
        return unit->Reset(arg<UInt32>(p, 0), arg<UInt32>(p, 1));
    default:
        return badComponentSelector;
    }
}

// self is cast straight back to AUBase. This holds only because DispatchGetPropertyInfo offers the
// proc solely when the instance storage is the unit's own address. Denormal flushing lasts for the
// whole render.
OSStatus AUBase::FastRender(void* self, AudioUnitRenderActionFlags* flags,
                            const AudioTimeStamp* timeStamp, UInt32 outputBus, UInt32 frames,
                            AudioBufferList* ioData) {
    if (!self || !flags || !timeStamp || !ioData) return paramErr;
    ScopedDenormalFlush flush;
    return Guarded([&]() -> ComponentResult {
        return static_cast<AUBase*>(self)->DoRender(*flags, *timeStamp, outputBus, frames, *ioData);
    });
}

// ---- listeners ----

OSStatus AUBase::AddPropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                                     void* refCon) {
    // Duplicates are kept, so the same id, proc and refCon registered twice are called twice per
    // change.
    if (!proc) return paramErr;
    mListeners.push_back(Listener{id, proc, refCon});
    return noErr;
}

OSStatus AUBase::RemovePropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                                        void* refCon, bool matchRefCon) {
    // Every matching registration is removed. Removing one that is not present still returns
    // noErr.
    std::erase_if(mListeners, [&](const Listener& l) {
        return l.id == id && l.proc == proc && (!matchRefCon || l.refCon == refCon);
    });
    return noErr;
}

void AUBase::PropertyChanged(AudioUnitPropertyID id, AudioUnitScope scope,
                             AudioUnitElement element) {
    // The index and the size are re-read on each pass, so the loop survives the list growing or
    // shrinking inside a listener. The copy keeps the entry being called valid.
    for (size_t i = 0; i < mListeners.size(); ++i) {
        const Listener l = mListeners[i]; // a listener may remove itself
        if (l.id == id) l.proc(l.refCon, GetComponentInstance(), id, scope, element);
    }
}

// ---- property answers ----

OSStatus AUBase::DispatchGetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope,
                                         AudioUnitElement element, UInt32& outDataSize,
                                         Boolean& outWritable) {
    // outWritable is cleared first, so every early return reports the property as not writable.
    outWritable = false;
    const bool global = scope == kAudioUnitScope_Global;
    switch (id) {
    case kAudioUnitProperty_ClassInfo:
        if (!global) return kAudioUnitErr_InvalidScope;
        outDataSize = sizeof(CFPropertyListRef);
        outWritable = true;
        return noErr;
    // A connection and a render callback both need an existing input element.
    case kAudioUnitProperty_MakeConnection:
        if (scope != kAudioUnitScope_Input) return kAudioUnitErr_InvalidScope;
        if (!GetInput(element)) return kAudioUnitErr_InvalidElement;
        outDataSize = sizeof(AudioUnitConnection);
        outWritable = true;
        return noErr;
    case kAudioUnitProperty_SetRenderCallback:
        if (scope != kAudioUnitScope_Input) return kAudioUnitErr_InvalidScope;
        if (!GetInput(element)) return kAudioUnitErr_InvalidElement;
        outDataSize = sizeof(AURenderCallbackStruct);
        outWritable = true;
        return noErr;
    case kAudioUnitProperty_SampleRate:
    case kAudioUnitProperty_StreamFormat:
        // Any scope GetIOElement maps is accepted, including the global scope, which means output
        // 0.
        if (!GetIOElement(scope, element)) return kAudioUnitErr_InvalidElement;
        outDataSize = id == kAudioUnitProperty_SampleRate ? sizeof(Float64)
                                                          : sizeof(AudioStreamBasicDescription);
        outWritable = StreamFormatWritable(scope, element);
        return noErr;
    case kAudioUnitProperty_ParameterList:
        // SafeGetElement raises for a bad scope, so this case has no explicit scope check.
        outDataSize = UInt32(SafeGetElement(scope, element)->GetNumberOfParameters() *
                             sizeof(AudioUnitParameterID));
        return noErr;
    // The size is fixed. The parameter ID travels in the element argument, as DispatchGetProperty
    // shows.
    case kAudioUnitProperty_ParameterInfo:
        outDataSize = sizeof(AudioUnitParameterInfo);
        return noErr;
    case kAudioUnitProperty_ElementCount:
        // Called only so that an unknown scope raises kAudioUnitErr_InvalidScope; the result is
        // unused.
        GetScope(scope);
        outDataSize = sizeof(UInt32);
        outWritable = BusCountWritable(scope);
        return noErr;
    case kAudioUnitProperty_Latency:
    case kAudioUnitProperty_TailTime:
        if (!global) return kAudioUnitErr_InvalidScope;
        // The TailTime property exists only for units whose SupportsTail returns true.
        if (id == kAudioUnitProperty_TailTime && !SupportsTail())
            return kAudioUnitErr_InvalidProperty;
        outDataSize = sizeof(Float64);
        return noErr;
    case kAudioUnitProperty_SupportedNumChannels: {
        if (!global) return kAudioUnitErr_InvalidScope;
        // Called with null just to learn the count; 0 means the property is absent.
        UInt32 count = SupportedNumChannels(nullptr);
        if (count == 0) return kAudioUnitErr_InvalidProperty;
        outDataSize = count * sizeof(AUChannelInfo);
        return noErr;
    }
    case kAudioUnitProperty_MaximumFramesPerSlice:
        if (!global) return kAudioUnitErr_InvalidScope;
        outDataSize = sizeof(UInt32);
        outWritable = true;
        return noErr;
    case kAudioUnitProperty_ShouldAllocateBuffer:
        if (scope != kAudioUnitScope_Input && scope != kAudioUnitScope_Output)
            return kAudioUnitErr_InvalidScope;
        if (!GetIOElement(scope, element)) return kAudioUnitErr_InvalidElement;
        outDataSize = sizeof(UInt32);
        outWritable = true;
        return noErr;
    case kAudioUnitProperty_LastRenderError:
        if (!global) return kAudioUnitErr_InvalidScope;
        outDataSize = sizeof(OSStatus);
        return noErr;
    case kAudioUnitProperty_GetUIComponentList: {
        if (!global) return kAudioUnitErr_InvalidScope;
        int count = GetNumCustomUIComponents();
        if (count <= 0) return kAudioUnitErr_InvalidProperty;
        outDataSize = UInt32(count) * sizeof(ComponentDescription);
        return noErr;
    }
    case kAudioUnitProperty_FactoryPresets: {
        if (!global) return kAudioUnitErr_InvalidScope;
        // GetPresets(nullptr) acts as a probe: the base's kAudioUnitErr_InvalidProperty makes the
        // property absent.
        OSStatus status = GetPresets(nullptr);
        if (status != noErr) return status;
        outDataSize = sizeof(CFArrayRef);
        return noErr;
    }
    case kAudioUnitProperty_FastDispatch:
        if (!global) return kAudioUnitErr_InvalidScope;
        // FastRender takes the storage for the unit itself.
        if (element != AudioUnitElement(kAudioUnitRenderSelect) ||
            GetComponentInstanceStorage(GetComponentInstance()) != static_cast<void*>(this))
            return kAudioUnitErr_InvalidElement;
        outDataSize = sizeof(AudioUnitRenderProc);
        return noErr;
    case kAudioUnitProperty_HostCallbacks:
        if (!global) return kAudioUnitErr_InvalidScope;
        outDataSize = sizeof(HostCallbackInfo);
        outWritable = true;
        return noErr;
    case kAudioUnitProperty_CurrentPreset:
    case kAudioUnitProperty_PresentPreset:
        if (!global) return kAudioUnitErr_InvalidScope;
        outDataSize = sizeof(AUPreset);
        outWritable = true;
        return noErr;
    default:
        return GetPropertyInfo(id, scope, element, outDataSize, outWritable);
    }
}

OSStatus AUBase::DispatchGetProperty(AudioUnitPropertyID id, AudioUnitScope scope,
                                     AudioUnitElement element, void* outData) {
    switch (id) {
    case kAudioUnitProperty_ClassInfo:
        // The saved state is the answer. SaveState is given the caller's buffer as the place for
        // the reference.
        return SaveState(static_cast<CFPropertyListRef*>(outData));
    case kAudioUnitProperty_MakeConnection:
    case kAudioUnitProperty_SetRenderCallback:
        return kAudioUnitErr_InvalidProperty; // set-only
    case kAudioUnitProperty_SampleRate:
        write(outData, GetStreamFormat(scope, element).mSampleRate);
        return noErr;
    case kAudioUnitProperty_StreamFormat:
        write(outData, GetStreamFormat(scope, element));
        return noErr;
    case kAudioUnitProperty_ParameterList: {
        auto ids = SafeGetElement(scope, element)->GetParameterList();
        if (!ids.empty())
            std::memcpy(outData, ids.data(), ids.size() * sizeof(AudioUnitParameterID));
        return noErr;
    }
    // The element argument is passed as the parameter ID. info starts zeroed, so fields the
    // subclass leaves unset read as zero.
    case kAudioUnitProperty_ParameterInfo: {
        AudioUnitParameterInfo info{};
        OSStatus status = GetParameterInfo(scope, element, info);
        if (status == noErr) write(outData, info);
        return status;
    }
    case kAudioUnitProperty_ElementCount:
        write(outData, GetScope(scope).GetNumberOfElements());
        return noErr;
    case kAudioUnitProperty_ShouldAllocateBuffer:
        // ComponentEntryDispatch has already run DispatchGetPropertyInfo, which refuses a scope or
        // element without an I/O element.
        write(outData, UInt32(GetIOElement(scope, element)->WillAllocateBuffer()));
        return noErr;
    case kAudioUnitProperty_Latency:
        write(outData, GetLatency());
        return noErr;
    case kAudioUnitProperty_TailTime:
        write(outData, GetTailTime());
        return noErr;
    case kAudioUnitProperty_SupportedNumChannels: {
        const AUChannelInfo* info = nullptr;
        UInt32 count = SupportedNumChannels(&info);
        // A count with a null table writes nothing and still reports noErr.
        if (count && info) std::memcpy(outData, info, count * sizeof(AUChannelInfo));
        return noErr;
    }
    case kAudioUnitProperty_MaximumFramesPerSlice:
        write(outData, mMaxFramesPerSlice);
        return noErr;
    case kAudioUnitProperty_LastRenderError:
        // Reading clears the error. A render that failed with kAudioUnitErr_TooManyFramesToProcess
        // is reported by the first read; a second read returns noErr.
        write(outData, mLastRenderError.exchange(noErr));
        return noErr;
    case kAudioUnitProperty_GetUIComponentList:
        GetUIComponentDescs(static_cast<ComponentDescription*>(outData));
        return noErr;
    case kAudioUnitProperty_FactoryPresets:
        return GetPresets(static_cast<CFArrayRef*>(outData));
    case kAudioUnitProperty_FastDispatch:
        write(outData, AudioUnitRenderProc(&AUBase::FastRender));
        return noErr;
    case kAudioUnitProperty_HostCallbacks:
        write(outData, mHostCallbackInfo);
        return noErr;
    case kAudioUnitProperty_CurrentPreset:
    case kAudioUnitProperty_PresentPreset: {
        AUPreset preset = mCurrentPreset;
        if (preset.presetName) CFRetain(preset.presetName); // the caller releases it
        write(outData, preset);
        return noErr;
    }
    default:
        return GetProperty(id, scope, element, outData);
    }
}

// Ids the base knows go through the writability check below. Any other id goes to the subclass's
// SetProperty, and the base's version refuses it.
OSStatus AUBase::DispatchSetProperty(AudioUnitPropertyID id, AudioUnitScope scope,
                                     AudioUnitElement element, const void* inData,
                                     UInt32 inDataSize) {
    switch (id) {
    case kAudioUnitProperty_ClassInfo:
    case kAudioUnitProperty_MakeConnection:
    case kAudioUnitProperty_SetRenderCallback:
    case kAudioUnitProperty_SampleRate:
    case kAudioUnitProperty_StreamFormat:
    case kAudioUnitProperty_ElementCount:
    case kAudioUnitProperty_MaximumFramesPerSlice:
    case kAudioUnitProperty_ShouldAllocateBuffer:
    case kAudioUnitProperty_HostCallbacks:
    case kAudioUnitProperty_CurrentPreset:
    case kAudioUnitProperty_PresentPreset:
    case kAudioUnitProperty_ParameterList:
    case kAudioUnitProperty_ParameterInfo:
    case kAudioUnitProperty_Latency:
    case kAudioUnitProperty_TailTime:
    case kAudioUnitProperty_SupportedNumChannels:
    case kAudioUnitProperty_LastRenderError:
    case kAudioUnitProperty_GetUIComponentList:
    case kAudioUnitProperty_FactoryPresets:
        break; // properties the base answers: writable ones only
    default:
        return SetProperty(id, scope, element, inData, inDataSize);
    }
    UInt32 size = 0;
    Boolean writable = false;
    // Scope, element and writability come from the same answer the host sees. For example, Latency
    // is refused here as not writable, and SupportedNumChannels with no table as invalid.
    OSStatus status = DispatchGetPropertyInfo(id, scope, element, size, writable);
    if (status != noErr) return status;
    if (!writable) return kAudioUnitErr_PropertyNotWritable;
    // A larger buffer is accepted; bytes past the type's size are ignored.
    auto needSize = [&](size_t n) { return inDataSize >= n; };

    switch (id) {
    case kAudioUnitProperty_ClassInfo:
        if (!needSize(sizeof(CFPropertyListRef))) return kAudioUnitErr_InvalidPropertyValue;
        return RestoreState(read<CFPropertyListRef>(inData));
    case kAudioUnitProperty_MakeConnection: {
        if (!needSize(sizeof(AudioUnitConnection))) return kAudioUnitErr_InvalidPropertyValue;
        auto connection = read<AudioUnitConnection>(inData);
        // DispatchGetPropertyInfo has already checked that the input element exists.
        GetInput(element)->SetConnection(connection);
        return noErr;
    }
    case kAudioUnitProperty_SetRenderCallback: {
        if (!needSize(sizeof(AURenderCallbackStruct))) return kAudioUnitErr_InvalidPropertyValue;
        auto callback = read<AURenderCallbackStruct>(inData);
        GetInput(element)->SetInputCallback(callback.inputProc, callback.inputProcRefCon);
        return noErr;
    }
    case kAudioUnitProperty_SampleRate:
    case kAudioUnitProperty_StreamFormat: {
        // A sample-rate set changes only the rate within the current format. For example, 44100
        // becomes 48000 with the channel layout kept.
        AUIOElement* io = GetIOElement(scope, element);
        AudioStreamBasicDescription format = io->GetStreamFormat();
        if (id == kAudioUnitProperty_SampleRate) {
            if (!needSize(sizeof(Float64))) return kAudioUnitErr_InvalidPropertyValue;
            format.mSampleRate = read<Float64>(inData);
        } else {
            if (!needSize(sizeof(AudioStreamBasicDescription)))
                return kAudioUnitErr_InvalidPropertyValue;
            format = read<AudioStreamBasicDescription>(inData);
        }
        if (!IsCanonicalStreamFormat(format)) return kAudioUnitErr_FormatNotSupported;
        // An input that has a connection refuses a new format.
        if (scope == kAudioUnitScope_Input && GetInput(element)->HasConnection())
            return kAudioUnitErr_PropertyNotWritable;
        // The previous format is passed along for subclasses that need to compare the two.
        return ChangeStreamFormat(scope, element, io->GetStreamFormat(), format);
    }
    case kAudioUnitProperty_ElementCount:
        if (!needSize(sizeof(UInt32))) return kAudioUnitErr_InvalidPropertyValue;
        return SetBusCount(scope, read<UInt32>(inData));
    case kAudioUnitProperty_MaximumFramesPerSlice: {
        if (!needSize(sizeof(UInt32))) return kAudioUnitErr_InvalidPropertyValue;
        if (IsInitialized()) return kAudioUnitErr_Initialized;
        auto frames = read<UInt32>(inData);
        // Accepted range: 1 to 1048576 frames, and only while uninitialised, since buffers are
        // sized from this at DoInitialize.
        if (frames == 0 || frames > kMaxFramesPerSliceLimit)
            return kAudioUnitErr_InvalidPropertyValue;
        mMaxFramesPerSlice = frames;
        return noErr;
    }
    case kAudioUnitProperty_ShouldAllocateBuffer:
        if (!needSize(sizeof(UInt32))) return kAudioUnitErr_InvalidPropertyValue;
        if (IsInitialized()) return kAudioUnitErr_Initialized;
        // Allowed only while uninitialised, because buffers are allocated at DoInitialize.
        GetIOElement(scope, element)->SetWillAllocateBuffer(read<UInt32>(inData) != 0);
        return noErr;
    case kAudioUnitProperty_HostCallbacks:
        // A shorter struct is accepted: only inDataSize bytes are copied and the remaining
        // callbacks stay null. For example, 16 bytes set just the leading fields. Bytes beyond the
        // struct are ignored.
        mHostCallbackInfo = HostCallbackInfo{};
        std::memcpy(&mHostCallbackInfo, inData,
                    std::min<size_t>(inDataSize, sizeof(HostCallbackInfo)));
        return noErr;
    case kAudioUnitProperty_CurrentPreset:
    case kAudioUnitProperty_PresentPreset: {
        if (!needSize(sizeof(AUPreset))) return kAudioUnitErr_InvalidPropertyValue;
        auto preset = read<AUPreset>(inData);
        // A number of 0 or more names a factory preset, which the base refuses. A negative number
        // is a user preset and must carry a name.
        if (preset.presetNumber >= 0) return NewFactoryPresetSet(preset);
        if (!preset.presetName) return kAudioUnitErr_InvalidPropertyValue;
        SetAFactoryPresetAsCurrent(preset); // a user preset: remembered, nothing loaded
        return noErr;
    }
    default:
        return kAudioUnitErr_PropertyNotWritable;
    }
}

// The base knows no other properties; subclasses override these three hooks to add their own.
OSStatus AUBase::GetPropertyInfo(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, UInt32&,
                                 Boolean&) {
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::GetProperty(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, void*) {
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::SetProperty(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, const void*,
                             UInt32) {
    return kAudioUnitErr_InvalidProperty;
}
