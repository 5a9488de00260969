// The pethost command's subcommands. Each cmd_*.cpp registers its own through a CommandRegistrar,
// so adding a subcommand touches no other file.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <vector>

namespace app {

using CommandSetup = std::function<void(CLI::App& root)>;

std::vector<CommandSetup>& CommandSetups();

struct CommandRegistrar {
  explicit CommandRegistrar(CommandSetup setup) { CommandSetups().push_back(std::move(setup)); }
};

// Set by a subcommand's callback; main returns it.
int& ExitCode();

// The shared "content" group (build, serve, inspect, publish).
CLI::App& ContentCommand(CLI::App& root);

}  // namespace app
