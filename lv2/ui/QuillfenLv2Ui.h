// One instance of the LV2 UI: the component's editor, embedded in the host's window, talking to
// the plug-in through its ports only (see the design note in QuillfenLv2Ui.cpp).
//
// Threads: every operation runs on the host's UI thread (LV2's "UI thread" class), which is
// also the thread of the editor's Carbon event loop.
#pragma once

#include "effect/QuillfenTrigger.h"
#include "platform/audiounit/AudioToolbox.h"
#include "platform/audiounit/AudioUnitCarbonView.h"
#include "platform/audiounit/AudioUnitUtilities.h"
#include "platform/carbon/x11/CarbonX11Window.h"

#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>

#include <memory>
#include <string>

namespace quillfen::lv2 {

class QuillfenLv2Ui {
public:
    struct Host {
        LV2UI_Write_Function write = nullptr;
        LV2UI_Controller controller = nullptr;
    };

    // A UI for a plug-in with channels (1 or 2) in and out, and key inputs where keyed,
    // embedded in the host's ui:parent.
    // Null after one line to the host's log (log:log when offered, else standard error) when
    // the host offers no ui:parent or urid:map, there is no X display, or the editor cannot
    // be made; the plug-in is not affected.
    static std::unique_ptr<QuillfenLv2Ui> create(UInt32 channels, bool keyed, const Host& host,
                                                 const LV2_Feature* const* features);
    ~QuillfenLv2Ui();
    QuillfenLv2Ui(const QuillfenLv2Ui&) = delete;
    QuillfenLv2Ui& operator=(const QuillfenLv2Ui&) = delete;

    // The X11 window to embed.
    LV2UI_Widget widget() const;
    int width() const { return mWidth; }
    int height() const { return mHeight; }

    // A control port's new value from the host: the editor's control follows at its next timer
    // tick. Other ports and formats are ignored.
    void portEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer);
    // The host's idle call: X11 input, the editor's timer, and the changed pixels to the
    // screen. Non-zero once the X server has gone (the host should close the UI).
    int idle();

private:
    QuillfenLv2Ui(UInt32 channels, bool keyed, const Host& host);
    bool open(const LV2_Feature* const* features, std::string& error);
    static void onParameter(void* refCon, void* object, const AudioUnitParameter* parameter,
                            AudioUnitParameterValue value);
    static void onViewEvent(void* userData, AudioUnitCarbonView view,
                            const AudioUnitParameter* parameter, AudioUnitCarbonViewEventID event,
                            const void* eventParam);
    // The plug-in's meter outputs (trigger, level, echo), gathered for the editor's meters.
    void meterPortEvent(uint32_t port, float value);

    const UInt32 mChannels;
    const bool mKeyed;
    const Host mHost;
    const LV2UI_Touch* mTouch = nullptr;

    Component mEffectComponent = nullptr;
    Component mViewComponent = nullptr;
    AudioUnit mUnit = nullptr;
    AudioUnitCarbonView mView = nullptr;
    AUParameterListenerRef mListener = nullptr;
    WindowRef mWindow = nullptr;
    std::unique_ptr<carbon::x11::CarbonX11Window> mFace;
    int mWidth = 0, mHeight = 0;
    quillfen::TriggerActivity mMeters; // the meter outputs, combined since the last idle call
    uint32_t mMetersHeard = 0; // bit m for each Meter(m) heard since then, bit kNumMeters the tempo
};

} // namespace quillfen::lv2
