/*
 * Turns a folder into a bundle object that owns the dictionary read from its Contents/Info.plist.
 * It also keeps one process-wide main bundle behind a mutex, and maps resource names to file URLs
 * under Contents/Resources. Creating a bundle needs the folder to exist and its Info.plist, when
 * present, to parse to a dictionary. The getters return values the bundle keeps, without a new
 * reference; the resource URL is a new object.
 */
#include "platform/corefoundation/CFBundle.h"
#include "platform/corefoundation/CFData.h"
#include "platform/corefoundation/CFPropertyList.h"
#include "platform/corefoundation/CFRuntime.h"
#include "platform/corefoundation/CFString.h"

#include <fstream>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

const CFStringRef kCFBundleIdentifierKey = CFSTR("CFBundleIdentifier");
const CFStringRef kCFBundleVersionKey = CFSTR("CFBundleVersion");
const CFStringRef kCFBundleNameKey = CFSTR("CFBundleName");
const CFStringRef kCFBundleExecutableKey = CFSTR("CFBundleExecutable");

struct __CFBundle : __CFType {
    __CFBundle(std::string p, CFDictionaryRef i)
        : __CFType(kCFTypeIDBundle), path(std::move(p)), info(i) {}
    ~__CFBundle() override { CFRelease(info); }
    bool equal(const __CFType& other) const override {
        return path == static_cast<const __CFBundle&>(other).path;
    }
    CFHashCode hash() const override { return std::hash<std::string>{}(path); }

    const std::string path;     // the folder, without a trailing slash
    const CFDictionaryRef info; // owned
};

namespace {
std::mutex gMainMutex;
CFBundleRef gMainBundle = nullptr;

const __CFBundle* asBundle(CFBundleRef b) {
    return CFCast<__CFBundle>(b, kCFTypeIDBundle);
}

enum class Kind { none, file, folder };

Kind kindOf(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return Kind::none;
    return S_ISDIR(st.st_mode) ? Kind::folder : Kind::file;
}

std::string pathOf(CFURLRef url) {
    std::vector<UInt8> buffer(4096);
    // A path that does not fit in 4096 bytes or cannot be converted becomes the empty string,
    // which CFBundleCreate rejects.
    if (!CFURLGetFileSystemRepresentation(url, true, buffer.data(), CFIndex(buffer.size())))
        return {};
    return reinterpret_cast<const char*>(buffer.data());
}

// A relative path that stays below the folder it is appended to.
bool staysInside(const std::string& relative) {
    if (relative.empty() || relative.front() == '/') return false;
    size_t start = 0;
    // Walks the '/'-separated segments and refuses any that is exactly "..". For "img/../x" the
    // segment from 4 to 6 fails, while "a..b" passes. The loop runs while start <= size so the
    // last segment is checked too.
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        if (relative.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        start = end + 1;
    }
    return true;
}

// The information dictionary from Contents/Info.plist; an empty one when there is no such
// file, null when it cannot be read or is no dictionary.
CFDictionaryRef readInfo(const std::string& bundlePath) {
    std::string infoPath = bundlePath + "/Contents/Info.plist";
    // A missing Info.plist gives an empty dictionary, so a bundle without one still opens; a file
    // that exists but cannot be opened gives null.
    if (kindOf(infoPath) == Kind::none)
        return CFDictionaryCreate(nullptr, nullptr, nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                  &kCFTypeDictionaryValueCallBacks);
    std::ifstream file(infoPath, std::ios::binary);
    if (!file) return nullptr;
    std::vector<char> bytes;
    char chunk[65536];
    // read() fails on a short last chunk but gcount still holds its bytes, so the tail is kept;
    // reading stops once the total passes kCFPropertyListMaxDataSize.
    while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
        bytes.insert(bytes.end(), chunk, chunk + file.gcount());
        if (bytes.size() > size_t(kCFPropertyListMaxDataSize)) return nullptr;
    }
    if (file.bad()) return nullptr;
    CFOwned<CFDataRef> data(
        CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()), CFIndex(bytes.size())));
    CFOwned<CFPropertyListRef> plist(CFPropertyListCreateWithData(
        nullptr, data.get(), kCFPropertyListImmutable, nullptr, nullptr));
    // Anything but a dictionary ends here and CFOwned releases it; release() hands the
    // dictionary's reference to the caller.
    if (CFGetTypeID(plist.get()) != CFDictionaryGetTypeID()) return nullptr;
    return static_cast<CFDictionaryRef>(plist.release());
}
} // namespace

CFBundleRef CFBundleCreate(CFAllocatorRef, CFURLRef bundleURL) {
    std::string path = pathOf(bundleURL);
    if (path.empty() || kindOf(path) != Kind::folder) return nullptr;
    CFDictionaryRef info = readInfo(path);
    if (!info) return nullptr;
    return new __CFBundle(std::move(path), info);
}

CFBundleRef CFBundleGetMainBundle() {
    std::lock_guard<std::mutex> lock(gMainMutex);
    // Returned without a retain for the caller.
    return gMainBundle;
}

void CFBundleSetMainBundle(CFBundleRef bundle) {
    if (bundle && !asBundle(bundle)) return;
    // Retaining before the old one is released keeps a bundle set twice alive: old then equals
    // bundle, and its count rises before it falls. The release runs after the lock is dropped, so
    // a destructor never runs under gMainMutex.
    if (bundle) CFRetain(bundle);
    CFBundleRef old;
    {
        std::lock_guard<std::mutex> lock(gMainMutex);
        old = gMainBundle;
        gMainBundle = bundle;
    }
    if (old) CFRelease(old);
}

CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle) {
    auto* b = asBundle(bundle);
    return b ? b->info : nullptr;
}

CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key) {
    return CFDictionaryGetValue(CFBundleGetInfoDictionary(bundle), key);
}

CFStringRef CFBundleGetIdentifier(CFBundleRef bundle) {
    CFTypeRef id = CFBundleGetValueForInfoDictionaryKey(bundle, kCFBundleIdentifierKey);
    return CFGetTypeID(id) == CFStringGetTypeID() ? static_cast<CFStringRef>(id) : nullptr;
}

CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef resourceName,
                                 CFStringRef resourceType, CFStringRef subDirName) {
    auto* b = asBundle(bundle);
    std::string name = CFStringGetStdString(resourceName);
    if (!b || name.empty()) return nullptr;
    std::string type = CFStringGetStdString(resourceType);
    // ".png" and "png" name the same type: name "icon", type ".png" and subdirectory "img" give
    // "img/icon.png", looked up as the bundle's Contents/Resources/img/icon.png.
    if (!type.empty() && type.front() == '.') type.erase(0, 1);
    std::string relative = CFStringGetStdString(subDirName);
    if (!relative.empty()) relative += '/';
    relative += type.empty() ? name : name + "." + type;
    // The check covers the subdirectory as well as the name, so neither can climb out of
    // Resources.
    if (!staysInside(relative)) return nullptr;
    std::string path = b->path + "/Contents/Resources/" + relative;
    Kind kind = kindOf(path);
    if (kind == Kind::none) return nullptr;
    // The URL is flagged as a directory when the resource is a folder.
    return CFURLCreateFromFileSystemRepresentation(nullptr,
                                                   reinterpret_cast<const UInt8*>(path.data()),
                                                   CFIndex(path.size()), kind == Kind::folder);
}
