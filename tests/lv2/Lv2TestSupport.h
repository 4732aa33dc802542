// What the LV2 tests share: a test signal, float WAV files, the events a host sends between
// blocks, and the two sides to compare: the bundle run through the lilv host, and the
// component as `quillfen render` drives it (the command when it is built, otherwise the
// component opened directly and driven the same way).
#pragma once

#include "support/AudioFiles.h"
#include "support/TempFolder.h"

#include "LilvHost.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quillfen::lv2test {

// Planar audio: one vector per channel.
using Signal = std::vector<std::vector<float>>;

// Alternating loud square bursts, quiet noise and a mid-level sine, so that a level trigger
// opens and closes in both directions; the right channel differs from the left.
Signal makeSignal(uint32_t channels, size_t frames);

// Float WAV files, through the tests' shared reader and writer.
inline bool writeWav(const std::string& path, const Signal& signal, int sampleRate) {
    return quillfen::test::writeAudioFile(path, signal, sampleRate);
}
inline Signal readWav(const std::string& path, int* sampleRate = nullptr) {
    AudioFile file = quillfen::test::readAudioFile(path);
    if (sampleRate) *sampleRate = file.sampleRate;
    return std::move(file.channels);
}

// Something a host does between two blocks, before block `block` (0: before the first).
struct HostEvent {
    enum class Kind { Parameter, Enabled, Activate };
    size_t block;
    Kind kind;
    int32_t parameter; // Parameter: the index in the parameter table
    float value;       // Parameter: the value; Enabled: the enable port's value
};

// Runs input through plugin in blocks of the lengths in `blocks` (the list repeats until the
// input ends), applying each event before its block; activates first. With inPlace the
// output buffers are handed as the inputs too. allocations counts operator new during run.
Signal runBlocks(LilvHostInstance& plugin, const Signal& input, const std::vector<uint32_t>& blocks,
                 const std::vector<HostEvent>& events, bool inPlace, long& allocations);

// The frame at which block `block` starts.
uint64_t blockStart(const std::vector<uint32_t>& blocks, size_t block);

// The component's output for input, rendered in blocks of 512 frames with each event at the
// frame where its block starts; opened directly through its entry point.
Signal renderThroughComponent(const Signal& input, double sampleRate,
                              const std::vector<uint32_t>& blocks,
                              const std::vector<HostEvent>& events);

// `quillfen render` of a file, if the command is built: parameter events become --set (at
// frame 0) and --automate. Enable and activate events have no command-line form. False with
// a message when the command is missing (message empty) or fails.
bool renderWithCommand(const std::string& input, const std::string& output,
                       const std::vector<uint32_t>& blocks, const std::vector<HostEvent>& events,
                       std::string& message);

// A fresh folder for one test's files, removed with the object: the shared one, with the
// spelling these tests use (path(name) for a file in it).
class TempFolder : quillfen::test::TempFolder {
public:
    TempFolder() : quillfen::test::TempFolder("quillfen-lv2") {}
    std::string path(const std::string& name) const { return *this / name; }
    std::string path() const { return quillfen::test::TempFolder::path.string(); }
};

// Runs a shell command; its standard output, or empty, and the exit status.
int runCommand(const std::string& command, std::string* output = nullptr);

} // namespace quillfen::lv2test
