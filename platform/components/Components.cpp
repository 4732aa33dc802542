#include "platform/components/Components.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

struct ComponentRecord {
    ComponentDescription desc;
    ComponentRoutineProcPtr entry;
    CFStringRef name;
    UInt32 version;
};

struct ComponentInstanceRecord {
    static constexpr UInt32 kLive = 0x51434949; // marks a record that is open
    std::atomic<UInt32> magic{kLive};
    Component component;
    std::atomic<void*> storage{nullptr};
};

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

// Closed instance records are kept, marked dead, so that a host calling a closed instance gets
// badComponentInstance instead of reading freed memory. Each costs a few dozen bytes.
std::vector<ComponentInstanceRecord*>& closedInstances() {
    static auto* list = new std::vector<ComponentInstanceRecord*>;
    return *list;
}

bool isRegistered(Component c) {
    auto& list = registry();
    return std::find(list.begin(), list.end(), c) != list.end();
}
} // namespace

Component RegisterComponentEntry(const ComponentDescription* desc, ComponentRoutineProcPtr entry,
                                 CFStringRef name, UInt32 version) {
    if (!desc || !entry) return nullptr;
    auto* c = new ComponentRecord{*desc, entry, name, version};
    if (name) CFRetain(name);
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
    if (c->name) CFRelease(c->name);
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

SInt32 CountComponents(const ComponentDescription* looking) {
    std::lock_guard<std::mutex> lock(gMutex);
    auto& list = registry();
    return SInt32(std::count_if(list.begin(), list.end(),
                                [&](Component c) { return matches(c->desc, looking); }));
}

OSErr GetComponentInfo(Component c, ComponentDescription* desc, CFStringRef* outName) {
    std::lock_guard<std::mutex> lock(gMutex);
    if (!isRegistered(c)) return OSErr(invalidComponentID);
    if (desc) *desc = c->desc;
    if (outName) *outName = c->name ? CFStringRef(CFRetain(c->name)) : nullptr;
    return noErr;
}

OSErr GetComponentVersion(Component c, UInt32* outVersion) {
    std::lock_guard<std::mutex> lock(gMutex);
    if (!isRegistered(c)) return OSErr(invalidComponentID);
    if (outVersion) *outVersion = c->version;
    return noErr;
}

OSErr OpenAComponent(Component c, ComponentInstance* outInstance) {
    if (!outInstance) return paramErr;
    *outInstance = nullptr;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (!isRegistered(c)) return OSErr(invalidComponentID);
    }
    auto instance = std::make_unique<ComponentInstanceRecord>();
    instance->component = c;
    auto params = componentcall::make(kComponentOpenSelect, instance.get());
    ComponentResult result = c->entry(&params, nullptr);
    if (result != noErr) return OSErr(result);
    *outInstance = instance.release();
    return noErr;
}

OSErr CloseComponent(ComponentInstance instance) {
    if (!instance || instance->magic != ComponentInstanceRecord::kLive)
        return OSErr(badComponentInstance);
    auto params = componentcall::make(kComponentCloseSelect, instance);
    ComponentResult result = instance->component->entry(&params, instance->storage.load());
    instance->magic = 0;
    instance->storage.store(nullptr);
    std::lock_guard<std::mutex> lock(gMutex);
    closedInstances().push_back(instance);
    return OSErr(result);
}

void SetComponentInstanceStorage(ComponentInstance instance, void* storage) {
    if (instance) instance->storage.store(storage);
}

void* GetComponentInstanceStorage(ComponentInstance instance) {
    return instance ? instance->storage.load() : nullptr;
}

Component GetComponentFromInstance(ComponentInstance instance) {
    return instance ? instance->component : nullptr;
}

OSErr GetComponentInstanceDescription(ComponentInstance instance, ComponentDescription* desc) {
    if (!instance || instance->magic != ComponentInstanceRecord::kLive)
        return OSErr(badComponentInstance);
    if (desc) *desc = instance->component->desc;
    return noErr;
}

ComponentResult CallComponentDispatch(ComponentInstance instance, ComponentParameters* params) {
    if (!instance || instance->magic != ComponentInstanceRecord::kLive) return badComponentInstance;
    return instance->component->entry(params, instance->storage.load(std::memory_order_acquire));
}
