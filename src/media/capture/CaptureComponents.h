#pragma once

// Registers "ScreenShotManager", "UICapture" (fields capture, cam, canvas, range, img) and
// "CaptureCamera" (field index) by type name, and links their Lua classes (idempotent).
void RegisterCaptureComponents();
