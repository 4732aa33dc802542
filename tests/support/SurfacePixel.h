// 0xRRGGBB of an opaque pixel of a cairo image surface (ARGB32), for the drawing tests.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

inline uint32_t surfacePixel(cairo_surface_t* surface, long x, long y) {
    cairo_surface_flush(surface);
    uint32_t p;
    std::memcpy(&p,
                cairo_image_surface_get_data(surface) +
                    y * cairo_image_surface_get_stride(surface) + 4 * x,
                4);
    return p & 0xffffff;
}

// 0xRRGGBB as "#rrggbb", for failure messages.
inline std::string rgbText(uint32_t rgb) {
    char text[8];
    std::snprintf(text, sizeof text, "#%06x", unsigned(rgb));
    return text;
}
