/*
 * Replaces the global operator new and delete forms with versions built on malloc and free, and
 * counts each allocation made while at least one AllocationCounter exists. Constructing a counter
 * zeroes the shared count and raises the live-counter tally, and destroying it lowers the tally.
 * count() therefore reports allocations made on any thread since the newest counter was
 * constructed.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<long> gAllocations{0};
std::atomic<int> gCounters{0};

void* allocate(std::size_t size) {
    if (gCounters.load(std::memory_order_relaxed) > 0) gAllocations.fetch_add(1);
    // A zero-byte request asks malloc for one byte, so a successful new never returns null; a
    // failed malloc throws bad_alloc, and the nothrow forms turn that into nullptr.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
} // namespace

AllocationCounter::AllocationCounter() {
    gAllocations = 0;
    gCounters.fetch_add(1);
}
AllocationCounter::~AllocationCounter() {
    gCounters.fetch_sub(1);
}
long AllocationCounter::count() const {
    return gAllocations.load();
}

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
