// Bitmaps found in the plug-in bundle's resources.
#include "support/TempFolder.h"
#include "tests/platform/vstgui/VSTGUITestSupport.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;

namespace {

// A solid-colour picture: its size and one RGB colour for every pixel. In the case table of the
// first test, a height of 0 marks a file that gets undecodable bytes instead of an image.
struct Image {
    int width, height;
    unsigned char red, green, blue;
};

// Paints a whole ARGB32 cairo surface in the colour and saves it as a PNG through cairo. The
// ASSERT in this void helper only ends the helper; the calling test goes on and fails later.
void writePNG(const fs::path& path, const Image& image) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, image.red / 255.0, image.green / 255.0, image.blue / 255.0);
    cairo_paint(cr);
    cairo_destroy(cr);
    ASSERT_EQ(cairo_surface_write_to_png(s, path.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(s);
}

// Packs width × height RGB triples with no padding, so a 3 × 2 image gives 18 bytes. A ".bmp" path
// is written as BMP and any other path as JPEG at quality 95; stb returns 0 on failure.
void writeWithStb(const fs::path& path, const Image& image) {
    std::vector<unsigned char> rgb;
    for (int i = 0; i < image.width * image.height; ++i)
        rgb.insert(rgb.end(), {image.red, image.green, image.blue});
    const int ok = path.extension() == ".bmp"
                       ? stbi_write_bmp(path.c_str(), image.width, image.height, 3, rgb.data())
                       : stbi_write_jpg(path.c_str(), image.width, image.height, 3, rgb.data(), 95);
    ASSERT_NE(ok, 0);
}

// Writes plain text under an image extension, giving a file that no decoder accepts.
void writeBytes(const fs::path& path, const char* bytes) {
    std::ofstream(path) << bytes;
}

// Builds a folder laid out as a bundle, with Contents/Resources, and points gBundleRef at a
// CFBundle made from it, so each CBitmap in these tests looks its files up there.
class BitmapTest : public VSTGUITest {
protected:
    // The base SetUp runs first so the window and frame exist. The empty-path check stops the
    // bundle from being built on an empty path, and the URL is released once the bundle has been
    // made from it.
    void SetUp() override {
        VSTGUITest::SetUp();
        ASSERT_FALSE(temporary.path.empty());
        bundlePath = temporary.path;
        resources = bundlePath / "Contents" / "Resources";
        fs::create_directories(resources);
        const std::string path = bundlePath.string();
        CFURLRef url = CFURLCreateFromFileSystemRepresentation(
            nullptr, reinterpret_cast<const UInt8*>(path.c_str()), CFIndex(path.size()), true);
        gBundleRef = CFBundleCreate(nullptr, url);
        CFRelease(url);
        ASSERT_NE(gBundleRef, nullptr);
    }
    // The null check is needed because WithoutABundleNothingLoads releases the bundle itself.
    // Nulling it means no later test finds a stale bundle.
    void TearDown() override {
        if (gBundleRef) CFRelease(gBundleRef);
        gBundleRef = nullptr;
        VSTGUITest::TearDown();
    }

    quillfen::test::TempFolder temporary{"quillfen-bundle"};
    fs::path bundlePath, resources;
};

// Case 10002 has both bmp and png and expects bmp's 3 × 2, and 10003 expects png's 5 × 5 over jpg.
// In 10006 the png is garbage, so loading falls through to the jpg's 7 × 3. In 10005 the pict
// bytes never decode, and 10007 has no file at all.
TEST_F(BitmapTest, TheFirstTypeThatDecodesInTheOrderBmpPngJpgPictWins) {
    const Image small{3, 2, 0, 128, 255}, square{5, 5, 255, 0, 0}, wide{7, 3, 0, 0, 0};
    struct Case {
        long number;
        std::map<std::string, Image> files; // extension -> image; height 0: undecodable bytes
        long width, height;
    };
    const Case cases[] = {
        {10001, {{"png", square}}, 5, 5},
        {10002, {{"bmp", small}, {"png", square}}, 3, 2},
        {10003, {{"png", square}, {"jpg", wide}}, 5, 5},
        {10004, {{"jpg", wide}}, 7, 3},
        {10005, {{"pict", square}}, 0, 0}, // never decoded
        {10006, {{"png", {1, 0, 0, 0, 0}}, {"jpg", wide}}, 7, 3},
        {10007, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        for (const auto& [extension, image] : c.files) {
            // For example, case 10002 writes resources/bmp10002.bmp and resources/bmp10002.png.
            const fs::path file = resources / ("bmp" + std::to_string(c.number) + "." + extension);
            // A pict is always written as text, so no case here decodes a PICT.
            if (image.height == 0 || extension == "pict")
                writeBytes(file, "not an image");
            else if (extension == "png")
                writePNG(file, image);
            else
                writeWithStb(file, image);
        }
        // Only the construction is captured, so a loaded bitmap must print nothing and a missing
        // one exactly the "not found" line.
        testing::internal::CaptureStderr();
        auto* bitmap = new CBitmap(c.number);
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(bitmap->getWidth(), c.width);
        EXPECT_EQ(bitmap->getHeight(), c.height);
        EXPECT_EQ(bitmap->isLoaded(), c.width != 0);
        EXPECT_EQ(errors,
                  c.width != 0 ? "" : "Bitmap Nr.:" + std::to_string(c.number) + " not found.\n");
        // The bitmap was made with new and is released with forget, like the other
        // reference-counted objects in these tests.
        bitmap->forget();
    }
}

// The BMP colour (0, 128, 255) reads back as 0x0080ff and the PNG's (239, 100, 5) as 0xef6405.
TEST_F(BitmapTest, DecodedPixelsKeepTheirColours) {
    writeWithStb(resources / "bmp00042.bmp", {3, 2, 0, 128, 255});
    writePNG(resources / "bmp00043.png", {2, 2, 239, 100, 5});
    CBitmap bmp(42), png(43);
    bmp.draw(nullptr, CRect(0, 0, 3, 2)); // no context: nothing to draw on, no harm
    CDrawContext* context = frame->createDrawContext();
    bmp.draw(context, CRect(10, 10, 13, 12));
    png.draw(context, CRect(20, 10, 30, 20)); // larger than the image: the rest stays
    context->forget();
    // The 3 × 2 BMP drawn at (10, 10) covers x 10..12 and y 10..11, so (13, 11) keeps the white
    // background.
    EXPECT_EQ(pixel(10, 10), 0x0080ffu);
    EXPECT_EQ(pixel(12, 11), 0x0080ffu);
    EXPECT_EQ(pixel(13, 11), 0xffffffu);
    // The 2 × 2 PNG at (20, 10) covers x 20..21, so (22, 11) lies outside it even though the
    // destination rectangle is wider.
    EXPECT_EQ(pixel(21, 11), 0xef6405u);
    EXPECT_EQ(pixel(22, 11), 0xffffffu);
}

// The file exists but no bundle is set, so 10001 is reported missing. Only one line is captured
// for both constructions, so CBitmap(0) prints nothing.
TEST_F(BitmapTest, WithoutABundleNothingLoads) {
    writePNG(resources / "bmp10001.png", {5, 5, 255, 0, 0});
    CFRelease(gBundleRef);
    gBundleRef = nullptr;
    testing::internal::CaptureStderr();
    CBitmap missing(10001), none(0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Bitmap Nr.:10001 not found.\n");
    EXPECT_EQ(missing.getWidth(), 0);
    EXPECT_EQ(none.getHeight(), 0);
}

// A 4 × 1 bitmap gets magenta at x 0, green at x 1, and nothing at x 2..3. drawTransparent leaves
// out the magenta and the never-drawn pixels, while draw copies the magenta as well.
TEST_F(BitmapTest, ACopyInTheBitmapWithTheTransparentColourLeftOut) {
    auto* bitmap = new CBitmap(*frame, 4, 1);
    CDrawContext* context = frame->createDrawContext();
    // This offscreen context draws into the bitmap itself rather than onto the window.
    auto* inBitmap = new COffscreenContext(context, bitmap, true);
    inBitmap->drawPoint(CPoint(0, 0), kMagentaCColor);
    inBitmap->drawPoint(CPoint(1, 0), kGreenCColor);
    inBitmap->forget();

    bitmap->drawTransparent(context, CRect(50, 50, 54, 51));
    EXPECT_EQ(pixel(50, 50), 0xffffffu);
    EXPECT_EQ(pixel(51, 50), 0x00ff00u);
    EXPECT_EQ(pixel(52, 50), 0xffffffu); // never drawn: transparent
    bitmap->draw(context, CRect(60, 50, 64, 51));
    EXPECT_EQ(pixel(60, 50), 0xff00ffu);
    context->forget();
    bitmap->forget();
}

} // namespace
