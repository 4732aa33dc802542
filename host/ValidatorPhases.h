// Inside the validator: the phases as operations of one Validation, and the checks and signals
// they share. The harness (Validator.cpp) runs them in order; each phase file holds a few.
// Control thread; phases that need a second thread start their own.
#pragma once

#include "host/HostUnit.h"
#include "host/PluginBundle.h"
#include "host/Validator.h"

#include <atomic>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quillfen::host::validation {

constexpr Float64 kRate = 44100.0;
// The largest block the validator asks the unit to accept; renders go up to it.
constexpr UInt32 kMaxFrames = 4096;
constexpr UInt32 kRenderSizes[] = {64, 137, 256, 512, kMaxFrames};

// A phase stops at its first failed check by throwing one of these.
struct Failure {
    std::string why;
};

void require(bool condition, const std::string& why);
void requireNoErr(OSStatus status, const std::string& what);

using Planar = std::vector<std::vector<float>>;

Planar noise(UInt32 channels, size_t frames, unsigned seed, float amplitude = 0.5f);
Planar silence(UInt32 channels, size_t frames);
// Renders the whole of in through unit in blocks of block frames into out (resized to
// outChannels); answers the first failing status.
OSStatus renderSignal(HostUnit& unit, const Planar& in, Planar& out, UInt32 outChannels,
                      UInt32 block);
double energy(const Planar& signal);
// What is wrong with a sample a unit should never give: NaN, infinity or a subnormal, and with
// inRange a value outside -1 … 1. Empty when nothing is.
std::string badSample(float s, bool inRange);
// Empty when each of the first frames samples of every channel is a number within -1 … 1 that
// is not subnormal; else what and where.
std::string unclean(const Planar& output, size_t frames = SIZE_MAX);
std::string milliseconds(double seconds);
std::string configurationList(const std::vector<std::pair<int, int>>& configs);

// A saved state as XML bytes, to compare states byte for byte.
std::vector<UInt8> xmlBytes(CFPropertyListRef state);

struct OwnedState {
    CFPropertyListRef state = nullptr;
    OwnedState() = default;
    OwnedState(const OwnedState&) = delete;
    OwnedState& operator=(const OwnedState&) = delete;
    ~OwnedState() {
        if (state) CFRelease(state);
    }
};

// Parameter changes and preset choices made on a unit from a thread of its own while the
// caller renders. The thread starts at once and makes its first change only when the caller
// calls go(); in every run of 50 changes, the one at presetAt chooses a random factory preset
// and the others set a random parameter to a random value in its range.
class ChangesFromAnotherThread {
public:
    ChangesFromAnotherThread(HostUnit& unit, long count, long presetAt, unsigned seed);
    // Stops the other thread at its next change when go() was never called or a phase failed.
    ~ChangesFromAnotherThread() {
        mStop = true;
        join();
    }
    ChangesFromAnotherThread(const ChangesFromAnotherThread&) = delete;
    ChangesFromAnotherThread& operator=(const ChangesFromAnotherThread&) = delete;

    // Returns once the other thread is ready, and lets it go.
    void go();
    bool finished() const { return mFinished.load(); }
    void join() {
        if (mThread.joinable()) mThread.join();
    }
    // After join: the last status a change answered, and how many of each kind were made.
    OSStatus status() const { return mStatus.load(); }
    long parameterChanges() const { return mChanges.load(); }
    long presetChoices() const { return mChoices.load(); }

private:
    std::atomic<int> mReady{0};
    std::atomic<bool> mFinished{false}, mStop{false};
    std::atomic<OSStatus> mStatus{noErr};
    std::atomic<long> mChanges{0}, mChoices{0};
    std::thread mThread;
};

class Validation {
public:
    Validation(const BundleComponent& effect, const AllocationProbe* probe)
        : mEffect(effect), mProbe(probe) {}

    // ValidatorOpenAndRender.cpp
    std::string openAndClose();
    std::string defaultFormats();
    std::string channelConfigurations();
    std::string parameters();
    std::string displayStrings();
    std::string renderSizes();
    std::string renderAboveMaximum();
    std::string scheduledEvents();
    std::string reset();
    std::string bypass();
    // ValidatorStateAndSound.cpp
    std::string factoryPresets();
    std::string state();
    std::string soundValues();
    // ValidatorRealTime.cpp
    std::string allocations();
    std::string threads();
    std::string view();

    // ValidatorStress.cpp: stress as a plug-in validator at its strictest runs it.
    std::string stressThreads();
    std::string stressStates();
    std::string stressFuzzedRenders();
    std::string stressViewWhileRendering();

private:
    std::unique_ptr<HostUnit> open();
    // An instance prepared for in → out at 44100 Hz with blocks up to maxFrames.
    std::unique_ptr<HostUnit> prepared(UInt32 in, UInt32 out, UInt32 maxFrames = kMaxFrames);
    // The widest configuration the unit offers (2 → 2 for a stereo effect).
    std::pair<UInt32, UInt32> widest();
    std::vector<std::pair<int, int>> offered();
    static void setAll(HostUnit& unit, const std::vector<ParameterDescription>& parameters,
                       const std::function<float(const AudioUnitParameterInfo&)>& value);

    const BundleComponent& mEffect;
    const AllocationProbe* mProbe;
};

} // namespace quillfen::host::validation
