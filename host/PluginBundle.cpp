/*
 * Loads a plug-in bundle folder and registers its components. It reads Contents/Info.plist with
 * createPropertyListFromFile and checks every ELF file in the platform folder with
 * checkModuleFile. It then opens the named executable with dlopen and confirms the object opened
 * is that very file inside the bundle. Each AudioComponents item becomes one Component Manager
 * entry, bound to a symbol the binary itself defines. Any fault returns null with a one-line
 * message, and the discarded PluginBundle's destructor unregisters the components already
 * registered and closes the library.
 */
#include "host/PluginBundle.h"
#include "host/ModuleFile.h"
#include "host/PresetFile.h"
#include "platform/corefoundation/CoreFoundation.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace quillfen::host {
namespace {

// Packs the four bytes big-endian, first character in the top byte, so "aufx" gives 0x61756678.
// Each byte passes through UInt8 so that a byte above 127 cannot sign-extend into the higher
// bytes. A string of any other length is refused and code is left untouched.
bool toFourCC(CFTypeRef value, OSType& code) {
    std::string s = CFStringGetStdString(value);
    if (s.size() != 4) return false;
    code = (OSType(UInt8(s[0])) << 24) | (OSType(UInt8(s[1])) << 16) | (OSType(UInt8(s[2])) << 8) |
           OSType(UInt8(s[3]));
    return true;
}

// Whether symbol lies in library's own binary. dlsym on a handle also searches the objects
// the binary depends on, so an Info.plist naming "exit" or "free" would otherwise hand the C
// library to the Component Manager as the effect's entry.
bool definedBy(void* library, void* symbol) {
    // Compares link maps. dlinfo gives the handle's own entry, and dladdr1 with RTLD_DL_LINKMAP
    // gives the entry of whichever object contains symbol. Both calls must succeed and name the
    // same entry.
    link_map* own = nullptr;
    link_map* found = nullptr;
    Dl_info info{};
    return dlinfo(library, RTLD_DI_LINKMAP, &own) == 0 &&
           dladdr1(symbol, &info, reinterpret_cast<void**>(&found), RTLD_DL_LINKMAP) != 0 &&
           found == own;
}

// The file library was loaded from when it is not binary inside bundle (empty when it is).
std::string foreignLibrary(void* library, const std::string& bundle, const std::string& binary) {
    namespace fs = std::filesystem;
    link_map* own = nullptr;
    std::error_code ec;
    const fs::path real = fs::canonical(binary, ec);
    // Not learning which file was loaded, or not resolving the expected binary, returns the
    // binary's path, so the caller refuses the bundle rather than accepting it.
    if (dlinfo(library, RTLD_DI_LINKMAP, &own) != 0 || !own || !own->l_name || ec) return binary;
    // Both sides are canonical, so a link inside the bundle that leads to the same file still
    // matches; if they differ, the path actually loaded is what gets reported.
    const fs::path loaded = fs::canonical(own->l_name, ec);
    if (ec || loaded != real) return own->l_name;
    const fs::path root = fs::canonical(bundle, ec);
    // root must be a whole leading run of real's path components. For bundle /b and a real path of
    // /b/Contents/x, the mismatch reaches root.end(); for a link resolving to /usr/lib/x it stops
    // earlier, and that path is returned.
    const auto [inRoot, inReal] = std::mismatch(root.begin(), root.end(), real.begin(), real.end());
    if (ec || inRoot != root.end()) return real.string();
    return {};
}

} // namespace

// Walks the bytes from the top down, keeping printable ASCII as it is and writing any other byte
// as \xNN. So 0x61756600 gives "auf\x00".
std::string fourCharString(OSType code) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = char((code >> shift) & 0xFF);
        if (c >= 32 && c < 127) {
            s += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", unsigned(UInt8(c)));
            s += escaped;
        }
    }
    return s;
}

std::string executableFolder() {
    std::error_code ec;
    // /proc/self/exe names the running executable; if it cannot be read, the result is ".", the
    // current folder.
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : self.parent_path().string();
}

std::string defaultBundlePath() {
    return executableFolder() + "/Quillfen.component";
}

// sysname and machine joined by a dash, for example "Linux-x86_64".
std::string platformFolder() {
    utsname u{};
    uname(&u);
    return std::string(u.sysname) + "-" + u.machine;
}

std::unique_ptr<PluginBundle> PluginBundle::load(const std::string& path, std::string& error) {
    namespace fs = std::filesystem;
    const std::string infoPath = path + "/Contents/Info.plist";
    // The folder is checked before the plist, so a missing bundle gets its own message rather than
    // one about a missing Info.plist.
    if (!fs::is_directory(path)) {
        error = path + ": no such bundle folder";
        return nullptr;
    }
    CFPropertyListRef plist = createPropertyListFromFile(infoPath, error);
    if (!plist) return nullptr;
    // owned releases the property list on every return below; the strings are copied out of it, so
    // they outlive it.
    std::unique_ptr<const void, void (*)(CFTypeRef)> owned(plist, &CFRelease);
    if (CFGetTypeID(plist) != CFDictionaryGetTypeID()) {
        error = infoPath + ": the top level is not a dictionary";
        return nullptr;
    }
    auto info = CFDictionaryRef(plist);

    std::unique_ptr<PluginBundle> bundle(new PluginBundle);
    bundle->mPath = path;
    bundle->mIdentifier =
        CFStringGetStdString(CFDictionaryGetValue(info, CFSTR("CFBundleIdentifier")));
    bundle->mVersion = CFStringGetStdString(CFDictionaryGetValue(info, CFSTR("CFBundleVersion")));
    const std::string executable =
        CFStringGetStdString(CFDictionaryGetValue(info, CFSTR("CFBundleExecutable")));
    // A name containing a slash, or equal to "..", could lead outside the platform folder once it
    // is joined into the binary's path.
    if (executable.empty() || executable.find('/') != std::string::npos || executable == "..") {
        error = infoPath + ": CFBundleExecutable is missing or not a plain file name";
        return nullptr;
    }
    CFTypeRef list = CFDictionaryGetValue(info, CFSTR("AudioComponents"));
    if (!list || CFGetTypeID(list) != CFArrayGetTypeID() ||
        CFArrayGetCount(CFArrayRef(list)) == 0) {
        error = infoPath + ": AudioComponents lists no component";
        return nullptr;
    }

    const std::string binary = path + "/Contents/" + platformFolder() + "/" + executable;
    // Every ELF file of the bundle's binary folder whole before any is loaded: the plug-in
    // loads its editor module from beside itself, later, where a damaged one could only crash
    // the process. (A binary that is missing is left for dlopen to name.)
    {
        // With an error_code, a missing or unreadable folder ends the loop without checks instead
        // of throwing.
        std::error_code ec;
        for (const auto& entry :
             std::filesystem::directory_iterator(path + "/Contents/" + platformFolder(), ec)) {
            // magic starts zeroed, so a file that is shorter than SELFMAG bytes, or that cannot be
            // opened, never matches the ELF magic.
            char magic[SELFMAG] = {};
            std::ifstream(entry.path(), std::ios::binary).read(magic, SELFMAG);
            if (entry.is_regular_file(ec) && std::memcmp(magic, ELFMAG, SELFMAG) == 0 &&
                !checkModuleFile(entry.path().string(), error))
                return nullptr;
        }
    }
    // RTLD_NOW resolves every symbol now, so a missing dependency fails here rather than in a
    // later call. RTLD_LOCAL keeps the plug-in's symbols out of other objects' lookups.
    bundle->mLibrary = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!bundle->mLibrary) {
        const char* why = dlerror();
        error = binary + ": cannot be loaded (" + (why ? why : "unknown reason") + ")";
        return nullptr;
    }

    // The binary must be the bundle's own file. A link to a library elsewhere (the C library,
    // say) would hand that library's functions to the Component Manager as entry points, and
    // a library the process already holds is returned by dlopen whatever name it is given.
    if (const std::string foreign = foreignLibrary(bundle->mLibrary, path, binary);
        !foreign.empty()) {
        error = binary + ": is " + foreign + ", not a binary of the bundle's own";
        return nullptr;
    }

    for (CFIndex i = 0; i < CFArrayGetCount(CFArrayRef(list)); ++i) {
        CFTypeRef item = CFArrayGetValueAtIndex(CFArrayRef(list), i);
        const std::string where = infoPath + ": AudioComponents item " + std::to_string(i);
        if (!item || CFGetTypeID(item) != CFDictionaryGetTypeID()) {
            error = where + " is not a dictionary";
            return nullptr;
        }
        auto d = CFDictionaryRef(item);
        BundleComponent c{};
        if (!toFourCC(CFDictionaryGetValue(d, CFSTR("type")), c.description.componentType) ||
            !toFourCC(CFDictionaryGetValue(d, CFSTR("subtype")), c.description.componentSubType) ||
            !toFourCC(CFDictionaryGetValue(d, CFSTR("manufacturer")),
                      c.description.componentManufacturer)) {
            error = where + ": type, subtype and manufacturer must be four characters each";
            return nullptr;
        }
        c.name = CFStringGetStdString(CFDictionaryGetValue(d, CFSTR("name")));
        c.entryPoint = CFStringGetStdString(CFDictionaryGetValue(d, CFSTR("entryPoint")));
        // version stays 0 when the key is absent or not a number.
        SInt32 version = 0;
        CFTypeRef v = CFDictionaryGetValue(d, CFSTR("version"));
        if (v && CFGetTypeID(v) == CFNumberGetTypeID())
            CFNumberGetValue(CFNumberRef(v), kCFNumberSInt32Type, &version);
        c.version = UInt32(version);
        // An empty entryPoint skips dlsym and is reported like a missing symbol.
        void* entry =
            c.entryPoint.empty() ? nullptr : dlsym(bundle->mLibrary, c.entryPoint.c_str());
        if (!entry) {
            error = binary + ": has no entry point '" + c.entryPoint + "' for " + c.name;
            return nullptr;
        }
        if (!definedBy(bundle->mLibrary, entry)) {
            error = binary + ": the entry point '" + c.entryPoint + "' for " + c.name +
                    " is not defined by the bundle's binary";
            return nullptr;
        }
        // name is released right after registration; c.component is stored whatever
        // RegisterComponentEntry returns.
        CFStringRef name =
            CFStringCreateWithCString(nullptr, c.name.c_str(), kCFStringEncodingUTF8);
        c.component = RegisterComponentEntry(
            &c.description, reinterpret_cast<ComponentRoutineProcPtr>(entry), name, c.version);
        if (name) CFRelease(name);
        bundle->mComponents.push_back(c);
    }
    return bundle;
}

// Entries are unregistered before dlclose, so no registered entry is left pointing into unmapped
// code.
PluginBundle::~PluginBundle() {
    for (const auto& c : mComponents)
        UnregisterComponent(c.component);
    if (mLibrary) dlclose(mLibrary);
}

// A zero argument matches anything, and components are searched in Info.plist order, so find(type)
// alone returns the first component of that type.
const BundleComponent* PluginBundle::find(OSType type, OSType subtype, OSType manufacturer) const {
    for (const auto& c : mComponents) {
        const auto& d = c.description;
        if ((!type || d.componentType == type) && (!subtype || d.componentSubType == subtype) &&
            (!manufacturer || d.componentManufacturer == manufacturer))
            return &c;
    }
    return nullptr;
}

} // namespace quillfen::host
