// Registers the video components by type name: the engine's "VideoPlayer" and
// "VideoPlayerOptatime" (field "videoPlayer" as {"ref": path} of an object with a VideoPlayer).
// Links the Lua bindings of these classes as well. Idempotent.
#pragma once

void RegisterVisualsVideoComponents();
