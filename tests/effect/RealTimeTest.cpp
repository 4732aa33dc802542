// Real-time guarantees of the effect: no allocation while rendering, and rendering on one
// thread while another sets parameters and switches programs (run under ThreadSanitizer).
#include "QuillfenProbe.h"
#include "host/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

namespace {

TEST(QuillfenRealTime, ProcessReplacingAllocatesNothing) {
    QuillfenProbe fx;
    fx.setParameter(kTreshLength, 0.0f);
    std::vector<float> l(4096, 0.3f), r(4096, -0.2f);
    float* io[2] = {l.data(), r.data()};
    quillfen::host::AllocationCounter counter;
    for (int32_t note : {0, 11}) { // sync off, and 1/4d at the host's tempo
        fx.setParameter(kSync, kParameterTable[kSync].wordValue(note));
        for (SInt32 frames : {1, 64, 511, 512, 513, 4096})
            fx.processReplacing(io, io, frames);
    }
    EXPECT_EQ(counter.count(), 0);
}

TEST(QuillfenRealTime, RenderWhileAnotherThreadSetsParametersAndPrograms) {
    QuillfenProbe fx;
    std::atomic<bool> done{false};
    std::thread control([&] {
        for (int i = 0; i < 2000 && !done; ++i) {
            fx.setParameter(i % kNumParams, float(i % 100) / 100.0f);
            if (i % 50 == 0) fx.setProgram((i / 50) % kNumPrograms);
        }
    });
    std::vector<float> l(32, 0.5f), r(32, 0.5f);
    float* io[2] = {l.data(), r.data()};
    for (int block = 0; block < 2000; ++block) {
        fx.processReplacing(io, io, 32);
        for (float s : l)
            ASSERT_TRUE(s >= -1.0f && s <= 1.0f);
    }
    done = true;
    control.join();
}

} // namespace
