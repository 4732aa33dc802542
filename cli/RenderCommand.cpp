// quillfen render IN OUT: an audio file through the effect, block by block, into a new file.
#include "cli/CommandSupport.h"
#include "cli/Commands.h"
#include "effect/QuillfenUnits.h"
#include "host/AudioFile.h"
#include "host/FileRender.h"
#include "host/OutputFile.h"
#include "host/ScratchFile.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <optional>

namespace quillfen::cli {
namespace {

// Blocks above this are refused: the host's buffers for one block are made before the render.
constexpr UInt32 kLargestBlock = 65536;
// The longest tail rendered after the input, in seconds.
constexpr double kLongestTail = 3600;
// An automatic tail ends where the output stays below -90 dBFS for a second; it goes on past
// the length the effect reports while the echo still sounds, and stops at 30 s whatever the
// sample rate, its last 50 ms faded out if the echo sounds on there.
const float kTailFloor = float(std::pow(10.0, -90.0 / 20));
constexpr double kLongestAutoTail = 30;
constexpr double kTailQuietSeconds = 1;
constexpr double kTailFadeSeconds = 0.05;

struct RenderOptions {
    UnitOptions unit;
    std::string input, output, key;
    std::vector<std::string> automation;
    std::string block = "512";
    int channels = 0;
    bool bypass = false, keepPartial = false;
    std::string tail = "auto";
    std::string format;
    std::string tempo;
};

std::string secondsText(double seconds, const char* format = "%.3f") {
    char text[64];
    std::snprintf(text, sizeof text, format, seconds);
    return text;
}

struct ScratchCloser {
    int fd;
    ~ScratchCloser() {
        if (fd >= 0) close(fd);
    }
};

// --tail: "auto", or seconds from 0 to kLongestTail; -1 for auto.
double parseTail(const std::string& text) {
    if (text == "auto") return -1;
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !(seconds >= 0) ||
        !(seconds <= kLongestTail))
        usageError("--tail " + text + ": the tail is auto or 0 to " +
                   std::to_string(int(kLongestTail)) + " seconds");
    return seconds;
}

int render(const RenderOptions& o) {
    // The command line first: nothing is opened for one that cannot be carried out.
    const auto settings = checkUnitOptions(o.unit);
    // tempo@SECONDS=BPM is the host's tempo changing; every other name is a parameter.
    std::vector<AutomationSetting> automation;
    std::vector<std::pair<AutomationSetting, double>> tempoPoints; // and the BPM
    for (const std::string& text : o.automation) {
        AutomationSetting a = parseAutomation(text);
        if (a.name == "tempo")
            tempoPoints.emplace_back(a, tempoValue(a.argument, a.value.text));
        else
            automation.push_back(std::move(a));
    }
    // Read here, not by the option parser, so that the message quotes what was written.
    UInt32 block = 0;
    {
        char* end = nullptr;
        errno = 0;
        const unsigned long long n = std::strtoull(o.block.c_str(), &end, 10);
        if (o.block.empty() || !std::isdigit(static_cast<unsigned char>(o.block[0])) ||
            end != o.block.c_str() + o.block.size() || errno == ERANGE || n < 1 ||
            n > kLargestBlock)
            usageError("--block " + o.block + ": blocks are 1 to " + std::to_string(kLargestBlock) +
                       " frames");
        block = UInt32(n);
    }
    // "-" (or /dev/stdout) writes the file to standard output, by way of a scratch file: the
    // header is finished after the audio.
    const bool toStandardOutput = o.output == "-" || o.output == "/dev/stdout";
    const std::string outName = toStandardOutput ? "standard output" : o.output;
    if (toStandardOutput && isatty(STDOUT_FILENO))
        usageError("OUT " + o.output +
                   ": standard output is a terminal; send it to a file or "
                   "a pipe");
    const double tailSeconds = parseTail(o.tail);
    const double tempo = tempoOption(o.tempo);
    std::string error;
    const int fileType = host::fileTypeFor(toStandardOutput ? "" : o.output, error);
    if (!fileType) usageError(error);
    const std::map<std::string, host::SampleFormat> formats = {
        {"float", host::SampleFormat::Float},
        {"pcm16", host::SampleFormat::Pcm16},
        {"pcm24", host::SampleFormat::Pcm24},
        {"vorbis", host::SampleFormat::Vorbis}};
    host::SampleFormat format = host::defaultSampleFormat(fileType);
    if (!o.format.empty()) {
        const auto named = formats.find(o.format);
        if (named == formats.end())
            usageError("--format " + o.format + ": the formats are float, pcm16, pcm24 and vorbis");
        format = named->second;
    }
    if (!host::fileTypeHolds(outName, fileType, format, error)) usageError(error);

    auto input = host::AudioFileReader::open(o.input, error);
    if (!input) failure(error);
    const UInt32 inChannels = UInt32(input->channels());
    if (inChannels != 1 && inChannels != 2)
        failure(input->path() + ": " + std::to_string(inChannels) +
                " channels: Quillfen takes mono or stereo");
    if (o.channels != 0 && o.channels != 1 && o.channels != 2)
        usageError("--channels " + std::to_string(o.channels) + ": the output has 1 or 2 channels");
    const UInt32 outChannels = o.channels ? UInt32(o.channels) : inChannels;
    if (inChannels == 2 && outChannels == 1)
        usageError("--channels 1: " + input->path() + " is stereo, and stereo renders 2 → 2 only");
    const auto key = o.key.empty() ? nullptr : openKey(o.key, *input);
    const UInt32 keyChannels = key ? UInt32(key->channels()) : 0;

    std::optional<host::OutputFile> output;
    int scratch = -1;
    if (toStandardOutput) {
        scratch = host::createScratchFile(error);
        if (scratch < 0) failure(outName + ": " + error);
    } else {
        output.emplace(o.output, host::OutputFile::Kind::Unnamed);
        if (!output->ok()) failure(output->error());
    }
    const ScratchCloser closeScratch{scratch};

    Session session(o.unit.bundle);
    auto unit = session.openEffect();
    const int rate = input->sampleRate();
    if (OSStatus status =
            unit->prepare(inChannels, outChannels, Float64(rate), block, keyChannels)) {
        const auto offered = unit->channelConfigurations();
        const bool channelsOffered =
            std::any_of(offered.begin(), offered.end(), [&](const AUChannelInfo& c) {
                return UInt32(c.inChannels) == inChannels && UInt32(c.outChannels) == outChannels;
            });
        if (channelsOffered)
            failure(input->path() + ": the effect refuses its sample rate of " +
                    std::to_string(rate) + " Hz (status " + std::to_string(status) + ")");
        failure(input->path() + ": " + std::to_string(inChannels) + " → " +
                std::to_string(outChannels) + " channels at " + std::to_string(rate) +
                " Hz refused (status " + std::to_string(status) + "); the effect renders " +
                configurationText(offered));
    }
    applyUnitOptions(*unit, session, o.unit, settings);
    // Without --tempo (or tempo automation) the unit hears of no tempo, as from a host that
    // gives none.
    if (!o.tempo.empty() || !tempoPoints.empty()) {
        if (OSStatus status = unit->setTempo(tempo))
            failure("--tempo: the unit refused the host's callbacks (status " +
                    std::to_string(status) + ")");
    }
    if (o.bypass) {
        if (OSStatus status = unit->setBypass(true))
            failure("--bypass: the unit refused it (status " + std::to_string(status) + ")");
    }

    // The trigger followed over what the unit hears, the tail included, with the effect's own
    // rule, for the report.
    std::optional<TriggerTracker> tracker;
    std::vector<float> keySilence(key ? 0 : block, 0.0f);
    host::FileRenderPlan plan;
    if (!o.bypass) {
        const TriggerSettings trigger = triggerSettingsOf(*unit, rate);
        tracker.emplace(trigger);
        const bool listensToKey = trigger.key;
        warnOfKeyAndListen(
            o.key, listensToKey,
            std::any_of(automation.begin(), automation.end(), [](const AutomationSetting& a) {
                return a.name == kParameterTable[kListen].name;
            }));
        plan.watchInput = [&, listensToKey](const float* const* in, size_t frames) {
            const float* left = in[0];
            const float* right = in[inChannels - 1];
            if (listensToKey) {
                left = key ? in[inChannels] : keySilence.data();
                right = key ? in[inChannels + keyChannels - 1] : keySilence.data();
            }
            tracker->add(left, right, frames);
        };
    }
    plan.blockFrames = block;
    plan.outChannels = outChannels;
    plan.keepPartial = o.keepPartial;
    plan.key = key.get();
    if (tailSeconds < 0) {
        // As long as the unit says its sound lasts after the input, less what stays inaudible.
        const double reported = std::min(std::max(unit->tailTime(), 0.0), kLongestAutoTail);
        plan.tailFrames = uint64_t(std::ceil(reported * rate));
        plan.tailFloor = kTailFloor;
        plan.tailLimitFrames = uint64_t(std::llround(kLongestAutoTail * rate));
        plan.quietFrames = uint64_t(std::llround(kTailQuietSeconds * rate));
        plan.fadeFrames = uint64_t(std::llround(kTailFadeSeconds * rate));
    } else {
        plan.tailFrames = uint64_t(std::llround(tailSeconds * rate));
    }
    // A pipe may not say how long it is: its automation is checked once it has ended.
    const uint64_t total = input->frames() > 0 ? uint64_t(input->frames()) + plan.tailFrames : 0;
    const auto frameOf = [&](const AutomationSetting& a) {
        const double frame = std::nearbyint(a.seconds * rate);
        if (total > 0 && !(frame < double(total)))
            usageError(a.argument + ": " + secondsText(a.seconds, "%.9g") + " s is frame " +
                       secondsText(frame, "%.0f") + ", past the end of the render (its last " +
                       "frame, " + std::to_string(total - 1) + ", is at " +
                       secondsText(double(total - 1) / rate, "%.6f") + " s)");
        return frame < 9.2e18 ? uint64_t(frame) : UINT64_MAX;
    };
    // A length in units converts under the timing in force at its frame, timing points at
    // that frame included (the last given wins), so the points of one time mean the same in
    // any order.
    const long timingId = unit->findParameter(kParameterTable[kTiming].name);
    std::vector<std::pair<uint64_t, bool>> timingFrom; // frame, seconds from there
    for (const AutomationSetting& a : automation)
        if (long(parameterNamed(*unit, a.name, a.argument)) == timingId)
            timingFrom.emplace_back(
                frameOf(a), isSecondsTiming(normalisedValue(a.argument, a.name, a.value, rate)));
    std::stable_sort(timingFrom.begin(), timingFrom.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    const bool startsInSeconds = secondsTiming(*unit);
    for (const AutomationSetting& a : automation) {
        const uint64_t frame = frameOf(a);
        const auto after = std::upper_bound(
            timingFrom.begin(), timingFrom.end(), frame,
            [](uint64_t f, const std::pair<uint64_t, bool>& t) { return f < t.first; });
        const bool seconds =
            after == timingFrom.begin() ? startsInSeconds : std::prev(after)->second;
        plan.events.push_back({parameterNamed(*unit, a.name, a.argument), frame,
                               normalisedValue(a.argument, a.name, a.value, rate, seconds)});
    }
    for (const auto& [a, bpm] : tempoPoints)
        plan.tempoChanges.push_back({frameOf(a), bpm});
    // At one frame the last tempo given wins, as it would when set one after another.
    std::stable_sort(plan.tempoChanges.begin(), plan.tempoChanges.end(),
                     [](const auto& x, const auto& y) { return x.frame < y.frame; });
    // Points of one parameter at one frame are one point: the last given wins, as it would
    // when set one after another.
    std::stable_sort(plan.events.begin(), plan.events.end(), [](const auto& x, const auto& y) {
        return x.frame < y.frame || (x.frame == y.frame && x.id < y.id);
    });
    std::vector<host::ScheduledValue> points;
    for (const host::ScheduledValue& e : plan.events) {
        if (!points.empty() && points.back().frame == e.frame && points.back().id == e.id)
            points.back() = e;
        else
            points.push_back(e);
    }
    plan.events = std::move(points);

    // The quiet end of a tail waits in a temporary file: in TMPDIR (or /tmp), else beside OUT.
    const char* temporaryFolder = std::getenv("TMPDIR");
    plan.holdingFolders = {temporaryFolder && *temporaryFolder ? temporaryFolder : "/tmp"};
    if (output) plan.holdingFolders.push_back(output->folder());

    auto writer = host::AudioFileWriter::create(output ? output->fd() : scratch, outName, fileType,
                                                format, int(outChannels), rate, error);
    if (!writer) failure(error);
    host::FileRenderReport report;
    {
        ProgressBar bar("rendering " + input->path());
        if (!host::renderFile(
                *unit, *input, *writer, plan,
                [&](uint64_t done, uint64_t all) { bar.update(done, all); }, error, &report))
            failure(error);
    }
    if (report.eventsNotReached > 0) {
        const std::string what = std::to_string(report.eventsNotReached) + " automation point" +
                                 (report.eventsNotReached > 1 ? "s" : "") + " from " +
                                 secondsText(double(report.firstNotReached) / rate) +
                                 " s on lie past the real end (" +
                                 secondsText(double(report.framesRendered) / rate) + " s)";
        if (!o.keepPartial) failure(input->path() + ": " + what + "; nothing written");
        warning(input->path() + ": " + what + " and were not applied");
    }
    if (report.levelAtLimit > 0)
        warning(printable(outName) + ": the echo still sounds at " +
                secondsText(20 * std::log10(double(report.levelAtLimit)), "%.1f") +
                " dBFS at the " + secondsText(kLongestAutoTail, "%.0f") +
                " s limit of an automatic tail, and fades out over its last " +
                secondsText(kTailFadeSeconds * 1000, "%.0f") +
                " ms; --tail SECONDS renders a longer one");
    if (!report.inputProblem.empty())
        warning(report.inputProblem + "; --keep-partial kept the frames read");
    if (output && !output->commit()) failure(output->error());
    if (toStandardOutput) {
        bool readFailed = false;
        if (lseek(scratch, 0, SEEK_SET) != 0 || !host::copyAll(scratch, STDOUT_FILENO, readFailed))
            failure(outName + ": cannot be written (" + std::strerror(errno) + ")");
    }
    // How often the trigger held, over every frame rendered, the tail's included (silence holds
    // a trigger set down).
    std::string triggerText;
    if (tracker) {
        const uint64_t heard = tracker->framesSeen();
        const SpanSummary held = summarise(tracker->finish(), rate);
        const std::string rendered = secondsText(double(heard) / rate, "%.3f s rendered");
        const double seconds = double(held.heldFrames) / rate;
        triggerText =
            held.count == 0
                ? "; the trigger never held in the " + rendered
                : "; the trigger held in " + std::to_string(held.count) +
                      (held.count == 1 ? " span, " : " spans, ") +
                      (seconds < 1 ? secondsText(seconds * 1000, "%.0f ms")
                                   : secondsText(seconds, "%.1f s")) +
                      secondsText(100.0 * double(held.heldFrames) / double(heard), ", %.1f%%") +
                      " of the " + rendered;
    }
    // With the audio on standard output, the line goes to standard error.
    std::fprintf(toStandardOutput ? stderr : stdout,
                 "%s: %llu frames (%llu read), %u → %u channels at %d Hz, %s samples%s\n",
                 printable(outName).c_str(), static_cast<unsigned long long>(report.framesWritten),
                 static_cast<unsigned long long>(report.framesRead), inChannels, outChannels, rate,
                 host::sampleFormatName(format), triggerText.c_str());
    return 0;
}

} // namespace

CommandRun addRenderCommand(CLI::App& app) {
    auto o = std::make_shared<RenderOptions>();
    CLI::App* c = app.add_subcommand(
        "render", "Render an audio file through the effect into a new file (WAV by default, or "
                  "the type OUT's extension names)");
    c->add_option("IN", o->input,
                  "Any audio file libsndfile reads: mono or stereo; - for standard input")
        ->type_name("FILE")
        ->required();
    c->add_option("OUT", o->output,
                  "The file to write (may be IN itself); - for standard output (WAV)")
        ->type_name("FILE")
        ->required();
    addUnitOptions(*c, o->unit, true);
    c->add_option("--key", o->key,
                  "The key (sidechain) input the trigger listens to with listen=key: any audio "
                  "file libsndfile reads, mono or stereo, at IN's sample rate; silence after "
                  "its end")
        ->type_name("FILE");
    c->add_option("--automate", o->automation,
                  "Schedule a parameter change at a time in the file, sample-accurate "
                  "(repeatable); tempo@SECONDS=BPM changes the song's tempo there")
        ->type_name("NAME@SECONDS=VALUE")
        ->allow_extra_args(false);
    addTempoOption(*c, o->tempo,
                   "The song's tempo, which a synced delay (sync 1/8 and the like) follows "
                   "(default: none given, which the effect takes as 120 BPM)");
    c->add_option("--block", o->block, "Frames per render call (default 512)")->type_name("FRAMES");
    c->add_option("--channels", o->channels, "Output channels: 1, or 2 from a mono input")
        ->type_name("1|2");
    c->add_flag("--bypass", o->bypass, "Render with the effect bypassed");
    c->add_option("--tail", o->tail,
                  "Silence rendered after the input: auto (default: as long as the effect "
                  "says it sounds on, or on until a second stays below -90 dBFS, at most 30 s, "
                  "with what stays below -90 dBFS at its end left out), or SECONDS (0 keeps "
                  "the input's length)")
        ->type_name("auto|SECONDS");
    c->add_option("--format", o->format,
                  "Output samples: float (WAV, AIFF and others), pcm24 (FLAC), vorbis (Ogg) by "
                  "default; or pcm16")
        ->type_name("float|pcm16|pcm24|vorbis");
    c->add_flag("--keep-partial", o->keepPartial,
                "Keep what could be read of an input that ends early or fails to read (else "
                "nothing is written)");
    return [o] { return render(*o); };
}

} // namespace quillfen::cli
