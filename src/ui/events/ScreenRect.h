// Hit tests against an object's rectangle as the last layout pass placed it.
#pragma once

#include <string>

#include "engine/core/math.h"
#include "engine/core/object.h"

namespace engine {
class SceneObject;
}

namespace uievents {

// Whether a screen point (pixels from the lower left) lies inside the object's rectangle; false
// for a null object or one without a rectangle transform.
bool RectContainsScreenPoint(const engine::SceneObject* o, engine::Vector2 screenPoint);
// "Name (Type)", as log lines name objects.
std::string Describe(const engine::Object* o);

}  // namespace uievents
