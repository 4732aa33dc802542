#include "platform/components/Components.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

struct ComponentRecord {
    ComponentDescription desc;
    ComponentRoutineProcPtr entry;
};

// An instance handle is not an address: it names a slot of the instance table and the slot's
// generation, so that every handle a host passes, stale or made up, is checked without being
// dereferenced, and a closed instance's handle never reaches the instance that reuses its slot.
struct ComponentInstanceRecord;

namespace {
std::mutex gMutex;
std::vector<Component>& registry() {
    static auto* list = new std::vector<Component>;
    return *list;
}

bool matches(const ComponentDescription& have, const ComponentDescription* want) {
    if (!want) return true;
    return (!want->componentType || want->componentType == have.componentType) &&
           (!want->componentSubType || want->componentSubType == have.componentSubType) &&
           (!want->componentManufacturer ||
            want->componentManufacturer == have.componentManufacturer);
}

constexpr size_t kMaxInstances = 8192;
constexpr unsigned kIndexBits = 20;
enum : UInt32 { kFree = 0, kOpening = 1, kLive = 2 };

struct Slot {
    std::atomic<UInt32> generation{0};
    std::atomic<UInt32> state{kFree};
    std::atomic<Component> component{nullptr};
    std::atomic<void*> storage{nullptr};
};

// Zero at start and constant-initialised, so it lies in the zero pages the loader maps: a
// program touches only the pages of the slots it opens (the table is 192 KiB, and a host
// opens a few instances), where a table made at run time wrote all of it at the first open.
Slot gSlots[kMaxInstances];

Slot* slots() {
    return gSlots;
}

ComponentInstance encode(size_t index, UInt32 generation) {
    return reinterpret_cast<ComponentInstance>((uintptr_t(generation) << kIndexBits) |
                                               uintptr_t(index + 1));
}

// The slot a handle names, if the handle is current; opening instances only when asked.
Slot* lookUp(ComponentInstance instance, bool openingToo = false) {
    const uintptr_t value = reinterpret_cast<uintptr_t>(instance);
    const size_t index = value & ((uintptr_t(1) << kIndexBits) - 1);
    if (index == 0 || index > kMaxInstances) return nullptr;
    Slot& slot = slots()[index - 1];
    if (slot.generation.load(std::memory_order_acquire) != UInt32(value >> kIndexBits))
        return nullptr;
    const UInt32 state = slot.state.load(std::memory_order_acquire);
    return state == kLive || (openingToo && state == kOpening) ? &slot : nullptr;
}

bool isRegistered(Component c) {
    auto& list = registry();
    return std::find(list.begin(), list.end(), c) != list.end();
}
} // namespace

Component RegisterComponentEntry(const ComponentDescription* desc, ComponentRoutineProcPtr entry,
                                 CFStringRef, UInt32) {
    if (!desc || !entry) return nullptr;
    auto* c = new ComponentRecord{*desc, entry};
    std::lock_guard<std::mutex> lock(gMutex);
    registry().push_back(c);
    return c;
}

OSErr UnregisterComponent(Component c) {
    std::lock_guard<std::mutex> lock(gMutex);
    auto& list = registry();
    auto it = std::find(list.begin(), list.end(), c);
    if (it == list.end()) return OSErr(invalidComponentID);
    list.erase(it);
    delete c;
    return noErr;
}

Component FindNextComponent(Component previous, const ComponentDescription* looking) {
    std::lock_guard<std::mutex> lock(gMutex);
    auto& list = registry();
    auto it = list.begin();
    if (previous) {
        it = std::find(list.begin(), list.end(), previous);
        if (it == list.end()) return nullptr;
        ++it;
    }
    for (; it != list.end(); ++it)
        if (matches((*it)->desc, looking)) return *it;
    return nullptr;
}

OSErr OpenAComponent(Component c, ComponentInstance* outInstance) {
    if (!outInstance) return paramErr;
    *outInstance = nullptr;
    size_t index = kMaxInstances;
    UInt32 generation = 0;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (!isRegistered(c)) return OSErr(invalidComponentID);
        for (size_t i = 0; i < kMaxInstances; ++i) {
            Slot& slot = slots()[i];
            if (slot.state.load(std::memory_order_relaxed) != kFree) continue;
            generation = slot.generation.load(std::memory_order_relaxed) + 1;
            slot.component.store(c, std::memory_order_relaxed);
            slot.storage.store(nullptr, std::memory_order_relaxed);
            slot.generation.store(generation, std::memory_order_release);
            slot.state.store(kOpening, std::memory_order_release);
            index = i;
            break;
        }
    }
    if (index == kMaxInstances) return OSErr(memFullErr);
    ComponentInstance instance = encode(index, generation);
    auto params = componentcall::make(kComponentOpenSelect, instance);
    ComponentResult result = c->entry(&params, nullptr);
    Slot& slot = slots()[index];
    if (result != noErr) {
        slot.state.store(kFree, std::memory_order_release);
        return OSErr(result);
    }
    slot.state.store(kLive, std::memory_order_release);
    *outInstance = instance;
    return noErr;
}

OSErr CloseComponent(ComponentInstance instance) {
    Slot* slot = lookUp(instance);
    if (!slot) return OSErr(badComponentInstance);
    auto params = componentcall::make(kComponentCloseSelect, instance);
    ComponentResult result =
        slot->component.load()->entry(&params, slot->storage.load(std::memory_order_acquire));
    std::lock_guard<std::mutex> lock(gMutex);
    slot->generation.fetch_add(1, std::memory_order_acq_rel); // the handle is now stale
    slot->storage.store(nullptr, std::memory_order_relaxed);
    slot->state.store(kFree, std::memory_order_release);
    return OSErr(result);
}

void SetComponentInstanceStorage(ComponentInstance instance, void* storage) {
    if (Slot* slot = lookUp(instance, true))
        slot->storage.store(storage, std::memory_order_release);
}

void* GetComponentInstanceStorage(ComponentInstance instance) {
    Slot* slot = lookUp(instance, true);
    return slot ? slot->storage.load(std::memory_order_acquire) : nullptr;
}

OSErr GetComponentInstanceDescription(ComponentInstance instance, ComponentDescription* desc) {
    Slot* slot = lookUp(instance, true);
    if (!slot) return OSErr(badComponentInstance);
    if (desc) *desc = slot->component.load()->desc;
    return noErr;
}

ComponentResult CallComponentDispatch(ComponentInstance instance, ComponentParameters* params) {
    Slot* slot = lookUp(instance);
    if (!slot) return badComponentInstance;
    return slot->component.load(std::memory_order_relaxed)
        ->entry(params, slot->storage.load(std::memory_order_acquire));
}
