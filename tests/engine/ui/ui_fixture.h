// A headless UI: an engine on the virtual clock, one overlay canvas of a fixed screen size.
#pragma once

#include <gtest/gtest.h>

#include "engine/core/engine.h"
#include "engine/ui/canvas.h"
#include "engine/ui/layout.h"

namespace engine::testing {

class UiFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterUiComponents();
    CanvasUpdate::SetScreenSize(screen);
    canvasObject = SceneObject::Create("Canvas", true);
    canvas = canvasObject->AddComponent<Canvas>();
    canvasObject->AddComponent<GraphicRaycaster>();
  }
  void TearDown() override { CanvasUpdate::SetScreenSize({0, 0}); }

  // A child rectangle: anchors, pivot, size and position as a prefab would give them.
  SceneObject* Node(const std::string& name, SceneObject* parent, Vector2 size, Vector2 pos = {0, 0},
                    Vector2 anchorMin = {0.5f, 0.5f}, Vector2 anchorMax = {0.5f, 0.5f}, Vector2 pivot = {0.5f, 0.5f}) {
    auto o = SceneObject::Create(name, true);
    o->SetParent(parent ? parent : canvasObject.get(), false);
    auto* rt = o->rectTransform();
    rt->anchorMin = anchorMin;
    rt->anchorMax = anchorMax;
    rt->pivot = pivot;
    rt->sizeDelta = size;
    rt->anchoredPosition = pos;
    return o.get();
  }
  void Frame() { eng.Step(1.0 / 60); }
  static RectTransform::RectF Screen(const SceneObject* o) { return *ScreenRectOf(*o->transform(), {0, 0}); }

  Vector2 screen{800, 600};
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  Engine eng{clock};
  SceneObjectPtr canvasObject;
  Canvas* canvas = nullptr;
};

}  // namespace engine::testing
