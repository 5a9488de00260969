// The loading panel: its slider and text.
#pragma once

#include "engine/ui/controls.h"
#include "shell/Base.h"

namespace LuaFramework {

class LoadingUIManager : public Manager {
 public:
  // Must match the scene hierarchy; when nothing is found there, all three references below stay
  // empty.
  static constexpr const char* kPanelPath = "UIRoot/NormalRoot/Loading_01_UI";
  static constexpr const char* kWelcomeText = "亲爱老板，请您稍等片刻！";

  std::string_view TypeName() const override { return "LoadingUIManager"; }
  void Awake() override;

  void SetSliderPercentage(float value);
  void ShowLoadingText(const std::string& text);
  void ShowLoading();
  // Hides the panel without destroying it, so ShowLoading can bring it back.
  void DisposeLoading();

  // Empty until Awake finds the panel, so check before use.
  engine::Ref<engine::SceneObject> loadingTransform;
  engine::Ref<engine::Slider> slider;
  engine::Ref<engine::Text> text;
};

}  // namespace LuaFramework
