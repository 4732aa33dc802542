#include "host/AudioFile.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace quillfen::host {
namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

int subtypeOf(SampleFormat format) {
    switch (format) {
    case SampleFormat::Pcm16:
        return SF_FORMAT_PCM_16;
    case SampleFormat::Pcm24:
        return SF_FORMAT_PCM_24;
    case SampleFormat::Float:
        break;
    }
    return SF_FORMAT_FLOAT;
}

} // namespace

const char* sampleFormatName(SampleFormat format) {
    switch (format) {
    case SampleFormat::Pcm16:
        return "pcm16";
    case SampleFormat::Pcm24:
        return "pcm24";
    case SampleFormat::Float:
        break;
    }
    return "float";
}

std::unique_ptr<AudioFileReader> AudioFileReader::open(const std::string& path, std::string& error,
                                                       bool noFramesAllowed) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (!fs::exists(status)) {
        error = path + ": no such file";
        return nullptr;
    }
    if (fs::is_directory(status)) {
        error = path + ": is a folder, not an audio file";
        return nullptr;
    }
    if (access(path.c_str(), R_OK) != 0) {
        error = path + ": cannot be read (" + std::strerror(errno) + ")";
        return nullptr;
    }
    if (fs::is_regular_file(status) && fs::file_size(path, ec) == 0) {
        error = path + ": is empty";
        return nullptr;
    }
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        error = path + ": not an audio file (" + sf_strerror(nullptr) + ")";
        return nullptr;
    }
    std::unique_ptr<AudioFileReader> reader(new AudioFileReader);
    reader->mFile = file;
    reader->mChannels = info.channels;
    reader->mSampleRate = info.samplerate;
    reader->mFrames = info.frames;
    if (info.frames < 0 || (info.frames == 0 && !noFramesAllowed)) {
        error = path + ": holds no audio frames";
        return nullptr;
    }
    if (info.samplerate <= 0) {
        error = path + ": has no sample rate";
        return nullptr;
    }
    return reader;
}

AudioFileReader::~AudioFileReader() {
    if (mFile) sf_close(mFile);
}

size_t AudioFileReader::read(float* interleaved, size_t frames) {
    const sf_count_t n = sf_readf_float(mFile, interleaved, sf_count_t(frames));
    return n > 0 ? size_t(n) : 0;
}

int fileTypeFor(const std::string& path, std::string& error) {
    std::string extension = lower(std::filesystem::path(path).extension().string());
    if (extension.empty()) return SF_FORMAT_WAV;
    extension.erase(0, 1);
    if (extension == "aif") extension = "aiff";
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO info{};
        info.format = i;
        sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info);
        if (info.extension && extension == info.extension) return info.format;
    }
    error = path + ": no audio file type has the extension ." + extension +
            " (use .wav, .aiff, .flac, .caf, ...)";
    return 0;
}

bool fileTypeHolds(const std::string& path, int fileType, SampleFormat format, std::string& error) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = fileType | subtypeOf(format);
    if (sf_format_check(&info)) return true;
    SF_FORMAT_INFO type{};
    type.format = fileType;
    sf_command(nullptr, SFC_GET_FORMAT_INFO, &type, sizeof type);
    error = path + ": " + (type.name ? type.name : "this type of") + " files cannot hold " +
            sampleFormatName(format) + " samples (choose another --format or extension)";
    return false;
}

std::unique_ptr<AudioFileWriter>
AudioFileWriter::create(const std::string& path, const std::string& displayName, int fileType,
                        SampleFormat format, int channels, int sampleRate, std::string& error) {
    if (!fileTypeHolds(displayName, fileType, format, error)) return nullptr;
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = fileType | subtypeOf(format);
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        error = displayName + ": cannot be written (" + sf_strerror(nullptr) + ")";
        return nullptr;
    }
    // Integer samples: full scale clips instead of wrapping round.
    if (format != SampleFormat::Float) sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    std::unique_ptr<AudioFileWriter> writer(new AudioFileWriter);
    writer->mFile = file;
    writer->mName = displayName;
    return writer;
}

AudioFileWriter::~AudioFileWriter() {
    if (mFile) sf_close(mFile);
}

bool AudioFileWriter::write(const float* interleaved, size_t frames, std::string& error) {
    if (sf_writef_float(mFile, interleaved, sf_count_t(frames)) == sf_count_t(frames)) return true;
    error = mName + ": cannot be written (" + sf_strerror(mFile) + ")";
    return false;
}

bool AudioFileWriter::close(std::string& error) {
    SNDFILE* file = mFile;
    mFile = nullptr;
    if (sf_close(file) == 0) return true;
    error = mName + ": cannot be written (" + sf_strerror(nullptr) + ")";
    return false;
}

} // namespace quillfen::host
