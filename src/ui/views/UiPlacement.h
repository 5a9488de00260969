// Where the canvas will put a UI transform. The canvas rewrites a RectTransform's localPosition
// from its anchors and anchoredPosition at every layout, so code that reads or moves UI parts
// between layouts goes through these instead of localPosition.
#pragma once

#include "engine/core/math.h"

namespace engine {
class Transform;
}

namespace ui {

engine::Vector3 UiLocalPosition(const engine::Transform& t);
// Moves t so that its local position becomes `local` (for a RectTransform: its anchoredPosition).
void SetUiLocalPosition(engine::Transform& t, engine::Vector3 local);
engine::Matrix4x4 UiLocalToWorld(const engine::Transform& t);
engine::Vector3 UiWorldPosition(const engine::Transform& t);
void SetUiWorldPosition(engine::Transform& t, engine::Vector3 world);

}  // namespace ui
