/*
 * Scales images until they cover a target rectangle and hands the shader the part to keep. Start
 * reads the target's size once and calls Fit for each source object. Fit takes the source size
 * from a raw image's texture or an image's sprite, gets the covering size and cull rectangle from
 * Compute, resizes the rectangle and gives the graphic a new material carrying those values.
 */
#include "ui/widgets/UGUICutRect.h"

#include <algorithm>
#include <cstdio>

#include "engine/assets/sprite.h"
#include "engine/core/console.h"
#include "engine/render/shader_library.h"
#include "engine/ui/graphic.h"
#include "ui/widgets/GrayWidgets.h"

// A 200 x 100 source in a 100 x 100 target has ratios 0.5 and 1, so k is 1 and the size stays
// (200, 100). The excess of 100 in width is split evenly, which gives the cull rectangle (50, 150,
// 0, 100). Both source sides must be above zero.
UGUICutRect::Cut UGUICutRect::Compute(engine::Vector2 source, engine::Vector2 target) {
  // The larger ratio covers the target on both axes; the smaller one would leave a gap on one.
  const float k = std::max(target.x / source.x, target.y / source.y);
  const engine::Vector2 size = source * k;
  const engine::Vector2 excess = size - target;
  return {size, {excess.x / 2, target.x + excess.x / 2, excess.y / 2, target.y + excess.y / 2}};
}

bool UGUICutRect::Fit(engine::SceneObject& from, engine::Vector2 targetSize) {
  engine::Graphic* graphic = nullptr;
  engine::Vector2 source{0, 0};
  engine::Vector4 uvRect{0, 0, 1, 1};  // the graphic's part of its texture
  // A raw image takes precedence; an Image is looked for only when there is none.
  if (auto* raw = from.GetComponent<engine::RawImage>()) {
    graphic = raw;
    uvRect = raw->uvRect;
    if (raw->texture) {
      source = {static_cast<float>(raw->texture->Width()), static_cast<float>(raw->texture->Height())};
      char size[64];
      std::snprintf(size, sizeof size, " (%.1f, %.1f)", source.x, source.y);
      engine::Console::Log(raw->texture->Name() + " (Texture2D)" + size);
    }
  } else if (auto* img = from.GetComponent<engine::Image>()) {
    graphic = img;
    if (img->sprite) {
      const engine::Rect& r = img->sprite->rect();
      source = {r.width, r.height};
      // Without a texture of known size, uvRect stays the full 0 to 1 range.
      if (const auto& t = img->sprite->texture(); t && t->Width() > 0 && t->Height() > 0) {
        const float w = static_cast<float>(t->Width()), h = static_cast<float>(t->Height());
        // Pixels to texture fractions: a sprite at x 256, 128 wide, in a 1024 wide texture gets x
        // 0.25 and width 0.125.
        uvRect = {r.x / w, r.y / h, r.width / w, r.height / h};
      }
    }
  }
  // Written as a negated test so that a NaN size is refused too.
  if (!graphic || !(source.x > 0 && source.y > 0)) {
    // Nothing to scale: a division by a zero size would only spread NaN through the layout.
    engine::Console::Warning("UGUICutRect: '" + from.Name() + "' has no raw image with a texture or image with a sprite");
    return false;
  }
  auto shader = FindWidgetShader(engine::kShaderUICullRect);
  // When the lookup finds nothing, the material still names the shader and the fit goes on.
  if (!shader) shader = std::make_shared<engine::Shader>(std::string(engine::kShaderUICullRect));
  // One material per graphic, because the size and cull rectangle set below differ between
  // sources.
  auto mat = std::make_shared<engine::Material>(shader, std::string(engine::kShaderUICullRect));
  const Cut cut = Compute(source, targetSize);
  if (auto* rt = from.rectTransform()) {
    // Axis 0 is the width, axis 1 the height. The cull rectangle is measured inside this enlarged
    // size, so the two have to change together.
    rt->SetSizeWithCurrentAnchors(0, cut.size.x);
    rt->SetSizeWithCurrentAnchors(1, cut.size.y);
  }
  mat->SetFloat("_OriWigth", cut.size.x);
  mat->SetFloat("_OriHigh", cut.size.y);
  mat->SetVector("_CullRect", cut.cullRect);
  // Sprites from an atlas span part of it: the shader measures the cull rectangle across that.
  mat->SetVector("_UvRect", uvRect);
  graphic->SetMaterial(mat);
  return true;
}

void UGUICutRect::Start() {
  engine::SceneObject* target = to.get();
  engine::RectTransform* targetRect = target ? target->rectTransform() : nullptr;
  if (!targetRect) {
    engine::Console::Warning("UGUICutRect on '" + (sceneObject() ? sceneObject()->Name() : std::string()) +
                             "' has no target rectangle ('to')");
    return;
  }
  // Read once, so a later resize of the target does not refit the images.
  const auto r = targetRect->rect();
  for (auto& f : froms)
    if (auto* from = f.get()) Fit(*from, {r.width, r.height});
}
