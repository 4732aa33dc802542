#include "host/Drawing.h"
#include "host/ModuleFile.h"

#include <dlfcn.h>
#include <link.h>

#include <climits>

namespace quillfen::host {
namespace {

constexpr const char* kModuleName = "libQuillfenDrawing.so";
constexpr const char* kSystemName = "libQuillfenSystem.so";
constexpr const char* kWindowsName = "libQuillfenWindows.so";

struct Module {
    void* handle = nullptr;
    std::string error;
};

// The module is taken from the folder of the system library this program runs with, never
// from a search path: the two are built and installed together.
Module load() {
    Module m;
    void* system = dlopen(kSystemName, RTLD_LAZY | RTLD_NOLOAD);
    char folder[PATH_MAX] = {};
    const bool found = system && dlinfo(system, RTLD_DI_ORIGIN, folder) == 0;
    if (system) dlclose(system);
    if (!found) {
        m.error =
            std::string("the drawing module cannot be found: ") + kSystemName + " is not loaded";
        return m;
    }
    const std::string path = std::string(folder) + "/" + kModuleName;
    // The module and the library it brings beside it, whole before the loader maps them.
    for (const char* name : {kModuleName, kWindowsName})
        if (!checkModuleFile(std::string(folder) + "/" + name, m.error)) {
            m.error = "the drawing module cannot be loaded: " + m.error;
            return m;
        }
    m.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!m.handle) {
        const char* why = dlerror();
        m.error = "the drawing module cannot be loaded: " + std::string(why ? why : path);
    }
    return m;
}

} // namespace

void* drawingSymbol(const char* name, std::string& error) {
    static const Module module = load();
    if (!module.handle) {
        error = module.error;
        return nullptr;
    }
    void* entry = dlsym(module.handle, name);
    if (!entry) error = std::string(kModuleName) + " has no entry " + name;
    return entry;
}

} // namespace quillfen::host
