// The event system's pointer raycast over every active graphic raycaster.
#pragma once

#include <vector>

#include "engine/ui/canvas.h"

namespace engine {

// All hits at a screen position (pixels from the lower left), front to back: higher canvas
// sorting orders first, then later canvases, then later-drawn graphics (later siblings, children
// over their parents).
std::vector<RaycastResult> RaycastAll(Vector2 screenPosition, Vector2 screenSize);

}  // namespace engine
