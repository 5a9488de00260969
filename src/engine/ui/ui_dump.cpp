/*
 * Writes the UI of the loaded scenes as one JSON document. DumpUi reads the screen size once and
 * passes it down, and Find walks from each scene root until it meets a root canvas. Node then
 * takes over and recurses through what lies below, nested canvases included. A destroyed object is
 * left out together with its subtree.
 */
#include "engine/ui/ui_dump.h"

#include <nlohmann/json.hpp>

#include "engine/core/engine.h"
#include "engine/ui/canvas.h"

namespace engine {

namespace {

nlohmann::json Node(const SceneObject& o, const std::string& parentPath, Vector2 screen) {
  nlohmann::json j;
  std::string path = parentPath.empty() ? o.Name() : parentPath + "/" + o.Name();
  j["name"] = o.Name();
  j["path"] = path;
  j["active"] = o.activeInHierarchy();
  // An inactive object, or one for which ScreenRectOf gives nothing, gets a null rect. Flipping y
  // needs the far edge: y 100 and height 50 on a screen 1080 high give 1080 - 150 = 930.
  if (auto r = o.activeInHierarchy() ? ScreenRectOf(*o.transform(), screen) : std::nullopt)
    j["rect"] = {r->x, screen.y - (r->y + r->height), r->width, r->height};
  else
    j["rect"] = nullptr;
  auto comps = nlohmann::json::array();
  for (auto& c : o.components())
    if (!c->IsDestroyed()) comps.push_back(std::string(c->TypeName()));
  j["components"] = std::move(comps);
  auto kids = nlohmann::json::array();
  for (auto& c : o.children())
    if (!c->IsDestroyed()) kids.push_back(Node(*c, path, screen));
  j["children"] = std::move(kids);
  return j;
}

void Find(const SceneObject& o, Vector2 screen, nlohmann::json& out) {
  if (o.IsDestroyed()) return;
  if (auto* c = o.GetComponent<Canvas>(); c && c->isRootCanvas()) {
    std::string parent;
    // Prepends while climbing, so parents B, then A, give "A/B".
    for (const SceneObject* p = o.parent(); p; p = p->parent()) parent = parent.empty() ? p->Name() : p->Name() + "/" + parent;
    out.push_back(Node(o, parent, screen));
    return;
  }
  for (auto& ch : o.children()) Find(*ch, screen, out);
}

}  // namespace

std::string DumpUi(Engine& engine) {
  Vector2 screen = CanvasUpdate::ScreenSize();
  nlohmann::json doc;
  doc["frame"] = engine.time().frameCount;
  doc["screen"] = {screen.x, screen.y};
  auto canvases = nlohmann::json::array();
  for (Scene* s : engine.loadedScenes())
    for (auto& root : s->roots()) Find(*root, screen, canvases);
  doc["canvases"] = std::move(canvases);
  return doc.dump();
}

}  // namespace engine
