// The drawing module, libQuillfenDrawing.so beside the system library: what the host and the
// command draw (the editor in a headless window, the trigger plot, the editor in an X11
// window) with the libraries that takes (libQuillfenWindows, cairo, X11). A program loads it
// the first time it asks for one of its entries, so a program that only renders loads none of
// them. Any thread; once loaded the module stays for the life of the process.
#pragma once

#include <string>

namespace quillfen::host {

// The module's entry called name, or null with a message in error when the module cannot be
// loaded or has no such entry.
void* drawingSymbol(const char* name, std::string& error);

template <class Function> Function drawingEntry(const char* name, std::string& error) {
    return reinterpret_cast<Function>(drawingSymbol(name, error));
}

} // namespace quillfen::host
