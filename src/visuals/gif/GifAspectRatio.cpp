/*
 * Derives one side of the rectangle from the other, when a picture's size arrives and again on
 * each LateUpdate.
 */
#include "visuals/gif/GifAspectRatio.h"

#include <cmath>

void GifAspectRatio::FixAspectRatio(int width, int height) {
  if (width <= 0 || height <= 0) return;
  m_aspectRatio = static_cast<float>(width) / static_cast<float>(height);
  Apply();
}

void GifAspectRatio::Apply() {
  engine::RectTransform* rt = sceneObject() ? sceneObject()->rectTransform() : nullptr;
  if (!rt || m_aspectRatio <= 0) return;
  const auto r = rt->rect();
  if (m_mode == Mode::WidthControlsHeight) {
    const float want = r.width / m_aspectRatio;
    // For a 320 x 240 picture, width 200 wants height 150. The tolerance avoids needless resizing
    // every frame.
    if (std::fabs(r.height - want) > 1e-3f) rt->SetSizeWithCurrentAnchors(1, want);
  } else {
    const float want = r.height * m_aspectRatio;
    if (std::fabs(r.width - want) > 1e-3f) rt->SetSizeWithCurrentAnchors(0, want);
  }
}
