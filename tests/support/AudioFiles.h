// Audio files for tests, read and written whole through libsndfile (independently of the
// host's own reader and writer, which the tests check).
#pragma once

#include <string>
#include <vector>

// One vector of samples per channel.
using Planar = std::vector<std::vector<float>>;

struct AudioFile {
    Planar channels;
    int sampleRate = 0;
    int format = 0; // libsndfile's format word
};

namespace quillfen::test {

// Writes channels at sampleRate as format (a libsndfile format word; 32-bit float WAV when 0).
// False with the reason in error.
bool writeAudioFile(const std::string& path, const Planar& channels, int sampleRate, int format = 0,
                    std::string* error = nullptr);
// The whole file; no channels (and the reason in error) when it cannot be read.
AudioFile readAudioFile(const std::string& path, std::string* error = nullptr);

// A file's bytes, and a file of given bytes.
std::string readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::string& bytes);

} // namespace quillfen::test
