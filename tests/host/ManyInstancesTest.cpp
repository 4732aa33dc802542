// Many instances of the bundle's effect in one process, as a session of a DAW holds them: each
// opened, initialised, rendered with automation and closed on one of several worker threads,
// while the host's event-loop thread opens and closes their editors. Instances share nothing
// that one thread writes while another reads (run under ThreadSanitizer in CI), and each one
// sounds exactly as it does alone.
#include "host/EditorSession.h"
#include "host/HostIdentity.h"
#include "host/HostUnit.h"
#include "host/PluginBundle.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace quillfen::host;

namespace {

constexpr OSType kEffect = 0x61756678; // 'aufx'
constexpr int kInstances = 8;
constexpr int kThreads = 4;
constexpr UInt32 kBlock = 64;
constexpr int kBlocks = 120;

using Planar = std::vector<std::vector<float>>;

// What instance n is asked to do: its channels, its input and its automation.
struct Session {
    UInt32 in, out;
    Planar input;

    explicit Session(int n) : in(n % 3 == 1 ? 1 : 2), out(n % 3 == 0 ? 2 : n % 3) {
        if (in > out) in = out;
        input.assign(in, std::vector<float>(size_t(kBlock) * kBlocks));
        UInt32 state = 0x9E3779B9u * UInt32(n + 1);
        for (auto& channel : input)
            for (float& s : channel) {
                state = state * 1664525u + 1013904223u;
                s = float(int32_t(state)) / 2147483648.0f * 0.8f;
            }
    }

    // Every block ramps three parameters and sets a fourth at once, each instance its own way.
    void automate(HostUnit& unit, int n, int block) const {
        AudioUnitParameterEvent events[3]{};
        for (int e = 0; e < 3; ++e) {
            events[e].parameter = AudioUnitParameterID((n + 3 * e) % 11);
            events[e].eventType = kParameterEvent_Ramped;
            const float from = float((block + e * 5 + n) % 16) / 16.0f;
            events[e].eventValues.ramp = {SInt32(e * 8), kBlock - UInt32(e * 8), from, 1.0f - from};
        }
        unit.schedule(events, 3);
        unit.setParameter(AudioUnitParameterID((n + block) % 11), float(block % 9) / 8.0f);
    }

    // Opens, initialises and renders an instance. A third of the way through, midway(unit)
    // runs between two blocks; closing(unit) runs before the instance is closed.
    Planar run(const Component component, int n, const std::function<void(HostUnit&)>& midway = {},
               const std::function<void(HostUnit&)>& closing = {}) const {
        std::string error;
        auto unit = HostUnit::open(component, error);
        EXPECT_TRUE(unit) << error;
        if (!unit) return {};
        EXPECT_EQ(unit->prepare(in, out, 44100.0, kBlock), noErr) << "instance " << n;
        Planar output(out, std::vector<float>(input[0].size()));
        for (int block = 0; block < kBlocks; ++block) {
            if (block == kBlocks / 3 && midway) midway(*unit);
            automate(*unit, n, block);
            const size_t at = size_t(block) * kBlock;
            const float* inputs[2] = {input[0].data() + at, input[in - 1].data() + at};
            float* outputs[2] = {output[0].data() + at, output[out - 1].data() + at};
            EXPECT_EQ(unit->render(inputs, outputs, kBlock), noErr) << "instance " << n;
        }
        if (closing) closing(*unit);
        return output;
    }
};

// The host's event-loop thread: editors for the units that the workers hand over, one at a
// time, opened, run and closed while their units go on rendering.
class EditorThread {
public:
    // Worker threads: asks for unit's editor and waits until it is open; the answer is the
    // ticket to wait for its closing with.
    int open(AudioUnit unit) {
        std::unique_lock<std::mutex> lock(mutex);
        const int ticket = ++asked;
        waiting.push_back(unit);
        changed.notify_all();
        changed.wait(lock, [&] { return opened >= ticket; });
        return ticket;
    }
    void waitClosed(int ticket) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return closed >= ticket; });
    }
    // The event-loop thread: serves count requests.
    void serve(int count) {
        for (int i = 0; i < count; ++i) {
            AudioUnit unit;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return !waiting.empty(); });
                unit = waiting.front();
                waiting.pop_front();
            }
            std::string error;
            auto session = EditorSession::open(unit, error);
            EXPECT_TRUE(session) << error;
            advance(opened);
            if (session) {
                session->run(0.2);
                EXPECT_TRUE(session->drewSomething());
            }
            session.reset();
            advance(closed);
        }
    }

private:
    void advance(int& count) {
        std::lock_guard<std::mutex> lock(mutex);
        ++count;
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<AudioUnit> waiting;
    int asked = 0, opened = 0, closed = 0;
};

TEST(ManyInstances, OnFourThreadsWithEditorsSoundAsEachDoesAlone) {
    std::string error;
    ASSERT_TRUE(adoptHostIdentity(QUILLFEN_TEST_HOST_IDENTITY, error)) << error;
    auto bundle = PluginBundle::load(QUILLFEN_TEST_BUNDLE, error);
    ASSERT_TRUE(bundle) << error;
    const BundleComponent* effect = bundle->find(kEffect);
    ASSERT_NE(effect, nullptr);

    std::vector<Session> sessions;
    std::vector<Planar> alone;
    for (int n = 0; n < kInstances; ++n) {
        sessions.emplace_back(n);
        alone.push_back(sessions[n].run(effect->component, n));
    }

    std::vector<Planar> together(kInstances);
    EditorThread editors;
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&, t] {
            for (int n = t; n < kInstances; n += kThreads) {
                int ticket = 0;
                together[n] = sessions[n].run(
                    effect->component, n,
                    [&](HostUnit& unit) { ticket = editors.open(unit.unit()); },
                    [&](HostUnit&) { editors.waitClosed(ticket); });
            }
        });
    editors.serve(kInstances);
    for (auto& worker : workers)
        worker.join();
    dropHostIdentity();

    for (int n = 0; n < kInstances; ++n)
        EXPECT_TRUE(together[n] == alone[n]) << "instance " << n << " sounded otherwise";
}

} // namespace
