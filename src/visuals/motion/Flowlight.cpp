/*
 * Sweeps a light over a UI image by lending it a material for a set time and feeding that material
 * a growing move time. Awake builds the material, and OnWaitAnim starts the Sweep routine, which
 * pushes the parameters through SetShader every frame. TakeOff gives the image its earlier
 * material back, whether the sweep ends, is replaced or is cut short by disabling.
 */
#include "visuals/motion/Flowlight.h"

#include <algorithm>

#include "engine/assets/sprite.h"
#include "engine/core/engine.h"
#include "engine/ui/graphic.h"

using namespace engine;

void Flowlight::Awake() {
  image_ = Ref<Image>(GetComponent<Image>());
  if (!image_) return;
  auto s = Shader::Find(shader);
  if (!s) s = std::make_shared<Shader>(shader);
  material_ = std::make_shared<Material>(s, shader);
  if (const auto& sprite = image_->sprite; sprite && sprite->texture()) {
    const auto& tex = *sprite->texture();
    if (tex.Width() > 0 && tex.Height() > 0) {
      const Rect& r = sprite->rect();
      float w = static_cast<float>(tex.Width()), h = static_cast<float>(tex.Height());
      // A sprite 128 wide at x = 64 in a texture 512 wide gives widthRate 0.25 and xOffsetRate
      // 0.125.
      widthRate = r.width / w;
      heightRate = r.height / h;
      xOffsetRate = r.x / w;
      yOffsetRate = r.y / h;
    }
  }
}

void Flowlight::Start() { SetShader(); }

void Flowlight::SetShader() {
  skewRadio = std::clamp(skewRadio, 0.0f, 1.0f);
  length = std::clamp(length, 0.0f, 0.5f);
  if (!material_) return;
  Material& m = *material_;
  m.SetColor("_FlowlightColor", color);
  m.SetFloat("_Power", power);
  m.SetFloat("_MoveSpeed", speed);
  m.SetFloat("_LargeWidth", largeWidth);
  m.SetFloat("_LittleWidth", littleWidth);
  m.SetFloat("_SkewRadio", skewRadio);
  m.SetFloat("_Lengthlitandlar", length);
  m.SetFloat("_MoveTime", moveTime);
  m.SetFloat("_WidthRate", widthRate);
  m.SetFloat("_HeightRate", heightRate);
  m.SetFloat("_XOffset", xOffsetRate);
  m.SetFloat("_YOffset", yOffsetRate);
}

void Flowlight::OnWaitAnim(float time) {
  sweep_.Stop();
  // Must come before the new Sweep saves the image's material, or it would save the sweep material
  // as the one to restore.
  TakeOff();
  endMoveTime = time;
  sweep_ = StartRoutine(Sweep());
}

Routine Flowlight::Sweep() {
  if (Image* img = image_.get(); img && material_) {
    previous_ = img->material;
    img->SetMaterial(material_);
    applied_ = true;
  }
  moveTime = 0;
  // With a time of 0 or less the loop never yields, and the material comes straight off again.
  while (moveTime < endMoveTime) {
    moveTime += static_cast<float>(Engine::Current()->time().deltaTime);
    SetShader();
    co_await NextFrame();
  }
  TakeOff();
}

void Flowlight::TakeOff() {
  // Without this guard a second call would put the already emptied previous_ on the image.
  if (!applied_) return;
  applied_ = false;
  if (Image* img = image_.get()) img->SetMaterial(std::move(previous_));
  previous_.reset();
}

void Flowlight::OnDisable() {
  TakeOff();
  sweep_.Stop();
}
