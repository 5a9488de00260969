#include "app/registration.h"

#include "engine/ui/controls.h"
#include "shell/AppConst.h"
#include "shell/ShellComponents.h"
#include "util/UtilComponents.h"
#include "util/md5/MD5Tools.h"
#include "util/wordfilter/WordFilter.h"
#include "visuals/astar/AStarComponents.h"

namespace app {

void RegisterAllComponents() {
  engine::RegisterUiComponents();
  LuaFramework::RegisterShellComponents();
  util::RegisterUtilComponents();
  RegisterAStarComponents();
}

void ApplyRunSettings() {
  using LuaFramework::RunSettings;
  // The DES key of the MD5 tools is a deployment value; without it encryption reports an error.
  if (RunSettings::Has("MD5ToolsKey")) MD5Tools::SetKey(RunSettings::Get("MD5ToolsKey"));
  if (RunSettings::Has("WordFilterPath")) WordFilter::SetWordListPath(RunSettings::Get("WordFilterPath"));
}

}  // namespace app
