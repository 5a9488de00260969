#pragma once

// Registers "SkinnedMeshCombine", "RoleSkinnedMeshCombine", "BoneScaler", "VertToUV" and
// "SkinVert" by type name and links the Lua classes of the combining and texture tools
// (idempotent).
void RegisterCombineComponents();
