// Euler angles in degrees, in the engine's convention. Read in double precision: in float the
// decomposition loses about 0.1 degrees near a yaw of 90, where orbit cameras often sit.
#pragma once

#include <glm/gtc/quaternion.hpp>

#include "engine/core/math.h"

namespace cameras {

inline engine::Vector3 EulerDegrees(const engine::Quaternion& q) {
  return engine::Vector3(glm::degrees(glm::eulerAngles(glm::dquat(q))));
}

inline engine::Quaternion FromEulerDegrees(const engine::Vector3& e) {
  return engine::Quaternion(glm::dquat(glm::radians(glm::dvec3(e))));
}

}  // namespace cameras
