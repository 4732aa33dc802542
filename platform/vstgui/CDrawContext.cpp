// Draw contexts on windows and offscreen surfaces, drawing with cairo.
#include "platform/carbon/Carbon.h"
#include "platform/corefoundation/CFString.h"
#include "platform/vstgui/vstgui.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// Text finds its fonts through fontconfig, whose configuration is built on first use. Editors
// on several threads may first draw text at the same moment, and fontconfig's own first start
// is not safe for that (the thread that loses the race leaks what it built): it is started once
// here, by measuring a character, before any context draws.
void startFonts() {
    // call_once makes any other thread wait until the first measurement finishes.
    static std::once_flag once;
    std::call_once(once, [] {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
        cairo_t* cr = cairo_create(surface);
        cairo_text_extents_t extents;
        cairo_text_extents(cr, "x", &extents);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    });
}

// One entry of kStandardFonts: the font family handed to cairo and the size used when setFont is
// given none.
struct StandardFont {
    const char* family;
    long size;
};

// Indexed by CFont.
const StandardFont kStandardFonts[kNumStandardFonts] = {
    {"Helvetica", 12}, {"Helvetica", 18}, {"Helvetica", 14}, {"Helvetica", 12},
    {"Helvetica", 11}, {"Helvetica", 10}, {"Helvetica", 9},  {"Symbol", 12},
};

// Accepts either a window or a graphics port: a pointer that is not a valid window is looked up as
// a port. Null answers null.
WindowRef windowFrom(void* ptr) {
    if (!ptr) return nullptr;
    auto window = static_cast<WindowRef>(ptr);
    if (IsValidWindowPtr(window)) return window;
    return GetWindowFromPort(static_cast<CGrafPtr>(ptr));
}

// Text reaches cairo as UTF-8.
std::string macRomanToUTF8(const char* text) {
    const size_t length = std::strlen(text);
    if (std::all_of(text, text + length, [](char c) { return (unsigned char)c < 0x80; }))
        return std::string(text, length);
    CFStringRef string = CFStringCreateWithCString(nullptr, text, kCFStringEncodingMacRoman);
    if (!string) return {};
    const CFIndex capacity =
        CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), kCFStringEncodingUTF8) + 1;
    // The extra byte holds the terminator; the resize afterward trims the unused tail of the
    // buffer.
    std::string utf8(size_t(capacity), '\0');
    CFStringGetCString(string, utf8.data(), capacity, kCFStringEncodingUTF8);
    CFRelease(string);
    utf8.resize(std::strlen(utf8.c_str()));
    return utf8;
}

} // namespace

// Shrinks the rect to its overlap with other. An empty overlap collapses to a zero-size rect at
// the clamped corner: (0,0,10,10) bounded by (20,0,30,10) becomes (20,0,20,0).
void CRect::bound(const CRect& other) {
    left = std::max(left, other.left);
    top = std::max(top, other.top);
    right = std::min(right, other.right);
    bottom = std::min(bottom, other.bottom);
    if (isEmpty()) *this = CRect(left, top, left, top);
}

//-----------------------------------------------------------------------------------------------
CDrawContext::CDrawContext(CFrame* frame, void* systemContext, void* window)
    : pFrame(frame), pSystemContext(systemContext), pWindow(window) {
    // The window argument is tried first, then the system context, each as either a window or a
    // port.
    WindowRef target = windowFrom(window);
    if (!target) target = windowFrom(systemContext);
    if (!pWindow) pWindow = target;
    // The window's surface is referenced because the destructor always drops one reference.
    // Without a window, a 0×0 surface takes drawing that lands nowhere.
    cairo_surface_t* content = target ? GetHeadlessWindowSurface(target) : nullptr;
    init(content ? cairo_surface_reference(content)
                 : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 0, 0));
    if (frame) {
        long x = 0, y = 0;
        frame->getPosition(x, y);
        // Only window contexts start with the drawing offset at the frame's position. Both
        // constructors set offsetScreen, which getMouseLocation uses.
        offset = offsetScreen = CPoint(x, y);
    }
    resetClipRect();
}

// Takes over the caller's reference to target, which the destructor releases. surfaceFor and
// offscreenFor each answer a new or referenced surface for this.
CDrawContext::CDrawContext(CFrame* frame, cairo_surface_t* target, void* window)
    : pFrame(frame), pSystemContext(nullptr), pWindow(window) {
    init(target);
    if (frame) {
        long x = 0, y = 0;
        frame->getPosition(x, y);
        offsetScreen = CPoint(x, y);
    }
    resetClipRect();
}

void CDrawContext::init(cairo_surface_t* target) {
    // Fontconfig has to be started before this context measures or draws any text.
    startFonts();
    surface = target;
    cr = cairo_create(surface);
    // Pixel-exact shapes, as QuickDraw draws them; text keeps its own antialiasing.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    setFont(kSystemFont);
}

// Releases the cairo context, flushes pending drawing, then drops the one surface reference this
// context holds.
CDrawContext::~CDrawContext() {
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
}

void CDrawContext::setColor(const CColor& color) {
    // Only red, green and blue are used; the source is always opaque.
    cairo_set_source_rgb(cr, color.red / 255.0, color.green / 255.0, color.blue / 255.0);
}

// Coordinates are already offset; empty sizes draw nothing.
void CDrawContext::fillPixels(long x, long y, long w, long h) {
    if (w <= 0 || h <= 0) return;
    cairo_rectangle(cr, double(x), double(y), double(w), double(h));
    cairo_fill(cr);
}

void CDrawContext::moveTo(const CPoint& point) {
    penLoc = point;
}

void CDrawContext::lineTo(const CPoint& point) {
    const long x0 = penLoc.h + offset.h, y0 = penLoc.v + offset.v;
    const long x1 = point.h + offset.h, y1 = point.v + offset.v;
    setColor(frameColor);
    // For example, a 1-pixel solid line from (2,5) to (6,5) fills x = 2, y = 5, w = 5, h = 1,
    // covering both end pixels.
    if (lineStyle == kLineSolid && (x0 == x1 || y0 == y1)) {
        // The pen hangs below and right of the point; both ends are drawn.
        fillPixels(std::min(x0, x1), std::min(y0, y1), std::labs(x1 - x0) + lineWidth,
                   std::labs(y1 - y0) + lineWidth);
    } else {
        // Shifting the ends by half the pen puts a 1-pixel line on pixel centers. Square caps
        // stretch each end by half the width, so the endpoints are drawn as well.
        const double half = lineWidth / 2.0;
        cairo_save(cr);
        cairo_set_line_width(cr, double(lineWidth));
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
        if (lineStyle == kLineOnOffDash) {
            const double dash[] = {3.0, 3.0};
            cairo_set_dash(cr, dash, 2, 0);
        }
        cairo_move_to(cr, x0 + half, y0 + half);
        cairo_line_to(cr, x1 + half, y1 + half);
        cairo_stroke(cr);
        cairo_restore(cr);
    }
    penLoc = point;
}

void CDrawContext::drawRect(const CRect& rect) {
    const long x = rect.left + offset.h, y = rect.top + offset.v;
    const long w = rect.width(), h = rect.height();
    if (w <= 0 || h <= 0) return;
    // The pen is limited to the rect's size. For example, w = 10, h = 3 and lineWidth 2 give two
    // 2-row bands that overlap, and side heights of -1, which fillPixels skips.
    const long pen = std::min({lineWidth, w, h});
    setColor(frameColor);
    fillPixels(x, y, w, pen);
    fillPixels(x, y + h - pen, w, pen);
    fillPixels(x, y + pen, pen, h - 2 * pen);
    fillPixels(x + w - pen, y + pen, pen, h - 2 * pen);
}

void CDrawContext::fillRect(const CRect& rect) {
    // The outline's top row and left column are left to drawRect.
    setColor(fillColor);
    // For example, the rect (0,0,10,10) fills columns and rows 1 through 9.
    fillPixels(rect.left + offset.h + 1, rect.top + offset.v + 1, rect.width() - 1,
               rect.height() - 1);
}

void CDrawContext::drawPoint(const CPoint& point, CColor color) {
    setColor(color);
    fillPixels(point.h + offset.h, point.v + offset.v, 1, 1);
}

double CDrawContext::getScale() const {
    double x = 1, y = 1;
    // Only the horizontal scale is read, and callers apply it to both axes.
    cairo_surface_get_device_scale(surface, &x, &y);
    return x;
}

CColor CDrawContext::getPoint(const CPoint& point) {
    // The top left pixel of the point on a surface with a backing scale.
    const double scale = getScale();
    // For example, scale 2 and point (3,4) with no offset read pixel (6,8). Points off the surface
    // answer black.
    const long x = std::lround(double(point.h + offset.h) * scale);
    const long y = std::lround(double(point.v + offset.v) * scale);
    cairo_surface_flush(surface);
    if (x < 0 || y < 0 || x >= cairo_image_surface_get_width(surface) ||
        y >= cairo_image_surface_get_height(surface))
        return kBlackCColor;
    const unsigned char* row =
        cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    uint32_t pixel;
    std::memcpy(&pixel, row + 4 * x, 4);
    const unsigned alpha =
        cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24 ? 255 : (pixel >> 24) & 0xff;
    auto channel = [&](int shift) -> unsigned char {
        const unsigned premultiplied = (pixel >> shift) & 0xff;
        // Undoes premultiplication with rounding: 64 at alpha 128 gives (16320 + 64) / 128 = 128.
        // Fully transparent pixels answer black.
        return alpha == 0 ? 0 : (unsigned char)((premultiplied * 255 + alpha / 2) / alpha);
    };
    return CColor{channel(16), channel(8), channel(0), 0};
}

void CDrawContext::setClipRect(const CRect& clip) {
    // Replaces the clip rather than intersecting it. clipRect keeps local coordinates, and
    // negative sizes clamp to 0, leaving nothing drawable.
    clipRect = clip;
    cairo_reset_clip(cr);
    cairo_rectangle(cr, double(clip.left + offset.h), double(clip.top + offset.v),
                    double(std::max(0L, clip.width())), double(std::max(0L, clip.height())));
    cairo_clip(cr);
}

void CDrawContext::resetClipRect() {
    cairo_reset_clip(cr);
    // clipRect spans the whole surface in points and local coordinates. For example, 200×100
    // pixels at scale 2 with offset (10,0) give (-10,0,90,50).
    const double scale = getScale();
    const long w = long(std::floor(cairo_image_surface_get_width(surface) / scale));
    const long h = long(std::floor(cairo_image_surface_get_height(surface) / scale));
    clipRect = CRect(-offset.h, -offset.v, w - offset.h, h - offset.v);
}

void CDrawContext::setFont(CFont fontID, const long size, long style) {
    // An unknown font index falls back to the system font, so kStandardFonts is never read out of
    // range. A size of 0 or less takes the font's standard size.
    if (fontID < 0 || fontID >= kNumStandardFonts) fontID = kSystemFont;
    fontId = fontID;
    fontSize = size > 0 ? size : kStandardFonts[fontID].size;
    fontStyle = style;
}

// setFont only records the choice; this applies it to cairo before each measurement or drawing.
void CDrawContext::applyFont() {
    cairo_select_font_face(
        cr, kStandardFonts[fontId].family,
        (fontStyle & kItalicFace) ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
        (fontStyle & kBoldFace) ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    // Points are pixels at the Mac's 72 dots per inch.
    cairo_set_font_size(cr, double(fontSize));
}

long CDrawContext::getStringWidth(const char* pStr) {
    if (!pStr) return 0;
    applyFont();
    cairo_text_extents_t extents;
    cairo_text_extents(cr, macRomanToUTF8(pStr).c_str(), &extents);
    return std::lround(extents.x_advance);
}

void CDrawContext::drawString(const char* pString, const CRect& rect, const bool opaque,
                              const CHoriTxtAlign hAlign) {
    if (!pString || rect.isEmpty()) return;
    const std::string text = macRomanToUTF8(pString);
    const double x = double(rect.left + offset.h), y = double(rect.top + offset.v);
    const double w = double(rect.width()), h = double(rect.height());
    cairo_save(cr);
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
    if (opaque) {
        setColor(fillColor);
        cairo_paint(cr);
    }
    applyFont();
    cairo_font_extents_t font;
    cairo_text_extents_t extents;
    cairo_font_extents(cr, &font);
    cairo_text_extents(cr, text.c_str(), &extents);
    double left = x;
    // Centered text starts on a whole pixel, and right-aligned text ends at the rect's right edge.
    if (hAlign == kCenterText)
        left = x + std::floor((w - extents.x_advance) / 2);
    else if (hAlign == kRightText)
        left = x + w - extents.x_advance;
    // Centers the ascent-above, descent-below box in the rect. For example, h = 20, ascent 11 and
    // descent 3 give a baseline at y + 14.
    const double baseline = y + std::round((h + font.ascent - font.descent) / 2);
    setColor(fontColor);
    cairo_move_to(cr, left, baseline);
    cairo_show_text(cr, text.c_str());
    if (fontStyle & kUnderlineFace)
        fillPixels(std::lround(left), std::lround(baseline) + 1, std::lround(extents.x_advance), 1);
    cairo_restore(cr);
}

long CDrawContext::getMouseButtons() {
    return mouseButtonsOf(GetCurrentEventButtonState(), GetCurrentEventKeyModifiers());
}

// Command maps to kControl, Option to kAlt and the Control key to kApple. For example, state 1
// with controlKey answers kRButton only.
long CDrawContext::mouseButtonsOf(UInt32 state, UInt32 keys) {
    long buttons = 0;
    if (state & 1) buttons |= kLButton;
    if (state & 2) buttons |= kRButton;
    if (state & 4) buttons |= kMButton;
    if (keys & cmdKey) buttons |= kControl;
    if (keys & shiftKey) buttons |= kShift;
    if (keys & optionKey) buttons |= kAlt;
    if (keys & controlKey) buttons |= kApple;
    // One-button mice: a Control-click is a right click.
    if ((buttons & kApple) && (buttons & kLButton)) {
        buttons &= ~(kApple | kLButton);
        buttons |= kRButton;
    }
    return buttons;
}

void CDrawContext::getMouseLocation(CPoint& point) {
    Point global;
    GetGlobalMouse(&global);
    point = CPoint(global.h, global.v);
    Rect content;
    // If the window bounds are unavailable, only the frame's screen offset is removed.
    if (GetWindowBounds(windowFrom(pWindow), kWindowContentRgn, &content) == noErr)
        point.offset(-content.left, -content.top);
    point.offset(-offsetScreen.h, -offsetScreen.v);
}

//-----------------------------------------------------------------------------------------------
namespace {

// A surface of width × height points at the backing scale of the frame's window.
cairo_surface_t* surfaceFor(CFrame* frame, long width, long height) {
    WindowRef window = frame ? windowFrom(frame->getSystemWindow()) : nullptr;
    // Without a frame or window the scale is 1.
    const double scale = window ? HIWindowGetBackingScaleFactor(window) : 1.0;
    // Pixel sizes round up: 101 points at scale 1.5 make 152 pixels. The device scale keeps
    // drawing in points.
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(std::ceil(std::max(0L, width) * scale)),
                                   int(std::ceil(std::max(0L, height) * scale)));
    if (scale != 1.0) cairo_surface_set_device_scale(surface, scale, scale);
    return surface;
}

} // namespace

COffscreenContext::COffscreenContext(CFrame* frame, long width, long height,
                                     const CColor backgroundColor)
    : CDrawContext(frame, surfaceFor(frame, width, height),
                   frame ? frame->getSystemWindow() : nullptr),
      width(std::max(0L, width)), height(std::max(0L, height)), backgroundColor(backgroundColor) {
    // The base constructor has already reset the clip, so the background covers the whole surface.
    setColor(backgroundColor);
    cairo_paint(cr);
}

namespace {

cairo_surface_t* offscreenFor(CBitmap* bitmap, bool drawInBitmap) {
    auto* image = bitmap ? static_cast<cairo_surface_t*>(bitmap->getHandle()) : nullptr;
    // No bitmap, or one without an image, gives a 0×0 surface.
    if (!image) return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 0, 0);
    // Drawing in the bitmap shares its surface, so changes show in the bitmap. Otherwise a copy
    // made with SOURCE leaves the bitmap untouched.
    if (drawInBitmap) return cairo_surface_reference(image);
    cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(bitmap->getWidth()),
                                                       int(bitmap->getHeight()));
    cairo_t* cr = cairo_create(copy);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    return copy;
}

} // namespace

COffscreenContext::COffscreenContext(CDrawContext* context, CBitmap* bitmap, bool drawInBitmap)
    : CDrawContext(context ? context->getFrame() : nullptr, offscreenFor(bitmap, drawInBitmap),
                   context ? context->getWindow() : nullptr),
      width(bitmap && bitmap->isLoaded() ? bitmap->getWidth() : 0),
      height(bitmap && bitmap->isLoaded() ? bitmap->getHeight() : 0),
      backgroundColor(kBlackCColor) {}

COffscreenContext::~COffscreenContext() = default;

void COffscreenContext::copyFrom(CDrawContext* pContext, CRect destRect, CPoint srcOffset) {
    if (!pContext) return;
    // Only where this surface has pixels: the rest of destRect keeps what it shows.
    const long originX = destRect.left - srcOffset.h, originY = destRect.top - srcOffset.v;
    // For example, destRect (10,10,60,60), srcOffset (5,5) and a 30×30 surface give origin (5,5)
    // and a destRect of (10,10,35,35).
    destRect.bound(CRect(originX, originY, originX + width, originY + height));
    if (destRect.isEmpty()) return;
    cairo_surface_flush(surface);
    cairo_t* dest = pContext->getCairo();
    cairo_save(dest);
    cairo_rectangle(dest, double(destRect.left + pContext->offset.h),
                    double(destRect.top + pContext->offset.v), double(destRect.width()),
                    double(destRect.height()));
    cairo_clip(dest);
    cairo_set_source_surface(dest, surface, double(originX + pContext->offset.h),
                             double(originY + pContext->offset.v));
    // SOURCE replaces the destination pixels, alpha included, instead of blending over them.
    cairo_set_operator(dest, CAIRO_OPERATOR_SOURCE);
    cairo_paint(dest);
    cairo_restore(dest);
}

void COffscreenContext::copyTo(CDrawContext* pContext, CRect& srcRect, CPoint destOffset) {
    if (!pContext || srcRect.isEmpty()) return;
    cairo_surface_t* source = cairo_get_target(pContext->getCairo());
    cairo_surface_flush(source);
    cairo_save(cr);
    cairo_rectangle(cr, double(destOffset.h), double(destOffset.v), double(srcRect.width()),
                    double(srcRect.height()));
    cairo_clip(cr);
    // srcRect is in pContext's local coordinates; its top-left corner lands at destOffset on this
    // surface.
    cairo_set_source_surface(cr, source, double(destOffset.h - srcRect.left - pContext->offset.h),
                             double(destOffset.v - srcRect.top - pContext->offset.v));
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_restore(cr);
}
