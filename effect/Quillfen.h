// The Quillfen effect: a delay line whose echo is heard only while a level trigger holds.
//
// Each sample the input is mixed to mono and written, with the fed-back delayed sample, into
// a one-second line (kLengthScale samples whatever the sample rate). The trigger opens once the
// input has stayed at or above the threshold (direction up) or at or below it (down) for the hold
// length, and closes at the first sample that breaks the condition. While it holds, the echo
// runs through a two-pole resonant low- or high-pass, fades in with a smoothed gain, is panned
// and mixed with the dry input, which drops by the wet amount at once; the sum is scaled by the
// output volume and clipped to ±1; a sum that is not finite gives 0.
//
// With sync on, the delay length is a note value at the host's tempo, which processReplacing
// asks of the host (getTimeInfo) once per block: a tempo change moves the length at the next
// block, as a delay-len change does.
//
// Threads: processReplacing reads the live values, cutoff and resonance once per call, at the
// start of the block. The render bridge cuts a block at every scheduled parameter event, so
// automation is heard from its frame; a change from another thread is heard from the next
// block (under relaxed atomics a per-sample read could as well keep seeing the older value to
// the end of the block).
#pragma once

#include "adapter/AudioEffectX.h"
#include "adapter/apAudioBuffer.h"
#include "effect/QuillfenDsp.h"
#include "effect/QuillfenParameters.h"
#include "effect/QuillfenTempo.h"
#include "effect/QuillfenTrigger.h"

#include <atomic>
#include <cstdint>
#include <vector>

// One stored program: a value per parameter and a name of at most 23 characters.
struct Program {
    Program();
    std::atomic<float> value[kNumParams];
    char name[24];
};

class Quillfen : public AudioEffectX, public quillfen::TriggerActivitySource {
public:
    static constexpr int32_t kDelayLineLength = quillfen::kLengthScale;

    explicit Quillfen(ComponentInstanceRecord* instance);
    ~Quillfen() override;

    void processReplacing(float** inputs, float** outputs, SInt32 sampleFrames) override; // render
    void setProgram(SInt32 program) override;                                             // control
    void getProgramName(char* name) override;                                             // control
    void setProgramName(char* name) override;                                             // control
    bool getProgramNameIndexed(SInt32 category, SInt32 index, char* text) override;
    void setParameter(SInt32 index, float value) override;       // control, editor, render
    float getParameter(SInt32 index) override;                   // any
    void getParameterLabel(SInt32 index, char* label) override;  // control
    void getParameterDisplay(SInt32 index, char* text) override; // control
    void getParameterName(SInt32 index, char* text) override;    // control
    float getDefaultValue(SInt32 index) override;                // control
    // Control: sizes the delay line for one second at the rate (44100 samples at least), so
    // that lengths in seconds fit; the render path never allocates.
    void setSampleRate(float sampleRate) override;
    // Control: a state or preset restores the parameters it holds; those it lacks (saved
    // before they existed) come back at their defaults.
    OSStatus RestoreState(CFPropertyListRef plist) override;
    void suspend() override; // clears the delay line; trigger, gains and filter carry over
    void resume() override;
    void clearState() override; // everything a fresh instance starts with (control thread)
    // Frames until the echo of a full-scale signal has fallen below -60 dBFS once the input
    // is silent, from the live values; at most 30 s at the rate in use. Control thread.
    SInt32 getGetTailSize() override;
    SInt32 getVendorVersion() override;

    // Adds the processed signal to what the outputs already hold. Render thread; allocates
    // only when a block is longer than any before (2048 frames at first).
    virtual void process(float** inputs, float** outputs, SInt32 sampleFrames);
    virtual SInt32 canDo(char* text);
    virtual float getVu();
    virtual bool getOutputProperties(SInt32 index, VstPinProperties* properties);
    virtual bool getEffectName(char* name);
    virtual bool getVendorString(char* text);
    virtual bool getProductString(char* text);

    // The trigger's activity: the render thread publishes it with relaxed stores at the end
    // of every block.
    void readTriggerActivity(quillfen::TriggerActivity& activity) const override;
    quillfen::TriggerActivity takeTriggerActivity() override;

protected:
    Program programs[kNumPrograms];
    std::atomic<float> vu;
    std::vector<float> delayLine; // kDelayLineLength samples, or one second at a higher rate
    int32_t holdCount;
    int32_t writeIndex;
    std::atomic<float> cutoff;    // derived from filter-cutoff, 0.01 … 0.99
    std::atomic<float> resonance; // derived from filter-reso, 0 … 0.98
    float filterStage1;
    float filterStage2; // the low-pass output
    std::atomic<float> liveValue[kNumParams];
    float targetGain;
    float wetGain;
    float detectedLevel = 0.0f; // the level detector's state (peak or mean square)
    float dryGain = 1.0f;
    quillfen::ListeningState listening; // the listening filter's state
    apAudioBuffer scratchLeft;
    apAudioBuffer scratchRight;

private:
    void clearLine();
    // The live values as the sample loop reads them for one block; a synced delay length is
    // the note at tempo (BPM).
    quillfen::dsp::BlockValues blockValues(double tempo) const;
    // Render thread: the host's tempo (made usable), asked once per block, or 0 without one.
    double hostTempo();

    std::atomic<float> rate{44100.0f};
    // Moved on (release) by every change to what blockValues reads, once the new values are
    // stored: the live values, the derived filter values, the rate, the line's length. The
    // render thread takes the block values afresh only when it moved (acquire) or the tempo
    // did, and a change is heard from the next block as before.
    std::atomic<uint64_t> valuesVersion{0};
    // Render thread: the latest block's values, and the version and tempo they were taken at.
    quillfen::dsp::BlockValues heldValues{};
    uint64_t heldVersion = UINT64_MAX; // none yet
    double heldTempo = 0.0;
    // The tempo of the latest synced block (BPM), for the tail the control thread reports.
    std::atomic<double> lastTempo{quillfen::kDefaultTempo};

    // The latest block's trigger activity (see triggerActivity); written by the render thread.
    std::atomic<bool> activityHeld{false};
    std::atomic<bool> activityHoldsAtEnd{false};
    std::atomic<float> activityPeak{0.0f};
    std::atomic<float> activityWetGain{0.0f};
    std::atomic<float> activityTempo{0.0f}; // the host's, 0: none
    // Gathered over the blocks since the last takeTriggerActivity (render thread sets, the
    // taker clears: a block that ends during a take counts in this take or the next).
    std::atomic<bool> activityFresh{false}; // a block ended since the last take
    std::atomic<bool> activityHeldSinceTake{false};
    std::atomic<float> activityPeakSinceTake{0.0f};
};
