// Headless windows: content surfaces, bounds, ports and invalidation.
#include "platform/carbon/CarbonInternal.h"

#include <cairo.h>

#include <cmath>

#include <cstdio>
#include <string>

namespace {

// Differences truncated to SInt16. A rect with right below left gives a negative width, which
// callers reject.
SInt16 width(const Rect& r) {
    return SInt16(r.right - r.left);
}
SInt16 height(const Rect& r) {
    return SInt16(r.bottom - r.top);
}

// A white surface for content of w × h points at the backing scale (its pixels are the points
// times the scale, rounded up; drawing on it is in points), with the old surface's pixels
// copied to its top left.
cairo_surface_t* makeSurface(SInt16 w, SInt16 h, double scale, cairo_surface_t* old) {
    // Pixel sizes round up. Example: 101 × 50 points at scale 1.25 give 127 × 63 pixels, since
    // 126.25 and 62.5 round up to 127 and 63.
    cairo_surface_t* surface = cairo_image_surface_create(
        CAIRO_FORMAT_ARGB32, int(std::ceil(w * scale)), int(std::ceil(h * scale)));
    cairo_surface_set_device_scale(surface, scale, scale);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // The copy uses the old surface's own pixel size. If the new surface is smaller, the copy is
    // clipped; if larger, the rest stays white.
    if (old) {
        // Pixel for pixel: both in device pixels for the copy.
        double oldX = 1, oldY = 1;
        cairo_surface_get_device_scale(old, &oldX, &oldY);
        // Undoes the new surface's device scale, so one user unit is one device pixel.
        cairo_scale(cr, 1 / scale, 1 / scale);
        // The old surface's scale is set to 1 only for the copy and restored at the end, so its
        // pixels map one to one.
        cairo_surface_set_device_scale(old, 1, 1);
        cairo_set_source_surface(cr, old, 0, 0);
        // SOURCE replaces the white with the old pixels, alpha included, instead of blending over
        // it.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_rectangle(cr, 0, 0, cairo_image_surface_get_width(old),
                        cairo_image_surface_get_height(old));
        cairo_fill(cr);
        cairo_surface_set_device_scale(old, oldX, oldY);
    }
    cairo_destroy(cr);
    return surface;
}

// A move only updates content. A change of size builds a new surface that keeps the old pixels at
// the top left.
void setContent(WindowRef window, const Rect& content) {
    const bool resized =
        width(content) != width(window->content) || height(content) != height(window->content);
    window->content = content;
    if (resized) {
        cairo_surface_t* old = window->surface;
        window->surface = makeSurface(width(content), height(content), window->scale, old);
        // The old surface is destroyed only after makeSurface has copied from it.
        cairo_surface_destroy(old);
        if (window->root) {
            // The root control gets the whole content in local coordinates, ordered top, left,
            // bottom, right.
            Rect all{0, 0, height(content), width(content)};
            SetControlBounds(window->root, &all);
        }
    }
}

} // namespace

OSStatus CreateNewWindow(WindowClass windowClass, WindowAttributes attributes,
                         const Rect* contentBounds, WindowRef* outWindow) {
    // A zero width or height is accepted; only negative sizes fail.
    if (!contentBounds || !outWindow) return paramErr;
    if (width(*contentBounds) < 0 || height(*contentBounds) < 0) return paramErr;
    auto* window = new OpaqueWindowPtr;
    window->windowClass = windowClass;
    window->attributes = attributes;
    // The plain window class has no title bar, so its structure and content bounds coincide.
    window->titleBarHeight = windowClass == kPlainWindowClass ? 0 : kHeadlessWindowTitleBarHeight;
    window->content = *contentBounds;
    window->surface = makeSurface(width(*contentBounds), height(*contentBounds), 1.0, nullptr);
    // The window is registered before its pointer is returned, so IsValidWindowPtr accepts it at
    // once.
    carbon::addWindow(window);
    carbon::registerTarget(&window->target);
    *outWindow = window;
    return noErr;
}

OSStatus CreateHeadlessWindow(SInt16 width, SInt16 height, WindowAttributes attributes,
                              WindowRef* outWindow) {
    const SInt16 top = kHeadlessWindowTitleBarHeight;
    // The content sits just below the title bar. Example: width 400, height 300 gives top T, left
    // 0, bottom T + 300, right 400, where T is the title bar height.
    Rect content{top, 0, SInt16(top + height), width};
    return CreateNewWindow(kDocumentWindowClass, attributes, &content, outWindow);
}

void DisposeWindow(WindowRef window) {
    // An unknown or already disposed pointer stops here, so disposing twice never deletes twice.
    // Removing it first makes IsValidWindowPtr reject the window from here on.
    if (!carbon::removeWindow(window)) return;
    if (window->root) DisposeControl(window->root);
    carbon::unregisterTarget(&window->target);
    cairo_surface_destroy(window->surface);
    delete window;
}

OSStatus CarbonWindowSetBackingScale(WindowRef window, double scale) {
    if (!IsValidWindowPtr(window)) return errInvalidWindowPtr;
    // Written as a negated range test so that NaN also returns paramErr.
    if (!(scale >= 1.0 && scale <= 4.0)) return paramErr;
    if (scale == window->scale) return noErr;
    window->scale = scale;
    cairo_surface_t* old = window->surface;
    // The surface is rebuilt without the old pixels, so it is white until redrawn. Example: 200 ×
    // 100 points at scale 2 become 400 × 200 pixels.
    window->surface = makeSurface(width(window->content), height(window->content), scale, nullptr);
    cairo_surface_destroy(old);
    return noErr;
}

double HIWindowGetBackingScaleFactor(WindowRef window) {
    return IsValidWindowPtr(window) ? window->scale : 1.0;
}

cairo_surface_t* GetHeadlessWindowSurface(WindowRef window) {
    return IsValidWindowPtr(window) ? window->surface : nullptr;
}

OSStatus WriteHeadlessWindowPNG(WindowRef window, const char* path) {
    if (!IsValidWindowPtr(window) || !path) return paramErr;
    // Written beside the target and renamed, so that a failure leaves no half-written file.
    const std::string temporary = std::string(path) + ".part";
    // Pending drawing reaches the image memory before it is encoded.
    cairo_surface_flush(window->surface);
    if (cairo_surface_write_to_png(window->surface, temporary.c_str()) != CAIRO_STATUS_SUCCESS) {
        std::remove(temporary.c_str());
        return ioErr;
    }
    if (std::rename(temporary.c_str(), path) != 0) {
        std::remove(temporary.c_str());
        return ioErr;
    }
    return noErr;
}

OSStatus GetWindowBounds(WindowRef window, WindowRegionCode regionCode, Rect* globalBounds) {
    if (!IsValidWindowPtr(window)) return errInvalidWindowPtr;
    if (!globalBounds) return paramErr;
    Rect r = window->content;
    switch (regionCode) {
    case kWindowStructureRgn:
        // With content top 40 and a title bar of 20, the structure starts at 20.
        r.top = SInt16(r.top - window->titleBarHeight);
        break;
    case kWindowTitleBarRgn:
        // The title bar is the strip directly above the content. In the same example it spans 20
        // to 40.
        r.bottom = r.top;
        r.top = SInt16(r.top - window->titleBarHeight);
        break;
    case kWindowContentRgn:
    case kWindowGlobalPortRgn:
        break;
    default:
        return errWindowRegionCodeInvalid;
    }
    *globalBounds = r;
    return noErr;
}

void SizeWindow(WindowRef window, SInt16 w, SInt16 h, Boolean fUpdate) {
    // Negative sizes are ignored silently. The top left corner stays put and only the size
    // changes.
    if (!IsValidWindowPtr(window) || w < 0 || h < 0) return;
    const Rect& c = window->content;
    setContent(window, Rect{c.top, c.left, SInt16(c.top + h), SInt16(c.left + w)});
    if (fUpdate) InvalWindowRect(window, nullptr);
}

OSStatus GetWindowAttributes(WindowRef window, WindowAttributes* outAttributes) {
    if (!IsValidWindowPtr(window)) return errInvalidWindowPtr;
    if (!outAttributes) return paramErr;
    *outAttributes = window->attributes;
    return noErr;
}

EventTargetRef GetWindowEventTarget(WindowRef window) {
    return IsValidWindowPtr(window) ? &window->target : nullptr;
}

// The rect is ignored, so the whole window is invalidated. If an update event for this window is
// already queued, nothing more is posted.
OSStatus InvalWindowRect(WindowRef window, const Rect*) {
    if (!IsValidWindowPtr(window)) return errInvalidWindowPtr;
    EventQueueRef queue = GetMainEventQueue();
    {
        // The queue lock is held only for the scan and is released before the new event is built
        // and posted.
        std::lock_guard lock(carbon::queueMutex());
        for (const auto& entry : queue->entries) {
            WindowRef target = nullptr;
            if (entry.event->eventClass == kEventClassWindow &&
                entry.event->eventKind == kEventWindowUpdate &&
                carbon::readParameter(entry.event, kEventParamDirectObject, typeWindowRef, &target,
                                      sizeof(void*)) && // a window's address
                target == window)
                return noErr;
        }
    }
    EventRef update = nullptr;
    CreateEvent(nullptr, kEventClassWindow, kEventWindowUpdate, 0, kEventAttributeNone, &update);
    // The parameter is the WindowRef value itself, the pointer's bytes, copied from the local
    // variable.
    SetEventParameter(update, kEventParamDirectObject, typeWindowRef, sizeof(void*), &window);
    OSStatus status = PostEventToQueue(queue, update, kEventPriorityStandard);
    // The reference made by CreateEvent is released once the event has been posted.
    ReleaseEvent(update);
    return status;
}

CGrafPtr GetWindowPort(WindowRef window) {
    return IsValidWindowPtr(window) ? &window->port : nullptr;
}

WindowRef GetWindowFromPort(CGrafPtr port) {
    // A null port gives null without taking the window lock. Otherwise every live window is
    // searched for one whose port address matches.
    return port ? carbon::windowOfPort(port) : nullptr;
}

Rect* GetPortBounds(CGrafPtr port, Rect* rect) {
    if (!rect) return rect;
    WindowRef window = GetWindowFromPort(port);
    *rect = window ? Rect{0, 0, height(window->content), width(window->content)} : Rect{};
    return rect;
}

Rect* GetWindowPortBounds(WindowRef window, Rect* bounds) {
    return GetPortBounds(GetWindowPort(window), bounds);
}
