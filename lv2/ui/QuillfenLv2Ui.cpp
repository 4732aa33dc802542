// The LV2 UI is a host of the editor component, as the quillfen command is, and reaches the
// plug-in through its ports only, so that it works where the host runs the UI in another
// process than the plug-in.
//
// How the editor gets an effect to drive: the UI opens an instance of the effect component of
// its own, in the UI's process, and never renders it. The editor opens on that instance
// exactly as it does under the command (through the view component's entry, the private
// effect-instance property and the effect's editor link), so its behaviour is the editor's own
// and unchanged. The UI's instance is a mirror of the plug-in's controls:
//   - the host's port_event sets the parameter on the mirror with AudioUnitSetParameter, which
//     reaches the effect's setParameter and so the editor's control (drawn at the next timer
//     tick); a plain set notifies no parameter listener, so nothing is echoed to the host;
//   - a gesture in the editor ends in setParameterAutomated, which sets the parameter through
//     AUParameterSet; the UI's parameter listener hears it and calls write_function on the
//     control port of the same index (ports 0 … 10 are the parameters, in both plug-ins);
//   - the begin and end of a slider drag reach the view's event listener as mouse-down and
//     mouse-up; with ui:touch they become touch(port, grabbed) around the writes.
// The editor's window is a Carbon window shown through the X11 backend as a child of the
// host's ui:parent; the host's idle call (ui:idleInterface) reads X11 input, runs the Carbon
// event loop (the editor's 15 ms timer) and copies what changed to the screen. Each idle call
// hands the editor the X11 events that came, one Carbon event each, and returns: a held
// slider never keeps the host's thread. The window's backing scale is the host's
// ui:scaleFactor (else the desktop's), so the editor draws itself larger and sharp on a
// high-density screen.
//
// The editor and the system code are linked into the UI binary, hidden: it carries its own
// copy, as the plug-in binary does, and shares nothing with it but the ports. The editor finds
// its bitmaps in the bundle's Contents/Resources, as in the component: the UI binary sits in
// Contents/<platform>/, three path components below the bundle.
#include "lv2/ui/QuillfenLv2Ui.h"
#include "editor/QuillfenEditor.h"
#include "lv2/Lv2Features.h"
#include "lv2/QuillfenLv2Layout.h"

#include <cairo.h>
#include <lv2/atom/atom.h>
#include <lv2/log/log.h>
#include <lv2/log/logger.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" ComponentResult QuillfenEditorEntry(ComponentParameters* params, void* storage);

namespace quillfen::lv2 {
namespace {

// One line to the host's log when it offers one (and the map its entry types need), else to
// standard error.
void report(const LV2_Feature* const* features, const std::string& message) {
    auto* log = static_cast<const LV2_Log_Log*>(findFeature(features, LV2_LOG__log));
    auto* map = static_cast<LV2_URID_Map*>(const_cast<void*>(findFeature(features, LV2_URID__map)));
    if (log && map) {
        LV2_Log_Logger logger;
        lv2_log_logger_init(&logger, map, const_cast<LV2_Log_Log*>(log));
        lv2_log_error(&logger, "Quillfen UI: %s\n", message.c_str());
    } else {
        std::fprintf(stderr, "Quillfen UI: %s\n", message.c_str());
    }
}

Component registerEditorComponent() {
    const ComponentDescription desc{identity::kEditorType, identity::kEditorSubtype,
                                    identity::kManufacturer, 0, 0};
    return RegisterComponentEntry(&desc, &QuillfenEditorEntry,
                                  __CFStringMakeConstantString(identity::kEditorName), 1);
}

// The scale the editor is drawn at: the host's ui:scaleFactor option, else the desktop's hints
// (GDK_SCALE, then the display's Xft.dpi), else 1; made the nearest the editor's artwork comes
// in (1, 1.5 or 2). hostScales: whether it came from GDK_SCALE, by which a GTK host scales its
// own windows.
double editorScale(const LV2_Feature* const* features, bool& hostScales) {
    hostScales = false;
    double wanted = 1.0;
    const auto* options =
        static_cast<const LV2_Options_Option*>(findFeature(features, LV2_OPTIONS__options));
    auto* map = static_cast<LV2_URID_Map*>(const_cast<void*>(findFeature(features, LV2_URID__map)));
    bool given = false;
    if (options && map) {
        const LV2_URID key = map->map(map->handle, LV2_UI__scaleFactor);
        const LV2_URID floatType = map->map(map->handle, LV2_ATOM__Float);
        for (const LV2_Options_Option* o = options; o->key || o->value; ++o)
            if (o->key == key && o->type == floatType && o->size == sizeof(float) && o->value) {
                float value;
                std::memcpy(&value, o->value, sizeof value);
                wanted = value;
                given = true;
            }
    }
    if (!given) {
        const char* hint = std::getenv("GDK_SCALE");
        hostScales = hint && *hint;
        wanted = hostScales ? std::atof(hint) : carbon::x11::desktopScale("");
    }
    if (!(wanted >= 1.25)) return 1.0;
    return wanted < 1.75 ? 1.5 : 2.0;
}

// How many screen pixels a host that scales its own windows makes of one unit of the size
// the UI asks for: GTK's whole-number GDK_SCALE, as GTK reads it (not a number: 1).
int hostWindowScale() {
    const char* hint = std::getenv("GDK_SCALE");
    const long scale = hint ? std::atol(hint) : 0;
    return scale > 1 ? int(scale) : 1;
}

AudioUnitParameter parameterOf(AudioUnit unit, uint32_t index) {
    return AudioUnitParameter{unit, AudioUnitParameterID(index), kAudioUnitScope_Global, 0};
}

} // namespace

std::unique_ptr<QuillfenLv2Ui> QuillfenLv2Ui::create(UInt32 channels, bool keyed, const Host& host,
                                                     const LV2_Feature* const* features) {
    std::string error;
    std::unique_ptr<QuillfenLv2Ui> ui(new QuillfenLv2Ui(channels, keyed, host));
    if (!ui->open(features, error)) {
        report(features, error);
        return nullptr;
    }
    return ui;
}

QuillfenLv2Ui::QuillfenLv2Ui(UInt32 channels, bool keyed, const Host& host)
    : mChannels(channels), mKeyed(keyed), mHost(host) {}

bool QuillfenLv2Ui::open(const LV2_Feature* const* features, std::string& error) {
    const void* parent = findFeature(features, LV2_UI__parent);
    if (!parent) {
        error = "the host gives no parent window (ui:parent): the editor embeds only";
        return false;
    }
    if (!findFeature(features, LV2_URID__map)) {
        error = "the host gives no URID map (urid:map)";
        return false;
    }
    mTouch = static_cast<const LV2UI_Touch*>(findFeature(features, LV2_UI__touch));
    const auto* resize = static_cast<const LV2UI_Resize*>(findFeature(features, LV2_UI__resize));

    mEffectComponent = registerQuillfenComponent();
    mViewComponent = registerEditorComponent();
    if (!mEffectComponent || !mViewComponent) {
        error = "the effect and its editor could not be registered";
        return false;
    }
    if (OSStatus status = OpenAComponent(mEffectComponent, &mUnit); status != noErr) {
        mUnit = nullptr;
        error = "the effect did not open (status " + std::to_string(status) + ")";
        return false;
    }
    if (OSStatus status = OpenAComponent(mViewComponent, &mView); status != noErr) {
        mView = nullptr;
        error = "the editor did not open (status " + std::to_string(status) + ")";
        return false;
    }
    const Rect unsized{0, 0, 1, 1};
    if (CreateNewWindow(kPlainWindowClass, kWindowCompositingAttribute, &unsized, &mWindow) !=
        noErr) {
        mWindow = nullptr;
        error = "no window for the editor";
        return false;
    }
    bool hostScales = false;
    CarbonWindowSetBackingScale(mWindow, editorScale(features, hostScales));
    const Float32Point location{0, 0}, noSize{0, 0};
    ControlRef pane = nullptr;
    OSStatus status =
        AudioUnitCarbonViewCreate(mView, mUnit, mWindow, nullptr, &location, &noSize, &pane);
    Rect bounds{};
    if (status == noErr && pane) GetControlBounds(pane, &bounds);
    const int width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
    if (status != noErr || width <= 0 || height <= 0) {
        error = "the editor's view was not created (status " + std::to_string(status) + ")";
        return false;
    }
    SizeWindow(mWindow, SInt16(width), SInt16(height), false);
    // The host sees the editor in the window's pixels: its size times the scale.
    cairo_surface_t* surface = GetHeadlessWindowSurface(mWindow);
    mWidth = cairo_image_surface_get_width(surface);
    mHeight = cairo_image_surface_get_height(surface);

    AudioUnitCarbonViewSetEventListener(mView, &QuillfenLv2Ui::onViewEvent, this);
    if (AUListenerCreate(&QuillfenLv2Ui::onParameter, this, nullptr, nullptr, 0.1f, &mListener) !=
        noErr) {
        mListener = nullptr;
        error = "no parameter listener";
        return false;
    }
    for (uint32_t i = 0; i < uint32_t(kNumParams); ++i) {
        const AudioUnitParameter parameter = parameterOf(mUnit, i);
        AUListenerAddParameter(mListener, this, &parameter);
    }

    // A host that scales its windows itself takes sizes in its own units.
    const int units = hostScales ? hostWindowScale() : 1;
    carbon::x11::CarbonX11Window::Options options;
    options.parent = reinterpret_cast<uintptr_t>(parent);
    options.hostUnits = units;
    mFace = carbon::x11::CarbonX11Window::open(mWindow, options, error);
    if (!mFace) return false;
    // Asked for the window's pixels, such a host would open a window that many times too large.
    if (resize)
        resize->ui_resize(resize->handle, (mWidth + units - 1) / units,
                          (mHeight + units - 1) / units);
    return true;
}

QuillfenLv2Ui::~QuillfenLv2Ui() {
    // The X11 window first, then the editor (its timer and handlers), then what it showed.
    mFace.reset();
    if (mView) CloseComponent(mView);
    if (mListener) AUListenerDispose(mListener);
    if (mUnit) CloseComponent(mUnit);
    if (mWindow) DisposeWindow(mWindow);
    if (mViewComponent) UnregisterComponent(mViewComponent);
    if (mEffectComponent) UnregisterComponent(mEffectComponent);
}

LV2UI_Widget QuillfenLv2Ui::widget() const {
    return reinterpret_cast<LV2UI_Widget>(uintptr_t(mFace->xid()));
}

void QuillfenLv2Ui::portEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
    if (format != 0 || size != sizeof(float) || !buffer) return;
    float value;
    std::memcpy(&value, buffer, sizeof value);
    if (const uint32_t parameter = parameterOfPort(mChannels, port, mKeyed);
        parameter < uint32_t(kNumParams))
        AudioUnitSetParameter(mUnit, parameter, kAudioUnitScope_Global, 0,
                              parameterValue(parameter, value), 0);
    else
        meterPortEvent(port, value);
}

void QuillfenLv2Ui::meterPortEvent(uint32_t port, float value) {
    // The UI's own instance never renders, so the editor's meters (and the tempo on its panel)
    // take what the plug-in's meter and tempo outputs say instead. A host may send several runs'
    // values between two idle calls, each port in an order of its own: each port's values are
    // combined over the runs heard since the last idle call (held in any, the highest level, the
    // latest echo) and handed to the editor once, at the next idle call; a port not heard from
    // keeps its last value.
    if (port == tempoPort(mChannels, mKeyed)) { // the host's tempo, or 0 for none
        mMeters.tempo = value;
        mMetersHeard |= 1u << kNumMeters;
        return;
    }
    uint32_t meter = 0;
    while (meter < kNumMeters && port != meterPort(mChannels, Meter(meter)))
        ++meter;
    if (meter == kNumMeters) return;
    const bool fresh = !(mMetersHeard & (1u << meter));
    mMetersHeard |= 1u << meter;
    switch (Meter(meter)) {
    case Meter::kTrigger:
        mMeters.heldInBlock = (!fresh && mMeters.heldInBlock) || value >= 0.5f;
        mMeters.holdsAtEnd = value >= 0.5f;
        break;
    case Meter::kLevel:
        mMeters.peak = fresh ? value : std::max(mMeters.peak, value);
        break;
    case Meter::kEcho:
        mMeters.wetGain = value;
        break;
    }
}

int QuillfenLv2Ui::idle() {
    if (mFace->lost() || mFace->destroyed()) return 1;
    mFace->processEvents();
    if (mMetersHeard) {
        if (auto* editor = static_cast<QuillfenEditor*>(GetComponentInstanceStorage(mView)))
            editor->setTriggerActivity(mMeters);
        mMeters.heldInBlock = false;
        mMetersHeard = 0;
    }
    RunCurrentEventLoop(kEventDurationNoWait);
    mFace->show();
    return mFace->lost() || mFace->destroyed() ? 1 : 0;
}

void QuillfenLv2Ui::onParameter(void* refCon, void*, const AudioUnitParameter* parameter,
                                AudioUnitParameterValue value) {
    auto* self = static_cast<QuillfenLv2Ui*>(refCon);
    if (!parameter || parameter->mParameterID >= AudioUnitParameterID(kNumParams)) return;
    const uint32_t id = parameter->mParameterID;
    const float carried = portValue(id, value);
    if (self->mHost.write)
        self->mHost.write(self->mHost.controller, parameterPort(self->mChannels, id, self->mKeyed),
                          sizeof carried, 0, &carried);
}

void QuillfenLv2Ui::onViewEvent(void* userData, AudioUnitCarbonView,
                                const AudioUnitParameter* parameter,
                                AudioUnitCarbonViewEventID event, const void*) {
    auto* self = static_cast<QuillfenLv2Ui*>(userData);
    if (!self->mTouch || !parameter || parameter->mParameterID >= AudioUnitParameterID(kNumParams))
        return;
    const uint32_t port = parameterPort(self->mChannels, parameter->mParameterID, self->mKeyed);
    if (event == kAudioUnitCarbonViewEvent_MouseDownInControl)
        self->mTouch->touch(self->mTouch->handle, port, true);
    else if (event == kAudioUnitCarbonViewEvent_MouseUpInControl)
        self->mTouch->touch(self->mTouch->handle, port, false);
}

} // namespace quillfen::lv2
