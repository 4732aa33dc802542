#include "CommandTestSupport.h"

#include <fcntl.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <sstream>

extern char** environ;

namespace fs = std::filesystem;

void CommandLine::SetUp() {
    std::string name = (fs::temp_directory_path() / "quillfen-cli-XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    folder = name;
}

void CommandLine::TearDown() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

CommandResult CommandLine::run(const std::vector<std::string>& args) const {
    return runProgram(QUILLFEN_COMMAND, args);
}

CommandResult CommandLine::runProgram(const std::string& program,
                                      const std::vector<std::string>& args) const {
    // The outputs go to files outside the test's folder, so that they never show in files().
    const fs::path outPath = folder.string() + ".out", errPath = folder.string() + ".err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(all.size() + 1);
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    CommandResult result{-1, {}, {}};
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    const auto slurp = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    result.out = slurp(outPath);
    result.err = slurp(errPath);
    fs::remove(outPath);
    fs::remove(errPath);
    return result;
}

std::set<std::string> CommandLine::files() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

void CommandLine::writeAudio(const std::string& name, const Planar& channels,
                             int sampleRate) const {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = int(channels.size());
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path(name).c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    const size_t frames = channels.empty() ? 0 : channels[0].size();
    std::vector<float> interleaved(frames * channels.size());
    for (size_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < channels.size(); ++c)
            interleaved[i * channels.size() + c] = channels[c][i];
    sf_writef_float(file, interleaved.data(), sf_count_t(frames));
    sf_close(file);
}

AudioFile CommandLine::readAudio(const std::string& name) const {
    AudioFile audio;
    SF_INFO info{};
    SNDFILE* file = sf_open(path(name).c_str(), SFM_READ, &info);
    EXPECT_NE(file, nullptr) << name << ": " << sf_strerror(nullptr);
    if (!file) return audio;
    std::vector<float> interleaved(size_t(info.frames) * size_t(info.channels));
    sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    audio.sampleRate = info.samplerate;
    audio.format = info.format;
    audio.channels.assign(size_t(info.channels), std::vector<float>(size_t(info.frames)));
    for (size_t i = 0; i < size_t(info.frames); ++i)
        for (size_t c = 0; c < size_t(info.channels); ++c)
            audio.channels[c][i] = interleaved[i * size_t(info.channels) + c];
    return audio;
}

std::string CommandLine::readText(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void CommandLine::writeText(const std::string& name, const std::string& text) const {
    std::ofstream(path(name), std::ios::binary) << text;
}

Planar testSignal(size_t frames, size_t channels) {
    Planar out(channels, std::vector<float>(frames));
    for (size_t i = 0; i < frames; ++i) {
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
        for (; next < changes.size() && changes[next].frame == i; ++next)
            value[changes[next].parameter] = changes[next].value;
        const float* v = value.data();
        const int delayLength = int(v[kDelayLen] * 44100.0f + 0.5f);
        const int holdLength = int(v[kTreshLength] * 44100.0f + 0.5f);
        const float cutoff = std::min(0.99f, std::max(0.01f, v[kFilterCutoff]));
        const float resonance = std::min(0.98f, v[kFilterReso]);

        const float L = input[0][i], R = input[input.size() > 1 ? 1 : 0][i];
        if (++writeIndex >= delayLength) writeIndex = 0;
        const float x = (L + R) * 0.5f;
        const bool up = v[kDirection] >= 0.5f;
        const bool qualifies =
            up ? !(std::fabs(x) < v[kThreshold]) : !(std::fabs(x) > v[kThreshold]);
        holdCount = qualifies ? holdCount + 1 : 0;
        const float target = holdCount >= holdLength ? v[kWet] : 0.0f;
        const float d = line[size_t(writeIndex)];
        line[size_t(writeIndex)] = v[kDelayFb] * d + x;
        wetGain = wetGain + (target - wetGain) * 0.1f;
        const float feedback = resonance + resonance / (1.0f - cutoff);
        stage1 = stage1 + cutoff * ((d - stage1) + feedback * (stage1 - stage2));
        stage2 = stage2 + cutoff * (stage1 - stage2);
        const float y = v[kFilterType] >= 0.5f ? d - stage2 : stage2;
        const float w = wetGain * y;
        const float p = v[kDelayPan], volume = v[kOutVol];
        const auto clip = [](float s) { return s > 1.0f ? 1.0f : s >= -1.0f ? s : -1.0f; };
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
