/*
 * Derives the whole fold from the corner once per LateUpdate: the mask and shadow go halfway
 * between this object and the corner, the front goes to the corner, and the back stays at this
 * object, unrotated.
 */
#include "ui/views/UITurnPage.h"

#include <cmath>
#include <numbers>

#include "ui/views/UiPlacement.h"

namespace {

void Place(engine::Transform* t, engine::Vector3 position, float degreesZ) {
  if (!t) return;
  ui::SetUiWorldPosition(*t, position);
  t->SetRotation(engine::Quaternion(engine::Vector3(0, 0, degreesZ * std::numbers::pi_v<float> / 180)));
}

}  // namespace

void UITurnPage::Awake() {
  engine::Transform* back = _Back.get();
  rtBack = engine::Ref<engine::RectTransform>(back ? back->sceneObject()->rectTransform() : nullptr);
}

void UITurnPage::LateUpdate() {
  engine::Transform* corner = _Corner.get();
  if (!corner) return;
  const engine::Vector3 local = ui::UiLocalPosition(*corner);
  // Measured from straight down: a corner at (0, -100) gives 0 degrees, one at (100, -100) gives
  // 45, and the front then turns by 90.
  const float angle = std::atan2(local.x, -local.y) * 180 / std::numbers::pi_v<float>;
  const engine::Vector3 own = ui::UiWorldPosition(*transform());
  const engine::Vector3 cornerPos = ui::UiWorldPosition(*corner);
  const engine::Vector3 maskPos = (own + cornerPos) * 0.5f;
  Place(_Mask.get(), maskPos, angle);
  Place(_Front.get(), cornerPos, 2 * angle);
  Place(_Shadow.get(), maskPos, angle + 270);
  Place(_Back.get(), own, 0);
}
