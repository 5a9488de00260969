/*
 * Finds the loading panel when the component wakes and keeps references to its slider and text,
 * through which the other methods drive it; a part that was not found turns its calls into no-ops.
 */
#include "shell/LoadingUIManager.h"

namespace LuaFramework {

void LoadingUIManager::Awake() {
  engine::SceneObject* panel = engine::SceneObject::Find(kPanelPath);
  if (!panel) return;
  loadingTransform = engine::Ref<engine::SceneObject>(panel);
  // Each child is looked up separately, so a panel without the slider can still show text.
  if (auto* t = panel->transform()->Find("_Slider_01")) slider = engine::Ref<engine::Slider>(t->sceneObject()->GetComponent<engine::Slider>());
  if (auto* t = panel->transform()->Find("_ProgressText")) text = engine::Ref<engine::Text>(t->sceneObject()->GetComponent<engine::Text>());
  ShowLoadingText(kWelcomeText);
}

void LoadingUIManager::SetSliderPercentage(float value) {
  if (auto* s = slider.get()) s->SetValue(value);
}

void LoadingUIManager::ShowLoadingText(const std::string& value) {
  if (auto* t = text.get()) t->SetText(value);
}

void LoadingUIManager::ShowLoading() {
  if (auto* p = loadingTransform.get()) p->SetActive(true);
}

void LoadingUIManager::DisposeLoading() {
  if (auto* p = loadingTransform.get()) p->SetActive(false);
}

}  // namespace LuaFramework
