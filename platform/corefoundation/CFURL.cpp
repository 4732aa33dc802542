/*
 * File URLs are objects holding one normalised path string, compared and hashed by that string.
 * make() normalises every path: runs of slashes fold into one, and the trailing slash is set from
 * the folder flag alone. As a result, different spellings of the same folder give equal URLs. The
 * other functions read the path back through bare(), which drops a folder's slash.
 */
#include "platform/corefoundation/CFURL.h"
#include "platform/corefoundation/CFRuntime.h"

#include <cstring>
#include <functional>
#include <string>

struct __CFURL : __CFType {
    explicit __CFURL(std::string p) : __CFType(kCFTypeIDURL), path(std::move(p)) {}
    bool equal(const __CFType& other) const override {
        return path == static_cast<const __CFURL&>(other).path;
    }
    CFHashCode hash() const override { return std::hash<std::string>{}(path); }
    // Requiring more than one character means the root "/" is not reported as a folder here, so
    // bare() keeps it whole.
    bool isDirectory() const { return path.size() > 1 && path.back() == '/'; }
    // The path without a folder's trailing slash (the root keeps its slash).
    std::string bare() const { return isDirectory() ? path.substr(0, path.size() - 1) : path; }

    const std::string path; // never empty; ends in '/' exactly when it names a folder
};

namespace {
const __CFURL* asURL(CFURLRef u) {
    return CFCast<__CFURL>(u, kCFTypeIDURL);
}

// Example: "a//b/" becomes "a/b" as a file and "a/b/" as a folder. An empty raw path gives null.
CFURLRef make(const std::string& raw, bool isDirectory) {
    std::string path;
    path.reserve(raw.size() + 1);
    for (char c : raw)
        if (c != '/' || path.empty() || path.back() != '/') path.push_back(c);
    if (path.empty()) return nullptr;
    // Any trailing slash is dropped first so that isDirectory alone decides it; "/" itself is
    // kept.
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    if (isDirectory && path != "/") path.push_back('/');
    return new __CFURL(std::move(path));
}

} // namespace

CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef, const UInt8* buffer,
                                                 CFIndex bufLen, Boolean isDirectory) {
    if (!buffer || bufLen <= 0) return nullptr;
    return make(std::string(reinterpret_cast<const char*>(buffer), size_t(bufLen)), isDirectory);
}

Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean, UInt8* buffer, CFIndex maxBufLen) {
    auto* u = asURL(url);
    if (!u || !buffer || maxBufLen <= 0) return false;
    std::string path = u->bare();
    if (path.size() + 1 > size_t(maxBufLen)) return false;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return true;
}

CFURLRef CFURLCreateCopyDeletingLastPathComponent(CFAllocatorRef, CFURLRef url) {
    auto* u = asURL(url);
    if (!u) return nullptr;
    std::string path = u->bare();
    if (path == "/") return make(path, true);
    // The path is cut after its last slash: "/a/b/c" becomes "/a/b/", and "/a" becomes "/".
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return make(path == "." || path == ".." ? path + "/.." : ".", true);
    return make(path.substr(0, slash + 1), true);
}
