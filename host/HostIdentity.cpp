/*
 * Makes a bundle folder stand as the process's main bundle, so that CoreFoundation's main-bundle
 * lookups find its Info.plist. dropHostIdentity clears it again, and defaultHostIdentityPath names
 * the bundle beside the executable.
 */
#include "host/HostIdentity.h"
#include "host/PluginBundle.h"
#include "platform/corefoundation/CoreFoundation.h"

#include <filesystem>

namespace quillfen::host {

// Checks for Info.plist first so a missing file gets its own message. Fails naming that file when
// no bundle can be made from the folder.
bool adoptHostIdentity(const std::string& path, std::string& error) {
    if (!std::filesystem::is_regular_file(path + "/Contents/Info.plist")) {
        error = path + "/Contents/Info.plist: no such file";
        return false;
    }
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(
        nullptr, reinterpret_cast<const UInt8*>(path.data()), CFIndex(path.size()), true);
    CFBundleRef bundle = url ? CFBundleCreate(nullptr, url) : nullptr;
    if (url) CFRelease(url);
    if (!bundle) {
        error = path + "/Contents/Info.plist: not a readable property list";
        return false;
    }
    CFBundleSetMainBundle(bundle);
    CFRelease(bundle);
    return true;
}

std::string defaultHostIdentityPath() {
    return executableFolder() + "/QuillfenHost.bundle";
}

void dropHostIdentity() {
    CFBundleSetMainBundle(nullptr);
}

} // namespace quillfen::host
