// pethost api --annotations OUT.lua: language server annotations for every class bound to Lua.
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "app/commands.h"
#include "engine/lua/annotations.h"
#include "engine/lua/registry.h"
#include "lua/LuaManager.h"

namespace app {
namespace {

const CommandRegistrar kApi([](CLI::App& root) {
  auto* cmd = root.add_subcommand("api", "Describe the script API the host offers to Lua");
  // Shared with the callback, because the option writes into this string after the registering
  // function has returned.
  auto out = std::make_shared<std::string>();
  cmd->add_option("--annotations", *out, "Write Lua language server annotations to this file")->required();
  cmd->callback([out] {
    // The order matters: bindings are linked in, then run to fill the registry, then base classes
    // are resolved, and only then is the text generated.
    LuaFramework::LinkAllLuaBindings();
    auto& registry = engine::lua::Registry::Global();
    registry.RunBindings();
    registry.ResolveBases();
    std::string text = engine::lua::GenerateAnnotations(registry);
    std::ofstream f(*out, std::ios::binary | std::ios::trunc);
    f << text;
    f.close();
    // Tested after close, so a failed open, write or final flush is reported alike.
    if (!f) {
      std::fprintf(stderr, "pethost api: cannot write %s\n", out->c_str());
      ExitCode() = 1;
      return;
    }
    std::printf("%zu classes written to %s\n", registry.classes().size(), out->c_str());
  });
});

}  // namespace
}  // namespace app
