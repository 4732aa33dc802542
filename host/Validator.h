// Checks a plug-in bundle's effect the way a Mac host's validator and a plug-in validator do,
// phase by phase: opening, formats and channel configurations, parameters and display
// strings, renders of many sizes, scheduled events, reset, bypass, presets and saved state,
// sound values, real-time behaviour, and the view. Every check goes through the bundle's
// entry points, as a host's would.
//
// Control thread; the threads phase and the strict phases start a second thread of their own.
#pragma once

#include "host/PluginBundle.h"

#include <functional>
#include <string>

namespace quillfen::host {

struct ValidationResult {
    std::string phase;
    bool passed;
    std::string detail; // what was measured, or why it failed
};

// Counts heap allocations: start() begins counting on every thread, stop() ends the count and
// answers it. The program that runs the validator provides it (it owns operator new).
struct AllocationProbe {
    void (*start)();
    long (*stop)();
};

// Runs every phase on the first effect component of bundle, calling report after each; true
// when all passed. Without a probe the allocation phase fails: nothing counted, nothing shown.
// strict adds the stress phases: changes from another thread during 500 renders of 32 frames,
// random programs and states restored, every parameter random at 44.1, 48 and 96 kHz and
// block sizes 1 to 4096, and the view opened and closed while another thread renders.
bool validateBundle(const PluginBundle& bundle, const AllocationProbe* probe, bool strict,
                    const std::function<void(const ValidationResult&)>& report);
// The stress phases alone, as validateBundle runs them under strict (for the stress tests).
bool stressBundle(const PluginBundle& bundle,
                  const std::function<void(const ValidationResult&)>& report);

} // namespace quillfen::host
