#pragma once

// Registers PageView, PageViewAutoSize, FixGridRectBase and UITurnPage by type name and links
// their script bindings (idempotent).
void RegisterUiViewsComponents();
void LinkUiViewsLuaBindings();
