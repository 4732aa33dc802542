// One instance of the CLAP plug-in: a host of the Quillfen component, in process, as the LV2
// wrapper is. It opens the component when the host initialises the instance (so that
// parameters and state answer before activation), sets the stream formats at the host's rate
// when activated, and renders every block through the unit's render call with the input pulled
// by a render callback and the host's buffers as the output.
//
// Sample-accurate parameters: a block is cut at each parameter event, the part before it
// rendered with the values before it; each part is rendered in slices of at most the host's
// largest block. The tempo and beat reach the component through its host callbacks: from the
// block's transport (and transport events within it) when the host gives a tempo, 120 BPM when
// it gives none.
//
// The side chain: a second audio input port of the main port's shape, the key; the component
// always has its key bus, which hears silence while the host leaves the port out or unfed.
//
// Threads, as CLAP names them: create, init, activate, deactivate, the parameter descriptions
// and texts, save and load on the main thread; process, reset and flush (while active) on the
// audio thread; getValue and load may run beside process. process and flush allocate nothing
// and take no lock.
#pragma once

#include "clap/ClapInterface.h"
#include "effect/QuillfenParameters.h"
#include "effect/QuillfenTempo.h"
#include "platform/audiounit/AudioToolbox.h"

#include <atomic>
#include <memory>
#include <string>

namespace quillfen::clap {

class QuillfenClap {
public:
    // The largest block the component renders in one call when the host says none larger.
    static constexpr UInt32 kLargestSlice = 65536;
    // The rate values are shown at before the host activates the instance.
    static constexpr double kRateBeforeActivation = 44100.0;

    // An instance for channels (1 or 2) in and out, not yet initialised.
    QuillfenClap(UInt32 channels, const clap_host* host);
    ~QuillfenClap();
    QuillfenClap(const QuillfenClap&) = delete;
    QuillfenClap& operator=(const QuillfenClap&) = delete;

    // Opens the component; false when it refuses.
    bool init();
    // Sets the formats at sampleRate with the largest block maxFrames, initialises the unit and
    // clears its delay line, as a new instance has it; false when the unit refuses.
    bool activate(double sampleRate, uint32_t maxFrames);
    void deactivate();
    // A fresh delay line and trigger; parameters keep their values.
    void reset();
    clap_process_status process(const clap_process& process);
    // Takes the host's parameter events and reports the parameters changed meanwhile.
    void flush(const clap_input_events* in, const clap_output_events* out);

    // Audio ports: the main input (port 0) and the key (1); one output.
    uint32_t audioPortCount(bool isInput) const { return isInput ? 2 : 1; }
    bool audioPortInfo(uint32_t index, bool isInput, clap_audio_port_info& info) const;

    // Parameters: the record's, id = index. Words are stepped (0 … words - 1); the others take
    // the record's 0 … 1.
    bool parameterInfo(uint32_t index, clap_param_info& info) const;
    bool parameterValue(clap_id id, double& value) const;
    // The value in the record's units at the current rate ("250 ms (11025 samples)", "-6.0
    // dBFS", "1/8d at 120 BPM = …"), and back from what the command takes ("250ms", "-30
    // dBFS", "1/8d", "0.25").
    bool valueText(clap_id id, double value, char* text, uint32_t capacity) const;
    bool textValue(clap_id id, const char* text, double& value) const;

    // The component's saved state, the .aupreset dictionary as XML; load refuses anything that
    // is no state of the component and then changes nothing.
    bool save(const clap_ostream& stream) const;
    bool load(const clap_istream& stream);

    // Frames of tail after the input ends, from the effect's estimate at the current rate.
    uint32_t tailFrames() const;

private:
    // A parameter's value as the host sees it, and as the unit holds it.
    static double hostValue(uint32_t parameter, float value);
    static float unitValue(uint32_t parameter, double value);

    // A parameter change or the transport, from the frame where the next part starts.
    void applyEvent(const clap_event_header& event);
    void readTransport(const clap_event_transport& transport);
    // Renders frames [start, end) of the block in slices; false when the unit refused.
    bool render(uint32_t start, uint32_t end);
    // Pushes a value event for each parameter whose value differs from the one last told or
    // taken (a change the host did not make: the editor's or a loaded state's).
    void reportChanges(const clap_output_events* out);
    float currentValue(uint32_t parameter) const;

    static OSStatus beatAndTempo(void* refCon, Float64* beat, Float64* tempo);
    static OSStatus feed(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                         UInt32 frames, AudioBufferList* data);

    const UInt32 mChannels;
    const clap_host* const mHost;
    Component mComponent = nullptr;
    AudioUnit mUnit = nullptr;
    UnitRenderCall mRender;
    bool mInitialized = false;
    UInt32 mMaxFrames = 0;
    double mRate = kRateBeforeActivation;

    // The block being processed: where its buffers are, and the frame the slice being
    // rendered starts at.
    const float* mInputs[2] = {};
    const float* mKeys[2] = {}; // null: the key is silence
    float* mOutputs[2] = {};
    UInt32 mSliceStart = 0;
    std::unique_ptr<std::byte[]> mOutputList;
    Float64 mSampleTime = 0;
    double mTempo = kDefaultTempo; // BPM
    double mBeat = 0;              // at the start of the slice being rendered

    // Each parameter's value as last told to the host or taken from it (bit for bit): written
    // by the audio thread and by load, read by both.
    std::atomic<float> mKnown[kNumParams];
    std::atomic<double> mShownTempo{kDefaultTempo}; // the latest block's, for the texts
};

} // namespace quillfen::clap
