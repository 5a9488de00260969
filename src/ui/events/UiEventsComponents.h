#pragma once

// Registers UIEventTrigger, UIEvent, DragAgent, GuideEventFilter and RaycasterFilerGuide with the
// component registry and links their Lua bindings (idempotent).
void RegisterUiEventsComponents();
