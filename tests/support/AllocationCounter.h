// Counts heap allocations made through operator new while a counter is alive, on any thread.
// Link support/AllocationCounter.cpp into a test to replace the global allocation functions.
#pragma once

class AllocationCounter {
public:
    AllocationCounter();
    ~AllocationCounter();
    long count() const;
};
