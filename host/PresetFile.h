// Preset files: a unit's saved state (the kAudioUnitProperty_ClassInfo dictionary) kept as a
// property list on disk, as a Mac host keeps an .aupreset. Written as XML; read as XML or
// binary. Everything read from a file is checked, every length included, before a unit sees
// it. Control thread.
#pragma once

#include "platform/components/Components.h"
#include "platform/corefoundation/CFPropertyList.h"

#include <string>
#include <vector>

namespace quillfen::host {

// One entry of a "data" parameter block.
struct StateParameter {
    UInt32 scope;
    UInt32 element;
    UInt32 id;
    Float32 value;
};

// What a state dictionary holds, in plain values.
struct StateSummary {
    // Present when the keys hold numbers.
    bool hasVersion = false, hasIdentity = false;
    SInt32 version = 0;
    ComponentDescription component{};
    std::string name;
    bool hasData = false;
    size_t dataBytes = 0;
    size_t dataBlocks = 0;
    std::vector<StateParameter> parameters;
    // Every key, in sorted order, with a short description of its value.
    std::vector<std::pair<std::string, std::string>> keys;
};

// The property list (XML or binary) in the file at path, a preset or a bundle's Info.plist,
// owned by the caller (the Create rule); null with a one-line message naming path.
CFPropertyListRef createPropertyListFromFile(const std::string& path, std::string& error);
// Writes state as an XML property list to path, through a temporary file.
bool writePropertyListFile(CFPropertyListRef state, const std::string& path, std::string& error);

// Reads a state dictionary; false with a message naming the key at fault (not a dictionary,
// a key of the wrong type, or a "data" value whose blocks do not add up to its length).
bool summarizeState(CFPropertyListRef state, StateSummary& summary, std::string& error);
// summarizeState, and the identity keys must name component with version 0: the checks a
// state passes before it is handed to a unit.
bool checkStateFor(CFPropertyListRef state, const ComponentDescription& component,
                   std::string& error);

// A preset of the library that comes with the command: an .aupreset whose "name" and
// "description" keys say what it is.
struct LibraryPreset {
    std::string name;
    std::string description;
    std::string path;
};
// The library's folder: presets/ beside the running command.
std::string defaultPresetLibraryPath();
// Every good .aupreset in folder, sorted by name; one file at fault (unreadable, not a file,
// not a property list, not a state, no name or description) is left out, and skipped gets a
// one-line message naming it. False with a message only when the folder cannot be read.
bool readPresetLibrary(const std::string& folder, std::vector<LibraryPreset>& presets,
                       std::vector<std::string>& skipped, std::string& error);

} // namespace quillfen::host
