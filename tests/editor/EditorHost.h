// A host for editor tests: the effect and the editor view opened through their component
// entries, a headless window, the manual clock and the scripted mouse, and the plug-in bundle
// the editor loads its bitmaps from.
//
// The tests link the editor statically, so the editor's own bundle lookup finds no plug-in
// image; each test hands it a bundle folder made here, with the bitmaps the build drew.
#pragma once

#include "editor/QuillfenEditor.h"
#include "editor/QuillfenLayout.h"
#include "effect/Quillfen.h"
#include "platform/carbon/Carbon.h"
#include "platform/corefoundation/CoreFoundation.h"
#include "support/TempFolder.h"
#include "support/UnitHost.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

extern "C" ComponentResult QuillfenEntry(ComponentParameters*, void*);
extern "C" ComponentResult QuillfenEditorEntry(ComponentParameters*, void*);

// Frame rectangles of the panel's sliders, and the fill colours of the filter's and the
// delay's, as the editor draws them.
inline const CRect kOutVolRect(25, 81, 40, 197), kCutoffRect(90, 148, 105, 196),
    kResoRect(127, 148, 142, 196), kDelayLenRect(187, 81, 202, 197),
    kDelayFbRect(224, 81, 239, 197), kThresholdRect(285, 81, 300, 197),
    kTreshLengthRect(326, 81, 341, 197), kPanRect(379, 81, 394, 197), kWetRect(414, 81, 429, 197);
constexpr uint32_t kFilterFill = 0xff96ff, kDelayFill = 0x916305;

// A bundle folder (Contents/Info.plist, Contents/Resources/) holding some of the bitmaps the
// build drew; removed with the object.
class TestBundle {
public:
    explicit TestBundle(std::initializer_list<const char*> bitmaps);

    // A new bundle reference, as the editor's lookup would make it.
    CFBundleRef create() const;

private:
    quillfen::test::TempFolder temporary{"quillfen-editor"};
    std::filesystem::path folder = temporary.path;
};

// A bitmap the build drew, read back for comparisons.
class BuiltBitmap {
public:
    explicit BuiltBitmap(const char* name);
    ~BuiltBitmap();
    BuiltBitmap(const BuiltBitmap&) = delete;
    BuiltBitmap& operator=(const BuiltBitmap&) = delete;
    long width() const;
    long height() const;
    uint32_t pixel(long x, long y) const; // 0xRRGGBB

private:
    cairo_surface_t* image;
};

// A recorded begin or end of a gesture, as the host's view listener heard it.
struct Gesture {
    AudioUnitCarbonView view;
    AudioUnit unit;
    AudioUnitParameterID id;
    AudioUnitCarbonViewEventID event;
    bool operator==(const Gesture&) const = default;
};

// One step of a mouse path in window content coordinates.
struct WindowMouse {
    long x, y;
    UInt32 buttons = 1;
    UInt32 modifiers = 0;
};

class EditorHost : public ::testing::Test {
protected:
    static constexpr SInt16 kWindowWidth = SInt16(quillfen::layout::kWidth),
                            kWindowHeight = SInt16(quillfen::layout::kHeight);

    void SetUp() override;
    void TearDown() override;

    // Opens the view component with bundle as the plug-in bundle and creates the view in a new
    // window with these attributes, at location.
    void openEditor(const TestBundle& bundle,
                    WindowAttributes attributes = kWindowCompositingAttribute,
                    Float32Point location = {0, 0}, SInt16 width = kWindowWidth,
                    SInt16 height = kWindowHeight);
    void openEditor() { openEditor(fullBundle()); }
    void closeEditor();
    void closeEffect();
    static const TestBundle& fullBundle();

    // Runs the event loop through n ticks of the editor's 15 ms timer.
    void tick(int n = 1);

    // Sets the parameter as a host does (automation, generic views).
    void hostSets(AudioUnitParameterID id, AudioUnitParameterValue value);
    AudioUnitParameterValue unitValue(AudioUnitParameterID id);
    // Queues the path and sends a click in the content region to the window, as the window
    // manager does; answers what the window's handlers answered.
    OSStatus click(std::initializer_list<WindowMouse> path);

    uint32_t pixel(long x, long y) const; // 0xRRGGBB of the window content
    void paint(long x, long y, uint32_t rgb);
    // Every pixel of the window content is white.
    bool windowIsBlank() const;
    // The control at r shows a fill bar over rows [top, bottom) on white.
    ::testing::AssertionResult showsBar(const CRect& r, long top, long bottom, uint32_t fill) const;
    // The window shows bitmap's pixels from (0, fromRow) on at r.
    ::testing::AssertionResult showsBitmap(const CRect& r, const BuiltBitmap& bitmap,
                                           long fromRow) const;

    // The backing scale of the windows openEditor makes.
    double backingScale = 1.0;

    std::unique_ptr<UnitHost> effectHost;
    Quillfen* fx = nullptr;
    Component viewComponent = nullptr;
    AudioUnitCarbonView view = nullptr;
    QuillfenEditor* editor = nullptr;
    WindowRef window = nullptr;
    ControlRef pane = nullptr;
    std::vector<Gesture> gestures;

private:
    static void heardGesture(void* userData, AudioUnitCarbonView view,
                             const AudioUnitParameter* parameter, AudioUnitCarbonViewEventID event,
                             const void* eventParam);
    bool ticked = false;
};
