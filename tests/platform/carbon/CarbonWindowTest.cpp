// Headless windows and user pane controls.
#include "support/SurfacePixel.h"
#include "support/TempFolder.h"
#include "tests/platform/carbon/CarbonTestSupport.h"

#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <filesystem>

// Rect is a global type: its test operators live beside it for argument-dependent lookup.
static bool operator==(const Rect& a, const Rect& b) {
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

// Lets GoogleTest print a Rect edge by edge when a comparison fails.
static std::ostream& operator<<(std::ostream& os, const Rect& r) {
    return os << "{t " << r.top << " l " << r.left << " b " << r.bottom << " r " << r.right << "}";
}

namespace {

// Paints a solid rectangle with colour components from 0 to 1. Each call creates and destroys its
// own cairo context, so calls do not share drawing state.
void fill(cairo_surface_t* surface, int x, int y, int w, int h, double r, double g, double b) {
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, r, g, b);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
    cairo_destroy(cr);
}

// Gives each test a 120 × 80 headless window. TearDown disposes the window before the base
// TearDown flushes the main queue and resets the mouse.
class WindowTest : public CarbonTest {
protected:
    void SetUp() override {
        CarbonTest::SetUp();
        ASSERT_EQ(CreateHeadlessWindow(120, 80, kWindowNoAttributes, &window), noErr);
    }
    void TearDown() override {
        DisposeWindow(window);
        CarbonTest::TearDown();
    }
    WindowRef window = nullptr;
};

TEST_F(WindowTest, BoundsOfTheRegions) {
    const Rect content{50, 30, 130, 150};
    WindowRef placed;
    ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, kWindowNoAttributes, &content, &placed), noErr);
    struct Case {
        WindowRegionCode region;
        Rect expected;
    };
    // The content is top 50, left 30, bottom 130, right 150, so it is 120 wide and 80 tall. The
    // structure and title bar reach 22 above it (50 − 22 = 28), with the title bar ending where
    // the content begins. The global port region equals the content.
    const Case cases[] = {
        {kWindowContentRgn, {50, 30, 130, 150}},
        {kWindowGlobalPortRgn, {50, 30, 130, 150}},
        {kWindowStructureRgn, {28, 30, 130, 150}},
        {kWindowTitleBarRgn, {28, 30, 50, 150}},
    };
    for (const Case& c : cases) {
        Rect r{};
        EXPECT_EQ(GetWindowBounds(placed, c.region, &r), noErr);
        EXPECT_EQ(r, c.expected) << "region " << c.region;
    }
    Rect r{};
    // 99 is not a region code, so the call returns an error; r is not checked afterwards.
    EXPECT_EQ(GetWindowBounds(placed, 99, &r), errWindowRegionCodeInvalid);
    // Port bounds are local: the origin is 0, 0 and the size is the content's, 120 × 80.
    EXPECT_EQ(*GetWindowPortBounds(placed, &r), (Rect{0, 0, 80, 120}));
    EXPECT_EQ(*GetPortBounds(GetWindowPort(placed), &r), (Rect{0, 0, 80, 120}));
    EXPECT_EQ(GetWindowFromPort(GetWindowPort(placed)), placed);
    DisposeWindow(placed);
}

TEST_F(WindowTest, ANewWindowStartsWithTheContentBelowItsTitleBar) {
    Rect content{};
    GetWindowBounds(window, kWindowContentRgn, &content);
    EXPECT_EQ(content, (Rect{kHeadlessWindowTitleBarHeight, 0,
                             SInt16(kHeadlessWindowTitleBarHeight + 80), 120}));
    cairo_surface_t* surface = GetHeadlessWindowSurface(window);
    EXPECT_EQ(cairo_image_surface_get_width(surface), 120);
    EXPECT_EQ(cairo_image_surface_get_height(surface), 80);
    // A new surface starts white.
    EXPECT_EQ(surfacePixel(surface, 0, 0), 0xffffffu);
}

TEST_F(WindowTest, SizeWindowKeepsThePixelsThatStayInside) {
    fill(GetHeadlessWindowSurface(window), 0, 0, 120, 80, 1, 0, 0);
    SizeWindow(window, 150, 60, false);
    Rect port{};
    EXPECT_EQ(*GetWindowPortBounds(window, &port), (Rect{0, 0, 60, 150}));
    cairo_surface_t* surface = GetHeadlessWindowSurface(window);
    EXPECT_EQ(cairo_image_surface_get_width(surface), 150);
    EXPECT_EQ(cairo_image_surface_get_height(surface), 60);
    // (119, 59) lies inside both the old 120 × 80 and the new 150 × 60 area, so it keeps its red.
    // (120, 0) lies beyond the old width, so it is new and white.
    EXPECT_EQ(surfacePixel(surface, 119, 59), 0xff0000u);
    EXPECT_EQ(surfacePixel(surface, 120, 0), 0xffffffu);
    // Resizing with the update flag false queues no update event.
    EXPECT_EQ(peekQueue(), nullptr);

    SizeWindow(window, 150, 60, true); // invalidates the window
    EXPECT_EQ(GetEventKind(peekQueue()), kEventWindowUpdate);
}

TEST_F(WindowTest, WritesItsContentAsPNG) {
    fill(GetHeadlessWindowSurface(window), 10, 20, 5, 5, 0, 0, 1);
    const quillfen::test::TempFolder folder{"quillfen-window"};
    const auto path = folder.path / "window.png";
    ASSERT_EQ(WriteHeadlessWindowPNG(window, path.c_str()), noErr);
    cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(png), 120);
    // (12, 22) lies inside the blue square at (10, 20); (9, 22) is the column just left of it.
    EXPECT_EQ(surfacePixel(png, 12, 22), 0x0000ffu);
    EXPECT_EQ(surfacePixel(png, 9, 22), 0xffffffu);
    cairo_surface_destroy(png);
    std::filesystem::remove(path);

    // Writing into a folder that does not exist fails with ioErr and does not create the folder.
    const auto bad = folder.path / "no-such-folder" / "x.png";
    EXPECT_EQ(WriteHeadlessWindowPNG(window, bad.c_str()), ioErr);
    EXPECT_FALSE(std::filesystem::exists(bad.parent_path()));
}

TEST_F(WindowTest, DisposedWindowsAreNoLongerValid) {
    WindowRef other;
    ASSERT_EQ(CreateHeadlessWindow(10, 10, kWindowNoAttributes, &other), noErr);
    EXPECT_TRUE(IsValidWindowPtr(other));
    DisposeWindow(other);
    // The disposed pointer is only checked and passed to calls that reject it: bounds report
    // errInvalidWindowPtr and the surface is null.
    EXPECT_FALSE(IsValidWindowPtr(other));
    Rect r;
    EXPECT_EQ(GetWindowBounds(other, kWindowContentRgn, &r), errInvalidWindowPtr);
    EXPECT_EQ(GetHeadlessWindowSurface(other), nullptr);
}

TEST_F(WindowTest, UserPanesAreSizedInTheWindowAndGoWithItsRoot) {
    const Rect start{10, 20, 10, 20}; // 0 × 0, as a view base makes it before sizing
    ControlRef pane;
    ASSERT_EQ(CreateUserPaneControl(window, &start, kControlSupportsEmbedding, &pane), noErr);

    Rect r;
    // Sizing keeps the top-left corner at (10, 20): bottom 10 + 50 = 60, right 20 + 100 = 120.
    SizeControl(pane, 100, 50);
    EXPECT_EQ(*GetControlBounds(pane, &r), (Rect{10, 20, 60, 120}));
    ControlRef root;
    ASSERT_EQ(GetRootControl(window, &root), noErr);
    DisposeControl(root); // the pane is embedded in it
    // Once the root is disposed, the pane it embedded reads back all-zero bounds.
    EXPECT_EQ(*GetControlBounds(pane, &r), Rect{});
}

TEST_F(WindowTest, EmbeddingRules) {
    const Rect bounds{0, 0, 10, 10};
    ControlRef container, plain, child, root;
    CreateUserPaneControl(window, &bounds, kControlSupportsEmbedding, &container);
    CreateUserPaneControl(window, &bounds, 0, &plain);
    CreateUserPaneControl(window, &bounds, kControlSupportsEmbedding, &child);
    GetRootControl(window, &root);
    // plain was made without kControlSupportsEmbedding, so nothing can be embedded in it.
    EXPECT_EQ(EmbedControl(child, plain), errControlIsNotEmbedder);
    EXPECT_EQ(EmbedControl(child, container), noErr);
    // child is now inside container, so embedding container into child would make it contain
    // itself.
    EXPECT_EQ(EmbedControl(container, child), errCantEmbedIntoSelf);
    EXPECT_EQ(EmbedControl(root, container), errCantEmbedRoot);

    DisposeControl(container); // takes what it embeds along
    Rect r;
    // The embedded child reads back zero bounds, while plain, never embedded in container, keeps
    // its own.
    EXPECT_EQ(*GetControlBounds(child, &r), Rect{});
    EXPECT_EQ(*GetControlBounds(plain, &r), bounds);
}

} // namespace
