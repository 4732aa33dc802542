/*
 * Turns the subcommands' arguments into checked settings, loads the plug-in bundle, opens and
 * prepares an effect instance as the options say, and draws a progress bar on standard error.
 * Errors end a command by throwing CommandError, through usageError (status 2) or failure (status
 * 1). Option forms are checked first (checkUnitOptions, parseSetting, parseAutomation), before
 * anything is opened. A value in units is read at parse time but converted to 0 … 1 only once the
 * unit's sample rate and timing are known. openPreparedEffect opens the effect, prepares it at
 * kDefaultRate with 512-frame blocks, then applies --program, --preset and the --set values in
 * that order. Every text from a file or an argument passes through printable before it is shown.
 */
#include "cli/CommandSupport.h"
#include "effect/QuillfenUnits.h"
#include "host/HostIdentity.h"
#include "host/PresetFile.h"
#include "platform/corefoundation/CoreFoundation.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace quillfen::cli {
namespace {

// The whole of text as a number; nothing else (no blanks, no trailing characters).
bool parseNumber(const std::string& text, double& value) {
    // strtod skips leading whitespace, so a leading blank is refused here, and the end check
    // refuses trailing characters ("0.5 " stops at the blank); an empty text would leave end at
    // the start and pass that check, so it is refused first.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size();
}

// The value's form, before the sample rate is known. A name the units do not know may still
// be a parameter of the unit, or none: the unit says which once it is open.
SettingValue checkedValue(const std::string& argument, const std::string& name,
                          const std::string& text) {
    // A name for which meaningOf gives nothing keeps its text unread; normalisedValue hands it to
    // parseValueText later.
    if (meaningOf(name).empty()) return {text, std::nullopt};
    std::string error;
    ValueText read;
    if (!readValueText(name, text, read, error)) {
        // "250 ms": the value is right but for the blank.
        std::string joined;
        // The blanks are stripped only to choose the message: usageError throws, so the general
        // error on the next line is reached only when the blank-free text does not read either.
        for (char c : text)
            if (!std::isspace(static_cast<unsigned char>(c))) joined += c;
        std::string ignored;
        if (joined != text && !joined.empty() && checkValueText(name, joined, ignored))
            usageError(argument + ": write " + joined + ", without blanks");
        usageError(argument + ": " + error);
    }
    return {text, read};
}

// Steps from a to b by inserting, deleting or changing one character at a time.
size_t editDistance(const std::string& a, const std::string& b) {
    // One-row Levenshtein: after row i, row[j] is the distance from a's first i characters to b's
    // first j, and diagonal holds the previous row's row[j - 1]; "wett" against "wet" gives 1.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// An automation time: seconds, or a number with s or ms.
bool parseTime(const std::string& text, double& seconds) {
    // "ms" is tried before "s", since "1500ms" also ends in s and "1500m" would not parse;
    // "1500ms" gives 1500 × 0.001 = 1.5 s. A bare suffix such as "s" is no suffix here (size must
    // exceed n) and fails as a number.
    for (const auto& [suffix, scale] : {std::pair<const char*, double>{"ms", 1e-3}, {"s", 1.0}}) {
        const size_t n = std::strlen(suffix);
        if (text.size() > n && text.compare(text.size() - n, n, suffix) == 0) {
            if (!parseNumber(text.substr(0, text.size() - n), seconds)) return false;
            seconds *= scale;
            return true;
        }
    }
    return parseNumber(text, seconds);
}

} // namespace

std::string printable(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // \n, \r and \t keep their usual escapes; any other byte becomes \x and two lower-case hex
    // digits, so 0x1B shows as \x1b.
    const auto escape = [&out](unsigned char c) {
        static const char kDigits[] = "0123456789abcdef";
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else
            out += {'\\', 'x', kDigits[c >> 4], kDigits[c & 15]};
    };
    const auto byte = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = byte(i);
        // C0 controls and DEL are escaped wherever they stand.
        if (c < 0x20 || c == 0x7F) {
            escape(c);
            ++i;
            continue;
        }
        if (c < 0x80) {
            out += char(c);
            ++i;
            continue;
        }
        // A whole UTF-8 sequence, shortest form, no surrogate, at most U+10FFFF.
        const size_t length = c >= 0xC2 && c <= 0xDF   ? 2
                              : c >= 0xE0 && c <= 0xEF ? 3
                              : c >= 0xF0 && c <= 0xF4 ? 4
                                                       : 0;
        // The lead byte gives the length; C0 and C1 would only start overlong forms, F5 and above
        // lie past U+10FFFF, and a lone continuation byte (80 … BF) gets 0, so all of these are
        // escaped.
        bool whole = length > 0 && i + length <= text.size();
        // Each following byte must be a continuation byte (10xxxxxx), and the sequence must fit in
        // the text.
        for (size_t k = 1; whole && k < length; ++k)
            whole = (byte(i + k) & 0xC0) == 0x80;
        // E0 followed by less than A0 is an overlong form; ED followed by A0 or more encodes a
        // surrogate (U+D800 … U+DFFF).
        if (whole && length == 3)
            whole = !(c == 0xE0 && byte(i + 1) < 0xA0) && !(c == 0xED && byte(i + 1) >= 0xA0);
        // F0 followed by less than 90 is overlong; F4 followed by 90 or more lies past U+10FFFF.
        if (whole && length == 4)
            whole = !(c == 0xF0 && byte(i + 1) < 0x90) && !(c == 0xF4 && byte(i + 1) >= 0x90);
        // C2 80 … C2 9F encode U+0080 … U+009F, the C1 controls; C2 9B, for one, prints as \x9b
        // and both bytes are consumed.
        const bool c1 = whole && c == 0xC2 && byte(i + 1) < 0xA0;
        // A broken sequence escapes only its lead byte and resumes at the next one, so a whole
        // character right after it is still kept.
        if (!whole || c1) {
            // C1 controls show as the byte after C2, the code point they stand for.
            escape(c1 ? byte(i + 1) : c);
            i += c1 ? 2 : 1;
            continue;
        }
        out.append(text, i, length);
        i += length;
    }
    return out;
}

void usageError(const std::string& message) {
    throw CommandError{kUsageStatus, message};
}

void failure(const std::string& message) {
    throw CommandError{kFailureStatus, message};
}

void warning(const std::string& message) {
    // Standard output is flushed first, so when both streams share a terminal the warning follows
    // what was already printed.
    std::fflush(stdout);
    std::fprintf(stderr, "quillfen: warning: %s\n", printable(message).c_str());
}

void warnOfKeyAndListen(const std::string& key, bool listensToKey, bool listenAutomated) {
    if (!key.empty() && !listensToKey && !listenAutomated)
        warning("--key " + key +
                ": listen is input, so the trigger does not hear the key (--set listen=key "
                "hears it)");
    else if (key.empty() && listensToKey)
        warning("listen is key and no --key is given: the trigger hears silence (give the key "
                "with --key FILE, or --set listen=input)");
}

ParameterSetting parseSetting(const std::string& text) {
    const std::string argument = "--set " + text;
    // The first '=' splits the text, so a value may itself hold '='; "wet=0.5" gives name "wet",
    // value "0.5", and "=0.5" (empty name) is refused.
    const size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0)
        usageError(argument + ": expected NAME=VALUE, e.g. wet=0.5");
    const std::string name = text.substr(0, equals);
    return {argument, name, checkedValue(argument, name, text.substr(equals + 1))};
}

AutomationSetting parseAutomation(const std::string& text) {
    const std::string argument = "--automate " + text;
    const size_t at = text.find('@');
    const size_t equals = text.find('=', at == std::string::npos ? 0 : at);
    if (at == std::string::npos || at == 0 || equals == std::string::npos)
        usageError(argument + ": expected NAME@SECONDS=VALUE, e.g. wet@1.5=0.8");
    const std::string time = text.substr(at + 1, equals - at - 1);
    double seconds = 0;
    // strtod takes "nan" and "inf": NaN is refused here as no time, infinity on the next line as
    // too large.
    if (!parseTime(time, seconds) || std::isnan(seconds))
        usageError(argument + ": '" + time +
                   "' is not a time (write seconds: 1.5, 1.5s or 1500ms)");
    if (!std::isfinite(seconds)) usageError(argument + ": '" + time + "' is too large a time");
    // Written as a negated test so that any value not at or above zero is refused.
    if (!(seconds >= 0.0)) usageError(argument + ": the time must be 0 seconds or later");
    const std::string name = text.substr(0, at);
    return {argument, name, seconds, checkedValue(argument, name, text.substr(equals + 1))};
}

float normalisedValue(const std::string& argument, const std::string& name,
                      const SettingValue& value, double sampleRate, bool secondsTiming) {
    float normalised = 0;
    std::string error;
    // A value read at parse time is resolved at this rate; a text whose name the units did not
    // know is parsed now.
    const bool resolved =
        value.read
            ? resolveValueText(name, *value.read, sampleRate, normalised, error, secondsTiming)
            : parseValueText(name, value.text, sampleRate, normalised, error, secondsTiming);
    if (!resolved) usageError(argument + ": " + error);
    return normalised;
}

void addBundleOption(CLI::App& command, std::string& bundle) {
    command
        .add_option("--bundle", bundle, "The plug-in bundle (default: the one beside this command)")
        ->type_name("PATH");
}

void addTempoOption(CLI::App& command, std::string& tempo, const std::string& what) {
    // Given empty, it is refused here: an empty value is otherwise the same as none given.
    command.add_option("--tempo", tempo, what)
        ->type_name("BPM")
        ->check(
            [](const std::string& text) {
                // A CLI11 check returns an empty string to accept and a message to refuse.
                return text.empty() ? std::string("an empty value; tempos are ") +
                                          std::to_string(int(kLowestTempo)) + " to " +
                                          std::to_string(int(kHighestTempo)) + " BPM"
                                    : std::string();
            },
            "BPM");
}

double tempoValue(const std::string& argument, const std::string& text) {
    // Decimal digits with at most one point, as a --set value is written: no sign, space,
    // exponent or hexadecimal, which strtod would take.
    const bool decimal = !text.empty() &&
                         text.find_first_not_of("0123456789.") == std::string::npos &&
                         std::count(text.begin(), text.end(), '.') <= 1 && text != ".";
    char* end = nullptr;
    const double bpm = decimal ? std::strtod(text.c_str(), &end) : 0.0;
    // The end check and the range both apply: "120.5" passes when it lies between kLowestTempo and
    // kHighestTempo, and anything else gives the same message naming the limits.
    if (!decimal || end != text.c_str() + text.size() ||
        !(bpm >= kLowestTempo && bpm <= kHighestTempo))
        usageError(argument + ": tempos are " + std::to_string(int(kLowestTempo)) + " to " +
                   std::to_string(int(kHighestTempo)) + " BPM");
    return bpm;
}

double tempoOption(const std::string& text) {
    // An empty text means --tempo was not given, since addTempoOption refuses an empty value that
    // is given.
    return text.empty() ? kDefaultTempo : tempoValue("--tempo " + text, text);
}

void addUnitOptions(CLI::App& command, UnitOptions& options, bool withPreset) {
    command.add_option("--program", options.program, "Factory program 0 to 15, applied first")
        ->type_name("N");
    if (withPreset)
        command
            .add_option("--preset", options.preset,
                        "A preset file, or a library preset by name (quillfen preset list), "
                        "restored after --program")
            ->type_name("FILE|NAME");
    command
        .add_option("--set", options.settings,
                    "A parameter by name and its value, 0 to 1 or in units (250ms, 0.25s, "
                    "11025smp, -6dB, up, HP), applied last (repeatable)")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false);
    addBundleOption(command, options.bundle);
}

std::vector<ParameterSetting> checkUnitOptions(const UnitOptions& options) {
    // The program's range and every --set form are checked here, before the bundle is loaded.
    if (options.program && (*options.program < 0 || *options.program > 15))
        usageError("--program " + std::to_string(*options.program) + ": programs are 0 to 15");
    std::vector<ParameterSetting> settings;
    for (const std::string& text : options.settings)
        settings.push_back(parseSetting(text));
    return settings;
}

Session::Session(const std::string& bundlePath) {
    std::string error;
    // Without our identity the plug-in still runs; it only cannot tell which host it is in.
    host::adoptHostIdentity(host::defaultHostIdentityPath(), error);
    // An empty path means the bundle beside the command.
    const std::string path = bundlePath.empty() ? host::defaultBundlePath() : bundlePath;
    mBundle = host::PluginBundle::load(path, error);
    if (!mBundle) failure(error);
    mEffect = mBundle->find(kAudioUnitType_Effect);
    if (!mEffect) failure(path + ": the bundle has no effect component");
}

std::unique_ptr<host::HostUnit> Session::openEffect() const {
    std::string error;
    auto unit = host::HostUnit::open(mEffect->component, error);
    if (!unit) failure(mEffect->name + ": " + error);
    return unit;
}

AudioUnitParameterID parameterNamed(const host::HostUnit& unit, const std::string& name,
                                    const std::string& argument) {
    // findParameter gives a negative id for an unknown name.
    const long id = unit.findParameter(name);
    if (id >= 0) return AudioUnitParameterID(id);
    std::string names, nearest;
    // Only a name closer than half the written name's length plus one is suggested: "wett" (4
    // characters) allows distances up to 2; a tie keeps the first parameter listed.
    size_t nearestDistance = name.size() / 2 + 1;
    for (const auto& p : unit.parameters()) {
        names += (names.empty() ? "" : ", ") + p.name;
        const size_t d = editDistance(name, p.name);
        if (d < nearestDistance) {
            nearestDistance = d;
            nearest = p.name;
        }
    }
    // usageError throws, so nothing is returned after it.
    usageError(argument + ": no parameter is called '" + name + "'" +
               (nearest.empty() ? "" : "; did you mean " + nearest + "?") +
               " (the parameters: " + names + ")");
}

TriggerSettings triggerSettingsOf(const host::HostUnit& unit, double rate) {
    // Each value is looked up by its table name, with that name as the argument, so a missing
    // parameter is a usage error naming it.
    const auto value = [&](QuillfenParameter parameter) {
        const char* name = kParameterTable[size_t(parameter)].name;
        float v = 0.0f;
        unit.getParameter(parameterNamed(unit, name, name), v);
        return v;
    };
    // The values go in the order of TriggerSettings' fields; listen is passed as whether its word
    // index is 1.
    return {value(kThreshold),
            value(kTreshLength),
            value(kDirection),
            value(kDetector),
            value(kAttack),
            value(kRelease),
            value(kHysteresis),
            value(kTiming),
            rate,
            kParameterTable[kListen].wordIndex(value(kListen)) == 1,
            value(kListenFilter),
            value(kListenFreq)};
}

std::vector<host::LibraryPreset> presetLibrary() {
    std::vector<host::LibraryPreset> library;
    std::vector<std::string> skipped;
    std::string error;
    // A library that cannot be read ends the command; single files that cannot be read are only
    // warned of.
    if (!host::readPresetLibrary(host::defaultPresetLibraryPath(), library, skipped, error))
        failure(error);
    for (const std::string& fault : skipped)
        warning(fault + " (left out of the preset library)");
    return library;
}

std::string presetPath(const std::string& given, const std::string& argument) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // A file there is the file; else a library name (which may hold a slash), else a path
    // that reading will say is missing.
    if (fs::exists(given, ec)) return given;
    // Decided before the library is searched, but used only when no library name matches.
    const bool looksLikePath =
        given.find('/') != std::string::npos || fs::path(given).extension() == ".aupreset";
    const std::vector<host::LibraryPreset> library = presetLibrary();
    const auto lower = [](std::string text) {
        for (char& c : text)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    // The name as written first; else the one name that differs only in case.
    std::vector<const host::LibraryPreset*> matches;
    for (const auto& preset : library) {
        // An exact name wins at once, even over names already collected that differ only in case.
        if (preset.name == given) return preset.path;
        if (lower(preset.name) == lower(given)) matches.push_back(&preset);
    }
    if (matches.size() == 1) return matches.front()->path;
    if (matches.size() > 1) {
        std::string names;
        // The names are joined as 'a', 'b' and 'c'.
        for (size_t i = 0; i < matches.size(); ++i)
            names += (i == 0                    ? "'"
                      : i + 1 == matches.size() ? " and '"
                                                : ", '") +
                     matches[i]->name + "'";
        usageError(argument + ": '" + given + "' could be " + names +
                   " of the library (names differ only in case): write one as it is");
    }
    // A name that looks like a path but matches nothing is returned, so reading it reports the
    // missing file.
    if (looksLikePath) return given;
    std::string names;
    for (const auto& preset : library)
        names += (names.empty() ? "" : ", ") + preset.name;
    usageError(argument + ": no preset file or library preset is called '" + given +
               "' (the library: " + (names.empty() ? "empty" : names) + ")");
}

void restorePreset(host::HostUnit& unit, const Session& session, const std::string& path) {
    std::string error;
    CFPropertyListRef state = host::createPropertyListFromFile(path, error);
    if (!state) failure(error);
    // The state is released on every way out, including the failures below, which throw.
    std::unique_ptr<const void, void (*)(CFTypeRef)> owned(state, &CFRelease);
    // The saved state is checked against this effect's component before the unit is asked to
    // restore it.
    if (!host::checkStateFor(state, session.effect().description, error))
        failure(path + ": " + error);
    if (OSStatus status = unit.restoreState(state))
        failure(path + ": the unit refused the state (status " + std::to_string(status) + ")");
}

void applyUnitOptions(host::HostUnit& unit, const Session& session, const UnitOptions& options,
                      const std::vector<ParameterSetting>& settings) {
    // Program first, then preset, then the sets, so each later option overrides what the earlier
    // ones set.
    if (options.program) {
        if (OSStatus status = unit.choosePreset(*options.program))
            failure("--program " + std::to_string(*options.program) +
                    ": the unit refused it (status " + std::to_string(status) + ")");
    }
    if (!options.preset.empty())
        restorePreset(unit, session, presetPath(options.preset, "--preset " + options.preset));
    // Values in units convert at the rate the unit runs at.
    AudioStreamBasicDescription format{};
    UInt32 size = sizeof format;
    // Output element 0's format gives the rate; kDefaultRate stands when the query fails.
    const Float64 rate = AudioUnitGetProperty(unit.unit(), kAudioUnitProperty_StreamFormat,
                                              kAudioUnitScope_Output, 0, &format, &size) == noErr
                             ? format.mSampleRate
                             : kDefaultRate;
    // The whole set is read before a length is converted: timing (which says what a length in
    // units is a fraction of) is set first, so that the set means the same in any order.
    std::vector<AudioUnitParameterID> ids;
    ids.reserve(settings.size());
    // Every name is resolved before any value is set, so an unknown name fails with the unit
    // untouched by the sets.
    for (const ParameterSetting& s : settings)
        ids.push_back(parameterNamed(unit, s.name, s.argument));
    // With no timing parameter the id is negative, no setting matches it, and the first pass sets
    // nothing.
    const long timingId = unit.findParameter(kParameterTable[kTiming].name);
    // The first pass sets only timing and the second the rest, reading timing after it was set: a
    // length in units written before timing=… still converts under the new timing.
    for (const bool timing : {true, false}) {
        // In the timing pass seconds is false; in the second it is read from the unit as the first
        // pass left it.
        const bool seconds = !timing && secondsTiming(unit);
        for (size_t i = 0; i < settings.size(); ++i) {
            const ParameterSetting& s = settings[i];
            if ((long(ids[i]) == timingId) != timing) continue;
            if (OSStatus status = unit.setParameter(
                    ids[i], normalisedValue(s.argument, s.name, s.value, rate, seconds)))
                failure(s.argument + ": the unit refused it (status " + std::to_string(status) +
                        ")");
        }
    }
}

bool isSecondsTiming(float timingValue) {
    // Word index 1 of the timing parameter is "seconds".
    return kParameterTable[kTiming].wordIndex(timingValue) == 1;
}

bool secondsTiming(const host::HostUnit& unit) {
    float value = 0.0f;
    const long id = unit.findParameter(kParameterTable[kTiming].name);
    // False when the unit has no timing parameter or reading it fails.
    return id >= 0 && unit.getParameter(AudioUnitParameterID(id), value) == noErr &&
           isSecondsTiming(value);
}

std::unique_ptr<host::HostUnit> openPreparedEffect(const Session& session,
                                                   const UnitOptions& options,
                                                   const std::vector<ParameterSetting>& settings) {
    auto unit = session.openEffect();
    // The unit is prepared before the options are applied, since applyUnitOptions reads the
    // prepared stream format's rate.
    const auto [in, out] = widestConfiguration(*unit);
    if (OSStatus status = unit->prepare(in, out, kDefaultRate, 512))
        failure("the effect did not initialise (status " + std::to_string(status) + ")");
    applyUnitOptions(*unit, session, options, settings);
    return unit;
}

std::unique_ptr<host::AudioFileReader> openKey(const std::string& path,
                                               const host::AudioFileReader& input) {
    // "-" is refused only when the input already reads standard input.
    if (path == "-" && input.path() == "standard input")
        usageError("--key -: standard input is IN already");
    std::string error;
    auto key = host::AudioFileReader::open(path, error, true);
    if (!key) failure("--key " + error);
    if (key->channels() != 1 && key->channels() != 2)
        failure("--key " + key->path() + ": " + std::to_string(key->channels()) +
                " channels: the key is mono or stereo");
    // The rates must be equal exactly: the key is mixed in frame for frame.
    if (key->sampleRate() != input.sampleRate())
        usageError("--key " + key->path() + ": its sample rate is " +
                   std::to_string(key->sampleRate()) + " Hz, and " + input.path() + "'s is " +
                   std::to_string(input.sampleRate()) +
                   " Hz: the key is heard frame for frame, so both need the same rate");
    return key;
}

std::pair<UInt32, UInt32> widestConfiguration(const host::HostUnit& unit) {
    std::pair<UInt32, UInt32> best{0, 0};
    // Counts of zero or below (wildcards in AUChannelInfo) are skipped; the largest sum of inputs
    // and outputs wins, the first on a tie.
    for (const AUChannelInfo& c : unit.channelConfigurations())
        if (c.inChannels > 0 && c.outChannels > 0 &&
            UInt32(c.inChannels + c.outChannels) > best.first + best.second)
            best = {UInt32(c.inChannels), UInt32(c.outChannels)};
    // No configuration with positive counts on both sides leaves best at 0 → 0.
    if (best.first == 0) failure("the effect offers no channel configuration");
    return best;
}

std::string configurationText(const std::vector<AUChannelInfo>& configurations) {
    std::string text;
    for (size_t i = 0; i < configurations.size(); ++i) {
        // The last pair is joined by " and ", the others by commas; an empty list reads "nothing".
        if (i > 0) text += i + 1 == configurations.size() ? " and " : ", ";
        text += std::to_string(configurations[i].inChannels) + " → " +
                std::to_string(configurations[i].outChannels);
    }
    return text.empty() ? "nothing" : text;
}

std::string componentCodes(const ComponentDescription& d) {
    return host::fourCharString(d.componentType) + "/" + host::fourCharString(d.componentSubType) +
           "/" + host::fourCharString(d.componentManufacturer);
}

std::string versionText(UInt32 version) {
    // The top 16 bits, the next 8 and the low 8: 0x00020304 gives "2.3.4".
    return std::to_string(version >> 16) + "." + std::to_string((version >> 8) & 0xFF) + "." +
           std::to_string(version & 0xFF);
}

ProgressBar::ProgressBar(const std::string& label)
    : mLabel(printable(label)), mShown(isatty(STDERR_FILENO)),
      mStart(std::chrono::steady_clock::now()) {}

ProgressBar::~ProgressBar() {
    // Ends the drawn line, so later output starts on a line of its own.
    if (mDrawn) std::fputs("\n", stderr);
}

namespace {

std::string clockText(double seconds) {
    // Rounded to whole seconds; hours appear only from an hour on: 3725.4 s reads "1:02:05", 65 s
    // reads "1:05".
    const long s = long(seconds + 0.5);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

// Characters as a terminal shows them: UTF-8 continuation bytes take no column.
size_t columnsOf(const std::string& text) {
    size_t n = 0;
    for (unsigned char c : text)
        n += (c & 0xC0) != 0x80;
    return n;
}

// text cut to at most columns characters, an ellipsis marking the cut.
std::string fitted(const std::string& text, size_t columns) {
    if (columnsOf(text) <= columns) return text;
    if (columns == 0) return {};
    std::string out;
    size_t n = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool starts = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        // Stops at the lead byte of the character that would exceed columns - 1, so no sequence is
        // split, and the ellipsis takes the last column: "abcdef" in 4 columns gives "abc…".
        if (starts && ++n > columns - 1) break;
        out += text[i];
    }
    return out + "\u2026";
}

// The line drawn for done of total after elapsed seconds in columns (without the carriage
// return), at most columns - 1 characters wide: the last column would wrap.
std::string progressLine(const std::string& label, uint64_t done, uint64_t total, double elapsed,
                         int columns) {
    // Columns of 1 or less leave a width of 0.
    const size_t width = columns > 1 ? size_t(columns - 1) : 0;
    char figures[96];
    if (total > 0) {
        const double share = double(std::min(done, total)) / double(total);
        const std::string left =
            done > 0 ? clockText(elapsed * (1 - share) / share) : std::string("?");
        std::snprintf(figures, sizeof figures, " %5.1f%% %s, %s left", share * 100,
                      clockText(elapsed).c_str(), left.c_str());
    } else {
        std::snprintf(figures, sizeof figures, " %llu frames %s",
                      static_cast<unsigned long long>(done), clockText(elapsed).c_str());
    }
    const size_t figureWidth = columnsOf(figures);
    // Figures too wide for the line are shown alone, fitted, without their leading blank.
    if (figureWidth >= width) return fitted(figures + 1, width);
    size_t room = width - figureWidth;
    // The bar takes what the label leaves, between 10 and 40 columns; the label at least 8.
    size_t bar = 0;
    // A bar needs room for a label of 8, a blank and a bar of at least 10 with its two brackets;
    // room 30 gives a bar of 19 and leaves 30 - 22 = 8 for the label.
    if (total > 0 && room >= 8 + 1 + 12) bar = std::min<size_t>(40, room - 8 - 1 - 2);
    std::string text = fitted(label, room - (bar ? bar + 3 : 0));
    if (bar) {
        // Filled marks are rounded down, so the bar shows full only once done reaches total.
        const size_t filled = size_t(double(bar) * double(std::min(done, total)) / double(total));
        text += " [" + std::string(filled, '#') + std::string(bar - filled, '.') + "]";
    }
    return text + figures;
}

} // namespace

void ProgressBar::update(uint64_t done, uint64_t total) {
    // After the finishing drawing, later updates draw nothing.
    if (!mShown || mFinished) return;
    const auto now = std::chrono::steady_clock::now();
    const bool finished = total > 0 && done >= total;
    // Drawings come at most every 100 ms, except the first one and the one that finishes.
    if (mDrawn && !finished && now - mLastDrawn < std::chrono::milliseconds(100)) return;
    mLastDrawn = now;
    mFinished = finished;
    // Asked at every drawing, so that a resized window is followed.
    winsize size{};
    const int columns =
        ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? int(size.ws_col) : 80;
    const double elapsed = std::chrono::duration<double>(now - mStart).count();
    // Back to the line's start, the new text, and the rest of the old line cleared.
    std::fprintf(stderr, "\r%s\x1b[K", progressLine(mLabel, done, total, elapsed, columns).c_str());
    std::fflush(stderr);
    mDrawn = true;
}

} // namespace quillfen::cli
