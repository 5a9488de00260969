/*
 * Appends debug lines for shown way paths, keeping what the list already holds.
 */
#include "visuals/astar/ConnectedLinePointsObjects.h"

void ConnectedLinePointsObjects::OnDrawGizmos(std::vector<DebugLine>& lines) const {
  for (const auto& path : m_Paths) {
    if (!path.Show) continue;
    for (const auto& s : path.m_WayPath) lines.push_back({s.Begin, s.End});
  }
}
