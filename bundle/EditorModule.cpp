// The editor module's one exported entry, which the plug-in's binary looks up when it loads
// the module (the editor component's own entry stays hidden inside).
#include "platform/components/Components.h"

extern "C" ComponentResult QuillfenEditorEntry(ComponentParameters*, void*);

extern "C" __attribute__((visibility("default"))) ComponentResult
QuillfenEditorModuleEntry(ComponentParameters* params, void* storage) {
    return QuillfenEditorEntry(params, storage);
}
