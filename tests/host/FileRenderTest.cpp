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
        EXPECT_TRUE(renderFile(*unit, *reader, *writer, plan, {}, error, &report)) << error;
        const AudioFile written = quillfen::test::readAudioFile(out);
        const std::vector<float> samples =
            written.channels.empty() ? std::vector<float>() : written.channels[0];
        EXPECT_EQ(report.framesWritten, samples.size());
        return samples;
    }
    std::unique_ptr<PluginBundle> bundle;
    Component component = nullptr;
    std::string error;
};

TEST_F(Rendering, QuietEndOfTheTailIsLeftOut) {
    TempFolder folder{"quillfen-host"};
    // A burst, then the echoes die away over the tail.
    std::vector<float> burst(3000, 0.0f);
    for (size_t i = 0; i < 600; ++i)
        burst[i] = float(0.9 * std::sin(0.05 * double(i)));
    ASSERT_TRUE(quillfen::test::writeAudioFile(folder / "in.wav", {burst}, 44100));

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
