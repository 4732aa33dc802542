// Running the built quillfen command from a test, as a user runs it, on files made in a
// temporary folder; reading and writing the audio files with libsndfile; and the effect's
// per-sample algorithm written out independently, to check rendered samples against.
#pragma once

#include "effect/QuillfenParameters.h"
#include "support/AudioFiles.h"
#include "support/ChildProcess.h"
#include "support/Refusals.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

using CommandResult = quillfen::test::ChildResult;

// In the sanitizer trees the two heaviest runs are cut down (one rate for the preset claims, a
// tenth of the keys for the large preset): the sanitizers look at the code each run takes, and
// the release tree runs them whole.
#ifdef QUILLFEN_TEST_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

class CommandLine : public ::testing::Test {
protected:
    void SetUp() override;

    // A path in the test's own folder.
    std::string path(const std::string& name) const { return (folder / name).string(); }
    // Runs quillfen with args; standard input is empty, the outputs are captured.
    CommandResult run(const std::vector<std::string>& args) const;
    // The same with input on standard input, through a pipe.
    CommandResult runWithInput(const std::vector<std::string>& args,
                               const std::string& input) const;
    // The same with another copy of the command.
    CommandResult runProgram(const std::string& program,
                             const std::vector<std::string>& args) const;
    // Each command line refused as the table says, and no file left in the folder.
    void expectRefusals(const std::vector<quillfen::test::Refusal>& refusals) const;
    // The names in the test's folder.
    std::set<std::string> files() const;

    void writeAudio(const std::string& name, const Planar& channels, int sampleRate) const;
    AudioFile readAudio(const std::string& name) const;
    std::string readText(const std::string& name) const;
    void writeText(const std::string& name, const std::string& text) const;

    quillfen::test::TempFolder temporary{"quillfen-cli"};
    std::filesystem::path folder;
};

// Whether actual holds expected's channels and frames, each sample within 1e-6.
::testing::AssertionResult samplesMatch(const Planar& actual, const Planar& expected);

// A test signal: loud square bursts over a quiet sine, different in the two channels, so that
// the trigger opens and closes and the mono mix matters.
Planar testSignal(size_t frames, size_t channels);

// The effect's processing, sample by sample, from a freshly opened unit. Parameters are the
// normalised values by index; a change can be scheduled at a frame.
class ReferenceEffect {
public:
    // Parameters by the effect's own indices (kWet … kDirection, kNumParams).
    using enum QuillfenParameter;
    using Parameter = QuillfenParameter;
    std::array<float, kNumParams> value = {0.5f, 0.5f, 0.5f, 0.4f, 1.0f, 0.0f,
                                           0.0f, 1.0f, 1.0f, 1.0f, 0.0f};
    struct Change {
        size_t frame;
        Parameter parameter;
        float value;
    };

    // With channels, the trigger hears this key's mono mix (a single channel as both), silence
    // past its end, as with listen=key; empty, the input's.
    Planar key;

    // Processes input (one or two channels) into outChannels; a single output channel holds
    // what the effect writes last, the right result.
    Planar process(const Planar& input, size_t outChannels, std::vector<Change> changes = {});

private:
    std::vector<float> line = std::vector<float>(44100, 0.0f);
    int holdCount = 0, writeIndex = 0;
    float stage1 = 0, stage2 = 0, wetGain = 0;
};
