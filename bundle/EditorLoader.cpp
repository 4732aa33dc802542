// The editor component's entry in the plug-in's binary. The editor's code, and the drawing
// libraries it needs, live in a module of their own beside this binary (Contents/<platform>/
// QuillfenEditor): it is loaded when a host first sends the editor component a request, so a
// host that only renders never loads a drawing library. Once loaded it stays for the life of
// the process, as this binary does.
#include "platform/components/Components.h"

#include <dlfcn.h>

#include <cstdio>

#include <string>

namespace {

constexpr const char* kModuleName = "QuillfenEditor";
constexpr const char* kModuleEntry = "QuillfenEditorModuleEntry";

// The module's entry, or null when the module is missing or not ours (the reason is on
// stderr once).
ComponentRoutineProcPtr loadModule() {
    Dl_info self{};
    if (!dladdr(reinterpret_cast<void*>(&loadModule), &self) || !self.dli_fname) return nullptr;
    std::string path = self.dli_fname;
    const auto slash = path.rfind('/');
    path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + kModuleName;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!module) {
        std::fprintf(stderr, "Quillfen: the editor cannot be loaded: %s\n", dlerror());
        return nullptr;
    }
    auto* entry = reinterpret_cast<ComponentRoutineProcPtr>(dlsym(module, kModuleEntry));
    if (!entry)
        std::fprintf(stderr, "Quillfen: %s has no editor entry (%s)\n", path.c_str(), kModuleEntry);
    return entry;
}

} // namespace

extern "C" __attribute__((visibility("default"))) ComponentResult
QuillfenEditorEntry(ComponentParameters* params, void* storage) {
    static const ComponentRoutineProcPtr entry = loadModule();
    if (!entry) return fnfErr;
    return entry(params, storage);
}
