/*
 * Looks up the view components the unit lists, takes the first one registered, and hands it with
 * the unit to the drawing module's session maker, which loads that module on first use.
 */
#include "host/EditorSession.h"
#include "host/Drawing.h"
#include "host/PluginBundle.h"

#include <vector>

namespace quillfen::host {

std::unique_ptr<EditorSession> EditorSession::open(AudioUnit unit, std::string& error,
                                                   bool realClock, double scale) {
    UInt32 size = 0;
    Boolean writable = false;
    std::vector<ComponentDescription> views;
    // When the property cannot be queried, views stays empty and the unit is reported as having no
    // view component.
    if (AudioUnitGetPropertyInfo(unit, kAudioUnitProperty_GetUIComponentList,
                                 kAudioUnitScope_Global, 0, &size, &writable) == noErr) {
        views.resize(size / sizeof(ComponentDescription));
        // A failed read clears the list, so no half-filled descriptions are searched.
        if (!views.empty() &&
            AudioUnitGetProperty(unit, kAudioUnitProperty_GetUIComponentList,
                                 kAudioUnitScope_Global, 0, views.data(), &size) != noErr)
            views.clear();
    }
    Component view = nullptr;
    for (ComponentDescription& d : views)
        if ((view = FindNextComponent(nullptr, &d))) break;
    if (!view) {
        error = "the bundle has no view component";
        // Only the first description the unit gave is named in the message.
        if (!views.empty())
            error += " (the unit names " + fourCharString(views[0].componentType) + "/" +
                     fourCharString(views[0].componentSubType) + "/" +
                     fourCharString(views[0].componentManufacturer) + ")";
        return nullptr;
    }
    // drawingSymbol has already put the reason in error when this is null.
    const auto openSession = drawingEntry<OpenEditorSession>(kOpenEditorSession, error);
    if (!openSession) return nullptr;
    return std::unique_ptr<EditorSession>(openSession(view, unit, error, realClock, scale));
}

} // namespace quillfen::host
