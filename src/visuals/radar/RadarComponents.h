#pragma once

// Registers RadarChart (fields "_pointCount", "_pointSize", "_pointSprite" by name, "_pointColor",
// "_handlerRadio") and RadarChartHandler, and links their Lua bindings. Idempotent.
void RegisterRadarComponents();
