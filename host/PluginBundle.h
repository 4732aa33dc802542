// A plug-in bundle loaded from disk: its Info.plist read, its binary opened, and each of its
// components registered with the Component Manager under the bundle's own entry points.
//
// Control thread only. The components stay registered, and the binary loaded, for as long as
// the PluginBundle lives; close every instance before destroying it.
#pragma once

#include "platform/components/Components.h"

#include <memory>
#include <string>
#include <vector>

namespace quillfen::host {

struct BundleComponent {
    ComponentDescription description;
    std::string name;
    std::string entryPoint;
    UInt32 version;
    Component component;
};

class PluginBundle {
public:
    // Loads the bundle folder at path; null with a message naming the file and the fault.
    static std::unique_ptr<PluginBundle> load(const std::string& path, std::string& error);
    ~PluginBundle();
    PluginBundle(const PluginBundle&) = delete;
    PluginBundle& operator=(const PluginBundle&) = delete;

    const std::string& path() const { return mPath; }
    const std::string& identifier() const { return mIdentifier; }
    const std::string& version() const { return mVersion; }
    const std::vector<BundleComponent>& components() const { return mComponents; }
    // The first component of the bundle whose description matches (zero fields match all).
    const BundleComponent* find(OSType type, OSType subtype = 0, OSType manufacturer = 0) const;

private:
    PluginBundle() = default;
    std::string mPath, mIdentifier, mVersion;
    void* mLibrary = nullptr;
    std::vector<BundleComponent> mComponents;
};

// Where a bundle built or installed with the quillfen command is: beside the executable.
std::string defaultBundlePath();
// The folder that holds the running executable.
std::string executableFolder();
// The name of the folder under Contents/ that holds binaries for this machine.
std::string platformFolder();
// "aufx" for 0x61756678; printable or not, four characters with escapes.
std::string fourCharString(OSType code);

} // namespace quillfen::host
