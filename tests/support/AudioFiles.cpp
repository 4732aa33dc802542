/*
 * Writes and reads whole audio files through libsndfile, converting between planar channels and
 * the interleaved frames that libsndfile reads and writes. readBytes and writeBytes move a file's
 * raw contents through binary streams.
 */
#include "support/AudioFiles.h"

#include <sndfile.h>

#include <fstream>
#include <iterator>

namespace quillfen::test {

bool writeAudioFile(const std::string& path, const Planar& channels, int sampleRate, int format,
                    std::string* error) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = int(channels.size());
    info.format = format ? format : SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        if (error) *error = path + ": " + sf_strerror(nullptr);
        return false;
    }
    // The frame count comes from the first channel, so each channel must hold at least that many
    // samples. With 2 channels of 3 frames, sample c of frame i goes to index i*2+c, so channel 1
    // of frame 2 lands at 5.
    const size_t frames = channels.empty() ? 0 : channels[0].size();
    std::vector<float> interleaved(frames * channels.size());
    for (size_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < channels.size(); ++c)
            interleaved[i * channels.size() + c] = channels[c][i];
    const bool written =
        sf_writef_float(file, interleaved.data(), sf_count_t(frames)) == sf_count_t(frames);
    if (!written && error) *error = path + ": " + sf_strerror(file);
    // The file is closed even after a failed write, and the result is true only when both the
    // write and the close succeed.
    return sf_close(file) == 0 && written;
}

AudioFile readAudioFile(const std::string& path, std::string* error) {
    AudioFile audio;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        if (error) *error = path + ": " + sf_strerror(nullptr);
        // On an open failure the returned AudioFile has no channels and a sample rate of 0.
        return audio;
    }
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

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace quillfen::test
