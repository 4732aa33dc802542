// Reads typed values from fuzz bytes; past the end every read gives zero.
#pragma once

#include "QuillfenIdentity.h"
#include "effect/Quillfen.h"
#include "platform/audiounit/AudioToolbox.h"

#include <cstdint>
#include <cstring>
#include <string>

// The entry point FuzzComponent registers for the component.
extern "C" ComponentResult QuillfenEntry(ComponentParameters*, void*);

// A cursor over the fuzz bytes. Each read moves forward, and at the end it returns zeros instead
// of failing.
class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
    bool empty() const { return mAt >= mSize; }
    uint8_t byte() { return mAt < mSize ? mData[mAt++] : 0; }
    // Copies sizeof(T) bytes in host byte order; any bytes past the end are zero.
    template <class T> T value() {
        T v{};
        uint8_t raw[sizeof(T)] = {};
        for (auto& b : raw)
            b = byte();
        std::memcpy(&v, raw, sizeof v);
        return v;
    }
    // A count below limit.
    uint32_t below(uint32_t limit) { return limit ? value<uint16_t>() % limit : 0; }
    std::string bytes(size_t n) {
        std::string s;
        // Stops at the end of input, so the string can be shorter than n.
        while (n-- && !empty())
            s.push_back(char(byte()));
        return s;
    }

private:
    const uint8_t* mData;
    size_t mSize;
    size_t mAt = 0;
};

// The Quillfen component registered once for the whole fuzz run.
inline Component FuzzComponent() {
    // Registered on the first call only; the static keeps the one handle for the whole run.
    static Component component = [] {
        ComponentDescription desc{quillfen::identity::kType, quillfen::identity::kSubtype,
                                  quillfen::identity::kManufacturer, 0, 0};
        return RegisterComponentEntry(&desc, &QuillfenEntry, nullptr,
                                      quillfen::identity::kComponentVersion);
    }();
    return component;
}
