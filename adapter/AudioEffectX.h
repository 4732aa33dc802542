// The VST-style effect base over the Audio Unit base.
//
// Towards the host it is an Audio Unit: it overrides AUBase's initialisation, render,
// parameter, property, preset and state operations. Towards the effect it offers the VST-style
// virtual operations below, each with a default; an effect must provide only processReplacing.
//
// Threads: "render" marks operations called on the host's render thread, "control" those
// called on the host's other threads (initialisation, properties, parameters, presets, state),
// "editor" those called on the editor's event-loop thread. setParameter comes from all three:
// host requests, the editor's controls (through AUParameterSet) and, on the render thread,
// automation scheduled for a slice. Words shared between threads are relaxed atomics, written
// whole and read without locks.
#pragma once

#include "adapter/AEffEditor.h"
#include "adapter/VstTypes.h"
#include "platform/audiounit/AUBase.h"

#include <atomic>

class CFileSelector;

// The private property through which the editor finds the effect object: the address of
// the AudioEffectX part, global scope, element 0.
enum : AudioUnitPropertyID { kapEffectInstanceProperty = 64000 };

class AudioEffectX : public AUBase {
public:
    static constexpr SInt32 kMaxPresets = 128;

    AudioEffectX(ComponentInstanceRecord* instance, SInt32 numPrograms, SInt32 numParams);
    ~AudioEffectX() override;

    OSStatus Version() override; // 0x10001

    // ---- Audio Unit side (render bridge) ----
    OSStatus Initialize() override;                                          // control
    void Cleanup() override;                                                 // control
    OSStatus Reset(AudioUnitScope scope, AudioUnitElement element) override; // control
    UInt32 SupportedNumChannels(const AUChannelInfo** outInfo) override;     // control
    bool StreamFormatWritable(AudioUnitScope scope, AudioUnitElement element) override;
    // Control: the key bus keeps the main buses' sample rate (the host sets its channels).
    OSStatus ChangeStreamFormat(AudioUnitScope scope, AudioUnitElement element,
                                const AudioStreamBasicDescription& previous,
                                const AudioStreamBasicDescription& format) override;
    Float64 GetLatency() override;
    Float64 GetTailTime() override;
    bool SupportsTail() override;
    OSStatus Render(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp,
                    UInt32 frames) override; // render
    OSStatus ProcessScheduledSlice(void* userData, UInt32 sliceStart, UInt32 sliceFrames,
                                   UInt32 totalFrames) override; // render
    // ---- Audio Unit side (parameter bridge) ----
    OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id,
                              AudioUnitParameterInfo& outInfo) override; // control
    OSStatus GetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                          AudioUnitParameterValue& outValue) override; // any
    OSStatus SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                          AudioUnitParameterValue value,
                          UInt32 bufferOffsetInFrames) override; // any

    // ---- Audio Unit side (the adapter's own properties) ----
    OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                             UInt32& outDataSize, Boolean& outWritable) override;
    OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                         void* outData) override;
    OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                         const void* inData, UInt32 inDataSize) override;

    // ---- Audio Unit side (presets and saved state) ----
    OSStatus GetPresets(CFArrayRef* outData) const override;                 // control
    OSStatus NewFactoryPresetSet(const AUPreset& newFactoryPreset) override; // control
    OSStatus SaveState(CFPropertyListRef* outData) override;                 // control
    OSStatus RestoreState(CFPropertyListRef plist) override;                 // control

    // ---- Audio Unit side (component) ----
    bool BusCountWritable(AudioUnitScope scope) override; // false: the bus count is fixed
    OSStatus SetBusCount(AudioUnitScope scope, UInt32 count) override;
    int GetNumCustomUIComponents() override; // 1: the editor view
    void GetUIComponentDescs(ComponentDescription* descs) override;

    // Render: hands one block or slice of the host's buffers to the effect; keyBuffer is the
    // key bus's (null when no key is connected).
    virtual OSStatus ProcessBufferLists(AudioUnitRenderActionFlags& flags,
                                        const AudioBufferList& inBuffer, AudioBufferList& outBuffer,
                                        UInt32 frames, const AudioBufferList* keyBuffer = nullptr);
    virtual bool SupportsRampAndTail();

    // ---- VST-style interface, in slot order ----
    virtual void processReplacing(float** inputs, float** outputs, SInt32 sampleFrames) = 0;
    virtual void setProgram(SInt32 program);                                       // control
    virtual SInt32 getProgram();                                                   // any
    virtual void getProgramName(char* name);                                       // control
    virtual void setProgramName(char* name);                                       // control
    virtual bool getProgramNameIndexed(SInt32 category, SInt32 index, char* text); // control
    virtual void setParameter(SInt32 index, float value);                // control, editor, render
    virtual float getParameter(SInt32 index);                            // any
    virtual float getDefaultValue(SInt32 index);                         // control
    virtual void getParameterLabel(SInt32 index, char* label);           // control
    virtual void getParameterDisplay(SInt32 index, char* text);          // control
    virtual void getParameterName(SInt32 index, char* text);             // control
    virtual SInt32 getChunk(void** data, bool isPreset);                 // control
    virtual SInt32 setChunk(void* data, SInt32 byteSize, bool isPreset); // control
    virtual void suspend();                                              // control, render
    virtual void resume();                                               // control, render
    // Control: the host's reset, between suspend and resume; the effect returns every part of
    // its processing state to what a fresh instance holds. The default does nothing.
    virtual void clearState();
    virtual SInt32 processEvents(VstEvents* events);
    virtual bool updateDisplay();
    virtual SInt32 openWindow(VstWindow* window);
    virtual SInt32 closeWindow(VstWindow* window);
    virtual void masterIdle(); // editor
    virtual void setSampleRate(float sampleRate);
    virtual SInt32 fxIdle();                // render
    virtual void setBlockSize(SInt32 size); // control, render
    virtual bool ioChanged();
    virtual void setInitialDelay(SInt32 delay);
    virtual SInt32 getGetTailSize();
    virtual SInt32 getVendorVersion();
    virtual SInt32 beginEdit(SInt32 index); // editor
    virtual SInt32 endEdit(SInt32 index);   // editor
    virtual SInt32 vendorSpecific(SInt32 lArg, SInt32 lArg2, void* ptrArg, float floatArg);
    // Value formatting for display texts: each writes at most 8 characters and a terminator
    // into text, which must hold 9 bytes. dB2string, Hz2string and ms2string go through
    // float2string. Hz2string and ms2string read output element 0's sample rate.
    virtual void dB2string(float value, char* text);
    virtual void Hz2string(float samples, char* text);
    virtual void ms2string(float samples, char* text);
    virtual void float2string(float value, char* text);
    virtual void long2string(SInt32 value, char* text);
    virtual SInt32 getIndexNumber(SInt32 index);

    // Editor thread: a control moved. Tells the editor, then sets the parameter on the unit
    // through the toolbox with the editor's parameter listener as the sender, so the host and
    // every other listener hear of it.
    void setParameterAutomated(SInt32 index, float value);

    // ---- Host services (control or editor thread) ----
    // The host application's bundle identifier and version, or null where unknown. The texts
    // live in this instance's buffers, which every call rewrites.
    void getHost(char** identifier, char** version);
    SInt32 canHostDo(char* text);
    // Beat and tempo from the host's callbacks, in this instance's record; null without them
    // or when the host's callback fails. The render thread asks once per block (the record is
    // the caller's until its next call: one thread at a time).
    VstTimeInfo* getTimeInfo(SInt32 filter);
    SInt32 sizeWindow(SInt32 width, SInt32 height);
    SInt32 openFileSelector(VstFileSelect* request);
    SInt32 closeFileSelector(VstFileSelect* request);

    // Editor thread: whether the host identified itself as Logic 6, whose window the editor
    // resizes itself.
    bool hostIsLogic() const { return hostIsLogic6 != 0; }
    // Editor thread: the attached editor, or null. Only the editor's own thread attaches and
    // detaches an editor, so there the answer stays true; other threads use EditorUse.
    AEffEditor* getEditor() const { return editor.load(std::memory_order_acquire); }
    // Editor thread: attaches e once its frame and controls are complete.
    void setEditor(AEffEditor* e) { editor.store(e, std::memory_order_seq_cst); }
    // Editor thread: detaches e if it is the attached editor, then returns once no other thread
    // is inside a call to it; after that the editor may take its frame apart.
    void detachEditor(AEffEditor* e);

    // Any thread, the render thread included: the attached editor (or null), which stays
    // attached while this object lives. It never waits; an editor being detached waits for it.
    class EditorUse {
    public:
        explicit EditorUse(const AudioEffectX& fx) : users(fx.editorUsers) {
            users.fetch_add(1, std::memory_order_seq_cst);
            e = fx.editor.load(std::memory_order_seq_cst);
        }
        ~EditorUse() { users.fetch_sub(1, std::memory_order_release); }
        EditorUse(const EditorUse&) = delete;
        EditorUse& operator=(const EditorUse&) = delete;
        AEffEditor* operator->() const { return e; }
        explicit operator bool() const { return e != nullptr; }

    private:
        std::atomic<int>& users;
        AEffEditor* e;
    };

    // The channel configurations, 1 → 1, 1 → 2 and 2 → 2: SupportedNumChannels hands out the
    // run of them that the effect's inputs and outputs allow. Constant, so that instances on
    // different threads never write a table the others read.
    static const AUChannelInfo CI[3];

protected:
    // Members, in the order the interface defines them.
    SInt32 numPrograms;
    SInt32 numParams;
    std::atomic<SInt32> curProgram;
    std::atomic<AEffEditor*> editor;
    AUPreset presets[kMaxPresets];
    UInt32 hostIsLogic6;
    std::atomic<UInt32> bypass;
    std::atomic<SInt32> blockSize;
    Float64 latency;
    ComponentInstanceRecord* componentInstance;
    SInt32 numInputs;
    SInt32 numOutputs;
    // The key (sidechain) input, for effects that listen to another signal: an effect that
    // calls setKeyInputs in its constructor gets input element 1, the key bus (mono or
    // stereo). processReplacing keeps its main inputs only, so every caller of it stays
    // right; the key reaches the effect beside it: during each processReplacing the bridge
    // calls, keyInputs holds the key's channels for its frames (render thread). keyInputs[0]
    // is null when no key is connected (silence); keyInputs[1] is null for a mono key.
    SInt32 numKeyInputs = 0;
    const float* keyInputs[2] = {nullptr, nullptr};
    // Constructor: the effect takes a key of channels (1 or 2; its default format, which the
    // host may change to the other).
    void setKeyInputs(SInt32 channels);
    UInt32 monoCapable;
    CFileSelector* fileSelector;
    UInt32 hostIsDP41;
    SInt32 numPresets;
    // The product's identity, which the effect sets in its constructor: the component's
    // version (the Version selector's answer) and the description of its editor view (no
    // editor while its type is 0).
    UInt32 componentVersion = 0x10000;
    ComponentDescription editorView{};

private:
    void identifyHost(); // sets hostIsDP41 or hostIsLogic6 from the host's identity
    // Control: tells the tail-time listeners if the tail differs from the one last reported.
    // Never called on the render thread: parameter changes that arrive there as scheduled
    // events are announced at the next control call that announces.
    void announceTailTime();
    Float64 outputSampleRate();
    // Whether id names one of the effect's parameters (the host's IDs are unsigned).
    bool isEffectParameter(AudioUnitParameterID id) const {
        return numParams > 0 && id < UInt32(numParams);
    }
    // Host value ↔ effect value for a stepped parameter of n values (n = getIndexNumber).
    static float toHostValue(float value, SInt32 steps);
    static float toEffectValue(float value, SInt32 steps);

    // The tail (frames) last reported to the host or its listeners; -1 before the first.
    std::atomic<SInt32> announcedTail{-1};
    // Threads inside an EditorUse.
    mutable std::atomic<int> editorUsers{0};

    // The host's identity as getHost hands it out, and the time record of getTimeInfo: one of
    // each per instance, so that instances made or run on different threads never share them.
    char bundleSTR[256] = {};
    char versionSTR[256] = {};
    VstTimeInfo info{};
};
