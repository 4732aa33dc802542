/*
 * Checks what the AudioEffectX base class does by default, through PlainEffect, which overrides
 * only processing and program naming. Constructing it with 4 and 3 gives four presets and three
 * parameters. The tests cover the parameter store, the preset list and stream formats, the default
 * answers of the VST-style getters, and program-name lookup. They also cover the effect and editor
 * clearing their links to each other on destruction, and how apAudioBuffer grows.
 */
#include "QuillfenProbe.h"

#include "adapter/apAudioBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// An effect that overrides nothing but processReplacing and its program name.
struct PlainEffect : AudioEffectX {
    PlainEffect() : AudioEffectX(nullptr, 4, 3) {}
    void processReplacing(float**, float**, SInt32) override {}
    void getProgramName(char* name) override {
        // The name is built from getProgram(), so the indexed lookup test can see which program
        // was current while the name was read.
        std::snprintf(name, 24, "Program %d", int(getProgram()));
    }
    using AudioEffectX::presets;
};

TEST(AudioEffectX, ConstructionFillsTheStoreWithZerosAndNamesPresetsDefault) {
    PlainEffect fx;
    for (AudioUnitParameterID id = 0; id < 3; ++id) {
        AudioUnitParameterValue v = -1;
        EXPECT_EQ(fx.AUBase::GetParameter(id, kAudioUnitScope_Global, 0, v), noErr);
        EXPECT_EQ(v, 0.0f);
    }
    AudioUnitParameterValue v;
    // Id 3 is one past the three parameters, so the lookup must fail.
    EXPECT_NE(fx.AUBase::GetParameter(3, kAudioUnitScope_Global, 0, v), noErr);
    for (SInt32 i = 0; i < 4; ++i) {
        EXPECT_EQ(fx.presets[i].presetNumber, i);
        EXPECT_TRUE(CFEqual(fx.presets[i].presetName, CFSTR("Default")));
    }
    // No preset has been chosen yet, so the current one is numbered -1 and named "Untitled".
    EXPECT_EQ(fx.GetCurrentPreset().presetNumber, -1);
    EXPECT_TRUE(CFEqual(fx.GetCurrentPreset().presetName, CFSTR("Untitled")));
    const auto& format = fx.GetStreamFormat(kAudioUnitScope_Input, 0);
    EXPECT_EQ(format.mSampleRate, 44100.0);
    EXPECT_EQ(format.mChannelsPerFrame, 2u);
    EXPECT_TRUE(IsCanonicalStreamFormat(fx.GetStreamFormat(kAudioUnitScope_Output, 0)));
}

TEST(AudioEffectX, DefaultsOfTheVstInterface) {
    PlainEffect fx;
    char text[32] = "untouched";
    fx.getParameterName(0, text);
    fx.getParameterLabel(0, text);
    fx.getParameterDisplay(0, text);
    // None of the three text getters writes anything by default, so the buffer keeps its starting
    // text.
    EXPECT_STREQ(text, "untouched");
    EXPECT_EQ(fx.getDefaultValue(0), 0.5f);
    EXPECT_EQ(fx.getParameter(0), 0.0f);
    void* chunk = nullptr;
    EXPECT_EQ(fx.getChunk(&chunk, false), 0);
    EXPECT_EQ(fx.processEvents(nullptr), 1);
    EXPECT_FALSE(fx.updateDisplay());
    EXPECT_EQ(fx.fxIdle(), 1);
    EXPECT_EQ(fx.getGetTailSize(), 1);
    EXPECT_EQ(fx.getVendorVersion(), SInt32(fx.Version()));
    EXPECT_EQ(fx.getIndexNumber(0), 0);
    EXPECT_TRUE(fx.ioChanged());
}

TEST(AudioEffectX, DefaultProgramNameLookupRestoresTheCurrentProgram) {
    PlainEffect fx;
    fx.setProgram(2);
    char text[24] = "untouched";
    // Index 4 is past the four programs: the call returns false and leaves the text alone.
    EXPECT_FALSE(fx.getProgramNameIndexed(0, 4, text));
    EXPECT_STREQ(text, "untouched");
    EXPECT_TRUE(fx.getProgramNameIndexed(0, 3, text));
    EXPECT_STREQ(text, "Program 3");
    EXPECT_EQ(fx.getProgram(), 2);
}

TEST(AudioEffectX, EffectAndEditorClearEachOthersLinks) {
    RecordingEditor editor;
    {
        auto fx = std::make_unique<PlainEffect>();
        editor.attach(fx.get());
        EXPECT_TRUE(fx->updateDisplay());
        EXPECT_EQ(editor.calls.back(), "resume");
    }
    // The effect was destroyed at the end of the inner scope, and the editor's link to it must be
    // gone.
    EXPECT_EQ(editor.linkedEffect(), nullptr);
}

TEST(ApAudioBuffer, GrowsOnlyAndNeverShrinks) {
    apAudioBuffer buffer;
    EXPECT_EQ(buffer.size, 2048);
    float* first = buffer.data;
    // A request below the current 2048 keeps the same storage.
    buffer.assureSize(1024);
    EXPECT_EQ(buffer.data, first);
    buffer.assureSize(4096);
    EXPECT_EQ(buffer.size, 4096);
    buffer.data[4095] = 1.0f; // the whole new room is usable
    buffer.assureSize(2048);
    EXPECT_EQ(buffer.size, 4096);
}

} // namespace
