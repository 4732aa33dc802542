/*
 * Dictionaries stored in a std::unordered_map of raw pointers, whose hashing, equality, retain and
 * release come from callbacks copied into the object at creation. KeyHash and KeyEqual hold a
 * pointer to the dictionary's own keyCallBacks member and fall back to pointer identity when there
 * are no callbacks. The takeKey, dropKey, takeValue and dropValue helpers apply retain and
 * release, and a missing callback means the pointer is stored without ownership. Entries enter
 * only through put, which creation, copying and CFDictionarySetValue all use. They leave through
 * CFDictionaryRemoveValue or through clear, which the destructor runs.
 */
#include "platform/corefoundation/CFDictionary.h"
#include "platform/corefoundation/CFRuntime.h"
#include "platform/corefoundation/CFString.h"

#include <optional>
#include <unordered_map>
#include <vector>

namespace {
const void* retainValue(CFAllocatorRef, const void* value) {
    return CFRetain(value);
}
// Serves as the key retain callback of kCFCopyStringDictionaryKeyCallBacks, so the dictionary
// stores its own copy of a string key rather than the caller's object; the release callback later
// releases that copy.
const void* copyString(CFAllocatorRef, const void* value) {
    // Non-strings are retained as they are.
    if (CFGetTypeID(value) != CFStringGetTypeID()) return CFRetain(value);
    return CFStringCreateCopy(nullptr, static_cast<CFStringRef>(value));
}
void releaseValue(CFAllocatorRef, const void* value) {
    CFRelease(value);
}
Boolean equalValues(const void* a, const void* b) {
    return CFEqual(a, b);
}
CFHashCode hashValue(const void* value) {
    return CFHash(value);
}
} // namespace

const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {0,       retainValue, releaseValue,
                                                                nullptr, equalValues, hashValue};
const CFDictionaryKeyCallBacks kCFCopyStringDictionaryKeyCallBacks = {
    0, copyString, releaseValue, nullptr, equalValues, hashValue};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {0, retainValue, releaseValue,
                                                                    nullptr, equalValues};

namespace {
using KeyCallBacks = std::optional<CFDictionaryKeyCallBacks>;

struct KeyHash {
    const KeyCallBacks* cb;
    size_t operator()(const void* key) const {
        // With no callbacks, or a null hash callback, the key's address is hashed, which agrees
        // with KeyEqual's address test.
        return *cb && (*cb)->hash ? (*cb)->hash(key) : std::hash<const void*>{}(key);
    }
};

struct KeyEqual {
    const KeyCallBacks* cb;
    bool operator()(const void* a, const void* b) const {
        // Identical pointers match without a callback, and this is the only match when no equality
        // callback is set.
        if (a == b) return true;
        return *cb && (*cb)->equal && (*cb)->equal(a, b);
    }
};
} // namespace

struct __CFDictionary : __CFType {
    using Map = std::unordered_map<const void*, const void*, KeyHash, KeyEqual>;

    // keyCallBacks is declared before entries, so it is already set when the map's hash and
    // equality objects take its address; the dictionary has to stay at the address it was built at
    // for those pointers to hold.
    __CFDictionary(const CFDictionaryKeyCallBacks* kcb, const CFDictionaryValueCallBacks* vcb,
                   size_t capacity, bool m)
        : __CFType(kCFTypeIDDictionary), keyCallBacks(kcb ? KeyCallBacks(*kcb) : std::nullopt),
          valueCallBacks(vcb ? std::optional(*vcb) : std::nullopt),
          entries(capacity, KeyHash{&keyCallBacks}, KeyEqual{&keyCallBacks}), isMutable(m) {}
    ~__CFDictionary() override { clear(); }

    bool equal(const __CFType& other) const override {
        auto& o = static_cast<const __CFDictionary&>(other);
        // Keys are looked up with o's hash and equality, and values are compared with this
        // dictionary's value callbacks.
        if (entries.size() != o.entries.size()) return false;
        for (auto& [key, value] : entries) {
            auto it = o.entries.find(key);
            if (it == o.entries.end() || !sameValue(value, it->second)) return false;
        }
        return true;
    }
    // The count keeps equal dictionaries hashing alike, whatever order their maps hold the entries
    // in.
    CFHashCode hash() const override { return entries.size(); }

    const void* takeKey(const void* k) const {
        return keyCallBacks && keyCallBacks->retain ? keyCallBacks->retain(nullptr, k) : k;
    }
    void dropKey(const void* k) const {
        if (keyCallBacks && keyCallBacks->release) keyCallBacks->release(nullptr, k);
    }
    const void* takeValue(const void* v) const {
        return valueCallBacks && valueCallBacks->retain ? valueCallBacks->retain(nullptr, v) : v;
    }
    void dropValue(const void* v) const {
        if (valueCallBacks && valueCallBacks->release) valueCallBacks->release(nullptr, v);
    }
    bool sameValue(const void* a, const void* b) const {
        if (a == b) return true;
        return valueCallBacks && valueCallBacks->equal && valueCallBacks->equal(a, b);
    }

    // Adds the entry, or replaces the value of a present key (the stored key stays).
    void put(const void* key, const void* value) {
        auto it = entries.find(key);
        if (it == entries.end()) {
            entries.emplace(takeKey(key), takeValue(value));
        } else {
            const void* old = it->second;
            it->second = takeValue(value); // taken first: value may be the same object
            dropValue(old);
        }
    }

    void clear() {
        // Moving the entries out first leaves the dictionary empty before any release callback
        // runs; the local map uses the same callbacks for its hash and equality.
        Map old(0, KeyHash{&keyCallBacks}, KeyEqual{&keyCallBacks});
        old.swap(entries);
        for (auto& [key, value] : old) {
            dropKey(key);
            dropValue(value);
        }
    }

    const KeyCallBacks keyCallBacks; // none: raw pointers
    const std::optional<CFDictionaryValueCallBacks> valueCallBacks;
    Map entries;
    const bool isMutable;
};

namespace {
const __CFDictionary* asDict(CFDictionaryRef d) {
    return CFCast<__CFDictionary>(d, kCFTypeIDDictionary);
}

__CFDictionary* asMutable(CFMutableDictionaryRef d) {
    auto* dict = asDict(d);
    // The const_cast is allowed because dictionaries are built non-const with new; the flag, not
    // the pointer type, decides whether changes are accepted.
    return dict && dict->isMutable ? const_cast<__CFDictionary*>(dict) : nullptr;
}

__CFDictionary* copyOf(const __CFDictionary& source, bool isMutable) {
    auto* copy = new __CFDictionary(source.keyCallBacks ? &*source.keyCallBacks : nullptr,
                                    source.valueCallBacks ? &*source.valueCallBacks : nullptr,
                                    source.entries.size(), isMutable);
    // put runs the retain callbacks again, so the copy holds its own references, or its own key
    // string copies, apart from those of source.
    for (auto& [key, value] : source.entries)
        copy->put(key, value);
    return copy;
}
} // namespace

CFTypeID CFDictionaryGetTypeID() {
    return kCFTypeIDDictionary;
}

CFDictionaryRef CFDictionaryCreate(CFAllocatorRef, const void** keys, const void** values,
                                   CFIndex numValues, const CFDictionaryKeyCallBacks* keyCallBacks,
                                   const CFDictionaryValueCallBacks* valueCallBacks) {
    if (numValues < 0 || ((!keys || !values) && numValues > 0)) return nullptr;
    // The map is sized for numValues; with repeated keys, put keeps the first stored key and the
    // last value.
    auto* dict = new __CFDictionary(keyCallBacks, valueCallBacks, size_t(numValues), false);
    for (CFIndex k = 0; k < numValues; ++k)
        dict->put(keys[k], values[k]);
    return dict;
}

CFDictionaryRef CFDictionaryCreateCopy(CFAllocatorRef, CFDictionaryRef theDict) {
    auto* d = asDict(theDict);
    return d ? copyOf(*d, false) : nullptr;
}

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex capacity,
                                                 const CFDictionaryKeyCallBacks* keyCallBacks,
                                                 const CFDictionaryValueCallBacks* valueCallBacks) {
    // A negative capacity becomes 0 rather than a huge size_t.
    return new __CFDictionary(keyCallBacks, valueCallBacks, capacity > 0 ? size_t(capacity) : 0,
                              true);
}

CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef, CFIndex,
                                                     CFDictionaryRef theDict) {
    auto* d = asDict(theDict);
    return d ? copyOf(*d, true) : nullptr;
}

CFIndex CFDictionaryGetCount(CFDictionaryRef theDict) {
    auto* d = asDict(theDict);
    return d ? CFIndex(d->entries.size()) : 0;
}

Boolean CFDictionaryContainsKey(CFDictionaryRef theDict, const void* key) {
    auto* d = asDict(theDict);
    return d && d->entries.count(key) > 0;
}

const void* CFDictionaryGetValue(CFDictionaryRef theDict, const void* key) {
    const void* value = nullptr;
    // An absent key and a stored null value both give null here.
    CFDictionaryGetValueIfPresent(theDict, key, &value);
    return value;
}

Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef theDict, const void* key,
                                      const void** value) {
    auto* d = asDict(theDict);
    if (!d) return false;
    auto it = d->entries.find(key);
    if (it == d->entries.end()) return false;
    // value may be null when only presence is asked.
    if (value) *value = it->second;
    return true;
}

void CFDictionaryGetKeysAndValues(CFDictionaryRef theDict, const void** keys, const void** values) {
    auto* d = asDict(theDict);
    if (!d) return;
    size_t k = 0;
    // One pass writes both arrays, which is what pairs keys[k] with values[k]; the caller's arrays
    // must hold CFDictionaryGetCount entries.
    for (auto& [key, value] : d->entries) {
        if (keys) keys[k] = key;
        if (values) values[k] = value;
        ++k;
    }
}

void CFDictionarySetValue(CFMutableDictionaryRef theDict, const void* key, const void* value) {
    if (auto* d = asMutable(theDict)) d->put(key, value);
}

void CFDictionaryRemoveValue(CFMutableDictionaryRef theDict, const void* key) {
    auto* d = asMutable(theDict);
    if (!d) return;
    auto it = d->entries.find(key);
    if (it == d->entries.end()) return;
    // The pointers are read and the entry erased before the release callbacks run, so the map
    // never holds a released key or value.
    const void* oldKey = it->first;
    const void* oldValue = it->second;
    d->entries.erase(it);
    d->dropKey(oldKey);
    d->dropValue(oldValue);
}
