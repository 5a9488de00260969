// Scene component holding way paths; in the editor's debug overlay it draws them as lines.
#pragma once

#include <vector>

#include "engine/core/scene_object.h"
#include "visuals/astar/WayPath.h"

// One line of a debug-overlay pass, in world space.
struct DebugLine {
  engine::Vector3 from;
  engine::Vector3 to;
};

class ConnectedLinePointsObjects : public engine::Behaviour {
 public:
  // The debug-overlay pass: appends a line for every segment of every way path with Show set.
  void OnDrawGizmos(std::vector<DebugLine>& lines) const;

  std::vector<WayPath> m_Paths;
};
