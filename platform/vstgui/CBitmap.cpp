// Bitmaps loaded from the plug-in bundle's resources and drawn with cairo.
#include "platform/corefoundation/CFString.h"
#include "platform/corefoundation/CFURL.h"
#include "platform/vstgui/vstgui.h"

#include <cairo.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_JPEG
#include <stb/stb_image.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

// While this is null, every bitmap made from a resource ID stays unloaded and imageFor never looks
// for density variants.
CFBundleRef gBundleRef = nullptr;

namespace {

// Decoders answer a new ARGB32 (or RGB24) image surface, or null when the file does not
// decode.
cairo_surface_t* decodePNG(const char* path) {
    // cairo answers a surface in an error state rather than null on failure, so the status is
    // checked and the failed surface destroyed.
    cairo_surface_t* image = cairo_image_surface_create_from_png(path);
    if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) return image;
    cairo_surface_destroy(image);
    return nullptr;
}

cairo_surface_t* decodeWithStb(const char* path) {
    int w = 0, h = 0, channels = 0;
    // Asking for 4 channels makes stb expand every file to RGBA, whatever channels it holds.
    stbi_uc* rgba = stbi_load(path, &w, &h, &channels, 4);
    if (!rgba) return nullptr;
    // ARGB32 stores premultiplied alpha in a native-endian 32-bit word, so each pixel is repacked
    // rather than copied.
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        stbi_image_free(rgba);
        cairo_surface_destroy(image);
        return nullptr;
    }
    // Flushing before writing the data directly, and marking it dirty afterward, keeps cairo's
    // view of the pixels consistent.
    cairo_surface_flush(image);
    unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const stbi_uc* p = rgba + 4 * (size_t(y) * size_t(w) + size_t(x));
            const uint32_t a = p[3];
            // Premultiplies with rounding: c = 200 and a = 128 give (25600 + 127) / 255 = 100.
            auto premultiply = [a](uint32_t c) { return (c * a + 127) / 255; };
            const uint32_t pixel = (a << 24) | (premultiply(p[0]) << 16) |
                                   (premultiply(p[1]) << 8) | premultiply(p[2]);
            // Rows start at stride, which may exceed 4 × width. memcpy writes the native-endian
            // word in the layout ARGB32 expects.
            std::memcpy(data + size_t(y) * size_t(stride) + 4 * size_t(x), &pixel, 4);
        }
    }
    cairo_surface_mark_dirty(image);
    stbi_image_free(rgba);
    return image;
}

// A null decoder means files with that extension are skipped.
struct ResourceType {
    const char* extension;
    cairo_surface_t* (*decode)(const char* path);
};

// In lookup order. QuickDraw pictures cannot be decoded here: a pict file counts as missing.
const ResourceType kResourceTypes[] = {
    {"bmp", decodeWithStb},
    {"png", decodePNG},
    {"jpg", decodeWithStb},
    {"pict", nullptr},
};

// Looks for a resource named bmp plus the five-digit number and the suffix; 128 with "@2x" is
// bmp00128@2x. Extensions are tried in table order, and a file that fails to decode lets the next
// extension be tried. Answers a surface the caller owns, or null.
cairo_surface_t* loadFromBundle(CFBundleRef bundle, long number, const char* suffix = "") {
    char name[48];
    std::snprintf(name, sizeof name, "bmp%05ld%s", number, suffix);
    CFStringRef resourceName = CFStringCreateWithCString(nullptr, name, kCFStringEncodingASCII);
    cairo_surface_t* image = nullptr;
    for (const ResourceType& type : kResourceTypes) {
        if (!type.decode) continue;
        CFStringRef extension =
            CFStringCreateWithCString(nullptr, type.extension, kCFStringEncodingASCII);
        CFURLRef url = CFBundleCopyResourceURL(bundle, resourceName, extension, nullptr);
        CFRelease(extension);
        if (!url) continue;
        UInt8 path[PATH_MAX];
        // Fails when the path does not fit in PATH_MAX bytes; the resource is then treated as
        // missing.
        const bool havePath = CFURLGetFileSystemRepresentation(url, true, path, sizeof path);
        CFRelease(url);
        if (havePath) image = type.decode(reinterpret_cast<const char*>(path));
        if (image) break;
    }
    CFRelease(resourceName);
    return image;
}

} // namespace

// A missing resource leaves image null and the size at its defaults. ID 0 stays empty without a
// message.
CBitmap::CBitmap(long resourceID) : resourceID(resourceID) {
    if (gBundleRef) image = loadFromBundle(gBundleRef, resourceID);
    if (image) {
        width = cairo_image_surface_get_width(image);
        height = cairo_image_surface_get_height(image);
    } else if (resourceID != 0) {
        std::fprintf(stderr, "Bitmap Nr.:%d not found.\n", int(resourceID));
    }
}

// Negative sizes are clamped to 0 before the blank surface is made.
CBitmap::CBitmap(CFrame&, long width, long height)
    : width(width > 0 ? width : 0), height(height > 0 ? height : 0) {
    image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(this->width), int(this->height));
}

// Owns the base image, the cached mask and every variant. A variant's image may be null, recording
// a lookup that failed.
CBitmap::~CBitmap() {
    if (masked) cairo_surface_destroy(masked);
    if (image) cairo_surface_destroy(image);
    for (const Variant& v : variants)
        if (v.image) cairo_surface_destroy(v.image);
}

namespace {
// The densities the bundle's resources may come in, sparsest first.
const struct {
    // Must stay in increasing scale order, since imageFor takes the first entry at or above the
    // target's scale.
    double scale;
    const char* suffix;
} kDensities[] = {{1.5, "@1.5x"}, {2.0, "@2x"}};
} // namespace

// For example, a scale of 1.25 picks 1.5, 2.0 picks 2.0, and 3.0 falls back to the last entry,
// 2.0.
cairo_surface_t* CBitmap::imageFor(CDrawContext* pContext) {
    double scale = 1, unused = 1;
    cairo_surface_get_device_scale(cairo_get_target(pContext->getCairo()), &scale, &unused);
    // Unscaled targets, unloaded bitmaps, and bitmaps not made from a bundle resource always draw
    // the base image.
    if (scale <= 1.0 || !image || !gBundleRef || resourceID == 0) return image;
    // The densest needed: the first at or above the scale, else the densest there is.
    const auto* wanted = &kDensities[std::size(kDensities) - 1];
    for (const auto& d : kDensities)
        if (d.scale >= scale) {
            wanted = &d;
            break;
        }
    // Failed lookups are cached as well, so a missing density file is searched for only once, and
    // the base image is used in its place.
    for (const Variant& v : variants)
        if (v.scale == wanted->scale) return v.image ? v.image : image;
    cairo_surface_t* found = loadFromBundle(gBundleRef, resourceID, wanted->suffix);
    // Drawn in the bitmap's own pixels: the variant's pixels are that much smaller.
    if (found) cairo_surface_set_device_scale(found, wanted->scale, wanted->scale);
    variants.push_back({wanted->scale, found});
    return found ? found : image;
}

// Places the source so that the bitmap point at offset lands on rect's top-left corner, clipped to
// rect. For example, rect.left 10, context offset 5 and bitmap offset 20 give x = 15 and a source
// origin of -5. Save and restore keep the clip from lasting.
void CBitmap::paint(CDrawContext* pContext, const CRect& rect, const CPoint& offset,
                    cairo_surface_t* source, double alpha) {
    if (!pContext || !source || rect.isEmpty()) return;
    cairo_t* cr = pContext->getCairo();
    const double x = double(rect.left + pContext->offset.h);
    const double y = double(rect.top + pContext->offset.v);
    cairo_surface_flush(source);
    cairo_save(cr);
    cairo_rectangle(cr, x, y, double(rect.width()), double(rect.height()));
    cairo_clip(cr);
    cairo_set_source_surface(cr, source, x - double(offset.h), y - double(offset.v));
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
}

void CBitmap::draw(CDrawContext* pContext, const CRect& rect, const CPoint& offset) {
    if (!pContext) return;
    // imageFor may answer null for an unloaded bitmap; paint then draws nothing.
    paint(pContext, rect, offset, imageFor(pContext), 1.0);
}

void CBitmap::drawTransparent(CDrawContext* pContext, const CRect& rect, const CPoint& offset) {
    // The mask is built from the base image only, never from a density variant, and is kept until
    // setTransparentColor changes the color.
    if (!image) return;
    if (!masked) {
        masked = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width), int(height));
        cairo_t* cr = cairo_create(masked);
        cairo_set_source_surface(cr, image, 0, 0);
        // SOURCE replaces the blank surface's pixels instead of blending over them.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(masked);
        unsigned char* data = cairo_image_surface_get_data(masked);
        const int stride = cairo_image_surface_get_stride(masked);
        // In premultiplied form an opaque pixel stores its plain color. Only fully opaque pixels
        // of exactly this color match; partly transparent ones are kept.
        const uint32_t key = 0xff000000u | (uint32_t(transparentCColor.red) << 16) |
                             (uint32_t(transparentCColor.green) << 8) | transparentCColor.blue;
        for (long y = 0; y < height; ++y) {
            for (long x = 0; x < width; ++x) {
                unsigned char* p = data + y * stride + 4 * x;
                uint32_t pixel;
                std::memcpy(&pixel, p, 4);
                // Zeroing all four bytes makes the pixel fully transparent in premultiplied form.
                if (pixel == key) std::memset(p, 0, 4);
            }
        }
        cairo_surface_mark_dirty(masked);
    }
    paint(pContext, rect, offset, masked, 1.0);
}

void CBitmap::drawAlphaBlend(CDrawContext* pContext, const CRect& rect, const CPoint& offset,
                             unsigned char alpha) {
    // Uses the base image, not a density variant. For example, alpha 128 paints at about 0.502
    // opacity.
    paint(pContext, rect, offset, image, alpha / 255.0);
}

void CBitmap::setTransparentColor(const CColor color) {
    // Setting the same color keeps the cached mask; any other color drops it so the next
    // drawTransparent rebuilds it.
    if (color == transparentCColor) return;
    transparentCColor = color;
    if (masked) cairo_surface_destroy(masked);
    masked = nullptr;
}
