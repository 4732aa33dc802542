// User pane controls in headless windows: embedding, bounds and disposal.
#include "platform/carbon/CarbonInternal.h"

#include <algorithm>
#include <set>

namespace {

// The mutex guards gControls, the set of controls created and not yet disposed; isValidControl
// answers by membership in it, and DisposeControl erases a control before deleting it, so a
// disposed pointer fails every public call that checks validity.
std::mutex gControlMutex;
std::set<ControlRef> gControls;

// The new control is registered as live but has no parent and no children, so it sits outside any
// hierarchy until EmbedControl or CreateRootControl places it.
ControlRef newControl(WindowRef window, const Rect& bounds, UInt32 features) {
    auto* control = new OpaqueControlRef;
    control->window = window;
    control->bounds = bounds;
    control->features = features;
    {
        std::lock_guard lock(gControlMutex);
        gControls.insert(control);
    }
    return control;
}

// Does nothing for a control without a parent, such as a root or a control never embedded.
// Clearing parent keeps a later EmbedControl or DisposeControl from touching the old container's
// children list.
void detach(ControlRef control) {
    if (!control->parent) return;
    auto& siblings = control->parent->children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), control), siblings.end());
    control->parent = nullptr;
}

// Climbs the parent chain from inner and also counts inner itself. Example: root holds A and A
// holds B; encloses(A, B) visits B, then A, and returns true, so embedding A into B is refused.
bool encloses(ControlRef outer, ControlRef inner) {
    for (ControlRef c = inner; c; c = c->parent)
        if (c == outer) return true;
    return false;
}

} // namespace

namespace carbon {

bool isValidControl(ControlRef control) {
    std::lock_guard lock(gControlMutex);
    return gControls.count(control) != 0;
}

} // namespace carbon

OSStatus CreateRootControl(WindowRef window, ControlRef* outControl) {
    if (!IsValidWindowPtr(window)) return errInvalidWindowPtr;
    if (!outControl) return paramErr;
    // A window has at most one root control; its bounds are the window's port bounds and it always
    // supports embedding, so every user pane can be embedded in it.
    if (window->root) return errRootAlreadyExists;
    Rect port{};
    GetWindowPortBounds(window, &port);
    window->root = newControl(window, port, kControlSupportsEmbedding);
    *outControl = window->root;
    return noErr;
}

OSStatus GetRootControl(WindowRef window, ControlRef* outControl) {
    if (!IsValidWindowPtr(window)) return errInvalidWindowPtr;
    if (!outControl) return paramErr;
    // The root is created on first request, so callers never see a null root on success.
    if (!window->root) return CreateRootControl(window, outControl);
    *outControl = window->root;
    return noErr;
}

OSStatus CreateUserPaneControl(WindowRef window, const Rect* boundsRect, UInt32 features,
                               ControlRef* outControl) {
    if (!IsValidWindowPtr(window)) return errInvalidWindowPtr;
    if (!boundsRect || !outControl) return paramErr;
    ControlRef root = nullptr;
    // The window and output pointer are already checked here, so this call either returns the
    // existing root or creates it.
    GetRootControl(window, &root);
    ControlRef control = newControl(window, *boundsRect, features);
    EmbedControl(control, root);
    *outControl = control;
    return noErr;
}

// The checks run in order and each fails before any change is made: both live, same window, the
// root never moves, the container embeds, and no cycle. Detaching first keeps the control in
// exactly one children list.
OSStatus EmbedControl(ControlRef inControl, ControlRef inContainer) {
    if (!carbon::isValidControl(inControl) || !carbon::isValidControl(inContainer))
        return errUnknownControl;
    if (inControl->window != inContainer->window) return paramErr;
    if (inControl == inControl->window->root) return errCantEmbedRoot;
    if (!(inContainer->features & kControlSupportsEmbedding)) return errControlIsNotEmbedder;
    if (encloses(inControl, inContainer)) return errCantEmbedIntoSelf;
    detach(inControl);
    inControl->parent = inContainer;
    inContainer->children.push_back(inControl);
    return noErr;
}

void SizeControl(ControlRef theControl, SInt16 w, SInt16 h) {
    if (!carbon::isValidControl(theControl)) return;
    Rect& b = theControl->bounds;
    // Only the right and bottom edges move; the top-left corner stays, and the sums are narrowed
    // back to SInt16.
    b.right = SInt16(b.left + w);
    b.bottom = SInt16(b.top + h);
}

Rect* GetControlBounds(ControlRef control, Rect* bounds) {
    // An invalid control yields an all-zero rectangle; a null bounds pointer is returned unchanged
    // and nothing is written.
    if (bounds) *bounds = carbon::isValidControl(control) ? control->bounds : Rect{};
    return bounds;
}

void SetControlBounds(ControlRef control, const Rect* bounds) {
    if (carbon::isValidControl(control) && bounds) control->bounds = *bounds;
}

void DisposeControl(ControlRef control) {
    if (!carbon::isValidControl(control)) return;
    // Children go depth-first from the last one; each nested call detaches its child from this
    // list, so the loop shrinks to empty and ends.
    while (!control->children.empty())
        DisposeControl(control->children.back());
    detach(control);
    // Clearing the window's root lets GetRootControl create a fresh root later instead of
    // returning a deleted one.
    if (control->window->root == control) control->window->root = nullptr;
    {
        std::lock_guard lock(gControlMutex);
        gControls.erase(control);
    }
    delete control;
}
