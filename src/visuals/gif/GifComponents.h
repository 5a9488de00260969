// Registers the GIF playback components by type name, so scenes and prefabs can hold them.
#pragma once

// "UniGifImage" (fields "m_rawImage", "m_imgAspectCtrl" as {"ref": path}, "m_filterMode",
// "m_wrapMode" as ints, "m_loadOnStart", "m_loadOnStartUrl", "m_outputDebugLog"),
// "ExtGifPlayer" ("gif": the path of a text asset), "SpriteGIF" ("UseSpriteSize",
// "UseSpritePivot", "Loop", "AutoPlay", "frames": [{"sprite": path, "time": seconds}, ...]),
// "GifAspectRatio" ("m_mode": 0 width controls height, 1 height controls width).
// Links the Lua bindings of these classes as well. Idempotent.
void RegisterGifComponents();
