#include "host/AudioFile.h"
#include "host/SampleConversion.h"
#include "host/ScratchFile.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

namespace quillfen::host {
namespace {

// Frames converted at a time between the planar calls and libsndfile: large enough that the
// calls cost nothing next to the samples, small enough to stay in the cache.
constexpr size_t kScratchFrames = 8192;

bool allFinite(const float* samples, size_t count) {
    // A NaN or an infinity is the one float with every exponent bit set. The tests are
    // gathered in integers, which the compiler takes in vector lanes (a float sum, whose
    // order it must keep, would run one sample at a time).
    constexpr uint32_t kExponent = 0x7f800000u;
    uint32_t nonFinite = 0;
    for (size_t i = 0; i < count; ++i) {
        uint32_t bits;
        std::memcpy(&bits, samples + i, sizeof bits);
        nonFinite |= uint32_t((bits & kExponent) == kExponent);
    }
    return nonFinite == 0;
}

float finiteOrZero(float x) {
    return std::isfinite(x) ? x : 0.0f;
}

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
    case SampleFormat::Vorbis:
        return SF_FORMAT_VORBIS;
    case SampleFormat::Float:
        break;
    }
    return SF_FORMAT_FLOAT;
}

uint32_t le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint32_t be32(const unsigned char* p) {
    return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
}
void put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void put16(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

// The sample rate a WAV or AIFF header gives, for a file libsndfile refused: -1 when the
// header is of neither kind or has no format chunk in its first bytes.
double headerSampleRate(int fd) {
    unsigned char h[4096];
    const ssize_t n = pread(fd, h, sizeof h, 0);
    if (n < 12) return -1;
    const bool riff = !std::memcmp(h, "RIFF", 4) && !std::memcmp(h + 8, "WAVE", 4);
    const bool aiff = !std::memcmp(h, "FORM", 4) &&
                      (!std::memcmp(h + 8, "AIFF", 4) || !std::memcmp(h + 8, "AIFC", 4));
    for (ssize_t at = 12; at + 8 <= n;) {
        const uint32_t size = riff ? le32(h + at + 4) : be32(h + at + 4);
        if (riff && !std::memcmp(h + at, "fmt ", 4) && at + 16 <= n) return le32(h + at + 12);
        if (aiff && !std::memcmp(h + at, "COMM", 4) && at + 26 <= n) {
            // An 80-bit extended float: sign and exponent, then a 64-bit mantissa.
            const unsigned char* x = h + at + 16;
            const int exponent = ((x[0] & 0x7F) << 8 | x[1]) - 16383 - 63;
            uint64_t mantissa = 0;
            for (int i = 2; i < 10; ++i)
                mantissa = mantissa << 8 | x[i];
            return std::ldexp(double(mantissa), exponent);
        }
        if (!riff && !aiff) break;
        at += 8 + ssize_t(size) + ssize_t(size & 1);
    }
    return -1;
}

// Where a WAV header leaves the length of its audio open, as writers into a pipe leave it
// (they cannot go back to fill it in): a data chunk of 0 or 0xFFFFFFFF bytes, or, in a file
// that came through a pipe and holds less, a data size of the 2 GiB and more that writers
// put there in its place (sox's is a little under 2 GiB). A pipe that holds less than a size
// under that was cut: its header was written by one that knew the length. Such a file's
// audio runs to the end of the file. The offsets of the two sizes to correct (the RIFF size
// and the data size), or none.
constexpr uint32_t kPlaceholderSizes = 0x7FF00000;
struct OpenLength {
    off_t riffSizeAt = -1, dataSizeAt = -1;
};
OpenLength wavLengthLeftOpen(int fd, off_t fileSize, bool streamed) {
    unsigned char h[4096];
    const ssize_t n = pread(fd, h, sizeof h, 0);
    if (n < 12 || std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WAVE", 4) != 0) return {};
    for (ssize_t at = 12; at + 8 <= n;) {
        const uint32_t size = le32(h + at + 4);
        const bool placeholder =
            streamed && size >= kPlaceholderSizes && off_t(at) + 8 + off_t(size) > fileSize;
        if (!std::memcmp(h + at, "data", 4))
            return size == 0 || size == 0xFFFFFFFF || placeholder ? OpenLength{4, off_t(at + 4)}
                                                                  : OpenLength{};
        if (size > uint32_t(n)) return {};
        at += 8 + ssize_t(size) + ssize_t(size & 1);
    }
    return {};
}

// Whether an Ogg file stops short of its end: the pages, walked from the first, must fill the
// file exactly and the last must close its stream (the end-of-stream flag). A file cut off
// anywhere fails one or the other; libsndfile reads what is there and says nothing.
bool oggEndMissing(int fd, off_t fileSize) {
    unsigned char h[27 + 255];
    off_t at = 0;
    bool ended = false;
    while (at < fileSize) {
        const ssize_t n = pread(fd, h, sizeof h, at);
        if (n < 27 || std::memcmp(h, "OggS", 4) != 0) return true;
        const int segments = h[26];
        if (n < 27 + segments) return true;
        off_t body = 0;
        for (int i = 0; i < segments; ++i)
            body += h[27 + i];
        at += 27 + segments + body;
        ended = (h[5] & 0x04) != 0;
    }
    return at != fileSize || !ended;
}

bool isOgg(int fd) {
    unsigned char h[4];
    return pread(fd, h, sizeof h, 0) == 4 && std::memcmp(h, "OggS", 4) == 0;
}

// Whether libsndfile's log of an opened file says its data chunk claims more bytes than the
// file holds ("data : 352800 (should be 176378)").
bool logSaysDataOverstated(SNDFILE* file) {
    char log[8192] = {};
    sf_command(file, SFC_GET_LOG_INFO, log, sizeof log);
    for (const char* key : {"\ndata : ", "\nSSND : "}) {
        const char* at = std::strstr(log, key);
        if (!at) continue;
        char* end = nullptr;
        const unsigned long long claimed = std::strtoull(at + std::strlen(key), &end, 10);
        const char* should = std::strstr(end, "(should be ");
        const char* line = std::strchr(end, '\n');
        if (should && (!line || should < line) &&
            std::strtoull(should + std::strlen("(should be "), nullptr, 10) < claimed)
            return true;
    }
    return false;
}

} // namespace

// The bytes libsndfile reads: the file's, with a WAV header's open sizes given the lengths the
// file has.
struct AudioFileReader::Source {
    int fd = -1;
    sf_count_t length = 0, position = 0;
    OpenLength open;
    unsigned char riffSize[4] = {}, dataSize[4] = {};

    void correct(unsigned char* bytes, sf_count_t from, sf_count_t count) const {
        const auto overlay = [&](off_t at, const unsigned char* value) {
            for (off_t k = 0; k < 4; ++k)
                if (at + k >= from && at + k < from + count) bytes[at + k - from] = value[k];
        };
        if (open.riffSizeAt >= 0) overlay(open.riffSizeAt, riffSize);
        if (open.dataSizeAt >= 0) overlay(open.dataSizeAt, dataSize);
    }
    static Source& of(void* p) { return *static_cast<Source*>(p); }
    static SF_VIRTUAL_IO io() {
        SF_VIRTUAL_IO v{};
        v.get_filelen = [](void* p) { return of(p).length; };
        v.seek = [](sf_count_t offset, int whence, void* p) {
            Source& s = of(p);
            const sf_count_t base = whence == SEEK_CUR   ? s.position
                                    : whence == SEEK_END ? s.length
                                                         : 0;
            if (base + offset < 0) return sf_count_t(-1);
            return s.position = base + offset;
        };
        v.read = [](void* bytes, sf_count_t count, void* p) {
            Source& s = of(p);
            ssize_t n;
            do
                n = pread(s.fd, bytes, size_t(count), off_t(s.position));
            while (n < 0 && errno == EINTR);
            if (n <= 0) return sf_count_t(0);
            s.correct(static_cast<unsigned char*>(bytes), s.position, n);
            s.position += n;
            return sf_count_t(n);
        };
        v.write = [](const void*, sf_count_t, void*) { return sf_count_t(0); };
        v.tell = [](void* p) { return of(p).position; };
        return v;
    }
};

const char* sampleFormatName(SampleFormat format) {
    switch (format) {
    case SampleFormat::Pcm16:
        return "pcm16";
    case SampleFormat::Pcm24:
        return "pcm24";
    case SampleFormat::Vorbis:
        return "vorbis";
    case SampleFormat::Float:
        break;
    }
    return "float";
}

std::unique_ptr<AudioFileReader> AudioFileReader::open(const std::string& path, std::string& error,
                                                       bool noFramesAllowed) {
    const bool standardInput = path == "-";
    const std::string name = standardInput ? "standard input" : path;
    struct stat st {};
    int fd = -1;
    if (standardInput) {
        fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
        if (fd < 0 || fstat(fd, &st) != 0) {
            error = name + ": cannot be read (" + std::strerror(errno) + ")";
            if (fd >= 0) ::close(fd);
            return nullptr;
        }
    } else {
        if (stat(path.c_str(), &st) != 0) {
            error = path + (errno == ENOENT
                                ? std::string(": no such file")
                                : ": cannot be opened (" + std::string(std::strerror(errno)) + ")");
            return nullptr;
        }
        if (S_ISDIR(st.st_mode)) {
            error = path + ": is a folder, not an audio file";
            return nullptr;
        }
        if (access(path.c_str(), R_OK) != 0) {
            error = path + ": cannot be read (" + std::strerror(errno) + ")";
            return nullptr;
        }
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || fstat(fd, &st) != 0) {
            error = path + ": cannot be read (" + std::strerror(errno) + ")";
            if (fd >= 0) ::close(fd);
            return nullptr;
        }
    }
    std::unique_ptr<AudioFileReader> reader(new AudioFileReader);
    reader->mFd = fd;
    reader->mPath = name;
    // A device other than a terminal may never end (/dev/zero, /dev/urandom): copying it
    // would fill the disk. A pipe or a terminal ends when its writer is done.
    if (S_ISCHR(st.st_mode) && !isatty(fd)) {
        ::close(fd);
        reader->mFd = -1;
        error = name + ": is a character device, not an audio file (a file, a pipe or a " +
                "terminal is read)";
        return nullptr;
    }
    const bool streamed = !S_ISREG(st.st_mode);
    if (streamed) {
        // A pipe or a device: copied into a scratch file first, so that every type reads as
        // from a file (FLAC and Ogg readers seek) and a streamed WAV's length is known.
        const int scratch = createScratchFile(error);
        if (scratch < 0) {
            error = name + ": " + error;
            return nullptr;
        }
        bool readFailed = false;
        const bool copied = copyAll(fd, scratch, readFailed);
        const int copyErrno = errno;
        ::close(std::exchange(reader->mFd, scratch));
        if (!copied) {
            error = name +
                    (readFailed ? ": cannot be read ("
                                : ": cannot be copied to " + scratchFolder() + " (") +
                    std::strerror(copyErrno) + ")";
            return nullptr;
        }
        fstat(scratch, &st);
        lseek(scratch, 0, SEEK_SET);
    }
    fd = reader->mFd;
    if (st.st_size == 0) {
        // Files of /proc and its kind say 0 bytes and still hold text: only a read tells.
        char byte;
        const ssize_t n = pread(fd, &byte, 1, 0);
        if (n == 0) {
            error = name + ": is empty";
            return nullptr;
        }
        if (n > 0) {
            error = name + ": not an audio file (a file of the system that gives no size)";
            return nullptr;
        }
    }
    reader->mSource = std::make_unique<Source>();
    Source& source = *reader->mSource;
    source.fd = fd;
    source.length = st.st_size;
    source.open = wavLengthLeftOpen(fd, st.st_size, streamed);
    if (source.open.dataSizeAt >= 0) {
        const auto clamp = [](off_t v) { return uint32_t(std::min<off_t>(v, 0xFFFFFFFF)); };
        put32(source.riffSize, clamp(st.st_size - 8));
        put32(source.dataSize, clamp(st.st_size - source.open.dataSizeAt - 4));
    }
    SF_INFO info{};
    SF_VIRTUAL_IO io = Source::io();
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &source);
    if (!file) {
        const std::string reason = sf_strerror(nullptr);
        const double rate = headerSampleRate(fd);
        char rateText[64];
        std::snprintf(rateText, sizeof rateText, "%.0f", rate);
        if (reason.find("malloc") != std::string::npos)
            error = name + ": cannot be read (out of memory)";
        else if (rate == 0)
            error = name + ": its header gives a sample rate of 0 Hz";
        else if (rate > 0 && (rate >= 2147483648.0 || rate != std::floor(rate)))
            error = name + ": its header gives a sample rate of " + rateText +
                    " Hz, which no audio file can have";
        else
            error = name + ": not an audio file (" + reason + ")";
        return nullptr;
    }
    reader->mFile = file;
    reader->mChannels = info.channels;
    reader->mSampleRate = info.samplerate;
    reader->mFrames = info.frames >= SF_COUNT_MAX / 2 ? 0 : info.frames;
    // A header that leaves the length open promises nothing: the audio is what the file holds.
    reader->mHeaderOverstates = logSaysDataOverstated(file);
    reader->mOggEndMissing = isOgg(fd) && oggEndMissing(fd, st.st_size);
    reader->mPcm16 = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
    if (info.channels > 0) {
        reader->mChannelAt.resize(size_t(info.channels));
        const size_t samples = kScratchFrames * size_t(info.channels);
        if (reader->mPcm16)
            reader->mShorts.resize(samples);
        else
            reader->mFloats.resize(samples);
    }
    if (info.frames < 0 || (info.frames == 0 && !noFramesAllowed)) {
        error = name + ": holds no audio frames";
        return nullptr;
    }
    if (info.samplerate <= 0) {
        error = name + ": has no sample rate";
        return nullptr;
    }
    return reader;
}

AudioFileReader::~AudioFileReader() {
    if (mFile) sf_close(mFile);
    if (mFd >= 0) ::close(mFd);
}

size_t AudioFileReader::read(float* interleaved, size_t frames) {
    size_t done = 0;
    while (done < frames && mReadError.empty()) {
        const sf_count_t n = sf_readf_float(mFile, interleaved + done * size_t(mChannels),
                                            sf_count_t(frames - done));
        if (sf_error(mFile) != SF_ERR_NO_ERROR) mReadError = sf_strerror(mFile);
        if (n <= 0) break;
        done += size_t(n);
    }
    return done;
}

size_t AudioFileReader::readPlanar(float* const* channels, size_t frames) {
    const size_t count = size_t(mChannels);
    std::vector<float*>& to = mChannelAt;
    size_t done = 0;
    while (done < frames && mReadError.empty()) {
        const auto want = sf_count_t(std::min(frames - done, kScratchFrames));
        const sf_count_t n = mPcm16 ? sf_readf_short(mFile, mShorts.data(), want)
                                    : sf_readf_float(mFile, mFloats.data(), want);
        if (sf_error(mFile) != SF_ERR_NO_ERROR) mReadError = sf_strerror(mFile);
        if (n <= 0) break;
        for (size_t c = 0; c < count; ++c)
            to[c] = channels[c] + done;
        if (mPcm16)
            deinterleavePcm16(mShorts.data(), size_t(n), count, to.data());
        else
            deinterleave(mFloats.data(), size_t(n), count, to.data());
        done += size_t(n);
    }
    return done;
}

bool AudioFileReader::complete(uint64_t framesRead, std::string& error) const {
    const std::string read = std::to_string(framesRead);
    if (!mReadError.empty()) {
        error = mPath + ": reading failed after " + read + " frames (" + mReadError + ")";
        return false;
    }
    if (mFrames > 0 && framesRead < uint64_t(mFrames)) {
        error = mPath + ": the audio ends after " + read + " of the " + std::to_string(mFrames) +
                " frames its header promises";
        return false;
    }
    if (mOggEndMissing) {
        error = mPath + ": the file is cut short: its last Ogg page is missing or incomplete (" +
                read + " frames there)";
        return false;
    }
    if (mHeaderOverstates) {
        error = mPath + ": the file ends before the audio its header promises (" + read +
                " frames there)";
        return false;
    }
    return true;
}

// The file's bytes go through a buffer of kCapacity bytes: a system call per buffer, at
// whatever offsets libsndfile asks (it rewrites the header at the end).
struct AudioFileWriter::Sink {
    // Large enough that a write call costs little next to its bytes, small enough to stay in
    // the writer's cache between its copy in and the system's copy out (see bench/README.md).
    static constexpr size_t kCapacity = size_t(1) << 18;
    int fd = -1;
    bool ownsFd = false;
    // Not cleared: its pages are first touched by the thread that writes the audio.
    std::unique_ptr<unsigned char[]> buffer{new unsigned char[kCapacity]};
    size_t pending = 0; // bytes in buffer, for the file from bufferStart
    sf_count_t bufferStart = 0, position = 0, length = 0;
    int failure = 0; // errno of the first failed system call

    bool flush() {
        size_t done = 0;
        while (done < pending && !failure) {
            const ssize_t n = pwrite(fd, buffer.get() + done, pending - done,
                                     off_t(bufferStart + sf_count_t(done)));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0)
                failure = n < 0 ? errno : EIO;
            else
                done += size_t(n);
        }
        pending = 0;
        return !failure;
    }
    sf_count_t write(const void* bytes, sf_count_t count) {
        if (failure) return 0;
        if (pending > 0 && bufferStart + sf_count_t(pending) != position && !flush()) return 0;
        if (pending == 0) bufferStart = position;
        const auto* from = static_cast<const unsigned char*>(bytes);
        sf_count_t left = count;
        while (left > 0) {
            const size_t n = std::min(size_t(left), kCapacity - pending);
            std::memcpy(buffer.get() + pending, from, n);
            pending += n;
            from += n;
            left -= sf_count_t(n);
            if (pending == kCapacity) {
                if (!flush()) return 0;
                bufferStart += sf_count_t(kCapacity);
            }
        }
        position += count;
        length = std::max(length, position);
        return count;
    }
    sf_count_t read(void* bytes, sf_count_t count) {
        if (!flush()) return 0;
        const ssize_t n = pread(fd, bytes, size_t(count), off_t(position));
        if (n < 0) {
            failure = errno;
            return 0;
        }
        position += n;
        return n;
    }
    sf_count_t seek(sf_count_t offset, int whence) {
        const sf_count_t base = whence == SEEK_CUR ? position : whence == SEEK_END ? length : 0;
        if (base + offset < 0) return -1;
        position = base + offset;
        return position;
    }

    static Sink& of(void* p) { return *static_cast<Sink*>(p); }
    static SF_VIRTUAL_IO io() {
        SF_VIRTUAL_IO v{};
        v.get_filelen = [](void* p) { return of(p).length; };
        v.seek = [](sf_count_t offset, int whence, void* p) { return of(p).seek(offset, whence); };
        v.read = [](void* bytes, sf_count_t count, void* p) { return of(p).read(bytes, count); };
        v.write = [](const void* bytes, sf_count_t count, void* p) {
            return of(p).write(bytes, count);
        };
        v.tell = [](void* p) { return of(p).position; };
        return v;
    }
};

namespace {

// RF64 written small ends as a WAV whose format chunk is the extensible kind, which some
// readers do not take (Python's wave) or warn about (sox on float). Rewrites it, in the same
// number of bytes, as the plain kind: tag 1 for integers, tag 3 with its two-byte extension
// size for floats, the bytes saved given to a JUNK chunk before the data.
void plainWavHeader(int fd) {
    unsigned char h[4096];
    const ssize_t n = pread(fd, h, sizeof h, 0);
    if (n < 12 || std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WAVE", 4) != 0) return;
    std::vector<unsigned char> rebuilt(h, h + 12);
    std::vector<unsigned char> others;
    for (ssize_t at = 12; at + 8 <= n;) {
        const uint32_t size = le32(h + at + 4);
        const ssize_t next = at + 8 + ssize_t(size) + ssize_t(size & 1);
        if (!std::memcmp(h + at, "data", 4)) {
            const ssize_t dataAt = at;
            if (rebuilt.size() == 12) return; // no format chunk
            rebuilt.insert(rebuilt.end(), others.begin(), others.end());
            const ssize_t pad = dataAt - ssize_t(rebuilt.size());
            if (pad != 0 && pad < 8) return;
            if (pad >= 8) {
                unsigned char junk[8] = {'J', 'U', 'N', 'K'};
                put32(junk + 4, uint32_t(pad - 8));
                rebuilt.insert(rebuilt.end(), junk, junk + 8);
                rebuilt.resize(size_t(dataAt), 0);
            }
            pwrite(fd, rebuilt.data(), rebuilt.size(), 0);
            return;
        }
        if (next > n) return;
        if (!std::memcmp(h + at, "fmt ", 4)) {
            if (size < 16) return;
            unsigned tag = h[at + 8] | h[at + 9] << 8;
            const unsigned channels = h[at + 10] | h[at + 11] << 8;
            if (tag == 0xFFFE) {
                if (size < 40 || channels > 2) return;
                tag = h[at + 32] | h[at + 33] << 8; // the sub-format's first two bytes
            }
            if (tag != 1 && tag != 3) return;
            const uint32_t plainSize = tag == 1 ? 16 : 18;
            unsigned char fmt[8 + 18] = {'f', 'm', 't', ' '};
            put32(fmt + 4, plainSize);
            std::memcpy(fmt + 8, h + at + 8, 16);
            put16(fmt + 8, tag);
            put16(fmt + 24, 0);
            rebuilt.insert(rebuilt.end(), fmt, fmt + 8 + plainSize);
        } else if (std::memcmp(h + at, "JUNK", 4) != 0) {
            others.insert(others.end(), h + at, h + next);
        }
        at = next;
    }
}

// Whether the Vorbis encoder starts for info's rate and channels. It starts with the first
// write, and a refusal then reads only "Format not recognised.": one frame is written to
// nowhere to find out before anything real is written.
bool vorbisEncodes(SF_INFO info) {
    struct Nowhere {
        sf_count_t position = 0, length = 0;
    } nowhere;
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* p) { return static_cast<Nowhere*>(p)->length; };
    io.seek = [](sf_count_t offset, int whence, void* p) {
        auto& n = *static_cast<Nowhere*>(p);
        n.position = (whence == SEEK_CUR ? n.position : whence == SEEK_END ? n.length : 0) + offset;
        return n.position;
    };
    io.read = [](void*, sf_count_t, void*) { return sf_count_t(0); };
    io.write = [](const void*, sf_count_t count, void* p) {
        auto& n = *static_cast<Nowhere*>(p);
        n.position += count;
        n.length = std::max(n.length, n.position);
        return count;
    };
    io.tell = [](void* p) { return static_cast<Nowhere*>(p)->position; };
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &nowhere);
    if (!file) return false;
    const std::vector<float> frame(size_t(info.channels), 0.0f);
    const bool written = sf_writef_float(file, frame.data(), 1) == 1;
    return sf_close(file) == 0 && written;
}

} // namespace

int fileTypeFor(const std::string& path, std::string& error) {
    std::string extension = lower(std::filesystem::path(path).extension().string());
    if (extension.empty()) return SF_FORMAT_WAV;
    extension.erase(0, 1);
    if (extension == "aif") extension = "aiff";
    if (extension == "ogg") extension = "oga";
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO info{};
        info.format = i;
        sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info);
        if (info.extension && extension == info.extension) return info.format;
    }
    error = path + ": no audio file type has the extension ." + extension +
            " (use .wav, .aiff, .flac, .ogg, .caf, ...)";
    return 0;
}

SampleFormat defaultSampleFormat(int fileType) {
    switch (fileType & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_FLAC:
        return SampleFormat::Pcm24;
    case SF_FORMAT_OGG:
        return SampleFormat::Vorbis;
    default:
        return SampleFormat::Float;
    }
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

std::unique_ptr<AudioFileWriter> AudioFileWriter::create(int fd, const std::string& displayName,
                                                         int fileType, SampleFormat format,
                                                         int channels, int sampleRate,
                                                         std::string& error) {
    if (!fileTypeHolds(displayName, fileType, format, error)) return nullptr;
    const bool wav = (fileType & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV;
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = (wav ? SF_FORMAT_RF64 : fileType) | subtypeOf(format);
    if (!sf_format_check(&info)) {
        SF_FORMAT_INFO type{};
        type.format = fileType;
        sf_command(nullptr, SFC_GET_FORMAT_INFO, &type, sizeof type);
        error = displayName + ": " + (type.name ? type.name : "this type of") + " files cannot " +
                "hold " + std::to_string(channels) + " channels at " + std::to_string(sampleRate) +
                " Hz";
        return nullptr;
    }
    if (format == SampleFormat::Vorbis && !vorbisEncodes(info)) {
        error = displayName + ": Ogg Vorbis cannot be encoded at " + std::to_string(sampleRate) +
                " Hz; choose another type (.flac, .wav)";
        return nullptr;
    }
    std::unique_ptr<AudioFileWriter> writer(new AudioFileWriter);
    writer->mSink = std::make_unique<Sink>();
    writer->mSink->fd = fd;
    SF_VIRTUAL_IO io = Sink::io();
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, writer->mSink.get());
    if (!file) {
        error = displayName + ": cannot be written (" +
                (writer->mSink->failure ? std::strerror(writer->mSink->failure)
                                        : sf_strerror(nullptr)) +
                ")";
        return nullptr;
    }
    if (wav) sf_command(file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    // Integer samples: full scale clips instead of wrapping round.
    if (format == SampleFormat::Pcm16 || format == SampleFormat::Pcm24)
        sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    writer->mFile = file;
    writer->mName = displayName;
    writer->mFormat = info.format;
    writer->mChannels = size_t(channels);
    writer->mChannelAt.resize(writer->mChannels);
    const int type = info.format & SF_FORMAT_TYPEMASK;
    writer->mConvertsPcm16 =
        format == SampleFormat::Pcm16 &&
        (type == SF_FORMAT_WAV || type == SF_FORMAT_RF64 || type == SF_FORMAT_W64 ||
         type == SF_FORMAT_AIFF || type == SF_FORMAT_CAF || type == SF_FORMAT_AU);
    // Only a float file can hold a NaN or an infinity: in any other it is written as 0, not
    // as whatever the conversion makes of it (full scale, or a failed FLAC encoder).
    writer->mZeroesNonFinite = format != SampleFormat::Float;
    if (writer->mConvertsPcm16) writer->mShorts.resize(kScratchFrames * writer->mChannels);
    writer->mFloats.resize(kScratchFrames * writer->mChannels);
    return writer;
}

std::unique_ptr<AudioFileWriter>
AudioFileWriter::create(const std::string& path, const std::string& displayName, int fileType,
                        SampleFormat format, int channels, int sampleRate, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = displayName + ": cannot be written (" + std::strerror(errno) + ")";
        return nullptr;
    }
    auto writer = create(fd, displayName, fileType, format, channels, sampleRate, error);
    if (!writer) {
        ::close(fd);
        return nullptr;
    }
    writer->mSink->ownsFd = true;
    return writer;
}

AudioFileWriter::~AudioFileWriter() {
    if (mFile) sf_close(mFile);
    if (mSink && mSink->ownsFd) ::close(mSink->fd);
}

bool AudioFileWriter::write(const float* interleaved, size_t frames, std::string& error) {
    bool written = true;
    if (mZeroesNonFinite && !allFinite(interleaved, frames * mChannels)) {
        for (size_t done = 0; written && done < frames;) {
            const size_t n = std::min(frames - done, kScratchFrames);
            const float* from = interleaved + done * mChannels;
            std::transform(from, from + n * mChannels, mFloats.begin(), finiteOrZero);
            written = sf_writef_float(mFile, mFloats.data(), sf_count_t(n)) == sf_count_t(n);
            done += n;
        }
    } else {
        written = sf_writef_float(mFile, interleaved, sf_count_t(frames)) == sf_count_t(frames);
    }
    if (written && !mSink->failure) return true;
    error = mName + ": cannot be written (" +
            (mSink->failure ? std::strerror(mSink->failure) : sf_strerror(mFile)) + ")";
    return false;
}

bool AudioFileWriter::writePlanar(const float* const* channels, size_t frames, std::string& error) {
    std::vector<const float*>& from = mChannelAt;
    for (size_t done = 0; done < frames;) {
        const size_t n = std::min(frames - done, kScratchFrames);
        for (size_t c = 0; c < mChannels; ++c)
            from[c] = channels[c] + done;
        bool written;
        const bool allOk = !mZeroesNonFinite || std::all_of(from.begin(), from.end(), [&](auto c) {
            return allFinite(c, n);
        });
        if (mConvertsPcm16 && allOk) {
            interleavePcm16(from.data(), n, mChannels, mShorts.data());
            written = sf_writef_short(mFile, mShorts.data(), sf_count_t(n)) == sf_count_t(n);
        } else {
            interleave(from.data(), n, mChannels, mFloats.data());
            if (!allOk)
                std::transform(mFloats.begin(), mFloats.begin() + ptrdiff_t(n * mChannels),
                               mFloats.begin(), finiteOrZero);
            written = sf_writef_float(mFile, mFloats.data(), sf_count_t(n)) == sf_count_t(n);
        }
        if (!written || mSink->failure) {
            error = mName + ": cannot be written (" +
                    (mSink->failure ? std::strerror(mSink->failure) : sf_strerror(mFile)) + ")";
            return false;
        }
        done += n;
    }
    return true;
}

bool AudioFileWriter::close(std::string& error) {
    SNDFILE* file = mFile;
    mFile = nullptr;
    const bool closed = sf_close(file) == 0;
    if (closed && mSink->flush()) {
        if ((mFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64) plainWavHeader(mSink->fd);
        if (!mSink->ownsFd || ::close(std::exchange(mSink->fd, -1)) == 0) return true;
        mSink->failure = errno;
    }
    error = mName + ": cannot be written (" +
            (mSink->failure ? std::strerror(mSink->failure) : sf_strerror(nullptr)) + ")";
    return false;
}

} // namespace quillfen::host
