// The saved state of a unit: a dictionary with identity keys and the parameter store as
// big-endian blocks (scope, element, count, then ID and value per entry).
#include "platform/audiounit/AUBase.h"
#include "platform/audiounit/AUStateData.h"
#include "platform/corefoundation/CoreFoundation.h"

#include <cstring>
#include <vector>

namespace {

// Appends v as four bytes, most significant first, whatever the host byte order; for example
// 0x01020304 pushes 01, 02, 03, 04.
void putBE32(std::vector<UInt8>& out, UInt32 v) {
    out.push_back(UInt8(v >> 24));
    out.push_back(UInt8(v >> 16));
    out.push_back(UInt8(v >> 8));
    out.push_back(UInt8(v));
}

// Stores value as a 32-bit CFNumber under key, replacing any earlier entry; the dictionary's
// CFType callbacks retain the number, so the local reference is released at once.
void setNumber(CFMutableDictionaryRef dict, CFStringRef key, SInt32 value) {
    CFNumberRef number = CFNumberCreate(nullptr, kCFNumberSInt32Type, &value);
    CFDictionarySetValue(dict, key, number);
    CFRelease(number);
}

// The 32-bit integer under key, if there is one.
bool getNumber(CFDictionaryRef dict, CFStringRef key, SInt32& value) {
    CFTypeRef v = CFDictionaryGetValue(dict, key);
    if (!v || CFGetTypeID(v) != CFNumberGetTypeID()) return false;
    // Reads through a 64-bit integer so a code stored as an unsigned value still fits. The range
    // check accepts INT32_MIN up to UINT32_MAX, so 2147483648 passes and becomes the bit pattern
    // 0x80000000, while 4294967296 is refused.
    SInt64 wide = 0;
    if (!CFNumberGetValue(CFNumberRef(v), kCFNumberSInt64Type, &wide)) return false;
    if (wide < INT32_MIN || wide > UINT32_MAX) return false;
    value = SInt32(UInt32(wide)); // codes above 0x7FFFFFFF are kept as their bit pattern
    return true;
}

} // namespace

// Builds a fresh dictionary that the caller owns on success. A null outData gives paramErr and a
// failed description lookup returns its status, both before anything is allocated.
OSStatus AUBase::SaveState(CFPropertyListRef* outData) {
    if (!outData) return paramErr;
    ComponentDescription desc{};
    OSStatus status = GetComponentInstanceDescription(GetComponentInstance(), &desc);
    if (status != noErr) return status;

    CFMutableDictionaryRef dict = CFDictionaryCreateMutable(
        nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    // Version 0 is the only value CheckStateIdentity accepts.
    setNumber(dict, CFSTR("version"), 0);
    // Four-char codes are stored as signed 32-bit numbers, so codes above 0x7FFFFFFF become
    // negative; CheckStateIdentity compares them back through OSType.
    setNumber(dict, CFSTR("type"), SInt32(desc.componentType));
    setNumber(dict, CFSTR("subtype"), SInt32(desc.componentSubType));
    setNumber(dict, CFSTR("manufacturer"), SInt32(desc.componentManufacturer));

    std::vector<UInt8> blocks;
    // Only global, input and output scopes are written, although RestoreState accepts any scope up
    // to the group scope.
    for (AudioUnitScope scope :
         {kAudioUnitScope_Global, kAudioUnitScope_Input, kAudioUnitScope_Output}) {
        AUScope& s = GetScope(scope);
        for (UInt32 e = 0; e < s.GetNumberOfElements(); ++e) {
            AUElement* element = s.GetElement(e);
            auto ids = element->GetParameterList();
            // Elements without parameters get no block, so a unit with no parameters still saves a
            // "data" entry, just zero bytes long.
            if (ids.empty()) continue;
            putBE32(blocks, scope);
            putBE32(blocks, e);
            // Each block is a 12-byte header plus 8 bytes per parameter; for 3 parameters that is
            // 12 + 24 = 36 bytes.
            putBE32(blocks, UInt32(ids.size()));
            for (AudioUnitParameterID id : ids) {
                AudioUnitParameterValue value = 0;
                // If GetParameter leaves value untouched, 0 is what gets saved for that ID.
                element->GetParameter(id, value);
                UInt32 bits;
                // Copies the float's raw bits so the value is stored exactly and byte-ordered by
                // putBE32 like any 32-bit integer.
                std::memcpy(&bits, &value, sizeof bits);
                putBE32(blocks, id);
                putBE32(blocks, bits);
            }
        }
    }
    CFDataRef data = CFDataCreate(nullptr, blocks.data(), CFIndex(blocks.size()));
    CFDictionarySetValue(dict, CFSTR("data"), data);
    CFRelease(data);

    // A current preset without a name is saved as "Untitled".
    CFDictionarySetValue(dict, CFSTR("name"),
                         mCurrentPreset.presetName ? mCurrentPreset.presetName : CFSTR("Untitled"));

    // Element names, by scope and element number, only where an element has one.
    CFMutableDictionaryRef names = nullptr;
    // Names are collected only for input and output scopes, never for the global scope.
    for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output}) {
        AUScope& s = GetScope(scope);
        for (UInt32 e = 0; e < s.GetNumberOfElements(); ++e) {
            CFStringRef name = s.GetElement(e)->GetName();
            if (!name) continue;
            if (!names)
                names = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                  &kCFTypeDictionaryValueCallBacks);
            char key[16];
            // Keys are decimal text, so the name of input element 0 lands at
            // element-name["1"]["0"].
            std::snprintf(key, sizeof key, "%u", unsigned(scope));
            CFStringRef scopeKey = CFStringCreateWithCString(nullptr, key, kCFStringEncodingASCII);
            auto* perScope = (CFMutableDictionaryRef)CFDictionaryGetValue(names, scopeKey);
            if (!perScope) {
                perScope = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                     &kCFTypeDictionaryValueCallBacks);
                CFDictionarySetValue(names, scopeKey, perScope);
                // names now holds the only reference, which keeps perScope valid for the rest of
                // this iteration and later ones.
                CFRelease(perScope);
            }
            std::snprintf(key, sizeof key, "%u", unsigned(e));
            CFStringRef elementKey =
                CFStringCreateWithCString(nullptr, key, kCFStringEncodingASCII);
            CFDictionarySetValue(perScope, elementKey, name);
            CFRelease(elementKey);
            CFRelease(scopeKey);
        }
    }
    // The "element-name" key is left out entirely when no element has a name.
    if (names) {
        CFDictionarySetValue(dict, CFSTR("element-name"), names);
        CFRelease(names);
    }

    *outData = dict;
    return noErr;
}

// Refuses a dictionary that has a "part" key, lacks version 0, or whose type, subtype or
// manufacturer differ from this instance's component description; returns noErr only when all of
// these match.
OSStatus AUBase::CheckStateIdentity(CFDictionaryRef dict) {
    if (CFDictionaryContainsKey(dict, CFSTR("part"))) return kAudioUnitErr_InvalidPropertyValue;
    SInt32 version = -1;
    if (!getNumber(dict, CFSTR("version"), version) || version != 0)
        return kAudioUnitErr_InvalidPropertyValue;
    ComponentDescription desc{};
    OSStatus status = GetComponentInstanceDescription(GetComponentInstance(), &desc);
    if (status != noErr) return status;
    SInt32 type, subtype, manufacturer;
    if (!getNumber(dict, CFSTR("type"), type) || OSType(type) != desc.componentType ||
        !getNumber(dict, CFSTR("subtype"), subtype) || OSType(subtype) != desc.componentSubType ||
        !getNumber(dict, CFSTR("manufacturer"), manufacturer) ||
        OSType(manufacturer) != desc.componentManufacturer)
        return kAudioUnitErr_InvalidPropertyValue;
    return noErr;
}

// Works in a fixed order: identity check, parameter blocks, current preset, optional render
// quality and CPU load, then element names.
OSStatus AUBase::RestoreState(CFPropertyListRef plist) {
    if (!plist || CFGetTypeID(plist) != CFDictionaryGetTypeID())
        return kAudioUnitErr_InvalidPropertyValue;
    auto dict = CFDictionaryRef(plist);
    if (OSStatus status = CheckStateIdentity(dict)) return status;

    CFTypeRef data = CFDictionaryGetValue(dict, CFSTR("data"));
    if (data) {
        if (CFGetTypeID(data) != CFDataGetTypeID()) return kAudioUnitErr_InvalidPropertyValue;
        const UInt8* bytes = CFDataGetBytePtr(CFDataRef(data));
        const size_t length = size_t(CFDataGetLength(CFDataRef(data)));
        // Check every block before writing anything, so a refused state changes nothing.
        AUStateBlockReader check(bytes, length);
        // Unknown scopes and missing elements are thrown as exceptions, while a malformed byte
        // stream is reported through the reader's fault code after the loop.
        for (AUStateBlock block; check.Next(block);) {
            if (block.scope > kAudioUnitScope_Group)
                throw AUStatusException(kAudioUnitErr_InvalidScope);
            if (!GetScope(block.scope).GetElement(block.element))
                throw AUStatusException(kAudioUnitErr_InvalidElement);
        }
        // A reader fault refuses the whole state; because the first pass wrote nothing, no
        // parameter has changed at this point.
        if (check.GetFault() != AUStateBlockReader::kNoFault)
            return kAudioUnitErr_InvalidPropertyValue;
        // A second reader over the same bytes applies the values; every scope and element it
        // reaches was already checked to exist.
        AUStateBlockReader blocks(bytes, length);
        for (AUStateBlock block; blocks.Next(block);) {
            AUElement* element = GetScope(block.scope).GetElement(block.element);
            for (UInt32 i = 0; i < block.count; ++i)
                element->SetParameter(block.EntryID(i), block.EntryValue(i));
        }
    } else if (!CFDictionaryContainsKey(dict, CFSTR("vstdata"))) {
        return kAudioUnitErr_InvalidPropertyValue;
    }

    CFTypeRef name = CFDictionaryGetValue(dict, CFSTR("name"));
    // The restored state becomes the current preset with number -1 and the saved name, or
    // "Untitled" when the name is missing or not a string.
    AUPreset preset{-1, (name && CFGetTypeID(name) == CFStringGetTypeID()) ? CFStringRef(name)
                                                                           : CFSTR("Untitled")};
    SetAFactoryPresetAsCurrent(preset);
    // Listeners hear about both preset properties only after the preset has been replaced.
    PropertyChanged(kAudioUnitProperty_CurrentPreset, kAudioUnitScope_Global, 0);
    PropertyChanged(kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0);

    SInt32 quality;
    // Render quality is optional; an absent or out-of-range value leaves it as it is.
    if (getNumber(dict, CFSTR("render-quality"), quality))
        DispatchSetProperty(kAudioUnitProperty_RenderQuality, kAudioUnitScope_Global, 0, &quality,
                            sizeof quality);
    CFTypeRef load = CFDictionaryGetValue(dict, CFSTR("cpu-load"));
    if (load && CFGetTypeID(load) == CFNumberGetTypeID()) {
        Float32 value = 0;
        // Whatever number type was stored is converted to Float32 before being set.
        CFNumberGetValue(CFNumberRef(load), kCFNumberFloat32Type, &value);
        DispatchSetProperty(kAudioUnitProperty_CPULoad, kAudioUnitScope_Global, 0, &value,
                            sizeof value);
    }
    CFTypeRef names = CFDictionaryGetValue(dict, CFSTR("element-name"));
    if (names && CFGetTypeID(names) == CFDictionaryGetTypeID()) {
        // Only elements that exist now can be renamed; saved names for higher element numbers are
        // ignored, and elements without a saved name keep their current one.
        for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output}) {
            char key[16];
            std::snprintf(key, sizeof key, "%u", unsigned(scope));
            CFStringRef scopeKey = CFStringCreateWithCString(nullptr, key, kCFStringEncodingASCII);
            CFTypeRef perScope = CFDictionaryGetValue(CFDictionaryRef(names), scopeKey);
            CFRelease(scopeKey);
            if (!perScope || CFGetTypeID(perScope) != CFDictionaryGetTypeID()) continue;
            AUScope& s = GetScope(scope);
            for (UInt32 e = 0; e < s.GetNumberOfElements(); ++e) {
                std::snprintf(key, sizeof key, "%u", unsigned(e));
                CFStringRef elementKey =
                    CFStringCreateWithCString(nullptr, key, kCFStringEncodingASCII);
                CFTypeRef elementName = CFDictionaryGetValue(CFDictionaryRef(perScope), elementKey);
                CFRelease(elementKey);
                if (elementName && CFGetTypeID(elementName) == CFStringGetTypeID())
                    s.GetElement(e)->SetName(CFStringRef(elementName));
            }
        }
    }
    return noErr;
}
