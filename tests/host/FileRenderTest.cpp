// Files written and rendered by the host: the container a WAV is written in, the cost of
// small writes, and the trimming of a quiet tail.
#include "host/FileRender.h"
#include "host/AudioFile.h"
#include "host/HostIdentity.h"
#include "host/HostUnit.h"
#include "host/PluginBundle.h"
#include "support/AudioFiles.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

using namespace quillfen::host;
namespace fs = std::filesystem;
using quillfen::test::TempFolder;

namespace {

// Write system calls made by this process so far.
long writeCalls() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long value = 0;
    while (io >> key >> value)
        if (key == "syscw:") return value;
    return -1;
}

TEST(AudioFileWriter, WavIsRf64UntilCloseAndBuffersSmallWrites) {
    TempFolder folder{"quillfen-host"};
    const std::string path = folder / "out.wav";
    std::string error;
    const int type = fileTypeFor(path, error);
    ASSERT_EQ(type, SF_FORMAT_WAV) << error;
    auto writer = AudioFileWriter::create(path, path, type, SampleFormat::Float, 2, 48000, error);
    ASSERT_TRUE(writer) << error;
    // Past 4 GiB a WAV's 32-bit sizes would wrap; RF64 holds any length.
    EXPECT_EQ(writer->format() & SF_FORMAT_TYPEMASK, SF_FORMAT_RF64);

    const long before = writeCalls();
    ASSERT_GE(before, 0);
    const float frame[2] = {0.25f, -0.5f};
    for (int i = 0; i < 48000; ++i)
        ASSERT_TRUE(writer->write(frame, 1, error)) << error;
    EXPECT_LT(writeCalls() - before, 10); // 48000 frames of one frame each: no call apiece
    ASSERT_TRUE(writer->close(error)) << error;

    // Small, it ends as a plain WAV that reads back whole.
    std::ifstream in(path, std::ios::binary);
    char riff[4];
    in.read(riff, 4);
    EXPECT_EQ(std::string(riff, 4), "RIFF");
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_EQ(info.frames, 48000);
    float last[2] = {};
    sf_seek(file, 47999, SEEK_SET);
    sf_readf_float(file, last, 1);
    sf_close(file);
    EXPECT_EQ(last[0], 0.25f);
    EXPECT_EQ(last[1], -0.5f);
}

struct Rendering : ::testing::Test {
    void SetUp() override {
        adoptHostIdentity(QUILLFEN_TEST_HOST_IDENTITY, error);
        bundle = PluginBundle::load(QUILLFEN_TEST_BUNDLE, error);
        ASSERT_TRUE(bundle) << error;
        const BundleComponent* effect = bundle->find(kAudioUnitType_Effect);
        ASSERT_NE(effect, nullptr);
        component = effect->component;
    }
    // in rendered through a fresh unit into out with plan.
    std::vector<float> render(const std::string& in, const std::string& out,
                              const FileRenderPlan& plan) {
        auto unit = HostUnit::open(component, error);
        EXPECT_TRUE(unit) << error;
        auto reader = AudioFileReader::open(in, error);
        EXPECT_TRUE(reader) << error;
        if (!unit || !reader) return {};
        EXPECT_EQ(unit->prepare(1, 1, 44100, plan.blockFrames), noErr);
        unit->setParameter(0, 1.0f);  // wet
        unit->setParameter(3, 0.7f);  // delay-fb
        unit->setParameter(2, 0.05f); // delay-len
        unit->setParameter(9, 0.0f);  // tresh.length: the trigger holds on silence
        unit->setParameter(10, 0.0f); // direction down
        unit->setParameter(8, 0.5f);  // threshold
        auto writer =
            AudioFileWriter::create(out, out, SF_FORMAT_WAV, SampleFormat::Float, 1, 44100, error);
        EXPECT_TRUE(writer) << error;
        FileRenderReport report;
        if (!renderFile(*unit, *reader, *writer, plan, {}, error, &report)) {
            EXPECT_FALSE(expectSuccess) << error;
            return {};
        }
        EXPECT_TRUE(expectSuccess);
        const AudioFile written = quillfen::test::readAudioFile(out);
        const std::vector<float> samples =
            written.channels.empty() ? std::vector<float>() : written.channels[0];
        EXPECT_EQ(report.framesWritten, samples.size());
        return samples;
    }
    std::unique_ptr<PluginBundle> bundle;
    Component component = nullptr;
    std::string error;
    bool expectSuccess = true;
};

// A mono float WAV of a burst at in: the echoes die away over a tail.
void writeBurst(const std::string& in) {
    std::vector<float> burst(3000, 0.0f);
    for (size_t i = 0; i < 600; ++i)
        burst[i] = float(0.9 * std::sin(0.05 * double(i)));
    ASSERT_TRUE(quillfen::test::writeAudioFile(in, {burst}, 44100));
}

TEST_F(Rendering, QuietEndOfTheTailIsLeftOut) {
    TempFolder folder{"quillfen-host"};
    writeBurst(folder / "in.wav");

    const float floor = float(std::pow(10.0, -90.0 / 20));
    for (const UInt32 block : {1u, 64u, 1000u}) {
        SCOPED_TRACE(block);
        FileRenderPlan plan;
        plan.blockFrames = block;
        plan.outChannels = 1;
        plan.tailFrames = 3 * 44100; // far longer than the echoes last
        const std::vector<float> whole = render(folder / "in.wav", folder / "whole.wav", plan);
        plan.tailFloor = floor;
        const std::vector<float> trimmed = render(folder / "in.wav", folder / "cut.wav", plan);
        // The trimmed file is the whole one up to its last frame at or above the floor.
        size_t end = whole.size();
        while (end > 3000 && std::fabs(whole[end - 1]) < floor)
            --end;
        ASSERT_GT(end, 3000u + 2205u); // the echoes outlast the input
        ASSERT_LT(end, whole.size());  // and die within the tail
        EXPECT_EQ(trimmed, std::vector<float>(whole.begin(), whole.begin() + long(end)));
    }
}

// The quiet end of a tail waits in a temporary file in the first folder that takes it; when
// none does, the message names each folder and why.
TEST_F(Rendering, QuietFramesWaitInTheFirstFolderThatTakesThem) {
    TempFolder folder{"quillfen-host"};
    writeBurst(folder / "in.wav");
    std::ofstream(folder / "file") << "not a folder";
    fs::create_directory(folder.path / "spill");
    FileRenderPlan plan;
    plan.outChannels = 1;
    plan.tailFrames = 3 * 44100;
    plan.tailFloor = float(std::pow(10.0, -90.0 / 20));
    plan.holdingFolders = {folder / "spill"};
    const std::vector<float> expected = render(folder / "in.wav", folder / "expected.wav", plan);
    ASSERT_GT(expected.size(), 3000u);

    plan.holdingFolders = {folder / "missing", folder / "file", folder / "spill"};
    EXPECT_EQ(render(folder / "in.wav", folder / "out.wav", plan), expected);

    plan.holdingFolders = {folder / "missing", folder / "file"};
    expectSuccess = false;
    render(folder / "in.wav", folder / "out.wav", plan);
    EXPECT_EQ(error, "a temporary file for the tail could not be written in " +
                         (folder / "missing") + " (No such file or directory) nor in " +
                         (folder / "file") + " (Not a directory)");
}

// Only a float file holds a NaN or an infinity; any other gets 0 in its place, never full
// scale or a failed encoder.
TEST(AudioFileWriter, NonFiniteSamplesAreWrittenAsZeroExceptInFloatFiles) {
    TempFolder folder{"quillfen-host"};
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> left = {0.5f, std::nanf(""), -0.25f, inf, -inf, 0.125f};
    const std::vector<float> right = {-inf, 0.75f, std::nanf(""), 0.0f, 0.5f, -0.5f};
    const struct {
        const char* name;
        SampleFormat format;
        bool keeps;
    } cases[] = {{"float.wav", SampleFormat::Float, true},
                 {"pcm16.wav", SampleFormat::Pcm16, false},
                 {"pcm24.flac", SampleFormat::Pcm24, false},
                 {"pcm16.flac", SampleFormat::Pcm16, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder / c.name;
        std::string error;
        const int type = fileTypeFor(path, error);
        auto writer = AudioFileWriter::create(path, path, type, c.format, 2, 44100, error);
        ASSERT_TRUE(writer) << error;
        const float* planar[] = {left.data(), right.data()};
        ASSERT_TRUE(writer->writePlanar(planar, 3, error)) << error;
        std::vector<float> interleaved;
        for (size_t i = 3; i < left.size(); ++i)
            interleaved.insert(interleaved.end(), {left[i], right[i]});
        ASSERT_TRUE(writer->write(interleaved.data(), 3, error)) << error;
        ASSERT_TRUE(writer->close(error)) << error;

        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr);
        std::vector<float> back(left.size() * 2);
        ASSERT_EQ(sf_readf_float(file, back.data(), sf_count_t(left.size())),
                  sf_count_t(left.size()));
        sf_close(file);
        for (size_t i = 0; i < back.size(); ++i) {
            const float given = (i % 2 ? right : left)[i / 2];
            if (std::isfinite(given))
                EXPECT_NEAR(back[i], given, 1.0 / 32768) << i;
            else if (c.keeps)
                EXPECT_EQ(std::isnan(back[i]), std::isnan(given)) << i;
            else
                EXPECT_EQ(back[i], 0.0f) << i;
        }
    }
}

TEST_F(Rendering, TooManyPointsAtOneFrameNameThatFrame) {
    // More points at one frame than the unit takes at once cannot be cut apart; the message
    // names the points' frame (700), not the start of the block that holds it (512).
    TempFolder folder{"quillfen-host"};
    ASSERT_TRUE(
        quillfen::test::writeAudioFile(folder / "in.wav", {std::vector<float>(2000)}, 44100));

    auto unit = HostUnit::open(component, error);
    ASSERT_TRUE(unit) << error;
    auto reader = AudioFileReader::open(folder / "in.wav", error);
    ASSERT_TRUE(reader) << error;
    FileRenderPlan plan;
    plan.outChannels = 1;
    ASSERT_EQ(unit->prepare(1, 1, 44100, plan.blockFrames), noErr);
    for (int i = 0; i < 600; ++i)
        plan.events.push_back({0, 700, float(i) / 600});
    auto writer = AudioFileWriter::create(folder / "out.wav", "out.wav", SF_FORMAT_WAV,
                                          SampleFormat::Float, 1, 44100, error);
    ASSERT_TRUE(writer) << error;
    EXPECT_FALSE(renderFile(*unit, *reader, *writer, plan, {}, error));
    EXPECT_NE(error.find("600 automation points at frame 700 "), std::string::npos) << error;
}

} // namespace
