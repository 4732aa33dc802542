// The effect component's entry: the Component Manager sends every request for a Quillfen
// instance here.
#include "effect/Quillfen.h"

extern "C" __attribute__((visibility("default"))) ComponentResult
QuillfenEntry(ComponentParameters* params, void* storage) {
    return ComponentEntryPoint<Quillfen>::Dispatch(params, static_cast<Quillfen*>(storage));
}
