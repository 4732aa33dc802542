// quillfen: the command-line host of the Quillfen plug-in. Every subcommand reaches the
// effect only through the plug-in bundle and the host library, as any host would.
#include "cli/CommandSupport.h"
#include "cli/Commands.h"
#include "host/AllocationCounter.h"
#include "host/OutputFile.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <vector>

namespace {

// An interrupted command leaves no half-written file behind.
void interrupted(int signal) {
    quillfen::host::OutputFile::removePendingFiles();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// The subcommand path of the parsed command line, for messages: "quillfen preset save".
std::string commandName(const CLI::App& app) {
    std::string name = app.get_name();
    const CLI::App* at = &app;
    while (true) {
        const auto chosen = at->get_subcommands();
        if (chosen.empty()) break;
        at = chosen.front();
        name += " " + at->get_name();
    }
    return name;
}

// Standard output written out and closed: what a command printed is part of its result, so
// output lost to a full disk or a closed file is a failure. Status stays that of the command
// when it failed already.
int finishStandardOutput(int status, const std::string& command) {
    errno = 0;
    int failed = std::fflush(stdout) != 0 ? errno : 0;
    const bool lost = std::ferror(stdout) != 0;
    // A write that failed earlier left no reason: a line end, written once more, gives it
    // (the output is damaged already).
    if (lost && !failed && write(STDOUT_FILENO, "\n", 1) != 1) failed = errno;
    if (std::fclose(stdout) != 0 && !failed) failed = errno;
    if (!failed && !lost) return status;
    std::fprintf(stderr, "%s: standard output cannot be written (%s)\n", command.c_str(),
                 failed ? std::strerror(failed) : "a write failed");
    return status == 0 ? quillfen::cli::kFailureStatus : status;
}

} // namespace

namespace {

int runCommand(int argc, char** argv) {
    using namespace quillfen::cli;

    CLI::App app{"Quillfen, a threshold-triggered delay: render files through the plug-in, "
                 "describe it, keep presets, draw its editor, validate it, show where its "
                 "trigger holds, or run the demo.",
                 "quillfen"};
    app.require_subcommand(1);
    const std::vector<std::pair<std::string, CommandRun>> commands = {
        {"render", addRenderCommand(app)},
        {"info", addInfoCommand(app)},
        {"preset", addPresetCommand(app)},
        {"editor", addEditorCommand(app)},
        {"validate", addValidateCommand(app, quillfen::host::kAllocationProbe)},
        {"demo", addDemoCommand(app)},
        {"trigger", addTriggerCommand(app)},
    };

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return finishStandardOutput(app.exit(e), commandName(app));
    } catch (const CLI::ExtrasError&) {
        // In the order given (the library's own message lists them last first).
        std::string extras;
        for (const std::string& argument : app.remaining(true))
            extras += (extras.empty() ? "" : " ") + argument;
        std::fprintf(stderr, "%s: arguments not expected: %s (see --help)\n",
                     commandName(app).c_str(), printable(extras).c_str());
        return kUsageStatus;
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "%s: %s (see --help)\n", commandName(app).c_str(),
                     printable(e.what()).c_str());
        return kUsageStatus;
    }

    for (const auto& [command, run] : commands) {
        if (!app.got_subcommand(command)) continue;
        int status;
        try {
            status = run();
        } catch (const CommandError& e) {
            // Messages quote file names and values as given: one line, no terminal controls.
            std::fflush(stdout);
            std::fprintf(stderr, "%s: %s\n", commandName(app).c_str(),
                         printable(e.message).c_str());
            status = e.status;
        } catch (const std::bad_alloc&) {
            // What was refused, in words; an output file of the command is not kept.
            std::fflush(stdout);
            std::fprintf(stderr, "%s: out of memory (an allocation was refused)\n",
                         commandName(app).c_str());
            quillfen::host::OutputFile::removePendingFiles();
            status = kFailureStatus;
        } catch (const std::system_error& e) {
            std::fflush(stdout);
            std::fprintf(stderr, "%s: %s\n", commandName(app).c_str(), printable(e.what()).c_str());
            quillfen::host::OutputFile::removePendingFiles();
            status = kFailureStatus;
        }
        return finishStandardOutput(status, commandName(app));
    }
    return kUsageStatus;
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGINT, interrupted);
    std::signal(SIGTERM, interrupted);
    std::signal(SIGHUP, interrupted);
    // Over the file size limit (ulimit -f) a write fails with EFBIG and the command says so,
    // instead of the process being killed mid-file.
    std::signal(SIGXFSZ, SIG_IGN);
    try {
        return runCommand(argc, argv);
    } catch (const std::exception& e) {
        // Out of memory, or a fault no command foresaw: still one line and a failure status.
        std::fprintf(stderr, "quillfen: %s\n", quillfen::cli::printable(e.what()).c_str());
        return quillfen::cli::kFailureStatus;
    }
}
