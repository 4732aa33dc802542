// Records of the VST-style effect interface.
#pragma once

#include "platform/corefoundation/MacTypes.h"
#include "platform/vstgui/VstKeyCode.h"

#include <cstdint>

// The editor's size in pixels.
struct ERect {
    SInt16 top;
    SInt16 left;
    SInt16 bottom;
    SInt16 right;
};

// One event with a fixed 16-byte payload; deltaFrames places it within the block being processed.
struct VstEvent {
    SInt32 type;
    SInt32 byteSize;
    SInt32 deltaFrames;
    SInt32 flags;
    char data[16];
};

struct VstEvents {
    SInt32 numEvents;
    intptr_t reserved;
    // numEvents gives how many of these pointers are set; the array is declared with room for two.
    VstEvent* events[2];
};

struct VstWindow {
    char title[128];
    SInt16 xPos;
    SInt16 yPos;
    SInt16 width;
    SInt16 height;
    SInt32 style;
    void* parent;
    void* userHandle;
    void* winHandle;
    // Reserved bytes that keep the record's size fixed.
    char future[104];
};

// Bits that combine in VstPinProperties::flags.
enum : SInt32 {
    kVstPinIsActive = 1 << 0,
    kVstPinIsStereo = 1 << 1,
    kVstPinUseSpeaker = 1 << 2,
};

struct VstPinProperties {
    char label[64];
    SInt32 flags;
    SInt32 arrangementType;
    char shortLabel[8];
    // Reserved bytes that keep the record's size fixed.
    char future[48];
};

// A request to choose files; the system's own selector answers it.
struct VstFileSelect {
    SInt32 command;
    SInt32 type;
    SInt32 macCreator;
    SInt32 nbFileTypes;
    void* fileTypes;
    char title[1024];
    char* initialPath;
    char* returnPath;
    SInt32 sizeReturnPath;
    char** returnMultiplePaths;
    SInt32 nbReturnPath;
    intptr_t reserved;
    // Reserved bytes that keep the record's size fixed.
    char future[116];
};

// Transport and tempo as a host reports them.
struct VstTimeInfo {
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    SInt32 timeSigNumerator;
    SInt32 timeSigDenominator;
    SInt32 smpteOffset;
    SInt32 smpteFrameRate;
    SInt32 samplesToNextClock;
    SInt32 flags;
};

// Bits of VstTimeInfo::flags; each one says whether ppqPos or tempo holds a valid value.
enum : SInt32 {
    kVstPpqPosValid = 1 << 9,
    kVstTempoValid = 1 << 10,
};
