// pethost update URL --data DIR [--strict]: the content update run alone, for operators and tests.
#include <iostream>
#include <memory>

#include "app/commands.h"
#include "update/UpdateCommand.h"

namespace {

const app::CommandRegistrar registrar([](CLI::App& root) {
  // CLI11 writes the parsed values straight into these fields. The callback's copy of the pointer
  // keeps them alive once this setup has returned.
  auto options = std::make_shared<BundleSolutionSDK::UpdateCommandOptions>();
  auto* cmd = root.add_subcommand("update", "Bring a content folder up to a content server's file list");
  cmd->add_option("URL", options->url, "Content server folder that holds _list")->required();
  cmd->add_option("--data", options->dataFolder, "Folder that holds download/ and update/")->required();
  cmd->add_option("--initial", options->initialFolder, "Folder of the shipped content (its _list and files)")
      ->check(CLI::ExistingDirectory);
  cmd->add_flag("--strict", options->strict, "Hash every local file instead of trusting the local list");
  // A value such as 0 or 65 is refused during parsing, before RunUpdateCommand is called.
  cmd->add_option("--concurrent", options->concurrent, "Range requests in flight")->capture_default_str()->check(CLI::Range(1, 64));
  cmd->add_option("--list-key", options->listKey, "Public list key (PREFIX.pub or its 64 hex digits): take only signed lists");
  cmd->add_flag("--allow-insecure-http", options->allowPlainHttp, "Allow plain http to hosts other than this machine");
  // The {false} is CLI11's syntax for the value a given flag stores: passing --no-progress sets
  // progressBar to false, and leaving it out keeps the field's default.
  cmd->add_flag("--no-progress{false}", options->progressBar, "No progress bar");
  // The command's return value becomes the exit status of the process.
  cmd->callback([options] { app::ExitCode() = BundleSolutionSDK::RunUpdateCommand(*options, std::cout, std::cerr); });
});

}  // namespace
