/*
 * Makes the chart and its handles known to the engine by type name, exposes the chart's settings
 * as named fields and pulls in the Lua bindings. A static flag turns repeated calls into no-ops.
 */
#include "visuals/radar/RadarComponents.h"

#include "engine/core/component_fields.h"
#include "visuals/radar/RadarChart.h"

void LinkRadarLuaBindings();

void RegisterRadarComponents() {
  static bool done = false;
  if (done) return;
  done = true;
  // Comes first because RadarChart names "Image" as its base.
  engine::RegisterUiComponents();
  engine::RegisterComponent<RadarChart>("RadarChart", "Image")
      .Field("_pointCount", &RadarChart::_pointCount)
      .Field("_pointSize", &RadarChart::_pointSize)
      .Property("_pointSprite", &RadarChart::pointSpriteNameValue, &RadarChart::SetPointSpriteName)
      .Field("_pointColor", &RadarChart::_pointColor)
      .Field("_handlerRadio", &RadarChart::_handlerRadio);
  engine::RegisterComponent<RadarChartHandler>("RadarChartHandler", "Behaviour");
  LinkRadarLuaBindings();
}
