/*
 * Waits for the capture flag, then copies the screen area of a UI rectangle into a new texture.
 * Update hides the image, sizes the texture and starts a routine; the routine reads the pixels at
 * the end of the frame, shows them and calls CallBack.
 */
#include "media/capture/UICapture.h"

#include <cmath>
#include <stdexcept>

#include "engine/render/camera.h"
#include "engine/render/render_system.h"
#include "engine/render/render_texture.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"

void UICapture::DropTexture() {
  if (!tex) return;
  engine::DestroyImmediate(tex.get());
  tex.reset();
}

void UICapture::Update() {
  if (!capture) return;
  // Cleared before anything can throw, so a missing range is reported once per request, not on
  // each frame.
  capture = false;
  // Hidden before its texture is destroyed, and so that the old picture is not captured again.
  if (auto* i = img.get()) i->SetEnabled(false);
  DropTexture();
  engine::RectTransform* r = range.get();
  if (!r) throw std::runtime_error("UICapture: 'range' is not set, so there is no region to capture");
  const float scale = canvas ? canvas->scaleFactor() : 1.0f;
  const auto rc = r->rect();
  // Halves round to even, as the platform's rounding does.
  const int w = static_cast<int>(std::nearbyint(rc.width * scale));
  const int h = static_cast<int>(std::nearbyint(rc.height * scale));
  tex = std::make_shared<engine::Texture2D>(w, h, engine::TextureFormat::RGBA32, "UICapture");
  StartRoutine(ReadAtEndOfFrame());
}

engine::Routine UICapture::ReadAtEndOfFrame() {
  co_await engine::EndOfFrame();
  engine::RenderSystem* rs = engine::RenderSystem::Current();
  engine::RectTransform* r = range.get();
  // Checked again because range or tex may have gone while the routine waited.
  if (!rs || !r || !tex) co_return;
  const engine::Vector3 world = r->position();
  engine::Vector3 screen = world;
  if (engine::Camera* c = cam.get()) screen = c->WorldToScreenPoint(world);
  // The read rectangle starts at its bottom: a top at y = 500 and a height of 200 give 300.
  const engine::Rect source{screen.x, screen.y - static_cast<float>(tex->Height()), static_cast<float>(tex->Width()),
                            static_cast<float>(tex->Height())};
  // The screen, whatever target a script left active.
  auto active = engine::RenderTexture::active;
  engine::RenderTexture::active = nullptr;
  rs->ReadPixels(*tex, source, 0, 0);
  engine::RenderTexture::active = active;
  tex->Apply();
  if (auto* i = img.get()) {
    i->SetTexture(tex);
    i->SetEnabled(true);
  }
  if (CallBack) CallBack();
}

void UICapture::OnDestroy() { DropTexture(); }
