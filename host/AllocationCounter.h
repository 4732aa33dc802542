// Counts heap allocations made through the global operator new, on every thread, while a count
// is running. A program that links quillfen_allocation_counter has its global allocation
// functions replaced by counting ones (malloc and free underneath); a plug-in loaded into it
// allocates through them too.
#pragma once

#include "host/Validator.h"

namespace quillfen::host {

// A count that runs from construction (starting at zero) to destruction.
class AllocationCounter {
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;
    long count() const;
};

// The same count as the validator's probe.
extern const AllocationProbe kAllocationProbe;

} // namespace quillfen::host
