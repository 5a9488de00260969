/*
 * Checks how a way path turns points into joined segments and back, and how its owner turns paths
 * into debug lines. SetPath and AddPoint build the segments, GetVectorArray flattens them to
 * points, and OnDrawGizmos emits one line per segment of each shown path. The last test fills the
 * same structure from JSON by field name and reads it back.
 */
#include "visuals/astar/WayPath.h"

#include <gtest/gtest.h>

#include <vector>

#include "visuals/astar/ConnectedLinePointsObjects.h"

namespace {

using engine::Vector3;
using V = std::vector<Vector3>;

TEST(WayPath, NewPathAndAddPoint) {
  WayPath w;
  EXPECT_FALSE(w.Open);
  EXPECT_TRUE(w.Show);
  ASSERT_EQ(w.m_WayPath.size(), 1u);
  EXPECT_EQ(w.GetVectorArray(), (V{{0, 0, 0}, {0, 0, 0}}));
  w.m_WayPath[0].End = {1, 2, 3};
  w.AddPoint();
  ASSERT_EQ(w.m_WayPath.size(), 2u);
  // A new segment begins where the last one ended, which keeps the path unbroken.
  EXPECT_EQ(w.m_WayPath[1].Begin, Vector3(1, 2, 3));
  EXPECT_EQ(w.m_WayPath[1].End, Vector3(0, 0, 0));
  w.m_WayPath.clear();
  w.AddPoint();  // on an empty path the new segment starts at the origin
  EXPECT_EQ(w.GetVectorArray(), (V{{0, 0, 0}, {0, 0, 0}}));
}

TEST(WayPath, SetPathAndBack) {
  struct Case { V points; size_t segments; V back; };
  // Three points make two segments. A single point becomes one segment with equal ends, so it
  // comes back twice, and no points leave no segments.
  const Case cases[] = {
      {{{1, 0, 0}, {2, 0, 0}, {2, 5, 1}}, 2, {{1, 0, 0}, {2, 0, 0}, {2, 5, 1}}},
      {{{4, 4, 4}}, 1, {{4, 4, 4}, {4, 4, 4}}},
      {{}, 0, {}},
  };
  for (const auto& c : cases) {
    WayPath w;
    w.SetPath(c.points);
    // A fresh WayPath already has one segment, so these counts also show that SetPath replaces
    // what was there.
    EXPECT_EQ(w.m_WayPath.size(), c.segments);
    EXPECT_EQ(w.GetVectorArray(), c.back);
  }
}

TEST(ConnectedLinePointsObjects, DrawsShownPathsOnly) {
  ConnectedLinePointsObjects c;
  EXPECT_TRUE(c.m_Paths.empty());
  c.m_Paths.resize(3);
  const V a{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, b{{5, 5, 5}, {6, 6, 6}};
  c.m_Paths[0].SetPath(a);
  c.m_Paths[1].SetPath(b);
  c.m_Paths[1].Show = false;
  c.m_Paths[2].SetPath(b);
  std::vector<DebugLine> lines;
  c.OnDrawGizmos(lines);
  // Two lines from the first path and one from the third; the hidden second path would have made
  // it four.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].from, a[0]);
  EXPECT_EQ(lines[1].to, a[2]);
  EXPECT_EQ(lines[2].from, b[0]);
  EXPECT_EQ(lines[2].to, b[1]);
}

}  // namespace

#include <nlohmann/json.hpp>

#include "engine/core/component_registry.h"
#include "visuals/astar/AStarComponents.h"

namespace {

TEST(ConnectedLinePointsObjects, CreatedByNameWithPathsFromSceneData) {
  RegisterAStarComponents();
  auto& reg = engine::ComponentRegistry::Instance();
  auto c = reg.Create("ConnectedLinePointsObjects");
  ASSERT_NE(c, nullptr);
  reg.SetFields(*c, nlohmann::json::parse(R"({"m_Paths": [
      {"m_WayPath": [{"Begin": [0, 0, 0], "End": [1, 2, 3]}], "Show": false},
      {}]})"));
  auto& paths = static_cast<ConnectedLinePointsObjects&>(*c).m_Paths;
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0].m_WayPath[0].End, Vector3(1, 2, 3));
  EXPECT_FALSE(paths[0].Show);
  // Fields missing from the JSON keep their defaults.
  EXPECT_EQ(paths[1].m_WayPath.size(), 1u);  // a new way path's single segment
  nlohmann::json back;
  reg.GetFields(*c, back);
  EXPECT_EQ(back["m_Paths"][0]["m_WayPath"][0]["End"], nlohmann::json({1, 2, 3}));
  EXPECT_NE(reg.Create("DoPlayer"), nullptr);
  EXPECT_NE(reg.Create("Cube"), nullptr);
}

}  // namespace
