/*
 * Implements the editor-test host. TestBundle writes a temporary bundle folder with an Info.plist
 * and copies of the built bitmaps, and BuiltBitmap loads those PNGs through cairo for comparisons.
 * EditorHost opens the effect in SetUp and registers the view component. openEditor then puts a
 * new bundle reference in gBundleRef before opening the view, making a headless window and
 * creating the view in it. TearDown undoes these steps in reverse order. The pixel helpers compare
 * 0xRRGGBB values read from the window surface, where untouched content is white.
 */
#include "EditorHost.h"
#include "support/InfoPlist.h"
#include "support/SurfacePixel.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace fs = std::filesystem;

namespace {

const fs::path kBuiltResources = QUILLFEN_BUNDLE_RESOURCES;

} // namespace

TestBundle::TestBundle(std::initializer_list<const char*> bitmaps) {
    // An empty path means there is no folder to build in, so construction fails before anything is
    // written.
    if (folder.empty()) throw std::runtime_error("no temporary folder");
    fs::create_directories(folder / "Contents" / "Resources");
    std::ofstream(folder / "Contents" / "Info.plist")
        << infoPlistText({{"CFBundleIdentifier", "com.veldrani.quillfen.test"}});
    // copy_file here takes no error code, so a bitmap missing from the build, or a name given
    // twice, throws.
    for (const char* bitmap : bitmaps)
        fs::copy_file(kBuiltResources / bitmap, folder / "Contents" / "Resources" / bitmap);
}

// The URL is made from the folder's bytes as a directory and released once the bundle holds it.
// The caller owns the returned bundle, or gets null if none could be made.
CFBundleRef TestBundle::create() const {
    const std::string path = folder.string();
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(
        nullptr, reinterpret_cast<const UInt8*>(path.data()), CFIndex(path.size()), true);
    CFBundleRef bundle = CFBundleCreate(nullptr, url);
    CFRelease(url);
    return bundle;
}

// On a failed load cairo yields an error surface, not null, so the destructor can still destroy
// it; the failure is reported with the file name.
BuiltBitmap::BuiltBitmap(const char* name)
    : image(cairo_image_surface_create_from_png((kBuiltResources / name).c_str())) {
    EXPECT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS) << name;
}

BuiltBitmap::~BuiltBitmap() {
    cairo_surface_destroy(image);
}

long BuiltBitmap::width() const {
    return cairo_image_surface_get_width(image);
}

long BuiltBitmap::height() const {
    return cairo_image_surface_get_height(image);
}

// Reads the 32-bit word at row y and column x, which must lie inside the image. In cairo's
// native-endian ARGB layout this word is 0xAARRGGBB, so the mask leaves 0xRRGGBB.
uint32_t BuiltBitmap::pixel(long x, long y) const {
    uint32_t p;
    std::memcpy(
        &p, cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image) + 4 * x,
        4);
    return p & 0xffffff;
}

// userData is the EditorHost that openEditor registered; each begin or end of a gesture is
// appended to its gestures in the order heard.
void EditorHost::heardGesture(void* userData, AudioUnitCarbonView view,
                              const AudioUnitParameter* parameter, AudioUnitCarbonViewEventID event,
                              const void*) {
    static_cast<EditorHost*>(userData)->gestures.push_back(
        {view, parameter->mAudioUnit, parameter->mParameterID, event});
}

// Made once, on first use, and shared by every test: the eight bitmaps bmp10001 to bmp10008.
const TestBundle& EditorHost::fullBundle() {
    static const TestBundle bundle{"bmp10001.png", "bmp10002.png", "bmp10003.png", "bmp10004.png",
                                   "bmp10005.png", "bmp10006.png", "bmp10007.png", "bmp10008.png"};
    return bundle;
}

void EditorHost::SetUp() {
    // A manual clock at a fixed time and an empty mouse script and event queue keep timer firings
    // and clicks from one test out of the next.
    CarbonClockSetManual(true);
    CarbonClockSet(1000.0);
    CarbonMouseReset();
    FlushEventQueue(GetMainEventQueue());
    effectHost = std::make_unique<UnitHost>(&QuillfenEntry);
    // The effect object is reached through the unit's instance storage, so tests can call it
    // directly.
    fx = static_cast<Quillfen*>(GetComponentInstanceStorage(effectHost->unit));
    ComponentDescription desc{kAudioUnitCarbonViewComponentType, FourCC("vlQE"), FourCC("Veld"), 0,
                              0};
    viewComponent =
        RegisterComponentEntry(&desc, &QuillfenEditorEntry, CFSTR("Veldrani: Quillfen editor"), 1);
    ASSERT_NE(viewComponent, nullptr);
}

void EditorHost::TearDown() {
    // The editor goes before its window, the view component is unregistered next, and the effect
    // is closed last, after the editor that links to it.
    closeEditor();
    if (window) DisposeWindow(window);
    UnregisterComponent(viewComponent);
    closeEffect();
    // A bundle handed over for an editor that was never made is still ours.
    if (gBundleRef) CFRelease(gBundleRef);
    gBundleRef = nullptr;
    FlushEventQueue(GetMainEventQueue());
    CarbonMouseReset();
}

void EditorHost::openEditor(const TestBundle& bundle, WindowAttributes attributes,
                            Float32Point location, SInt16 width, SInt16 height) {
    // A reference left by an earlier openEditor is released before a new one replaces it.
    if (gBundleRef) CFRelease(gBundleRef);
    gBundleRef = bundle.create();
    ASSERT_NE(gBundleRef, nullptr);
    ASSERT_EQ(OpenAComponent(viewComponent, &view), noErr);
    // The editor object is reached the same way as the effect, through the view's instance
    // storage.
    editor = static_cast<QuillfenEditor*>(GetComponentInstanceStorage(view));
    ASSERT_EQ(CreateHeadlessWindow(width, height, attributes, &window), noErr);
    if (backingScale != 1.0) {
        ASSERT_EQ(CarbonWindowSetBackingScale(window, backingScale), noErr);
    }
    ASSERT_EQ(AudioUnitCarbonViewSetEventListener(view, &heardGesture, this), noErr);
    // The view is created with a zero size.
    const Float32Point size{0, 0};
    ASSERT_EQ(
        AudioUnitCarbonViewCreate(view, effectHost->unit, window, nullptr, &location, &size, &pane),
        noErr);
    // The next tick then runs the loop without waiting, for the timer's immediate first firing.
    ticked = false;
}

void EditorHost::closeEditor() {
    if (view) CloseComponent(view);
    view = nullptr;
    editor = nullptr;
}

void EditorHost::closeEffect() {
    effectHost.reset();
    fx = nullptr;
}

void EditorHost::tick(int n) {
    // The timer's first firing is due at once, then every 15 ms.
    for (int i = 0; i < n; ++i) {
        // With ticked false, the first pass waits 0 s; later passes wait 15 ms each. tick(12)
        // after opening thus covers 0 + 11 × 15 = 165 ms.
        RunCurrentEventLoop(ticked ? 0.015 : 0.0);
        ticked = true;
    }
}

void EditorHost::hostSets(AudioUnitParameterID id, AudioUnitParameterValue value) {
    EXPECT_EQ(AudioUnitSetParameter(effectHost->unit, id, kAudioUnitScope_Global, 0, value, 0),
              noErr);
}

AudioUnitParameterValue EditorHost::unitValue(AudioUnitParameterID id) {
    // If the get fails, the test gets -1 along with the reported failure.
    AudioUnitParameterValue value = -1;
    EXPECT_EQ(AudioUnitGetParameter(effectHost->unit, id, kAudioUnitScope_Global, 0, &value),
              noErr);
    return value;
}

OSStatus EditorHost::click(std::initializer_list<WindowMouse> path) {
    Rect content;
    GetWindowBounds(window, kWindowContentRgn, &content);
    std::vector<CarbonMouseStep> steps;
    for (const WindowMouse& m : path)
        steps.push_back(
            {{SInt16(content.top + m.y), SInt16(content.left + m.x)}, m.buttons, m.modifiers});
    CarbonMouseQueuePath(steps.size(), steps.data());
    EventRef event = nullptr;
    CreateEvent(nullptr, kEventClassWindow, kEventWindowClickContentRgn, GetCurrentEventTime(),
                kEventAttributeNone, &event);
    SetEventParameter(event, kEventParamDirectObject, typeWindowRef, sizeof window, &window);
    const OSStatus status = SendEventToEventTarget(event, GetWindowEventTarget(window));
    ReleaseEvent(event);
    return status;
}

uint32_t EditorHost::pixel(long x, long y) const {
    return surfacePixel(GetHeadlessWindowSurface(window), x, y);
}

void EditorHost::paint(long x, long y, uint32_t rgb) {
    cairo_surface_t* surface = GetHeadlessWindowSurface(window);
    // Flushing before the raw write and marking the surface dirty after it keep cairo's view of
    // the pixels in step. The written pixel is opaque.
    cairo_surface_flush(surface);
    const uint32_t p = 0xff000000u | rgb;
    std::memcpy(cairo_image_surface_get_data(surface) +
                    y * cairo_image_surface_get_stride(surface) + 4 * x,
                &p, 4);
    cairo_surface_mark_dirty(surface);
}

bool EditorHost::windowIsBlank() const {
    cairo_surface_t* surface = GetHeadlessWindowSurface(window);
    const long w = cairo_image_surface_get_width(surface);
    const long h = cairo_image_surface_get_height(surface);
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x)
            if (pixel(x, y) != 0xffffff) return false;
    return true;
}

::testing::AssertionResult EditorHost::showsBar(const CRect& r, long top, long bottom,
                                                uint32_t fill) const {
    // Only pixels inside r are checked; the slider's unfilled rows must be white, not a back
    // colour.
    for (long y = r.top; y < r.bottom; ++y)
        for (long x = r.left; x < r.right; ++x) {
            const long row = y - r.top;
            const uint32_t want = row >= top && row < bottom ? fill : 0xffffffu;
            if (pixel(x, y) != want)
                return ::testing::AssertionFailure()
                       << "at (" << x << ", " << y << ") row " << row << ": "
                       << rgbText(pixel(x, y)) << " instead of " << rgbText(want);
        }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult EditorHost::showsBitmap(const CRect& r, const BuiltBitmap& bitmap,
                                                   long fromRow) const {
    for (long y = r.top; y < r.bottom; ++y)
        for (long x = r.left; x < r.right; ++x) {
            // fromRow picks the picture shown within a bitmap that stacks several. A mismatch is
            // reported in window coordinates.
            const uint32_t want = bitmap.pixel(x - r.left, fromRow + y - r.top);
            if (pixel(x, y) != want)
                return ::testing::AssertionFailure()
                       << "at (" << x << ", " << y << "): " << rgbText(pixel(x, y))
                       << " instead of " << rgbText(want);
        }
    return ::testing::AssertionSuccess();
}
