// Registers the path-finding scene components by type name, so scenes and prefabs can hold them.
#pragma once

// "DoPlayer" (field "mTime"), "Cube", "ConnectedLinePointsObjects" (field "m_Paths": a list of
// {"m_WayPath": [{"Begin": [x, y, z], "End": [x, y, z]}, ...], "Open": bool, "Show": bool}).
// Idempotent.
void RegisterAStarComponents();
