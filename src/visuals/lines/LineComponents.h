#pragma once

// Registers Draw2DUILine with its scene fields ("m_ListPoints" as [[x, y], ...], "m_BgImage" as
// {"ref": path} to an object with a raw image, "MainLineColor", "BgColor" and "BaseLineColor"
// (the last two as [r, g, b, a] bytes), "widthPixels", "heightPixels", "DrawLineType" 0 or 1,
// "AnimTime", "NeedBaseLine"), and links its Lua bindings. Idempotent.
void RegisterLineComponents();
