// Test helpers: a Quillfen that exposes its processing state, and an editor that records what
// the effect tells it.
#pragma once

#include "editor/AEffGUIEditor.h"
#include "effect/Quillfen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct QuillfenProbe : Quillfen {
    QuillfenProbe() : Quillfen(nullptr) {}
    using Quillfen::cutoff;
    using Quillfen::delayLine;
    using Quillfen::filterStage1;
    using Quillfen::filterStage2;
    using Quillfen::holdCount;
    using Quillfen::keyInputs;
    using Quillfen::resonance;
    using Quillfen::wetGain;
    using Quillfen::writeIndex;

    float stored(SInt32 index) {
        AudioUnitParameterValue v = -1;
        AUBase::GetParameter(AudioUnitParameterID(index), kAudioUnitScope_Global, 0, v);
        return v;
    }

    // Runs frames of constant stereo input through processReplacing; returns left and right.
    std::pair<std::vector<float>, std::vector<float>> run(const std::vector<float>& left,
                                                          const std::vector<float>& right) {
        std::vector<float> inL = left, inR = right, outL(left.size()), outR(left.size());
        float* in[2] = {inL.data(), inR.data()};
        float* out[2] = {outL.data(), outR.data()};
        processReplacing(in, out, SInt32(left.size()));
        return {outL, outR};
    }
};

// The value (0 … 1) that stands for a parameter's word; a word it lacks fails the test.
inline float wordValue(QuillfenParameter p, const char* word) {
    const ParameterInfo& info = kParameterTable[size_t(p)];
    for (int32_t i = 0; i < info.wordCount(); ++i)
        if (std::string(info.word(i)) == word) return info.wordValue(i);
    ADD_FAILURE() << word;
    return 0.0f;
}

// The value (0 … 1) of an amount in the parameter's unit (ms, dB, Hz).
inline float unitValue(QuillfenParameter p, double amount) {
    return quillfen::valueOfUnit(kParameterTable[size_t(p)], amount);
}

struct RecordingEditor : AEffGUIEditor {
    RecordingEditor() : AEffGUIEditor(nullptr) {}
    void setParameter(SInt32 index, float value) override {
        calls.push_back("setParameter " + std::to_string(index) + " " + std::to_string(value));
    }
    void update() override { calls.push_back("update"); }
    void resume() override { calls.push_back("resume"); }
    void attach(AudioEffectX* fx) {
        effect = fx;
        fx->setEditor(this);
    }
    AudioEffectX* linkedEffect() const { return getEffectLink(); }
    std::vector<std::string> calls;
};
