// quillfen demo: the whole job on a built-in example. A short drum-like input is synthesised,
// rendered with settings that make the trigger open and close audibly, and written with a plot
// of the trigger and a picture of the editor.
#include "cli/CommandSupport.h"
#include "cli/Commands.h"
#include "cli/TriggerPlot.h"
#include "effect/QuillfenParameters.h"
#include "host/AudioFile.h"
#include "host/EditorSession.h"
#include "host/FileRender.h"
#include "host/OutputFile.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>

namespace quillfen::cli {
namespace {

// Sample rate shared by the synthesised input, the unit's preparation, both WAV writers and the
// seconds printed in the summary.
constexpr int kRate = 44100;
constexpr double kStep = 0.25; // seconds per step of the pattern (eighths at 120 bpm)
constexpr int kSteps = 32;     // two bars of sixteen steps: 8 seconds
constexpr double kPi = 3.14159265358979323846;

// The factory programs all hold the defaults, under which the trigger waits for a full second
// of quiet input; these settings open it on every loud hit instead: direction up, threshold
// 0.3, a 2 ms hold, a quarter-second echo fed back at half level through a resonant low-pass.
const struct {
    QuillfenParameter parameter;
    float value;
} kDemoSettings[] = {
    {kWet, 0.7f},          {kDelayPan, 0.35f},     {kDelayLen, 0.25f},  {kDelayFb, 0.5f},
    {kFilterCutoff, 0.2f}, {kFilterReso, 0.6f},    {kFilterType, 0.0f}, {kOutVol, 0.9f},
    {kThreshold, 0.3f},    {kTreshLength, 0.002f}, {kDirection, 1.0f},
};

struct DemoOptions {
    std::string bundle;
    std::string folder = "quillfen-demo";
};

// Loud square-wave hits that decay below the threshold, one long held note, and quiet hi-hats
// and a soft pad underneath that never reach it. Planar stereo, deterministic.
std::vector<std::vector<float>> exampleInput() {
    // 32 steps × 0.25 s × 44100 gives 352800 frames per channel.
    const size_t frames = size_t(kSteps * kStep * kRate);
    std::vector<std::vector<float>> out(2, std::vector<float>(frames, 0.0f));
    // The fixed seed gives the same hi-hat noise on every run. One draw is taken per frame in
    // frame order, so reordering the loop changes the noise.
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> white(-1.0f, 1.0f);
    // Only steps 0–23 read this pattern, and step % 16 keeps the index in range. Steps 27–31 carry
    // no stab at all.
    const bool hit[16] = {1, 0, 0, 1, 0, 0, 1, 0, 1, 0, 1, 1, 0, 0, 1, 0};
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        // t stays below 8 s, so step runs from 0 to 31.
        const int step = int(t / kStep);
        const double inStep = t - step * kStep;
        double stab = 0;
        if (step >= 24 && step < 27) {
            // The held note: three steps at a steady level, then a short release.
            const double since = t - 24 * kStep;
            // The attack reaches full level after 2 ms. Steps 24 and 25 stay at full level. Step
            // 26 decays with a 50 ms time constant, reaching exp(-5) ≈ 0.007 by the step's end.
            const double envelope =
                std::min(1.0, since / 0.002) * (step < 26 ? 1.0 : std::exp(-inStep / 0.05));
            // The sign of a sine gives a square wave, here at 82.4 Hz. Its 0.55 level stays above
            // the 0.3 threshold for the whole held part.
            stab = 0.55 * envelope * (std::sin(2 * kPi * 82.4 * t) >= 0 ? 1 : -1);
        } else if (hit[step % 16] && step < 24) {
            // A 0.8 hit with a 140 ms decay falls below 0.3 after 0.14 × ln(0.8/0.3) ≈ 0.137 s,
            // just over half of its 0.25 s step.
            const double envelope = std::min(1.0, inStep / 0.002) * std::exp(-inStep / 0.14);
            // Step 8 of each bar is pitched higher than the other hits.
            const double pitch = step % 16 == 8 ? 73.4 : 55.0;
            stab = 0.8 * envelope * (std::sin(2 * kPi * pitch * t) >= 0 ? 1 : -1);
        }
        // A hat starts every half step (0.125 s) and decays with a 12 ms time constant. Without a
        // stab, the left channel peaks near 0.07 + 0.7 × 0.075 ≈ 0.12, below the threshold.
        const double hatPhase = std::fmod(t, kStep / 2);
        const double hat = 0.07 * std::exp(-hatPhase / 0.012) * white(rng);
        const double pad =
            0.045 * std::sin(2 * kPi * 220.0 * t) + 0.03 * std::sin(2 * kPi * 277.2 * t);
        // The channels mix hat and pad in different proportions, so left and right differ.
        out[0][i] = float(stab + hat + 0.7 * pad);
        out[1][i] = float(stab + 0.6 * hat + pad);
    }
    return out;
}

// Channel 0's length is taken as every channel's length. The file is written to the temporary path
// and only appears at path after commit.
void writeWav(const std::string& path, const std::vector<std::vector<float>>& planar) {
    host::OutputFile file(path);
    if (!file.ok()) failure(file.error());
    std::string error;
    auto writer =
        host::AudioFileWriter::create(file.temporaryPath(), path, host::fileTypeFor(path, error),
                                      host::SampleFormat::Float, int(planar.size()), kRate, error);
    if (!writer) failure(error);
    // Frame i of channel c lands at i × channels + c; with two channels, frame 3 of channel 1 is
    // index 7.
    std::vector<float> interleaved(planar[0].size() * planar.size());
    for (size_t i = 0; i < planar[0].size(); ++i)
        for (size_t c = 0; c < planar.size(); ++c)
            interleaved[i * planar.size() + c] = planar[c][i];
    if (!writer->write(interleaved.data(), planar[0].size(), error) || !writer->close(error))
        failure(error);
    if (!file.commit()) failure(file.error());
}

std::vector<std::vector<float>> readPlanar(const std::string& path) {
    std::string error;
    auto reader = host::AudioFileReader::open(path, error);
    if (!reader) failure(error);
    const size_t channels = size_t(reader->channels());
    std::vector<float> interleaved(size_t(reader->frames()) * channels);
    // The count read back, not the header's frame count, sizes the planar output, so a short read
    // gives shorter channels.
    const size_t frames = reader->read(interleaved.data(), size_t(reader->frames()));
    std::vector<std::vector<float>> out(channels, std::vector<float>(frames));
    for (size_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < channels; ++c)
            out[c][i] = interleaved[i * channels + c];
    return out;
}

// The steps run in order: make the folder, prepare the unit and set it, write the input, render
// it, plot the trigger, draw the editor, then print the summary.
int demo(const DemoOptions& o) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(o.folder, ec);
    // create_directories can report no error for a path that already exists as a file; the
    // is_directory check covers that case.
    if (ec || !fs::is_directory(o.folder))
        failure(o.folder + ": cannot be made a folder (" +
                (ec ? ec.message() : std::string("a file is in the way")) + ")");
    const std::string input = (fs::path(o.folder) / "input.wav").string();
    const std::string output = (fs::path(o.folder) / "output.wav").string();
    const std::string plot = (fs::path(o.folder) / "trigger.png").string();
    const std::string editor = (fs::path(o.folder) / "editor.png").string();

    Session session(o.bundle);
    auto unit = session.openEffect();
    // Stereo in and out, with 512-frame blocks to match plan.blockFrames below.
    if (OSStatus status = unit->prepare(2, 2, kRate, 512))
        failure("the effect did not initialise for 2 → 2 (status " + std::to_string(status) + ")");
    std::string settingsText;
    // Each parameter is found by its table name. settingsText then collects "name value" items,
    // separated by ", " after the first one.
    for (const auto& s : kDemoSettings) {
        const char* name = kParameterTable[size_t(s.parameter)].name;
        const AudioUnitParameterID id = parameterNamed(*unit, name, name);
        if (OSStatus status = unit->setParameter(id, s.value))
            failure(std::string(name) + ": the unit refused it (status " + std::to_string(status) +
                    ")");
        // snprintf cuts an item longer than 63 characters rather than overflowing the buffer.
        char item[64];
        std::snprintf(item, sizeof item, "%s%s %g", settingsText.empty() ? "" : ", ", name,
                      double(s.value));
        settingsText += item;
    }

    const auto source = exampleInput();
    // The render below reads this file back from disk, not source. source is kept in memory only
    // for the plot and the summary.
    writeWav(input, source);

    std::string error;
    {
        auto reader = host::AudioFileReader::open(input, error);
        if (!reader) failure(error);
        host::OutputFile file(output);
        if (!file.ok()) failure(file.error());
        auto writer = host::AudioFileWriter::create(file.temporaryPath(), output,
                                                    host::fileTypeFor(output, error),
                                                    host::SampleFormat::Float, 2, kRate, error);
        if (!writer) failure(error);
        host::FileRenderPlan plan;
        plan.blockFrames = 512;
        plan.outChannels = 2;
        ProgressBar bar("rendering the example");
        if (!host::renderFile(
                *unit, *reader, *writer, plan,
                [&](uint64_t done, uint64_t all) { bar.update(done, all); }, error))
            failure(input + ": " + error);
        // output.wav exists under its name only after this commit.
        if (!file.commit()) failure(file.error());
    }

    const auto rendered = readPlanar(output);
    // These values repeat kThreshold, kTreshLength and kDirection from kDemoSettings. If one side
    // changes without the other, the plot disagrees with the render.
    const TriggerSettings trigger{0.3f, 0.002f, 1.0f};
    // The holds come from the dry input, and the summary treats holds.size() as the length of
    // time.
    const auto holds = triggerHolds(source[0].data(), source[1].data(), source[0].size(), trigger);
    {
        host::OutputFile file(plot);
        if (!file.ok()) failure(file.error());
        const TriggerPlot data{source[0].data(),
                               source[1].data(),
                               rendered[0].data(),
                               rendered[1].data(),
                               std::min(source[0].size(), rendered[0].size()),
                               double(kRate),
                               trigger,
                               &holds};
        if (!drawTriggerPlot(data, file.temporaryPath())) failure(plot + ": cannot be written");
        if (!file.commit()) failure(file.error());
    }

    std::string editorNote;
    // An editor that does not open is not fatal. Its error goes into the summary instead of a
    // picture.
    if (auto view = host::EditorSession::open(unit->unit(), error)) {
        host::OutputFile file(editor);
        if (!file.ok()) failure(file.error());
        // A quarter second of the editor's clock lets it draw the settings before the picture is
        // taken.
        view->run(0.25);
        if (!view->writePNG(file.temporaryPath()) || !file.commit())
            failure(editor + ": cannot be written");
        editorNote = "the editor showing these settings";
    } else {
        editorNote = "not written: " + error;
    }

    size_t spans = 0, held = 0;
    // held counts set entries, and spans counts their starts. For example, {0,1,1,0,1} gives held
    // 3 and spans 2.
    for (size_t i = 0; i < holds.size(); ++i) {
        held += holds[i];
        spans += holds[i] && (i == 0 || !holds[i - 1]);
    }
    std::printf("Quillfen demo: %.0f s of example input through the effect, in %s\n",
                double(source[0].size()) / kRate, printable(o.folder).c_str());
    std::printf("  %-42s loud square-wave hits and a held note over quiet hi-hats and a pad\n",
                printable(input).c_str());
    std::printf("  %-42s the example through Quillfen\n", printable(output).c_str());
    std::printf("  %-42s input level, threshold, where the trigger held (%zu spans, %.0f%% of "
                "the time), output\n",
                printable(plot).c_str(), spans, 100.0 * double(held) / double(holds.size()));
    std::printf("  %-42s %s\n", printable(editor).c_str(), printable(editorNote).c_str());
    std::printf("settings (the 16 factory programs all hold the defaults, so the demo sets "
                "its own):\n  %s\n",
                settingsText.c_str());
    return 0;
}

} // namespace

CommandRun addDemoCommand(CLI::App& app) {
    // The options live in shared storage because the parser fills them in after this function
    // returns, and the returned function reads them later still.
    auto o = std::make_shared<DemoOptions>();
    CLI::App* c = app.add_subcommand(
        "demo", "Render a built-in example and write input, output, a plot of the trigger and "
                "the editor's picture");
    // DIR is optional. Without it the folder keeps DemoOptions' default, which is relative to the
    // working directory.
    c->add_option("DIR", o->folder, "Where to write (default ./quillfen-demo)");
    addBundleOption(*c, o->bundle);
    return [o] { return demo(*o); };
}

} // namespace quillfen::cli
