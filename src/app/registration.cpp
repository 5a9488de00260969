#include "app/registration.h"

#include "engine/ui/controls.h"
#include "shell/ShellComponents.h"
#include "util/UtilComponents.h"

namespace app {

void RegisterAllComponents() {
  engine::RegisterUiComponents();
  LuaFramework::RegisterShellComponents();
  util::RegisterUtilComponents();
}

}  // namespace app
