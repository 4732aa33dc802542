/*
 * Implements the component side of a Carbon view: ComponentEntryDispatch unpacks component calls
 * and routes close, version, view creation and listener registration to the view object.
 * CreateCarbonView records the unit and window, replaces any earlier user pane with a new
 * embeddable one at the given location, then hands off to CreateUI for building controls. The base
 * CreateUI, HandleEvent, timer and listener callbacks do nothing. The constructor creates a
 * parameter listener with this view as its context, and the destructor disposes of it along with
 * the pane.
 */
#include "platform/audiounit/AUCarbonViewBase.h"
#include "platform/carbon/Carbon.h"

using componentcall::arg;

AUCarbonViewBase::AUCarbonViewBase(ComponentInstance instance, Float32 notificationInterval)
    : ComponentBase(instance) {
    // ThrowIfError makes a failed listener creation throw out of the constructor.
    ThrowIfError(AUListenerCreate(&ParameterListenerDispatcher, this, nullptr, nullptr,
                                  notificationInterval, &mParameterListener));
}

AUCarbonViewBase::~AUCarbonViewBase() {
    if (mCarbonPane) DisposeControl(mCarbonPane);
    if (mParameterListener) AUListenerDispose(mParameterListener);
}

void AUCarbonViewBase::ParameterListenerDispatcher(void*, void*, const AudioUnitParameter*,
                                                   AudioUnitParameterValue) {}

OSStatus AUCarbonViewBase::CreateCarbonView(AudioUnit audioUnit, WindowRef window,
                                            ControlRef parentControl, const Float32Point& location,
                                            const Float32Point&, ControlRef& outPane) {
    mEditAudioUnit = audioUnit;
    mCarbonWindow = window;
    const SInt16 x = SInt16(location.x), y = SInt16(location.y);
    // Rect fields run top, left, bottom, right, so location (20, 10) gives a zero-size pane {10,
    // 20, 10, 20}.
    Rect area{y, x, y, x};
    if (mCarbonPane) { // a view created again replaces its pane
        DisposeControl(mCarbonPane);
        mCarbonPane = nullptr;
    }
    OSStatus status = CreateUserPaneControl(window, &area, kControlSupportsEmbedding, &mCarbonPane);
    if (status != noErr) return status;
    if (parentControl) EmbedControl(mCarbonPane, parentControl);
    outPane = mCarbonPane;

    WindowAttributes attributes = 0;
    GetWindowAttributes(window, &attributes);
    // In a compositing window the UI is laid out relative to the pane, so CreateUI gets 0, 0;
    // otherwise it gets the window location.
    const bool compositing = attributes & kWindowCompositingAttribute;
    return CreateUI(compositing ? 0.0f : location.x, compositing ? 0.0f : location.y);
}

OSStatus AUCarbonViewBase::CreateUI(Float32, Float32) {
    return noErr;
}

bool AUCarbonViewBase::HandleEvent(EventHandlerCallRef, EventRef) {
    return false;
}

void AUCarbonViewBase::RespondToEventTimer(EventLoopTimerRef) {}

ComponentResult AUCarbonViewBase::ComponentEntryDispatch(ComponentParameters* p,
                                                         AUCarbonViewBase* view) {
    switch (p->what) {
    case kComponentCloseSelect:
        // Close runs PreDestructor before deleting the view, and the view pointer is not touched
        // afterwards.
        view->PreDestructor();
        delete view;
        return noErr;
    case kComponentVersionSelect:
        return view->Version();
    case kAudioUnitCarbonViewCreateSelect: {
        // Create needs six arguments, and the three pointer arguments are checked for null before
        // being dereferenced.
        if (componentcall::count(p) < 6) return paramErr;
        auto* location = arg<const Float32Point*>(p, 3);
        auto* size = arg<const Float32Point*>(p, 4);
        auto* outControl = arg<ControlRef*>(p, 5);
        if (!location || !size || !outControl) return paramErr;
        return view->CreateCarbonView(arg<AudioUnit>(p, 0), arg<WindowRef>(p, 1),
                                      arg<ControlRef>(p, 2), *location, *size, *outControl);
    }
    case kAudioUnitCarbonViewSetEventListenerSelect:
        if (componentcall::count(p) < 2) return paramErr;
        view->SetEventListener(arg<AudioUnitCarbonViewEventListener>(p, 0), arg<void*>(p, 1));
        return noErr;
    default:
        // Any selector not listed is refused with badComponentSelector.
        return badComponentSelector;
    }
}
