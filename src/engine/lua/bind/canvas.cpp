// Canvases and the graphic raycaster; positions are screen pixels from the lower left.
#include <vector>

#include "engine/lua/bind/engine_bindings.h"
#include "engine/lua/registry.h"
#include "engine/platform/platform.h"
#include "engine/ui/event_system.h"

namespace engine::lua::bind {

namespace {

// Platform::Current() is asked on each call and nothing is cached, so a raycast after a window
// resize uses the size the platform reports then.
Vector2 ScreenSize() {
  const auto& p = Platform::Current();
  return {static_cast<float>(p.screenWidth), static_cast<float>(p.screenHeight)};
}

// Keeps the order of the hits and drops those whose graphic is null, so the result can be shorter
// than hits. The pointers are borrowed.
std::vector<Graphic*> Graphics(const std::vector<RaycastResult>& hits) {
  std::vector<Graphic*> out;
  for (auto& h : hits)
    if (Graphic* g = h.graphic.get()) out.push_back(g);
  return out;
}

}  // namespace

void BindCanvas(Registry& r) {
  RegisterUiComponents();

  r.Enum<RenderMode>("RenderMode")
      .Value("ScreenSpaceOverlay", RenderMode::ScreenSpaceOverlay)
      .Value("ScreenSpaceCamera", RenderMode::ScreenSpaceCamera)
      .Value("WorldSpace", RenderMode::WorldSpace);

  r.Class<Canvas>("Canvas")
      .Base<Behaviour>()
      .Field("renderMode", &Canvas::renderMode)
      .Field("sortingOrder", &Canvas::sortingOrder)
      .Field("overrideSorting", &Canvas::overrideSorting)
      .Property("rootCanvas", &Canvas::rootCanvas)
      .Property("isRootCanvas", &Canvas::isRootCanvas);

  // Raycast asks one raycaster, while RaycastAll is static and takes just the position. Both
  // supply the screen size themselves and reduce each hit to its Graphic.
  r.Class<GraphicRaycaster>("GraphicRaycaster")
      .Base<Behaviour>()
      .Method("Raycast", [](const GraphicRaycaster& g, const Vector2& position) {
        // Filled by the call below as an output argument.
        std::vector<RaycastResult> hits;
        g.Raycast(position, ScreenSize(), hits);
        return Graphics(hits);
      }, {"screenPosition"})
      .Static("RaycastAll", [](const Vector2& position) { return Graphics(RaycastAll(position, ScreenSize())); },
              {"screenPosition"});
}

}  // namespace engine::lua::bind
