// The quillfen subcommands. Each add function declares its subcommand and options on app and
// answers the function that carries it out once the command line is parsed; that function
// answers the exit status or throws CommandError.
#pragma once

#include "host/Validator.h"

#include <CLI/CLI.hpp>

#include <functional>

namespace quillfen::cli {

using CommandRun = std::function<int()>;

CommandRun addRenderCommand(CLI::App& app);
CommandRun addInfoCommand(CLI::App& app);
CommandRun addPresetCommand(CLI::App& app);
CommandRun addEditorCommand(CLI::App& app);
CommandRun addValidateCommand(CLI::App& app, const host::AllocationProbe& probe);
CommandRun addDemoCommand(CLI::App& app);
CommandRun addTriggerCommand(CLI::App& app);

} // namespace quillfen::cli
