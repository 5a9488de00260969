#include "app/registration.h"

#include "engine/ui/controls.h"
#include "shell/ShellComponents.h"

namespace app {

void RegisterAllComponents() {
  engine::RegisterUiComponents();
  LuaFramework::RegisterShellComponents();
}

}  // namespace app
