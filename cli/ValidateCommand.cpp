// quillfen validate [--strict]: the plug-in checked phase by phase, PASS or FAIL for each.
#include "cli/CommandSupport.h"
#include "cli/Commands.h"
#include "host/HostIdentity.h"

#include <cstdio>

namespace quillfen::cli {
namespace {

// The parser fills these fields; the returned command reads them when it runs.
struct ValidateOptions {
    std::string bundle;
    bool strict = false;
};

int validate(const ValidateOptions& o, const host::AllocationProbe& probe) {
    std::string error;
    host::adoptHostIdentity(host::defaultHostIdentityPath(), error);
    const std::string path = o.bundle.empty() ? host::defaultBundlePath() : o.bundle;
    int passed = 0, failed = 0;
    // Each phase is printed as one line and flushed at once, so progress shows while later phases
    // run, and it counts toward passed or failed.
    const auto report = [&](const host::ValidationResult& r) {
        std::printf("%s  %s: %s\n", r.passed ? "PASS" : "FAIL", r.phase.c_str(),
                    printable(r.detail).c_str());
        std::fflush(stdout);
        ++(r.passed ? passed : failed);
    };
    std::printf("validating %s\n", printable(path).c_str());
    // A bundle that does not load counts as one failed phase, so the run ends with 0 passed, 1
    // failed and a failure status.
    if (auto bundle = host::PluginBundle::load(path, error))
        host::validateBundle(*bundle, &probe, o.strict, report);
    else
        report({"load the bundle", false, error});
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed ? kFailureStatus : 0;
}

} // namespace

CommandRun addValidateCommand(CLI::App& app, const host::AllocationProbe& probe) {
    // The options are shared so they outlive this function, because the parser writes into them
    // later.
    auto o = std::make_shared<ValidateOptions>();
    CLI::App* c = app.add_subcommand(
        "validate", "Check the plug-in phase by phase as host and plug-in validators do; exits "
                    "non-zero on any failure");
    addBundleOption(*c, o->bundle);
    c->add_flag("--strict", o->strict,
                "Add the stress phases: parameters from another thread while rendering, random "
                "programs and states, every parameter random at 44.1/48/96 kHz and blocks of 1 "
                "to 4096 frames, the editor opened and closed while rendering");
    // The probe is held by reference and must outlive the returned run.
    return [o, &probe] { return validate(*o, probe); };
}

} // namespace quillfen::cli
