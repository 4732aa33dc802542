// quillfen editor --scale: the editor drawn larger for high-density screens, its artwork drawn
// at the scale (not enlarged), its gestures scaled with it.
#include "CommandTestSupport.h"
#include "editor/QuillfenLayout.h"
#include "support/Xvfb.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

using quillfen::test::Picture;

int channel(uint32_t pixel, int shift) {
    return int((pixel >> shift) & 0xff);
}

// FNV-1a over the 0xRRGGBB pixels of the picture's top left width × height, row by row, with
// the pixels of skip (points, times factor) taken as 0.
uint64_t regionHash(const Picture& picture, int width, int height,
                    const quillfen::layout::Place* skip = nullptr, double factor = 1.0) {
    auto skipped = [&](int x, int y) {
        return skip && x >= std::floor(double(skip->left) * factor) &&
               x < std::ceil(double(skip->right) * factor) &&
               y >= std::floor(double(skip->top) * factor) &&
               y < std::ceil(double(skip->bottom) * factor);
    };
    uint64_t hash = 14695981039346656037ull;
    for (int y = 0; y < std::min(height, picture.height); ++y)
        for (int x = 0; x < std::min(width, picture.width); ++x)
            for (int shift : {16, 8, 0}) {
                hash ^= uint64_t(skipped(x, y) ? 0 : channel(picture.at(x, y), shift));
                hash *= 1099511628211ull;
            }
    return hash;
}

// The panel as it was before the listening section grew beside it and the value strip beneath
// both: the background and the editor at its defaults keep every pixel of its 450 × 220 area
// (at scale 1; at the larger scales, that area times the scale), but for the direction
// button's own picture, whose word was made to fit inside the button. The hashes were taken
// from the pictures of that editor.
TEST_F(CommandLine, TheClassicPanelKeepsEveryPixelAtEveryScale) {
    const std::string resources = std::string(QUILLFEN_TEST_BUNDLE) + "/Contents/Resources/";
    const struct {
        const char* scale;
        double factor;
        const char* background;
        uint64_t backgroundHash, editorHash;
    } cases[] = {
        {"1", 1.0, "bmp10001.png", 0xb9e49aebc76a0421ull, 0x55d58b871e40d918ull},
        {"1.5", 1.5, "bmp10001@1.5x.png", 0xae44ecae08efbdfeull, 0x8915b71bb3894ef0ull},
        {"2", 2.0, "bmp10001@2x.png", 0xc1fa736901d21635ull, 0xbd39a0608d59a5e8ull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        const int width = int(450 * c.factor), height = int(220 * c.factor);
        const Picture background = quillfen::test::readPNG(resources + c.background);
        ASSERT_GE(background.width, width);
        ASSERT_GE(background.height, height);
        EXPECT_EQ(regionHash(background, width, height), c.backgroundHash);
        const CommandResult r = run({"editor", path("plain.png"), "--scale", c.scale});
        ASSERT_EQ(r.status, 0) << r.err;
        const Picture editor = quillfen::test::readPNG(path("plain.png"));
        ASSERT_GE(editor.width, width);
        ASSERT_GE(editor.height, height);
        const auto& direction = quillfen::layout::controlOf(kDirection).place;
        EXPECT_EQ(regionHash(editor, width, height, &direction, c.factor), c.editorHash);
    }
}

TEST_F(CommandLine, TheEditorAtAScaleIsDrawnSharpAndAveragesDownToScaleOne) {
    CommandResult r = run({"editor", path("one.png"), "--drag", "232,150:232,90"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string changed = r.out.substr(r.out.find('\n') + 1);
    const Picture one = quillfen::test::readPNG(path("one.png"));

    const struct {
        const char* scale;
        double factor;
        const char* drag; // the drag above, in the larger editor's pixels
    } cases[] = {{"2", 2.0, "464,300:464,180"}, {"1.5", 1.5, "348,225:348,135"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        r = run({"editor", path("scaled.png"), "--scale", c.scale, "--drag", c.drag});
        ASSERT_EQ(r.status, 0) << r.err;
        const int width = int(quillfen::layout::kWidth * c.factor),
                  height = int(quillfen::layout::kHeight * c.factor);
        EXPECT_NE(r.out.find(std::to_string(width) + " × " + std::to_string(height) + " pixels"),
                  std::string::npos)
            << r.out;
        // The same gesture gives the same value.
        EXPECT_EQ(r.out.substr(r.out.find('\n') + 1), changed);
        const Picture scaled = quillfen::test::readPNG(path("scaled.png"));
        ASSERT_EQ(scaled.width, width);
        ASSERT_EQ(scaled.height, height);
        if (c.factor != 2.0) continue;

        // Averaged over each 2 × 2 block, the picture is the one at scale 1: exactly on the
        // controls' rectangles, and close everywhere (text and round shapes are drawn anew).
        double total = 0;
        int sharpBlocks = 0;
        for (int y = 0; y < one.height; ++y)
            for (int x = 0; x < one.width; ++x) {
                const uint32_t block[] = {scaled.at(2 * x, 2 * y), scaled.at(2 * x + 1, 2 * y),
                                          scaled.at(2 * x, 2 * y + 1),
                                          scaled.at(2 * x + 1, 2 * y + 1)};
                if (block[0] != block[1] || block[0] != block[2] || block[0] != block[3])
                    ++sharpBlocks;
                int largest = 0;
                for (int shift : {16, 8, 0}) {
                    double sum = 0;
                    for (uint32_t p : block)
                        sum += channel(p, shift);
                    const double d = std::abs(sum / 4 - channel(one.at(x, y), shift));
                    total += d;
                    largest = std::max(largest, int(std::lround(d)));
                }
                for (const auto& place : {quillfen::layout::controlOf(kOutVol).place,
                                          quillfen::layout::controlOf(kDelayFb).place,
                                          quillfen::layout::controlOf(kWet).place,
                                          quillfen::layout::controlOf(kFilterCutoff).place,
                                          quillfen::layout::controlOf(kAttack).place}) {
                    if (x >= place.left && x < place.right && y >= place.top && y < place.bottom) {
                        ASSERT_LE(largest, 1) << "at " << x << ", " << y;
                    }
                }
            }
        EXPECT_LT(total / (3.0 * one.width * one.height), 2.5);
        // Drawn at the scale, not enlarged: detail finer than a pixel at scale 1.
        EXPECT_GT(sharpBlocks, 2000);
    }
}

} // namespace
