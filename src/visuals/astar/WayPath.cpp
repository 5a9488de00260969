/*
 * Converts between a list of points and a chain of segments. Reading back drops the inner End
 * values, so it relies on each segment beginning where the one before it ends.
 */
#include "visuals/astar/WayPath.h"

void WayPath::AddPoint() {
  LineSegment s;
  if (!m_WayPath.empty()) s.Begin = m_WayPath.back().End;
  m_WayPath.push_back(s);
}

std::vector<engine::Vector3> WayPath::GetVectorArray() const {
  std::vector<engine::Vector3> out;
  if (m_WayPath.empty()) return out;
  out.reserve(m_WayPath.size() + 1);
  for (const auto& s : m_WayPath) out.push_back(s.Begin);
  out.push_back(m_WayPath.back().End);
  return out;
}

void WayPath::SetPath(std::span<const engine::Vector3> points) {
  m_WayPath.clear();
  // GetVectorArray gives such a point back twice.
  if (points.size() == 1) {
    m_WayPath.push_back({points[0], points[0]});
    return;
  }
  // Written as i + 1 because size() - 1 would wrap around for an empty span.
  for (size_t i = 0; i + 1 < points.size(); ++i) m_WayPath.push_back({points[i], points[i + 1]});
}
