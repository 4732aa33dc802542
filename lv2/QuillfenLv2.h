// One instance of the LV2 plug-in: a host of the Quillfen component, in process. It opens the
// component through its entry point, sets the stream formats at the host's sample rate and
// initialises it, then renders every block through AudioUnitRender with the input pulled by
// a render callback and the host's port buffers as the output, so that bypass, block-size
// growth and scheduled slicing are the component's own.
//
// The tempo reaches the component through its host callbacks (beat and tempo): the latest
// time:Position on the time port, read at the start of a run, holds for the whole run; before
// any, and without the port, the tempo is 120 BPM.
//
// Threads, in the classes LV2 defines: create and the destructor, activate and restore are
// "instantiation" calls; connectPort and run are "audio" calls; save may run beside run.
// run allocates nothing and takes no lock.
#pragma once

#include "effect/QuillfenTempo.h"
#include "effect/QuillfenTrigger.h"
#include "lv2/QuillfenLv2Layout.h"
#include "platform/audiounit/AudioToolbox.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <memory>

namespace quillfen::lv2 {

class QuillfenLv2 {
public:
    // The largest block the component renders in one call when the host does not say
    // (through the options feature's buf-size:maxBlockLength); longer blocks are cut.
    static constexpr UInt32 kDefaultMaxFrames = 4096;
    // The most the component is asked to render in one call, whatever the host says.
    static constexpr UInt32 kLargestSlice = 65536;

    // An instance for channels (1 or 2) in and out at sampleRate, with key inputs of as many
    // channels when keyed, or null when the component refuses to open or to take the formats.
    // features may be null.
    static std::unique_ptr<QuillfenLv2> create(UInt32 channels, bool keyed, double sampleRate,
                                               const LV2_Feature* const* features);
    ~QuillfenLv2();
    QuillfenLv2(const QuillfenLv2&) = delete;
    QuillfenLv2& operator=(const QuillfenLv2&) = delete;

    // Remembers where port lives; an index outside the layout is ignored.
    void connectPort(uint32_t port, void* data);
    // Resets the component (its delay line is cleared); controls keep their values.
    void activate();
    // Hands the controls that changed since the last block to the component, in index order
    // (the enable port as the component's bypass), then renders frames in slices of at most
    // maxFrames(). Any length, 0 included. The meter ports that are connected then tell what
    // the trigger did over the whole run: held in any slice, the highest level, the echo's gain
    // after the last; all 0 while bypassed, and the echo unchanged by a run of 0 frames.
    void run(uint32_t frames);

    // The component's saved state, stored under kStateKeyUri; needs the URID map.
    LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle) const;
    // Restores a state saved by save(); a state without the key changes nothing.
    LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

    UInt32 maxFrames() const { return mMaxFrames; }

private:
    QuillfenLv2(UInt32 channels, bool keyed, UInt32 maxFrames, double sampleRate,
                const LV2_URID_Map* map);
    OSStatus open(double sampleRate);
    // Hands every control whose value changed since the last run (and every connected one
    // never handed); when none did, a branch-free comparison of all of them.
    void handControls();
    void connectControl(uint32_t control, const float* port);
    void handControl(uint32_t control, float value);
    void writeMeters(const TriggerActivity& run);
    // Takes the tempo (and beat) of the time:Position objects on the time port (connected),
    // the last one last. Audio thread.
    void readTime();
    // The component's beat-and-tempo callback: the beat at the start of the slice being
    // rendered, and the tempo. Audio thread (inside run).
    static OSStatus beatAndTempo(void* refCon, Float64* beat, Float64* tempo);
    static OSStatus feed(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                         UInt32 frames, AudioBufferList* data);
    static void silence(AudioBuffer& buffer, UInt32 frames);

    // The control inputs: one per parameter, by the parameter's index, then the enable port.
    static constexpr uint32_t kNumControls = kNumParams + 1;
    static constexpr uint32_t kEnableControl = kNumParams;

    const UInt32 mChannels;
    const bool mKeyed; // the key ports feed the component's key bus
    const UInt32 mMaxFrames;
    Component mComponent = nullptr;
    AudioUnit mUnit = nullptr;
    UnitRenderCall mRender; // the unit's render call, taken once it opens

    // Where each control's value lives: the host's port, or while unconnected the control's
    // own slot in mHanded, which never differs from itself.
    const float* mControls[kNumControls];
    // Each control's value as last handed to the component (bit for bit).
    float mHanded[kNumControls] = {};
    bool mHandedOnce[kNumControls] = {};
    // The connected controls not handed yet, a bit each: the next run hands them.
    uint32_t mAwaiting = 0;
    static_assert(kNumControls <= 32, "a bit per control");

    const float* mInputs[2] = {};
    const float* mKeys[2] = {}; // null while unconnected (silence)
    float* mOutputs[2] = {};
    float* mMeters[kNumMeters] = {};
    const LV2_Atom_Sequence* mTime = nullptr;
    // The component's effect object, asked of it once when it opens (its instance property):
    // run reads the trigger's activity through it with plain atomic loads, where a property
    // request per slice would go through the component's dispatch. The unit, and with it the
    // effect, lives as long as this object.
    const TriggerActivitySource* mEffect = nullptr; // the unit's effect, for its meters
    bool mBypassed = false;
    float mEcho = 0.0f;     // the echo meter as the last run left it
    UInt32 mSliceStart = 0; // frame of the current block the slice being rendered starts at
    std::unique_ptr<std::byte[]> mOutputList;
    Float64 mSampleTime = 0;
    const double mRate;
    double mTempo = kDefaultTempo; // BPM
    bool mTempoHeard = false;      // a time:Position gave the tempo
    float* mTempoOut = nullptr;    // the tempo output
    double mBeat = 0;              // at the start of the slice being rendered

    LV2_URID mStateKey = 0;
    LV2_URID mAtomString = 0;
    struct TimeUrids {
        LV2_URID object, blank, position, beatsPerMinute, beat, floatType, doubleType, intType,
            longType;
    } mUrids{};
};

} // namespace quillfen::lv2
