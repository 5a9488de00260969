/*
 * Converts way paths to and from scene JSON and registers the path-finding components by name. The
 * conversions are a pair: keys written by one are read by the other, so they must change together.
 */
#include "visuals/astar/AStarComponents.h"

#include "engine/core/component_fields.h"
#include "visuals/astar/ConnectedLinePointsObjects.h"
#include "visuals/astar/Cube.h"
#include "visuals/astar/DoPlayer.h"

// JSON form of a way path, as scenes store it (found by nlohmann through argument lookup).
void to_json(nlohmann::json& j, const WayPath& w) {
  nlohmann::json segments = nlohmann::json::array();
  for (const auto& s : w.m_WayPath) {
    nlohmann::json b, e;
    engine::fields::Write(b, s.Begin);
    engine::fields::Write(e, s.End);
    segments.push_back({{"Begin", b}, {"End", e}});
  }
  j = {{"m_WayPath", segments}, {"Open", w.Open}, {"Show", w.Show}};
}

void from_json(const nlohmann::json& j, WayPath& w) {
  // Starts from a default WayPath, so nothing from the previous value of w survives when keys are
  // absent.
  w = WayPath();
  if (j.contains("m_WayPath")) {
    w.m_WayPath.clear();
    for (const auto& s : j.at("m_WayPath")) {
      WayPath::LineSegment seg;
      // Both ends are required: at() throws when one is missing, unlike the optional keys of the
      // path itself.
      engine::fields::Read(s.at("Begin"), seg.Begin);
      engine::fields::Read(s.at("End"), seg.End);
      w.m_WayPath.push_back(seg);
    }
  }
  w.Open = j.value("Open", false);
  w.Show = j.value("Show", true);
}

void RegisterAStarComponents() {
  static bool done = false;
  if (done) return;
  done = true;
  using engine::RegisterComponent;
  // Registered first, and only if absent, because the three components below name it.
  if (!engine::ComponentRegistry::Instance().Find("Behaviour")) RegisterComponent<engine::Behaviour>("Behaviour");
  RegisterComponent<DoPlayer>("DoPlayer", "Behaviour").Field("mTime", &DoPlayer::mTime);
  RegisterComponent<Cube>("Cube", "Behaviour");
  RegisterComponent<ConnectedLinePointsObjects>("ConnectedLinePointsObjects", "Behaviour")
      .Field("m_Paths", &ConnectedLinePointsObjects::m_Paths);
}
