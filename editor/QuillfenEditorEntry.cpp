// The editor component's entry: the Component Manager sends every request for a Quillfen
// editor view here.
#include "editor/QuillfenEditor.h"

extern "C" __attribute__((visibility("default"))) ComponentResult
QuillfenEditorEntry(ComponentParameters* params, void* storage) {
    return ComponentEntryPoint<QuillfenEditor>::Dispatch(params,
                                                         static_cast<QuillfenEditor*>(storage));
}
