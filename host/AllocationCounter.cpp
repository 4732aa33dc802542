/*
 * Replaces the global allocation functions: every operator new gets its memory from malloc or
 * aligned_alloc and adds to one shared total while at least one count runs, and every operator
 * delete calls free. AllocationCounter and kAllocationProbe start counts the same way, by zeroing
 * the total and raising the number of running counts. Overlapping counts share the total, and a
 * later start clears it.
 */
#include "host/AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<long> gAllocations{0};
std::atomic<int> gCounters{0};

// Allocations made while no count runs leave the total untouched.
void count() {
    if (gCounters.load(std::memory_order_relaxed) > 0)
        gAllocations.fetch_add(1, std::memory_order_relaxed);
}

void* allocate(std::size_t size) {
    count();
    // A zero-byte request asks malloc for one byte, so a non-null pointer comes back unless memory
    // runs out.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
    count();
    const std::size_t a = std::size_t(alignment);
    // The size is rounded up to a multiple of the alignment, as aligned_alloc takes: 10 bytes at
    // alignment 16 become (10 + 15) / 16 * 16 = 16.
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
    throw std::bad_alloc();
}

void startCounting() {
    gAllocations = 0;
    gCounters.fetch_add(1);
}

long stopCounting() {
    gCounters.fetch_sub(1);
    return gAllocations.load();
}
} // namespace

namespace quillfen::host {

AllocationCounter::AllocationCounter() {
    startCounting();
}
AllocationCounter::~AllocationCounter() {
    // Ends this count without clearing the total.
    gCounters.fetch_sub(1);
}
long AllocationCounter::count() const {
    return gAllocations.load();
}

// The probe's stop function ends the count and returns the total gathered since the last start.
const AllocationProbe kAllocationProbe{&startCounting, &stopCounting};

} // namespace quillfen::host

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // The nothrow forms turn the exception into a null pointer.
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocateAligned(size, alignment);
}
// Every allocation above came from malloc or aligned_alloc, so each delete form, sized or aligned,
// releases it with free.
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
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
