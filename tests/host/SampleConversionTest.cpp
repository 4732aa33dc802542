// The reader and writer convert 16-bit samples themselves; a file must hold, and a render
// must see, exactly what libsndfile's own float conversion gives, for every container the
// shortcut is taken for and for stereo (vector code) and other channel counts alike.
#include "host/SampleConversion.h"
#include "host/AudioFile.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <vector>

using namespace quillfen::host;
namespace fs = std::filesystem;
using quillfen::test::TempFolder;

namespace {

// Floats where the conversion to 16 bits can go wrong: a few steps either side of every
// sample value and of every halfway point between two, past full scale both ways, the
// specials, and random values in and a little beyond the range.
std::vector<float> awkwardFloats() {
    std::vector<float> v;
    // k runs two past each end of the 16-bit range, so the centres reach past full scale:
    // 32770/32768 ≈ 1.00006 and -32770/32768 below -1.
    for (int k = -32770; k <= 32770; ++k)
        for (const float centre : {float(k) / 32768.0f, (float(k) + 0.5f) / 32768.0f}) {
            float down = centre, up = centre;
            // Each centre gives six entries: itself twice, then one and two ulps below and above
            // it.
            for (int step = 0; step < 3; ++step) {
                v.push_back(down);
                v.push_back(up);
                down = std::nextafter(down, -2.0f);
                up = std::nextafter(up, 2.0f);
            }
        }
    const float inf = std::numeric_limits<float>::infinity();
    // Both NaN signs, both infinities, values far beyond full scale, denormals and both zeros.
    for (const float x :
         {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(), inf,
          -inf, 3e38f, -3e38f, 1e-40f, -1e-40f, 0.0f, -0.0f})
        v.push_back(x);
    // The fixed seed gives every run the same 200000 values, drawn from [-1.2, 1.2).
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> dist(-1.2f, 1.2f);
    for (int i = 0; i < 200000; ++i)
        v.push_back(dist(rng));
    return v;
}

// Reads a whole file as interleaved shorts through libsndfile's own conversion. If the file does
// not open, the failure is recorded and the result is empty.
std::vector<int16_t> readShorts(const std::string& path, int channels) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(file, nullptr) << path;
    if (!file) return {};
    EXPECT_EQ(info.channels, channels);
    std::vector<int16_t> s(size_t(info.frames) * size_t(channels));
    EXPECT_EQ(sf_readf_short(file, s.data(), info.frames), info.frames);
    sf_close(file);
    return s;
}

// samples split into channels.
std::vector<std::vector<float>> planar(const std::vector<float>& samples, int channels) {
    std::vector<std::vector<float>> out(static_cast<size_t>(channels));
    // The bound drops a trailing part frame: 7 samples over 3 channels use only the first 6, and
    // sample i goes to channel i % channels.
    for (size_t i = 0; i < samples.size() / size_t(channels) * size_t(channels); ++i)
        out[i % size_t(channels)].push_back(samples[i]);
    return out;
}

// A file name paired with libsndfile's major format for it.
struct Container {
    const char* name;
    int type;
};

TEST(SampleConversion, SixteenBitFilesHoldWhatLibsndfileWouldWrite) {
    const std::vector<float> samples = awkwardFloats();
    TempFolder folder{"quillfen-conversion"};
    for (const Container& c :
         {Container{"out.wav", SF_FORMAT_WAV}, Container{"out.w64", SF_FORMAT_W64},
          Container{"out.aiff", SF_FORMAT_AIFF}, Container{"out.caf", SF_FORMAT_CAF},
          Container{"out.au", SF_FORMAT_AU}})
        for (const int channels : {1, 2, 3}) {
            // Tags every failure with the container and channel count.
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(channels) + " channels");
            // libsndfile's own conversion, as every write was made before.
            const std::string expected = folder / ("expected-" + std::string(c.name));
            SF_INFO info{};
            info.channels = channels;
            info.samplerate = 44100;
            info.format = c.type | SF_FORMAT_PCM_16;
            SNDFILE* file = sf_open(expected.c_str(), SFM_WRITE, &info);
            ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
            // Clipping makes libsndfile clamp out-of-range floats to full scale rather than wrap
            // them.
            sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
            // Integer division drops a part frame, just as planar() does, so both files get the
            // same samples.
            const auto frames = sf_count_t(samples.size() / size_t(channels));
            ASSERT_EQ(sf_writef_float(file, samples.data(), frames), frames);
            sf_close(file);

            // The writer, from planar buffers, in pieces of odd lengths.
            const std::string written = folder / c.name;
            std::string error;
            auto writer = AudioFileWriter::create(written, written, c.type, SampleFormat::Pcm16,
                                                  channels, 44100, error);
            ASSERT_TRUE(writer) << error;
            const auto split = planar(samples, channels);
            std::vector<const float*> at(static_cast<size_t>(channels));
            // The pieces are 1, 4, 13, 40, 121 … frames long (piece*3+1), and the last is cut to
            // what remains, so the writer's blocks and any vector stride end at uneven places.
            for (size_t done = 0, piece = 1; done < size_t(frames); piece = piece * 3 + 1) {
                const size_t n = std::min(piece, size_t(frames) - done);
                for (size_t ch = 0; ch < size_t(channels); ++ch)
                    at[ch] = split[ch].data() + done;
                ASSERT_TRUE(writer->writePlanar(at.data(), n, error)) << error;
                done += n;
            }
            ASSERT_TRUE(writer->close(error)) << error;

            const auto want = readShorts(expected, channels);
            const auto got = readShorts(written, channels);
            // got[i] and samples[i] line up because both are interleaved in the same order, with
            // the same part frame left out.
            ASSERT_EQ(got.size(), want.size());
            // A NaN or an infinity is written as 0, not as what libsndfile makes of it.
            for (size_t i = 0; i < got.size(); ++i)
                ASSERT_EQ(got[i], std::isfinite(samples[i]) ? want[i] : 0)
                    << "sample " << samples[i] << " (" << i << ")";
        }
}

TEST(SampleConversion, PlanarReadsGiveWhatLibsndfileReads) {
    // Every 16-bit value, in each channel in a different order; and a float file.
    std::vector<int16_t> every(65536 * 3);
    // Groups of three: the first counts up from -32768, the second down from 32767, and the third
    // is i*7919 wrapped to 16 bits. 7919 is odd, so that third sequence also takes every value
    // once.
    for (size_t i = 0; i < 65536; ++i) {
        every[3 * i] = int16_t(i - 32768);
        every[3 * i + 1] = int16_t(32767 - i);
        every[3 * i + 2] = int16_t(i * 7919);
    }
    std::vector<float> floats(65536 * 3);
    // Values reach ±2, beyond full scale, for the float file.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> dist(-2.0f, 2.0f);
    for (float& f : floats)
        f = dist(rng);
    TempFolder folder{"quillfen-conversion"};
    struct Case {
        const char* name;
        int format;
    };
    for (const Case& c : {Case{"in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
                          Case{"in.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
                          Case{"in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
                          Case{"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT}})
        for (const int channels : {1, 2, 3}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(channels) + " channels");
            // The channel count in the name gives every case a file of its own.
            const std::string path = folder / (std::to_string(channels) + c.name);
            SF_INFO info{};
            info.channels = channels;
            info.samplerate = 44100;
            info.format = c.format;
            SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
            ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
            // 196608 samples divide evenly by 1, 2 and 3, so no part frame is left.
            const sf_count_t frames = sf_count_t(every.size()) / channels;
            // The encoding bits alone pick between float and 16-bit data.
            if ((c.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT)
                sf_writef_float(file, floats.data(), frames);
            else
                sf_writef_short(file, every.data(), frames);
            sf_close(file);

            // libsndfile's floats, interleaved.
            std::string error;
            auto reader = AudioFileReader::open(path, error);
            ASSERT_TRUE(reader) << error;
            std::vector<float> want(size_t(frames) * size_t(channels));
            // The interleaved read is the reference the planar one must match.
            ASSERT_EQ(reader->read(want.data(), size_t(frames)), size_t(frames));

            // Reopened so the planar read starts again at frame 0.
            reader = AudioFileReader::open(path, error);
            ASSERT_TRUE(reader) << error;
            std::vector<std::vector<float>> got(static_cast<size_t>(channels),
                                                std::vector<float>(static_cast<size_t>(frames)));
            std::vector<float*> at(static_cast<size_t>(channels));
            size_t done = 0;
            // Pieces of 5, 13, 29, 61 … frames. A read that returns 0 stops the loop, and the
            // check on done below then reports the shortfall.
            for (size_t piece = 5; done < size_t(frames); piece = piece * 2 + 3) {
                for (size_t ch = 0; ch < size_t(channels); ++ch)
                    at[ch] = got[ch].data() + done;
                const size_t n = reader->readPlanar(at.data(), piece);
                if (n == 0) break;
                done += n;
            }
            ASSERT_EQ(done, size_t(frames));
            for (size_t f = 0; f < size_t(frames); ++f)
                for (size_t ch = 0; ch < size_t(channels); ++ch)
                    ASSERT_EQ(std::memcmp(&got[ch][f], &want[f * size_t(channels) + ch], 4), 0)
                        << "frame " << f << ", channel " << ch;
            // Asked only once every frame has been read.
            EXPECT_TRUE(reader->complete(done, error)) << error;
        }
}

} // namespace
