// Lua registration of RadarChart and RadarChartHandler.
#include "engine/assets/sprite.h"
#include "engine/lua/registry.h"
#include "visuals/radar/RadarChart.h"

// LinkRadarLuaBindings refers to LuaBind_Radar, so the macro argument and that name must stay in
// step.
LUA_BINDINGS(Radar) {
  // Here _pointSprite is the sprite object itself, while the component registration exposes it by
  // name. A script that assigns it leaves _pointSpriteName unchanged, and handles already built
  // keep their old sprite until InitHandlers runs.
  r.Class<RadarChart>("RadarChart")
      .Base<engine::Image>()
      .Field("_pointCount", &RadarChart::_pointCount)
      .Field("_pointSize", &RadarChart::_pointSize)
      .Field("_pointSprite", &RadarChart::_pointSprite)
      .Field("_pointColor", &RadarChart::_pointColor)
      .Field("_handlerRadio", &RadarChart::_handlerRadio)
      .Property("_points", [](const RadarChart& c) {
        // Builds a fresh list of raw pointers on each read, so changing the list does not alter
        // the chart. Destroyed points stay in it as null, which keeps positions matched to axis
        // numbers.
        std::vector<engine::RectTransform*> out;
        for (auto& p : c._points) out.push_back(p.get());
        return out;
      })
      .Property("_handlers", [](const RadarChart& c) {
        // Same rule as for _points: a null marks a lost handle.
        std::vector<RadarChartHandler*> out;
        for (auto& h : c._handlers) out.push_back(h.get());
        return out;
      })
      .Method("InitPoint", &RadarChart::InitPoint)
      .Method("InitHandlers", &RadarChart::InitHandlers)
      // Indices from 0, as the handles' names count.
      .Method("GetHandlerValue", &RadarChart::GetHandlerValue, {"index"})
      .Method("GetHandlerValues", &RadarChart::GetHandlerValues);

  // Image and Rect go through the caching lookups, so either can be null.
  r.Class<RadarChartHandler>("RadarChartHandler")
      .Base<engine::Behaviour>()
      .Property("Image", [](RadarChartHandler& h) { return h.Image(); })
      .Property("Rect", [](RadarChartHandler& h) { return h.Rect(); })
      .Method("SetParent", &RadarChartHandler::SetParent, {"parent"})
      .Method("ChangeSprite", &RadarChartHandler::ChangeSprite, {"sprite"})
      .Method("ChangeColor", &RadarChartHandler::ChangeColor, {"color"})
      .Method("SetPos", &RadarChartHandler::SetPos, {"pos"})
      .Method("SetSize", &RadarChartHandler::SetSize, {"size"})
      .Method("SetScale", &RadarChartHandler::SetScale, {"scale"});
}

// Referenced by RegisterRadarComponents so the registration above is linked.
void LinkRadarLuaBindings() { (void)&LuaBind_Radar; }
