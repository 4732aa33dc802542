// Audio files read and written through libsndfile, one block of frames at a time, interleaved
// or planar (one buffer per channel).
// Control thread (or whichever thread streams a file; never the render thread).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef struct sf_private_tag SNDFILE;

namespace quillfen::host {

enum class SampleFormat { Float, Pcm16, Pcm24, Vorbis };

class AudioFileReader {
public:
    // Opens any file libsndfile reads; null with a one-line message naming path otherwise
    // (missing, unreadable, empty, not audio, or holding no frames unless noFramesAllowed).
    // "-" is standard input. A pipe or a device is copied into a scratch file (ScratchFile.h)
    // first, so that every type reads from it, those whose readers seek included.
    static std::unique_ptr<AudioFileReader> open(const std::string& path, std::string& error,
                                                 bool noFramesAllowed = false);
    ~AudioFileReader();
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    // The name messages give: the path, or "standard input" for "-".
    const std::string& path() const { return mPath; }
    int channels() const { return mChannels; }
    int sampleRate() const { return mSampleRate; }
    // The frames the file says it holds; 0 when it cannot tell.
    int64_t frames() const { return mFrames; }
    // Reads up to frames frames into interleaved, as many as there are before the end; fewer
    // than asked only at the real end of the audio or at a failed read (see complete()).
    size_t read(float* interleaved, size_t frames);
    // The same into one buffer per channel. A 16-bit file is read as its integers and
    // converted here, in one pass with the split into channels (the same values).
    size_t readPlanar(float* const* channels, size_t frames);
    // After the last read, with the frames read in all: whether the audio was all there. False
    // with a message naming the file when a read failed or the audio ended before the frames
    // its header promises.
    bool complete(uint64_t framesRead, std::string& error) const;

private:
    AudioFileReader() = default;
    SNDFILE* mFile = nullptr;
    int mFd = -1; // what mFile reads (the file, or the scratch copy of a pipe)
    struct Source;
    std::unique_ptr<Source> mSource;
    std::string mPath;
    int mChannels = 0, mSampleRate = 0;
    int64_t mFrames = 0;
    bool mPcm16 = false;
    // Interleaved frames on their way to readPlanar's buffers.
    std::vector<int16_t> mShorts;
    std::vector<float> mFloats;
    std::vector<float*> mChannelAt;
    // The header gives a data length longer than the file (libsndfile reads what is there).
    bool mHeaderOverstates = false;
    // An Ogg file whose pages stop before the end of its stream.
    bool mOggEndMissing = false;
    std::string mReadError;
};

class AudioFileWriter {
public:
    // Writes a file of the type fileType (see fileTypeFor) holding samples of format into fd,
    // which must be open for reading and writing and stays open (the caller's). Null with a
    // message naming displayName (the destination the user asked for). Writes are buffered:
    // a system call per 256 kB, whatever the size of a block.
    static std::unique_ptr<AudioFileWriter> create(int fd, const std::string& displayName,
                                                   int fileType, SampleFormat format, int channels,
                                                   int sampleRate, std::string& error);
    // The same into a new file at path, created or emptied.
    static std::unique_ptr<AudioFileWriter> create(const std::string& path,
                                                   const std::string& displayName, int fileType,
                                                   SampleFormat format, int channels,
                                                   int sampleRate, std::string& error);
    ~AudioFileWriter();
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    // The libsndfile format word the file is being written as (a WAV is RF64 until close()
    // finds it small enough for a plain WAV header).
    int format() const { return mFormat; }
    bool write(const float* interleaved, size_t frames, std::string& error);
    // The same from one buffer per channel. For a 16-bit file of the types whose conversion
    // matches libsndfile's (WAV, RF64, W64, AIFF, CAF, AU), the samples are converted here, in
    // one pass with the interleaving, and written as integers.
    bool writePlanar(const float* const* channels, size_t frames, std::string& error);
    // Finishes the header, writes out what is buffered and closes the file.
    bool close(std::string& error);

    struct Sink;

private:
    AudioFileWriter() = default;
    SNDFILE* mFile = nullptr;
    std::unique_ptr<Sink> mSink;
    std::string mName;
    int mFormat = 0;
    size_t mChannels = 0;
    bool mConvertsPcm16 = false, mZeroesNonFinite = false;
    // Interleaved frames on their way from writePlanar to the file.
    std::vector<int16_t> mShorts;
    std::vector<float> mFloats;
    std::vector<const float*> mChannelAt;
};

// The libsndfile major type that the extension of path names, WAV when it has none; 0 with a
// message for an extension no writable type has. A WAV is written as RF64 that falls back to
// a plain WAV header when the file stays below 4 GiB.
int fileTypeFor(const std::string& path, std::string& error);
// The sample format a file of fileType gets when the user names none: 24-bit integers in
// FLAC, Vorbis in Ogg, 32-bit float in every other type.
SampleFormat defaultSampleFormat(int fileType);
// Whether files of fileType can hold samples of format; false with a message naming path.
bool fileTypeHolds(const std::string& path, int fileType, SampleFormat format, std::string& error);
// "float", "pcm16", "pcm24", "vorbis".
const char* sampleFormatName(SampleFormat format);

} // namespace quillfen::host
