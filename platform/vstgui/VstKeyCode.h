// A key press as the VST-style interfaces pass it to editors and views.
#pragma once

#include "platform/corefoundation/MacTypes.h"

struct VstKeyCode {
    SInt32 character; // the character, for keys that have one
    UInt8 virt;       // a VstVirtualKey, for keys that have no character
    UInt8 modifier;   // VstModifierKey bits
};

enum VstVirtualKey : UInt8 {
    VKEY_BACK = 1,
    VKEY_TAB,
    VKEY_CLEAR,
    VKEY_RETURN,
    VKEY_PAUSE,
    VKEY_ESCAPE,
    VKEY_SPACE,
    VKEY_NEXT,
    VKEY_END,
    VKEY_HOME,
    VKEY_LEFT,
    VKEY_UP,
    VKEY_RIGHT,
    VKEY_DOWN,
    VKEY_PAGEUP,
    VKEY_PAGEDOWN,
};

enum VstModifierKey : UInt8 {
    MODIFIER_SHIFT = 1 << 0,
    MODIFIER_ALTERNATE = 1 << 1,
    MODIFIER_COMMAND = 1 << 2,
    MODIFIER_CONTROL = 1 << 3,
};
