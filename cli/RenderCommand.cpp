// quillfen render IN OUT: an audio file through the effect, block by block, into a new file.
#include "cli/CommandSupport.h"
#include "cli/Commands.h"
#include "host/AudioFile.h"
#include "host/FileRender.h"
#include "host/OutputFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace quillfen::cli {
namespace {

// Blocks above this are refused: the host's buffers for one block are made before the render.
constexpr UInt32 kLargestBlock = 65536;
// The longest tail rendered after the input, in seconds.
constexpr double kLongestTail = 3600;

struct RenderOptions {
    UnitOptions unit;
    std::string input, output;
    std::vector<std::string> automation;
    long block = 512;
    int channels = 0;
    bool bypass = false;
    double tail = 0;
    std::string format = "float";
};

int render(const RenderOptions& o) {
    // The command line first: nothing is opened for one that cannot be carried out.
    const auto settings = checkUnitOptions(o.unit);
    std::vector<AutomationSetting> automation;
    for (const std::string& text : o.automation)
        automation.push_back(parseAutomation(text));
    if (o.block < 1 || o.block > long(kLargestBlock))
        usageError("--block " + std::to_string(o.block) + ": blocks are 1 to " +
                   std::to_string(kLargestBlock) + " frames");
    if (!(o.tail >= 0 && o.tail <= kLongestTail))
        usageError("--tail: the tail is 0 to " + std::to_string(int(kLongestTail)) + " seconds");
    const std::map<std::string, host::SampleFormat> formats = {
        {"float", host::SampleFormat::Float},
        {"pcm16", host::SampleFormat::Pcm16},
        {"pcm24", host::SampleFormat::Pcm24}};
    const auto format = formats.find(o.format);
    if (format == formats.end())
        usageError("--format " + o.format + ": the formats are float, pcm16 and pcm24");
    std::string error;
    const int fileType = host::fileTypeFor(o.output, error);
    if (!fileType || !host::fileTypeHolds(o.output, fileType, format->second, error))
        usageError(error);

    auto input = host::AudioFileReader::open(o.input, error);
    if (!input) failure(error);
    const UInt32 inChannels = UInt32(input->channels());
    if (o.channels != 0 && o.channels != 1 && o.channels != 2)
        usageError("--channels " + std::to_string(o.channels) + ": the output has 1 or 2 channels");
    const UInt32 outChannels = o.channels ? UInt32(o.channels) : inChannels;
    if (inChannels == 2 && outChannels == 1)
        usageError("--channels 1: " + o.input + " is stereo, and stereo renders 2 → 2 only");

    host::OutputFile output(o.output);
    if (!output.ok()) failure(output.error());

    Session session(o.unit.bundle);
    auto unit = session.openEffect();
    if (OSStatus status =
            unit->prepare(inChannels, outChannels, Float64(input->sampleRate()), UInt32(o.block)))
        failure(o.input + ": " + std::to_string(inChannels) + " → " + std::to_string(outChannels) +
                " channels at " + std::to_string(input->sampleRate()) + " Hz refused (status " +
                std::to_string(status) + "); the effect renders " +
                configurationText(unit->channelConfigurations()));
    applyUnitOptions(*unit, session, o.unit, settings);
    if (o.bypass) {
        if (OSStatus status = unit->setBypass(true))
            failure("--bypass: the unit refused it (status " + std::to_string(status) + ")");
    }

    host::FileRenderPlan plan;
    plan.blockFrames = UInt32(o.block);
    plan.outChannels = outChannels;
    plan.tailFrames = uint64_t(std::llround(o.tail * input->sampleRate()));
    const uint64_t total = uint64_t(input->frames()) + plan.tailFrames;
    for (const AutomationSetting& a : automation) {
        const uint64_t frame = uint64_t(std::llround(a.seconds * input->sampleRate()));
        if (frame >= total) {
            char length[32];
            std::snprintf(length, sizeof length, "%.3f", double(total) / input->sampleRate());
            usageError(a.argument + ": past the end of the render (" + length + " s)");
        }
        plan.events.push_back(
            {parameterNamed(*unit, a.name, a.argument), frame,
             normalisedValue(a.argument, a.name, a.value, double(input->sampleRate()))});
    }
    std::stable_sort(plan.events.begin(), plan.events.end(),
                     [](const auto& x, const auto& y) { return x.frame < y.frame; });

    auto writer =
        host::AudioFileWriter::create(output.temporaryPath(), o.output, fileType, format->second,
                                      int(outChannels), input->sampleRate(), error);
    if (!writer) failure(error);
    {
        ProgressBar bar("rendering " + o.input);
        if (!host::renderFile(
                *unit, *input, *writer, plan,
                [&](uint64_t done, uint64_t all) { bar.update(done, all); }, error))
            failure(o.input + ": " + error);
    }
    if (!output.commit()) failure(output.error());
    std::printf("%s: %llu frames, %u → %u channels at %d Hz, %s samples\n", o.output.c_str(),
                static_cast<unsigned long long>(total), inChannels, outChannels,
                input->sampleRate(), host::sampleFormatName(format->second));
    return 0;
}

} // namespace

CommandRun addRenderCommand(CLI::App& app) {
    auto o = std::make_shared<RenderOptions>();
    CLI::App* c = app.add_subcommand(
        "render", "Render an audio file through the effect into a new file (WAV by default, or "
                  "the type OUT's extension names)");
    c->add_option("IN", o->input, "Any audio file libsndfile reads: mono or stereo")
        ->type_name("FILE")
        ->required();
    c->add_option("OUT", o->output, "The file to write (may be IN itself)")
        ->type_name("FILE")
        ->required();
    addUnitOptions(*c, o->unit, true);
    c->add_option("--automate", o->automation,
                  "Schedule a parameter change at a time in the file, sample-accurate "
                  "(repeatable)")
        ->type_name("NAME@SECONDS=VALUE")
        ->allow_extra_args(false);
    c->add_option("--block", o->block, "Frames per render call (default 512)")->type_name("FRAMES");
    c->add_option("--channels", o->channels, "Output channels: 1, or 2 from a mono input")
        ->type_name("1|2");
    c->add_flag("--bypass", o->bypass, "Render with the effect bypassed");
    c->add_option("--tail", o->tail, "Seconds of silence rendered after the input (default 0)")
        ->type_name("SECONDS");
    c->add_option("--format", o->format, "Output samples: float (default), pcm16 or pcm24")
        ->type_name("float|pcm16|pcm24");
    return [o] { return render(*o); };
}

} // namespace quillfen::cli
