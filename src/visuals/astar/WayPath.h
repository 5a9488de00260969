// A chain of 3-D line segments, e.g. a route drawn through a scene.
#pragma once

#include <span>
#include <vector>

#include "engine/core/math.h"

class WayPath {
 public:
  struct LineSegment {
    engine::Vector3 Begin{0, 0, 0};
    engine::Vector3 End{0, 0, 0};
  };

  // One segment with both ends at the origin.
  WayPath() : m_WayPath(1) {}

  // Appends a segment starting where the last one ends (its end stays at the origin).
  void AddPoint();
  // Every segment's Begin, then the last segment's End; empty for a way path without segments.
  std::vector<engine::Vector3> GetVectorArray() const;
  // One point: one segment from it to itself; n >= 2 points: n - 1 segments; none: no segments.
  void SetPath(std::span<const engine::Vector3> points);

  std::vector<LineSegment> m_WayPath;
  bool Open = false;
  bool Show = true;
};
