// The VST-style editor base. An editor attaches itself to one effect (AudioEffectX::editor)
// and keeps a link back to it; whichever of the two is destroyed first clears the other's
// link.
#pragma once

#include "platform/corefoundation/MacTypes.h"

#include <atomic>

class AudioEffectX;

class AEffGUIEditor {
public:
    virtual ~AEffGUIEditor() = default;

    // Any thread: a parameter of the effect changed; the editor only records it.
    virtual void setParameter(SInt32 /*index*/, float /*value*/) {}
    // Any thread: the program changed.
    virtual void update() {}
    // Control thread: the effect asks the editor to show its state again.
    virtual void resume() {}

    AudioEffectX* getEffectLink() const { return effect.load(std::memory_order_relaxed); }

protected:
    friend class AudioEffectX;
    // The effect this editor belongs to; cleared by the effect's destructor.
    std::atomic<AudioEffectX*> effect{nullptr};
};
