// quillfen trigger IN: where the effect's trigger holds over a file, without writing audio.
// The spans come from the effect's own trigger rule applied to the input, block by block, so a
// file of any length is read once with memory for one block; --plot also renders each block
// through the effect for the output panel of the picture. The report (text or --json) gives
// the level the trigger compared in dBFS and, when it seldom held, hints at why.
#include "cli/CommandSupport.h"
#include "cli/Commands.h"
#include "cli/TriggerPlot.h"
#include "cli/TriggerTrace.h"
#include "effect/QuillfenParameters.h"
#include "effect/QuillfenUnits.h"
#include "host/AudioFile.h"
#include "host/OutputFile.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace quillfen::cli {
namespace {

// Reads the input once, kBlock frames at a time, and feeds each block to a TriggerTracker, taking
// the key's frames instead when the trigger listens to the key. Each block's interleaved frames
// are split into one planar buffer laid out as the unit takes them; with --plot the same block is
// also rendered through the unit and added to the plot columns. Only after the whole file is read
// are the spans summarised, the plot and the CSV written through their OutputFile's temporary path
// and committed, and the report printed as text or JSON. The option checks come first, before any
// file is opened. kBlock is the read size, the largest block given to prepare and the size of
// every per-block buffer.
constexpr size_t kBlock = 4096;
// Spans listed in the report; --spans lists them all.
constexpr size_t kListed = 20;

// Render's options that cannot change what the trigger does, each refused with the reason; the
// others (--program, --preset, --set, --key, --bundle) are trigger's own too.
struct NotForTrigger {
    // The option as registered and as quoted in the refusal.
    const char* name;
    // True registers it as a flag taking no value; false as an option taking zero or one value.
    bool flag;
    // The reason printed in parentheses after "trigger does not take it".
    const char* why;
};
// The order is an index: entry i belongs with TriggerOptions::refused[i] and refusedValues[i].
constexpr NotForTrigger kNotForTrigger[] = {
    {"--tempo", false, "the tempo moves only a synced delay, never the trigger"},
    {"--block", false, "the trigger follows every frame, whatever the block"},
    {"--channels", false, "trigger writes no audio"},
    {"--bypass", true, "bypassed, the effect has no trigger to show"},
    {"--tail", false, "trigger reads IN's frames only"},
    {"--format", false, "trigger writes no audio"},
    {"--keep-partial", true, "trigger writes no audio"},
    {"--automate", false,
     "trigger follows the settings of --program, --preset and --set over the whole file"},
};

// Filled by the CLI11 parser through the shared pointer made in addTriggerCommand, then read by
// trigger().
struct TriggerOptions {
    UnitOptions unit;
    std::string input, key;
    std::string plot;
    std::string spans;
    bool json = false;
    // As kNotForTrigger: where one was given, and its values.
    std::vector<CLI::Option*> refused;
    // Sized once to one empty list per entry and never resized, so the references add_option binds
    // to its elements stay valid.
    std::vector<std::vector<std::string>> refusedValues{std::size(kNotForTrigger)};
};

// A usage error naming the first option given that trigger does not take.
void refuseRenderOnlyOptions(const TriggerOptions& o) {
    // Options are checked in table order; count() is zero for any option the command line left
    // out.
    for (size_t i = 0; i < o.refused.size(); ++i) {
        if (o.refused[i]->count() == 0) continue;
        const NotForTrigger& n = kNotForTrigger[i];
        // A flag, or an option given with no value, is quoted by name alone; "--block 256" is
        // quoted as "--block 256".
        const std::string given =
            n.flag || o.refusedValues[i].empty() ? n.name : n.name + (" " + o.refusedValues[i][0]);
        usageError(given + ": trigger does not take it (" + n.why + "); render does");
    }
}

// Three scales by size: 0.005 gives "5.00 ms", 0.25 gives "250.0 ms", 2 gives "2.000 s".
std::string seconds(double s) {
    char text[32];
    if (s < 0.01)
        std::snprintf(text, sizeof text, "%.2f ms", s * 1000.0);
    else if (s < 1.0)
        std::snprintf(text, sizeof text, "%.1f ms", s * 1000.0);
    else
        std::snprintf(text, sizeof text, "%.3f s", s);
    return text;
}

std::string framesText(uint64_t n) {
    return std::to_string(n) + (n == 1 ? " frame" : " frames");
}

// One row per span, its end frame exclusive; at 48000 Hz a span from 48000 to 72000 prints
// 1.000000, 1.500000 and 0.500000 seconds.
void writeSpans(std::FILE* out, const std::vector<TriggerSpan>& spans, double rate) {
    std::fprintf(out, "start_frame,end_frame,start_seconds,end_seconds,length_seconds\n");
    for (const TriggerSpan& s : spans)
        std::fprintf(out, "%llu,%llu,%.6f,%.6f,%.6f\n", static_cast<unsigned long long>(s.start),
                     static_cast<unsigned long long>(s.end), double(s.start) / rate,
                     double(s.end) / rate, double(s.frames()) / rate);
}

// A level on the threshold's scale in dBFS ("-18.06 dBFS", "-inf dBFS").
std::string level(float value, double rate) {
    // The threshold parameter's own conversion, so a level reads on the same scale as the
    // threshold it is compared with.
    return valueInUnits("threshold", value, rate);
}

// What the trigger compares with its threshold.
std::string levelName(const TriggerSettings& t) {
    // The sample detector leaves the switch and takes the text after it.
    switch (t.detectorKind()) {
    case dsp::Detector::kPeak:
        return "detected peak level";
    case dsp::Detector::kRms:
        return "detected rms level";
    case dsp::Detector::kSample:
        break;
    }
    return "sample level |x|";
}

// Why the trigger held never or seldom (under kSeldomShare of the time), or chattered: a
// sentence each. A silent or empty file needs none.
std::vector<std::string> hintsFor(const TriggerSettings& t, const SpanSummary& s,
                                  const LevelSummary& l, uint64_t frames, bool silent,
                                  double rate) {
    std::vector<std::string> hints;
    // No frames, or a silent file, gives no hints: there is no level to explain.
    if (frames == 0 || silent) return hints;
    // The case whose advice differs: direction up with single samples tested.
    const bool sampleUp = t.up() && t.detectorKind() == dsp::Detector::kSample;
    // Compares held frames with a share of all frames; seldom covers the never-held case too.
    const bool seldom = double(s.heldFrames) < kSeldomShare * double(frames);
    if (seldom) {
        const int32_t hold = t.holdSamples();
        const std::string holdText =
            "the " + std::to_string(hold) + "-sample (" + seconds(hold / rate) + ") hold";
        // No runs means the level never crossed the threshold, so the hint gives the extreme on
        // the side the direction needs: the peak for up, the lowest for down.
        if (l.runs == 0) {
            hints.push_back(t.up() ? "the level never reached " + level(t.threshold, rate) +
                                         ": its peak is " + level(l.peak, rate)
                                   : "the level never fell to " + level(t.threshold, rate) +
                                         ": its lowest is " + level(l.lowest, rate));
        } else {
            std::string hint = std::string("the level ") + (t.up() ? "reached" : "fell to") +
                               " the threshold " + std::to_string(l.runs) +
                               (l.runs == 1 ? " time" : " times");
            // Crossings with no span mean none lasted the hold; the longest stay shows how far
            // short they fell.
            if (s.count == 0)
                hint += " but never stayed for " + holdText + ": it stayed " +
                        framesText(uint64_t(l.longestRun)) + " at most";
            else
                hint += ", and only " + std::to_string(s.count) + " of them stayed for " + holdText;
            hints.push_back(hint);
        }
        // Left out when spans chatter, since the chatter hint below gives the same advice at more
        // length.
        if (sampleUp && l.runs > 0 && !s.chatters())
            hints.push_back("direction up tests single samples in detector sample, and on "
                            "pitched material every zero crossing ends a stay: try detector rms, "
                            "which follows the loudness");
    }
    // Tested apart from seldom, so one file can get both a seldom hint and a chatter hint.
    if (s.chatters()) {
        if (sampleUp)
            hints.push_back("most spans are shorter than 10 ms. Direction \"up\" in detector "
                            "sample holds only while every sample stays at or above the "
                            "threshold, so on pitched material it opens on the waveform's peaks "
                            "and closes at each zero crossing: try detector rms, which follows "
                            "the loudness; or try direction \"down\", or a lower threshold.");
        else if (t.up())
            hints.push_back("most spans are shorter than 10 ms: the level stays at or above the "
                            "threshold only briefly; try a longer release, some hysteresis, or a "
                            "lower threshold.");
        else
            hints.push_back("most spans are shorter than 10 ms: the level stays at or below the "
                            "threshold only briefly; try a longer hold (tresh.length) or a lower "
                            "threshold.");
    }
    return hints;
}

// A level as a number of dBFS; null for silence.
nlohmann::ordered_json decibelsJson(float value) {
    // The negated test sends zero, negative values and NaN to null.
    if (!(value > 0.0f)) return nullptr;
    // 20·log10 in hundredths, rounded: 0.125 gives log10 −0.90309, −1806.18, rounded −1806, so
    // −18.06.
    return std::round(2000.0 * std::log10(double(value))) / 100.0;
}

void writeJson(std::FILE* out, const TriggerOptions& o, const TriggerSettings& t, uint64_t frames,
               int channels, double rate, const std::vector<TriggerSpan>& spans,
               const SpanSummary& s, const LevelSummary& l, const std::vector<std::string>& hints) {
    // Raw parameter values converted to their units through the parameter table, for attack,
    // release, hysteresis and the listen frequency.
    const auto unit = [](QuillfenParameter p, float v) {
        return unitOf(kParameterTable[size_t(p)], v);
    };
    nlohmann::ordered_json j;
    j["file"] = o.input;
    j["frames"] = frames;
    j["seconds"] = double(frames) / rate;
    j["sampleRate"] = rate;
    j["channels"] = channels;
    j["trigger"] = {{"direction", t.up() ? "up" : "down"},
                    {"threshold", t.threshold},
                    {"thresholdDbfs", decibelsJson(t.threshold)},
                    {"holdSamples", t.holdSamples()},
                    {"holdSeconds", t.holdSamples() / rate},
                    {"detector", kDetectorWords[size_t(t.detectorKind())]},
                    {"attackMs", unit(kAttack, t.attack)},
                    {"releaseMs", unit(kRelease, t.release)},
                    {"hysteresisDb", unit(kHysteresis, t.hysteresis)},
                    {"listenFilter", kListenFilterWords[size_t(t.listening().kind)]},
                    {"listenHz", unit(kListenFreq, t.listenFreq)},
                    {"closingLevel", t.closingLevel()},
                    {"closingDbfs", decibelsJson(t.closingLevel())}};
    j["level"] = {{"compared", levelName(t)},
                  {"peak", l.peak},
                  {"peakDbfs", decibelsJson(l.peak)},
                  {"lowest", frames ? nlohmann::ordered_json(l.lowest) : nullptr},
                  {"lowestDbfs", frames ? decibelsJson(l.lowest) : nullptr},
                  {"stays", l.runs},
                  {"longestStayFrames", l.longestRun}};
    j["held"] = {{"spans", s.count},
                 {"frames", s.heldFrames},
                 {"seconds", double(s.heldFrames) / rate},
                 {"share", frames ? double(s.heldFrames) / double(frames) : 0.0},
                 {"shortestFrames", s.shortest},
                 {"longestFrames", s.longest},
                 {"shorterThan10ms", s.shortCount}};
    auto listed = nlohmann::ordered_json::array();
    // The JSON lists at most kListed spans; the count left out follows.
    for (size_t i = 0; i < std::min(spans.size(), kListed); ++i)
        listed.push_back({{"startFrame", spans[i].start}, {"endFrame", spans[i].end}});
    j["spans"] = listed;
    j["spansNotListed"] = spans.size() - listed.size();
    j["hints"] = hints;
    if (!o.plot.empty()) j["plot"] = o.plot;
    if (!o.spans.empty()) j["spansCsv"] = o.spans;
    // Indent of two, non-ASCII kept as it is, and invalid UTF-8 (a file name's bytes, say)
    // replaced rather than making nlohmann's dump throw.
    std::fprintf(out, "%s\n",
                 j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
}

int trigger(const TriggerOptions& o) {
    // Refused options are reported before anything else is checked or opened.
    refuseRenderOnlyOptions(o);
    const auto settings = checkUnitOptions(o.unit);
    const bool spansToStdout = o.spans == "-";
    std::string error;
    auto input = host::AudioFileReader::open(o.input, error, true);
    if (!input) failure(error);
    const int channels = input->channels();
    if (channels != 1 && channels != 2)
        failure(input->path() + ": " + std::to_string(channels) +
                " channels: Quillfen takes mono or stereo");
    const double rate = input->sampleRate();
    const auto key = o.key.empty() ? nullptr : openKey(o.key, *input);
    const int keyChannels = key ? key->channels() : 0;

    std::optional<host::OutputFile> plotFile, spansFile;
    if (!o.plot.empty()) {
        plotFile.emplace(o.plot);
        if (!plotFile->ok()) failure(plotFile->error());
    }
    if (!o.spans.empty() && !spansToStdout) {
        spansFile.emplace(o.spans);
        if (!spansFile->ok()) failure(spansFile->error());
    }

    Session session(o.unit.bundle);
    auto unit = session.openEffect();
    // Two output channels whatever the input, since the plot's output panel draws out[0] and
    // out[1].
    if (OSStatus status =
            unit->prepare(UInt32(channels), 2, rate, UInt32(kBlock), UInt32(keyChannels)))
        failure(o.input + ": " + std::to_string(channels) + " channels at " +
                std::to_string(input->sampleRate()) + " Hz refused (status " +
                std::to_string(status) + ")");
    applyUnitOptions(*unit, session, o.unit, settings);
    // Read after applyUnitOptions, so --program, --preset and --set are already in force.
    const TriggerSettings trigger = triggerSettingsOf(*unit, double(input->sampleRate()));
    const bool listensToKey = trigger.key;
    // False: --automate is refused above, so no automation can change listen.
    warnOfKeyAndListen(o.key, listensToKey, false);

    // The reported length; it sizes the plot columns and the progress bar, while the frames
    // counted come from the tracker.
    const uint64_t total = uint64_t(input->frames());
    TriggerTracker tracker(trigger);
    std::optional<TriggerPlotColumns> columns;
    if (plotFile) columns.emplace(total);
    std::vector<float> interleaved(kBlock * size_t(channels));
    // Six blocks in a row: input left, input right, two outputs, key left, key right.
    std::vector<float> planar(6 * kBlock);
    std::vector<uint8_t> holds(kBlock);
    std::vector<float> compared(columns ? kBlock : 0); // the levels the trigger compared
    float* const left = planar.data();
    // A mono input reads its one channel as both sides, so the second block is left unused.
    float* const right = channels == 2 ? left + kBlock : left;
    float* const out[2] = {left + 2 * kBlock, left + 3 * kBlock};
    // The key (silence without one) after the input's channels, as the unit takes it.
    float* const keyLeft = left + 4 * kBlock;
    // A mono key, or no key, reads as both key sides from the fifth block.
    float* const keyRight = keyChannels == 2 ? keyLeft + kBlock : keyLeft;
    // The key follows the input's channels: mono puts the key at 1 and 2, stereo at 2 and 3; with
    // no key the unit was prepared for none, and these entries hold silence.
    const float* in[4] = {left, right};
    in[channels] = keyLeft;
    in[channels + 1] = keyRight;
    // At least one channel, so that without a key the buffer is not empty.
    std::vector<float> keyInterleaved(kBlock * size_t(std::max(keyChannels, 1)));
    uint64_t keyRead = 0;
    // The peak of the mean of the two sides, used only to tell a silent file.
    float peak = 0.0f; // of |x|
    {
        ProgressBar bar(plotFile ? "plotting " + o.input : "reading " + o.input);
        while (const size_t n = input->read(interleaved.data(), kBlock)) {
            for (size_t i = 0; i < n; ++i) {
                left[i] = interleaved[i * size_t(channels)];
                // channels − 1 is the last channel of the frame: the same sample as left for mono.
                right[i] = interleaved[i * size_t(channels) + size_t(channels) - 1];
                peak = std::max(peak, std::fabs((left[i] + right[i]) * 0.5f));
            }
            // The key is read as many frames as the input gave; k falls short once the key ends,
            // and the frames past it are zeros.
            const size_t k = key ? key->read(keyInterleaved.data(), n) : 0;
            keyRead += k;
            for (size_t i = 0; i < n; ++i) {
                keyLeft[i] = i < k ? keyInterleaved[i * size_t(keyChannels)] : 0.0f;
                // (i + 1)·keyChannels − 1 is the last channel of key frame i.
                keyRight[i] = i < k ? keyInterleaved[(i + 1) * size_t(keyChannels) - 1] : 0.0f;
            }
            // The compared levels are asked for only when plotting, as only the plot columns use
            // them.
            tracker.add(listensToKey ? keyLeft : left, listensToKey ? keyRight : right, n,
                        holds.data(), columns ? compared.data() : nullptr);
            if (columns) {
                // Only the plot needs the output, so without --plot the unit never renders.
                if (OSStatus status = unit->render(in, out, UInt32(n)))
                    failure(o.input + ": the render from frame " +
                            std::to_string(tracker.framesSeen() - n) + " failed (status " +
                            std::to_string(status) + ")");
                columns->add(compared.data(), out[0], out[1], holds.data(), n);
            }
            // The larger of the two totals, so a file that reads more frames than it reported
            // still ends the bar at its end.
            bar.update(tracker.framesSeen(), std::max(total, tracker.framesSeen()));
        }
    }
    const uint64_t frames = tracker.framesSeen();
    // A key that gave fewer frames than the input is passed to the key reader's complete, which
    // decides whether that is a failure.
    if (key && keyRead < frames && !key->complete(keyRead, error)) failure("--key " + error);
    // A reference into the tracker's storage, so the tracker must outlive every use of spans.
    const std::vector<TriggerSpan>& spans = tracker.finish();
    const SpanSummary summary = summarise(spans, rate);

    if (plotFile) {
        const std::string title = "Quillfen: the trigger on " +
                                  std::filesystem::path(o.input).filename().string() +
                                  ", and the output";
        // Drawn into the temporary path and committed after, so the named PNG appears only once
        // whole.
        if (!drawTriggerPlot(*columns, rate, trigger, title, plotFile->temporaryPath()))
            failure(o.plot + ": cannot be written");
        if (!plotFile->commit()) failure(plotFile->error());
    }
    if (spansFile) {
        // The CSV takes the same path; fclose is checked because buffered writes can fail only
        // there.
        std::FILE* file = std::fopen(spansFile->temporaryPath().c_str(), "w");
        if (!file) failure(o.spans + ": cannot be written");
        writeSpans(file, spans, rate);
        if (std::fclose(file) != 0 || !spansFile->commit())
            failure(o.spans + ": cannot be written");
    }

    const LevelSummary levels = tracker.levels();
    // Silence is judged by the input's peak, whatever the trigger listens to.
    const std::vector<std::string> hints =
        hintsFor(trigger, summary, levels, frames, peak == 0.0f, rate);

    // The report; with the spans on standard output it goes to standard error.
    std::FILE* report = spansToStdout ? stderr : stdout;
    // The CSV takes standard output, and the report goes to standard error.
    if (spansToStdout) writeSpans(stdout, spans, rate);
    // The JSON report replaces the text one and ends the command.
    if (o.json) {
        writeJson(report, o, trigger, frames, channels, rate, spans, summary, levels, hints);
        return 0;
    }
    const int32_t hold = trigger.holdSamples();
    std::fprintf(report, "%s: %s (%s at %d Hz), %s\n", printable(o.input).c_str(),
                 seconds(double(frames) / rate).c_str(), framesText(frames).c_str(),
                 input->sampleRate(), channels == 2 ? "stereo" : "mono");
    // How it listens, where that is not the classic rule.
    std::string listening;
    const auto inUnits = [&](QuillfenParameter p, float v) {
        return valueInUnits(kParameterTable[size_t(p)].name, v, rate);
    };
    // Detector, hysteresis, key and filter are named only where they differ from the classic rule,
    // so a plain setup prints none of them.
    if (trigger.detectorKind() != dsp::Detector::kSample)
        listening += ", detector " + inUnits(kDetector, trigger.detector) + " (attack " +
                     inUnits(kAttack, trigger.attack) + ", release " +
                     inUnits(kRelease, trigger.release) + ")";
    if (trigger.hysteresis > 0.0f)
        listening += ", hysteresis " + inUnits(kHysteresis, trigger.hysteresis);
    if (listensToKey)
        listening += ", listening to the key " + (key ? printable(o.key) : "(none: silence)");
    if (const std::string filtered = listeningText(trigger); !filtered.empty())
        listening += "," + filtered;
    // The threshold as a level (dBFS), with the 0 … 1 value the effect holds.
    std::fprintf(report, "trigger: direction %s, threshold %s (%g), hold %d samples (%s)%s\n",
                 trigger.up() ? "up" : "down", level(trigger.threshold, rate).c_str(),
                 double(trigger.threshold), hold, seconds(hold / rate).c_str(), listening.c_str());
    if (frames > 0) {
        std::string line = levelName(trigger) + ": peak " + level(levels.peak, rate);
        if (!trigger.up()) line += ", lowest " + level(levels.lowest, rate);
        line += ", threshold " + level(trigger.threshold, rate);
        if (trigger.closingLevel() != trigger.threshold)
            line += ", closing level " + level(trigger.closingLevel(), rate);
        std::fprintf(report, "%s\n", line.c_str());
    }
    if (spans.empty()) {
        // An empty file comes before a silent one; any other file gets no reason.
        const char* why = frames == 0    ? " (the file holds no audio frames)"
                          : peak == 0.0f ? " (the file is silent)"
                                         : "";
        std::fprintf(report, "the trigger never held: 0 spans%s\n", why);
    } else {
        // Spans are not empty here, so frames is above zero and the division is sound.
        std::fprintf(report, "held in %zu span%s, %s in all (%.1f%% of the time)\n", summary.count,
                     summary.count == 1 ? "" : "s",
                     seconds(double(summary.heldFrames) / rate).c_str(),
                     100.0 * double(summary.heldFrames) / double(frames));
        std::fprintf(report, "shortest %s (%s), longest %s (%s); %zu shorter than 10 ms\n",
                     seconds(double(summary.shortest) / rate).c_str(),
                     framesText(summary.shortest).c_str(),
                     seconds(double(summary.longest) / rate).c_str(),
                     framesText(summary.longest).c_str(), summary.shortCount);
        // With the CSV on standard output the table is left out; the CSV already lists every span.
        if (!spansToStdout) {
            std::fprintf(report, "%6s %14s %14s %12s %12s %12s\n", "span", "start frame",
                         "end frame", "start s", "end s", "length");
            for (size_t i = 0; i < std::min(spans.size(), kListed); ++i)
                std::fprintf(report, "%6zu %14llu %14llu %12.6f %12.6f %12s\n", i + 1,
                             static_cast<unsigned long long>(spans[i].start),
                             static_cast<unsigned long long>(spans[i].end),
                             double(spans[i].start) / rate, double(spans[i].end) / rate,
                             seconds(double(spans[i].frames()) / rate).c_str());
            if (spans.size() > kListed)
                std::fprintf(report, "%6s %zu more: --spans FILE lists them all\n", "…",
                             spans.size() - kListed);
        }
    }
    for (const std::string& hint : hints)
        std::fprintf(report, "hint: %s\n", hint.c_str());
    // The plot's first panel is named by the detector: |x| for sample, dBFS otherwise.
    if (plotFile)
        std::fprintf(report, "%s: %s, threshold, where the trigger held, output\n",
                     printable(o.plot).c_str(),
                     trigger.detectorKind() == dsp::Detector::kSample ? "input level"
                                                                      : "detected level in dBFS");
    if (spansFile) std::fprintf(report, "%s: the spans as CSV\n", printable(o.spans).c_str());
    return 0;
}

} // namespace

// Options live in a shared pointer so that they outlive this function and the closure returned,
// which runs trigger() once parsing is done.
CommandRun addTriggerCommand(CLI::App& app) {
    auto o = std::make_shared<TriggerOptions>();
    CLI::App* c = app.add_subcommand(
        "trigger",
        "Show where the effect's trigger holds over an audio file, without writing audio: the "
        "spans, their lengths, the level the trigger compares (in dBFS) and a plot. Hints say "
        "why when the trigger never holds, holds seldom (under 1% of the file's time: the level "
        "never reached the threshold, or never stayed past it for the hold), or holds mostly "
        "for less than 10 ms.");
    c->add_option("IN", o->input, "Any audio file libsndfile reads: mono or stereo")
        ->type_name("FILE")
        ->required();
    addUnitOptions(*c, o->unit, true);
    c->add_option("--key", o->key,
                  "The key (sidechain) input the trigger listens to with listen=key, at IN's "
                  "sample rate; silence after its end")
        ->type_name("FILE");
    c->add_option("--plot", o->plot,
                  "Draw the level the trigger compares against the threshold (detector sample: "
                  "|x| from 0 to 1; peak and rms: the detected level in dBFS, with the closing "
                  "level where hysteresis moves it), where the trigger held, and the output, as "
                  "a PNG")
        ->type_name("OUT.png");
    c->add_flag("--json", o->json,
                "Print the report as JSON (the first 20 spans; --spans lists them all)");
    c->add_option("--spans", o->spans,
                  "Write every span as CSV (start and end frame, end exclusive, and seconds); "
                  "- for standard output, the report then goes to standard error")
        ->type_name("OUT.csv|-");
    // Taken, so that the refusal names them (hidden from --help).
    for (size_t i = 0; i < std::size(kNotForTrigger); ++i) {
        const NotForTrigger& n = kNotForTrigger[i];
        // Each refused option is taken as render takes it, flag or value, so the parser accepts it
        // and the refusal can quote it; expected(0, 1) accepts one given without its value.
        o->refused.push_back(n.flag ? c->add_flag(n.name)
                                    : c->add_option(n.name, o->refusedValues[i])
                                          ->allow_extra_args(false)
                                          ->expected(0, 1));
        o->refused.back()->group("");
    }
    return [o] { return trigger(*o); };
}

} // namespace quillfen::cli
