/*
 * Runs the built command as a child process, with its arguments after the program path and its
 * outputs captured, on files kept in a temporary folder that SetUp fixes before each test. Audio
 * and text move to and from that folder by name through path. samplesMatch and testSignal support
 * comparisons of rendered audio. ReferenceEffect::process steps a delay line, a hold-counted
 * trigger, a smoothed wet gain and a two-stage filter frame by frame, and keeps that state between
 * calls.
 */
#include "CommandTestSupport.h"

#include <cmath>

namespace fs = std::filesystem;

void CommandLine::SetUp() {
    // Every path() and files() call relies on folder, so a failed temporary folder stops the test
    // here.
    ASSERT_FALSE(temporary.path.empty());
    folder = temporary.path;
}

CommandResult CommandLine::run(const std::vector<std::string>& args) const {
    return runProgram(QUILLFEN_COMMAND, args);
}

CommandResult CommandLine::runWithInput(const std::vector<std::string>& args,
                                        const std::string& input) const {
    std::vector<std::string> argv{QUILLFEN_COMMAND};
    argv.insert(argv.end(), args.begin(), args.end());
    quillfen::test::ChildOptions options;
    // options points at input rather than holding a copy, which holds because runChild returns
    // before input goes out of scope.
    options.input = &input;
    return quillfen::test::runChild(argv, options);
}

CommandResult CommandLine::runProgram(const std::string& program,
                                      const std::vector<std::string>& args) const {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    return quillfen::test::runChild(argv);
}

void CommandLine::expectRefusals(const std::vector<quillfen::test::Refusal>& refusals) const {
    // The lambda captures this, so each refusal runs the same command that run uses.
    quillfen::test::expectRefusals(
        [this](const std::vector<std::string>& args) { return run(args); }, folder, refusals);
}

std::set<std::string> CommandLine::files() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

void CommandLine::writeAudio(const std::string& name, const Planar& channels,
                             int sampleRate) const {
    std::string error;
    ASSERT_TRUE(quillfen::test::writeAudioFile(path(name), channels, sampleRate, 0, &error))
        << error;
}

AudioFile CommandLine::readAudio(const std::string& name) const {
    std::string error;
    AudioFile audio = quillfen::test::readAudioFile(path(name), &error);
    // The failure is recorded, but the audio read so far is still returned to the caller.
    EXPECT_TRUE(error.empty()) << error;
    return audio;
}

std::string CommandLine::readText(const std::string& name) const {
    return quillfen::test::readBytes(path(name));
}

void CommandLine::writeText(const std::string& name, const std::string& text) const {
    quillfen::test::writeBytes(path(name), text);
}

::testing::AssertionResult samplesMatch(const Planar& actual, const Planar& expected) {
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure()
               << actual.size() << " channels instead of " << expected.size();
    for (size_t c = 0; c < expected.size(); ++c) {
        if (actual[c].size() != expected[c].size())
            return ::testing::AssertionFailure() << "channel " << c << ": " << actual[c].size()
                                                 << " frames instead of " << expected[c].size();
        for (size_t i = 0; i < expected[c].size(); ++i)
            if (std::fabs(actual[c][i] - expected[c][i]) > 1e-6f)
                return ::testing::AssertionFailure()
                       << "channel " << c << ", frame " << i << ": " << actual[c][i]
                       << " instead of " << expected[c][i];
    }
    return ::testing::AssertionSuccess();
}

Planar testSignal(size_t frames, size_t channels) {
    Planar out(channels, std::vector<float>(frames));
    for (size_t i = 0; i < frames; ++i) {
        // Frames 0–399 of every 1000 are loud; the square flips every 37 frames, so frame 37 gives
        // (37/37)%2 = 1 and +0.6.
        const bool loud = i % 1000 < 400;
        const float square = (i / 37) % 2 ? 0.6f : -0.6f;
        const float quiet = 0.05f * float(std::sin(0.01 * double(i)));
        out[0][i] = loud ? square + quiet : quiet;
        if (channels > 1) out[1][i] = loud ? 0.8f * square - quiet : 0.5f * quiet;
    }
    return out;
}

Planar ReferenceEffect::process(const Planar& input, size_t outChannels,
                                std::vector<Change> changes) {
    const size_t frames = input[0].size();
    Planar out(outChannels, std::vector<float>(frames));
    size_t next = 0;
    for (size_t i = 0; i < frames; ++i) {
        // A change is applied only when its frame equals i, so the list must be sorted by frame.
        for (; next < changes.size() && changes[next].frame == i; ++next)
            value[changes[next].parameter] = changes[next].value;
        const float* v = value.data();
        // Seconds to frames at 44100, rounded to nearest: 0.5 gives 22050.
        const int delayLength = int(v[kDelayLen] * 44100.0f + 0.5f);
        const int holdLength = int(v[kTreshLength] * 44100.0f + 0.5f);
        const float cutoff = std::min(0.99f, std::max(0.01f, v[kFilterCutoff]));
        const float resonance = std::min(0.98f, v[kFilterReso]);

        const float L = input[0][i], R = input[input.size() > 1 ? 1 : 0][i];
        // The index advances before the read, so the sample read at writeIndex is the one written
        // delayLength frames earlier.
        if (++writeIndex >= delayLength) writeIndex = 0;
        const float x = (L + R) * 0.5f;
        float heard = x;
        if (!key.empty())
            heard = i < key[0].size() ? (key[0][i] + key[key.size() > 1 ? 1 : 0][i]) * 0.5f : 0.0f;
        const bool up = v[kDirection] >= 0.5f;
        const bool qualifies =
            up ? !(std::fabs(heard) < v[kThreshold]) : !(std::fabs(heard) > v[kThreshold]);
        holdCount = qualifies ? holdCount + 1 : 0;
        // The wet target opens only after holdLength qualifying frames in a row; any frame that
        // fails resets the count.
        const float target = holdCount >= holdLength ? v[kWet] : 0.0f;
        const float d = line[size_t(writeIndex)];
        line[size_t(writeIndex)] = v[kDelayFb] * d + x;
        // The gain moves a tenth of the way to target each frame.
        wetGain = wetGain + (target - wetGain) * 0.1f;
        // With resonance 0.5 and cutoff 0.5, feedback is 0.5 + 0.5/0.5 = 1.5.
        const float feedback = resonance + resonance / (1.0f - cutoff);
        stage1 = stage1 + cutoff * ((d - stage1) + feedback * (stage1 - stage2));
        stage2 = stage2 + cutoff * (stage1 - stage2);
        // At 0.5 and above the filter gives the delayed sample minus the low-pass stage; below,
        // the low-pass stage itself.
        const float y = v[kFilterType] >= 0.5f ? d - stage2 : stage2;
        const float w = wetGain * y;
        const float p = v[kDelayPan], volume = v[kOutVol];
        const auto clip = [](float s) { return s > 1.0f ? 1.0f : s >= -1.0f ? s : -1.0f; };
        // The dry signal is cut by the unsmoothed target, while the wet is panned by p to the left
        // and 1 − p to the right.
        const float left = clip(volume * ((1.0f - target) * L + w * p));
        const float right = clip(volume * ((1.0f - target) * R + w * (1.0f - p)));
        if (outChannels == 1) {
            out[0][i] = right;
        } else {
            out[0][i] = left;
            out[1][i] = right;
        }
    }
    return out;
}
