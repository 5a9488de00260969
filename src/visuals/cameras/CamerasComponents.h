#pragma once

// Registers the camera and view scripts (PanCamera, CameraZone, FloowCamera, CamTool, CamTest,
// CameraDepth, UIDepth, Billboard3DUI, Billboard3DUIFollow, TouchHand) with their scene fields
// and links their Lua bindings. Idempotent.
void RegisterCamerasComponents();
