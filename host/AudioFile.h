// Audio files read and written through libsndfile, one block of interleaved frames at a time.
// Control thread (or whichever thread streams a file; never the render thread).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

typedef struct sf_private_tag SNDFILE;

namespace quillfen::host {

enum class SampleFormat { Float, Pcm16, Pcm24 };

class AudioFileReader {
public:
    // Opens any file libsndfile reads; null with a one-line message naming path otherwise
    // (missing, unreadable, empty, not audio, or holding no frames unless noFramesAllowed).
    static std::unique_ptr<AudioFileReader> open(const std::string& path, std::string& error,
                                                 bool noFramesAllowed = false);
    ~AudioFileReader();
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    int channels() const { return mChannels; }
    int sampleRate() const { return mSampleRate; }
    int64_t frames() const { return mFrames; }
    // Reads up to frames frames into interleaved; answers how many came (0 at the end).
    size_t read(float* interleaved, size_t frames);

private:
    AudioFileReader() = default;
    SNDFILE* mFile = nullptr;
    int mChannels = 0, mSampleRate = 0;
    int64_t mFrames = 0;
};

class AudioFileWriter {
public:
    // Creates a file at path of the type fileType (see fileTypeFor) holding samples of format;
    // null with a message naming displayName (the destination the user asked for).
    static std::unique_ptr<AudioFileWriter> create(const std::string& path,
                                                   const std::string& displayName, int fileType,
                                                   SampleFormat format, int channels,
                                                   int sampleRate, std::string& error);
    ~AudioFileWriter();
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    bool write(const float* interleaved, size_t frames, std::string& error);
    // Finishes the header and closes the file.
    bool close(std::string& error);

private:
    AudioFileWriter() = default;
    SNDFILE* mFile = nullptr;
    std::string mName;
};

// The libsndfile major type that the extension of path names, WAV when it has none; 0 with a
// message for an extension no writable type has.
int fileTypeFor(const std::string& path, std::string& error);
// Whether files of fileType can hold samples of format; false with a message naming path.
bool fileTypeHolds(const std::string& path, int fileType, SampleFormat format, std::string& error);
// "float", "pcm16", "pcm24".
const char* sampleFormatName(SampleFormat format);

} // namespace quillfen::host
