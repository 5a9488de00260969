/*
 * Holds four independent behaviours that share no state. VisbleControl and TitleBuild do their
 * work once in Start: one sets its object's active state by platform, the other clones a tile into
 * a coloured grid. HideSel and RawImageAnimation work in Update from the engine's clock, the first
 * by summing frame times, the second by computing its cell straight from the game time.
 */
#include "ui/widgets/SmallWidgets.h"

#include <cmath>
#include <string>

#include "engine/assets/material.h"
#include "engine/core/console.h"
#include "engine/core/engine.h"
#include "engine/core/scene_json.h"
#include "engine/platform/platform.h"
#include "engine/render/renderer.h"
#include "engine/render/shader_library.h"
#include "engine/ui/graphic.h"

// With the default flags the object shows on desktop and is hidden on iOS and Android.
void VisbleControl::Start() {
  bool on = controlEditorShow;
  if (engine::Platform::IsIOS()) on = controlIOSShow;
  else if (engine::Platform::IsAndroid()) on = controlAndroidShow;
  if (auto* o = sceneObject()) o->SetActive(on);
}

void HideSel::Awake() {
  // Taken before Update first sets the scale to zero, since this is the value it restores.
  if (auto* t = transform()) scale = t->localScale;
}

void HideSel::Update() {
  auto* e = engine::Engine::Current();
  if (!e) return;
  delTime += static_cast<float>(e->time().deltaTime);
  // Nothing happens until the sum exceeds hideTimer. The overshoot is dropped by the reset below,
  // so a phase lasts slightly longer than hideTimer.
  if (delTime <= hideTimer) return;
  show = !show;
  // Hiding by zero scale leaves the object active, so no other object is needed to bring it back.
  if (auto* t = transform()) t->localScale = show ? scale : engine::Vector3(0, 0, 0);
  delTime = 0;
}

// A step in h moves x by +0.248 and z by -0.201 at the default sizes; a step in l moves x by
// -0.248 and z by -0.201, which gives the diamond layout. Tile (2, 1) stands at x 0.248, z -0.804.
engine::Vector3 TitleBuild::TilePosition(int h, int l) const {
  return {tileWidth * h / 2 - tileWidth * l / 2, 0.1f, -(tileHeight * (h + 1) / 2 + tileHeight * l / 2)};
}

void TitleBuild::Start() {
  engine::SceneObject* tile = titleObj.get();
  engine::SceneObject* parent = parentObj.get();
  if (!tile || !parent) {
    engine::Console::Warning("TitleBuild on '" + (sceneObject() ? sceneObject()->Name() : std::string()) +
                             "' needs titleObj and parentObj");
    return;
  }
  // The channels are meant as floats, not bytes: the odd tiles' colour is far above 1.
  const engine::Color green{100, 224, 2, 1};
  const engine::Color white{1, 1, 1, 1};
  for (int h = 0; h < kRows; ++h) {
    for (int l = 0; l < kColumns; ++l) {
      engine::SceneObjectPtr obj = engine::Instantiate(*tile);
      obj->SetName("h:" + std::to_string(h) + "l:" + std::to_string(l));
      // A tile without this child or its renderer keeps its look but is still parented and placed.
      if (engine::Transform* child = obj->transform()->Find("linxing")) {
        if (auto* r = child->GetComponent<engine::Renderer>()) {
          // A material of the tile's own, as a renderer's instance material is.
          auto shared = r->sharedMaterial();
          auto mat = shared ? std::make_shared<engine::Material>(*shared)
                            : std::make_shared<engine::Material>(std::make_shared<engine::Shader>(std::string(engine::kShaderUnlitColor)));
          // A checkerboard: (0, 0) has an even sum and gets green, (0, 1) an odd one and gets
          // white.
          mat->SetColor((h + l) % 2 == 1 ? white : green);
          r->SetSharedMaterial(std::move(mat));
        }
      }
      obj->SetParent(parent, false);
      // Set after parenting, so that joining the parent cannot move the tile afterwards.
      obj->transform()->SetPosition(TilePosition(h, l));
    }
  }
}

void RawImageAnimation::Awake() {
  if (auto* o = sceneObject())
    if (auto* raw = o->GetComponent<engine::RawImage>()) image = engine::Ref<engine::RawImage>(raw);
}

// At 0.25 s and 24 frames a second the frame is 6; on a 4 x 4 sheet that is column 2, row 1, so
// the result is (0.5, 0.5, 0.25, 0.25). Row 0 is the top of the sheet, hence the subtraction from
// 1. TileX and TileY must be at least 1.
engine::Vector4 RawImageAnimation::UvAt(double time) const {
  const int cells = TileX * TileY;
  // Wrapped as a double before the cast, so a long running time cannot overflow the int.
  int frame = static_cast<int>(std::fmod(std::floor(time * Fps), static_cast<double>(cells)));
  // fmod keeps the sign, so a negative Fps gives negative frames; -1 becomes 15 on a 4 x 4 sheet
  // and the animation runs backwards.
  if (frame < 0) frame += cells;
  const int column = frame % TileX;
  const int row = frame / TileX;
  const float w = 1.0f / static_cast<float>(TileX), h = 1.0f / static_cast<float>(TileY);
  return {column * w, 1.0f - h - row * h, w, h};
}

void RawImageAnimation::Update() {
  engine::RawImage* raw = image.get();
  auto* e = engine::Engine::Current();
  if (!raw || !e) return;
  if (TileX < 1 || TileY < 1) {
    // Logged once per component, not every frame.
    if (!reported_) engine::Console::Error("RawImageAnimation on '" + sceneObject()->Name() + "' needs TileX and TileY of at least 1");
    reported_ = true;
    return;
  }
  raw->uvRect = UvAt(e->time().time);
}
