// pethost: run a package, build, serve and inspect content.
#include <cstdio>
#include <exception>

#include "app/commands.h"

namespace app {

// The list is built on first use, so code that runs before main can already append its setup.
std::vector<CommandSetup>& CommandSetups() {
  static std::vector<CommandSetup> setups;
  return setups;
}

int& ExitCode() {
  static int code = 0;
  return code;
}

// Reuses an existing "content" command, so several setups can hang subcommands on it in whatever
// order they run.
CLI::App& ContentCommand(CLI::App& root) {
  for (auto* sub : root.get_subcommands([](CLI::App* a) { return a->get_name() == "content"; })) return *sub;
  auto* content = root.add_subcommand("content", "Build, serve, inspect and publish content");
  content->require_subcommand(1);
  return *content;
}

}  // namespace app

int main(int argc, char** argv) {
  CLI::App root{"pethost: the native host of a Lua-scripted pet game"};
  root.require_subcommand(1);
  for (auto& setup : app::CommandSetups()) setup(root);
  try {
    root.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return root.exit(e);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pethost: %s\n", e.what());
    return 1;
  }
  // Command callbacks run inside parse, so the code they leave in ExitCode is read only
  // afterwards.
  return app::ExitCode();
}
