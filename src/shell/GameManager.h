// The boot sequence (resources, content update, Lua start, first call into the scripts) and the
// life-cycle relays to the scripts.
#pragma once

#include <functional>
#include <string>

#include "engine/core/routine.h"
#include "shell/Base.h"

namespace LuaFramework {

class GameManager : public Manager {
 public:
  std::string_view TypeName() const override { return "GameManager"; }
  // True once the boot has made its first call into the scripts and waited 0.1 s.
  static inline bool initialize = false;

  void Start() override;
  void OnApplicationPause(bool paused) override;
  void OnApplicationFocus(bool focused) override;
  void OnApplicationQuit() override;
  void OnDestroy() override;

  // Operations also offered to scripts.
  void OnResourceInited();
  void CheckExtractResource();
  void SetProgressNum(float value);
  void SetProgressDesc(const std::string& text);
  void ExeAction(std::function<void()> callback);
  IResourceHost* ResObjManager() { return ResManager(); }

  // The update-flow component, null until the update step begins.
  engine::Ref<engine::Component> updateManagerHelper;
  // The step the boot reached ("resources", "update", "lua", "running"), for the run summary.
  const std::string& bootStep() const { return boot_step_; }
  // Seconds since start at which Game.OnInitOK returned (negative until then).
  double initOkTime() const { return init_ok_time_; }

 private:
  void OnInitialize();
  engine::Routine LuaStart();
  engine::Routine GetRewardExe(std::function<void()> callback);
  void StopBoot(const std::string& step, const std::string& what);
  void ReportInitError(const std::string& error);
  std::string boot_step_ = "start";
  double init_ok_time_ = -1;
  int exit_listener_ = 0;
};

}  // namespace LuaFramework
