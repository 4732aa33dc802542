// What the quillfen subcommands share: the error that ends a command, the parsing of
// NAME=VALUE arguments, the bundle and the effect instance set up as the options say, and
// the progress bar.
//
// Everything here runs on the command's main thread.
#pragma once

#include "cli/TriggerTrace.h"
#include "effect/QuillfenUnits.h"
#include "host/AudioFile.h"
#include "host/HostUnit.h"
#include "host/PluginBundle.h"
#include "host/PresetFile.h"

#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillfen::cli {

// Exit statuses: a command line that asks for something impossible, and a failure to do what
// it asks.
constexpr int kUsageStatus = 2;
constexpr int kFailureStatus = 1;

// Ends a command: one line naming the file, argument or field, and the exit status.
struct CommandError {
    int status;
    std::string message;
};
[[noreturn]] void usageError(const std::string& message);
[[noreturn]] void failure(const std::string& message);
// One line on standard error about something done that the user should know of (printable,
// as every text from a file or an argument is wherever it is printed).
void warning(const std::string& message);
// Warns of a key the trigger will not hear (--key given while listen is input, and no
// automation of listen) or of a trigger listening to a key that is not given (it hears
// silence). key is --key as given, empty for none.
void warnOfKeyAndListen(const std::string& key, bool listensToKey, bool listenAutomated);

// Text from a file or an argument, safe to print on a terminal: control characters (C0, DEL
// and C1, which retitle or clear terminals) and bytes that are not UTF-8 become \xHH escapes
// (\n, \r and \t as such); the rest, other languages' letters included, stays as it is.
std::string printable(const std::string& text);

// A parameter value as "--set NAME=VALUE" gives it: a normalised number, or a value in units
// (ParameterUnits.h) whose form is checked here and which converts at the sample rate of use.
// The value is read once, when the argument is; a name the units do not know keeps its text
// for the unit to judge once it is open.
struct SettingValue {
    std::string text;
    std::optional<ValueText> read;
};
struct ParameterSetting {
    std::string argument; // as written, for messages
    std::string name;
    SettingValue value;
};
// "--automate NAME@SECONDS=VALUE".
struct AutomationSetting {
    std::string argument;
    std::string name;
    double seconds;
    SettingValue value;
};
ParameterSetting parseSetting(const std::string& text);
AutomationSetting parseAutomation(const std::string& text);
// The 0 … 1 value of a setting at sampleRate, or a usage error naming the argument and the
// limit at that rate.
// Whether the unit reads lengths as fractions of one second (timing "seconds").
bool secondsTiming(const host::HostUnit& unit);
// The same for a value (0 … 1) of the timing parameter.
bool isSecondsTiming(float timingValue);
// With secondsTiming, lengths are fractions of one second at the rate (timing "seconds").
float normalisedValue(const std::string& argument, const std::string& name,
                      const SettingValue& value, double sampleRate, bool secondsTiming = false);

// The options that set the effect up before it is used: --program, --preset, --set.
struct UnitOptions {
    std::string bundle;
    std::optional<int> program;
    std::string preset;
    std::vector<std::string> settings;
};
void addBundleOption(CLI::App& command, std::string& bundle);
// --tempo BPM, the host's tempo that a synced delay follows; what it does in this command.
void addTempoOption(CLI::App& command, std::string& tempo, const std::string& what);
// The tempo --tempo gives (kDefaultTempo when it was not given), or a usage error quoting it.
double tempoOption(const std::string& text);
// A tempo in BPM written as text in argument, or a usage error naming argument.
double tempoValue(const std::string& argument, const std::string& text);
void addUnitOptions(CLI::App& command, UnitOptions& options, bool withPreset);
// Checks the forms of --program and --set before anything is opened.
std::vector<ParameterSetting> checkUnitOptions(const UnitOptions& options);

// The plug-in bundle loaded under the host's identity, and its effect component.
class Session {
public:
    explicit Session(const std::string& bundlePath);
    const host::PluginBundle& bundle() const { return *mBundle; }
    const host::BundleComponent& effect() const { return *mEffect; }
    // A new instance of the effect.
    std::unique_ptr<host::HostUnit> openEffect() const;

private:
    std::unique_ptr<host::PluginBundle> mBundle;
    const host::BundleComponent* mEffect = nullptr;
};

// The parameter called name, or a usage error naming argument and listing the names.
AudioUnitParameterID parameterNamed(const host::HostUnit& unit, const std::string& name,
                                    const std::string& argument);
// Applies --program, then --preset, then the --set values, to a prepared unit; lengths in
// units are converted under the timing the whole set gives, whatever the order of the sets.
void applyUnitOptions(host::HostUnit& unit, const Session& session, const UnitOptions& options,
                      const std::vector<ParameterSetting>& settings);
// The values the unit's trigger reads, as the unit holds them after its own limiting, at rate.
TriggerSettings triggerSettingsOf(const host::HostUnit& unit, double rate);
// The library's presets; each damaged file in it is left out with a warning naming it.
std::vector<host::LibraryPreset> presetLibrary();
// The preset file that --preset or FILE names: a file, or a preset of the library by name
// (exactly as written, else the one that differs only in case; several such are a usage
// error naming them). A name that is neither is a usage error listing the library's names.
std::string presetPath(const std::string& given, const std::string& argument);
// Restores the state saved in the preset file at path.
void restorePreset(host::HostUnit& unit, const Session& session, const std::string& path);

// The effect opened, initialised in its widest configuration at 44.1 kHz with blocks of 512
// frames, and given the unit options: for the commands that show or save settings.
std::unique_ptr<host::HostUnit> openPreparedEffect(const Session& session,
                                                   const UnitOptions& options,
                                                   const std::vector<ParameterSetting>& settings);
// The key (--key KEY) a trigger listens to beside input: any file libsndfile reads, mono or
// stereo, at input's sample rate (else a usage error naming it); "-" only when input is not.
std::unique_ptr<host::AudioFileReader> openKey(const std::string& path,
                                               const host::AudioFileReader& input);
// The widest channel configuration the unit offers (2 → 2 for this effect).
std::pair<UInt32, UInt32> widestConfiguration(const host::HostUnit& unit);
// "1 → 1, 1 → 2 and 2 → 2".
std::string configurationText(const std::vector<AUChannelInfo>& configurations);
// "aufx/qlfn/Veld".
std::string componentCodes(const ComponentDescription& description);
// "1.0.1" for 0x00010001.
std::string versionText(UInt32 version);

// A progress bar on standard error while it is a terminal; nothing otherwise. Each drawing
// fits the terminal's width as it is then (a resized window is followed) and shows the time
// taken and, when the total is known, the time left.
class ProgressBar {
public:
    // label may quote a file name: it is shown printable.
    explicit ProgressBar(const std::string& label);
    ~ProgressBar();
    // total 0: not known.
    void update(uint64_t done, uint64_t total);

private:
    std::string mLabel;
    bool mShown;
    std::chrono::steady_clock::time_point mStart, mLastDrawn;
    bool mDrawn = false, mFinished = false;
};

} // namespace quillfen::cli
