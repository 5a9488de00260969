// Lua registration of the shell's classes: LuaFramework.AppConst, LuaFramework.GameManager,
// Base, Manager, View.
#include "engine/lua/registry.h"
#include "shell/AppConst.h"
#include "shell/Base.h"
#include "shell/GameManager.h"

using namespace LuaFramework;

// Constants are handed over as values, with the text ones turned into std::string first.
// StaticField receives an address instead, so a script's assignment changes the variable that C++
// reads. FrameworkRoot has a getter only and is asked again on each read.
LUA_BINDINGS(Shell) {
  // Constants are read-only; the class-wide values are writable. The archive password stays out
  // of reach of downloaded scripts.
  r.Class<AppConst>("LuaFramework.AppConst")
      .Constant("DebugMode", AppConst::DebugMode)
      .Constant("LuaByteMode", AppConst::LuaByteMode)
      .Constant("LuaBundleMode", AppConst::LuaBundleMode)
      .Constant("TimerInterval", AppConst::TimerInterval)
      .Constant("GameFrameRate", AppConst::GameFrameRate)
      .Constant("LuaPackFix", std::string(AppConst::LuaPackFix))
      .Constant("AppName", std::string(AppConst::AppName))
      .Constant("LuaTempDir", std::string(AppConst::LuaTempDir))
      .Constant("AppPrefix", std::string(AppConst::AppPrefix))
      .Constant("AssetDir", std::string(AppConst::AssetDir))
      .Constant("WebUrl", std::string(AppConst::WebUrl))
      .Constant("ExtName", std::string(AppConst::ExtName))
      .StaticField("UserId", &AppConst::UserId)
      .StaticField("SocketPort", &AppConst::SocketPort)
      .StaticField("SocketAddress", &AppConst::SocketAddress)
      .StaticField("_FrameworkRoot", &AppConst::_FrameworkRoot)
      .StaticProperty("FrameworkRoot", [] { return AppConst::FrameworkRoot(); });

  // The Base in angle brackets after Class is the shell's own type, while the chained Base call
  // names the C++ parent. Keep these parents in step with the class declarations and with the
  // names given in RegisterShellComponents.
  r.Class<Base>("Base").Base<engine::Behaviour>();
  r.Class<Manager>("Manager").Base<Base>();
  r.Class<View>("View").Base<Base>();

  // ExeAction goes through a lambda so the script callback arrives as a std::function and is moved
  // on. ResObjManager is cast with dynamic_cast, which yields null when the manager is not an
  // engine::Object. The initialize flag has no setter, so scripts can only read it.
  r.Class<GameManager>("LuaFramework.GameManager")
      .Base<Manager>()
      .Method<&GameManager::OnResourceInited>("OnResourceInited")
      .Method<&GameManager::CheckExtractResource>("CheckExtractResource")
      .Method<&GameManager::SetProgressNum>("SetProgressNum", {"value"})
      .Method<&GameManager::SetProgressDesc>("SetProgressDesc", {"text"})
      .Method("ExeAction", [](GameManager& g, std::function<void()> f) { g.ExeAction(std::move(f)); }, {"callback"})
      .Property("ResObjManager", [](GameManager& g) { return dynamic_cast<engine::Object*>(g.ResObjManager()); })
      .StaticProperty("initialize", [] { return GameManager::initialize; });
}

namespace LuaFramework {
// Referenced by the program so the registration above is linked.
void LinkShellLuaBindings() { (void)&LuaBind_Shell; }
}  // namespace LuaFramework
