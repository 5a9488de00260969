/*
 * Registers the combining, bone scaling and vertex baking components by type name, once per
 * process, and then links their script classes.
 */
#include "visuals/combine/CombineComponents.h"

#include "engine/core/component_fields.h"
#include "engine/render/skinned_mesh_renderer.h"
#include "visuals/combine/BoneScaler.h"
#include "visuals/combine/RoleSkinnedMeshCombine.h"
#include "visuals/combine/SkinnedMeshCombine.h"
#include "visuals/combine/VertexBake.h"

void LinkCombineLuaBindings();

void RegisterCombineComponents() {
  static bool done = false;
  if (done) return;
  done = true;
  using engine::RegisterComponent;
  // The five types below name Behaviour as their base, so it is added first, but only if no
  // earlier registration has done so.
  if (!engine::ComponentRegistry::Instance().Find("Behaviour")) RegisterComponent<engine::Behaviour>("Behaviour");
  engine::RegisterRenderComponents();
  RegisterComponent<SkinnedMeshCombine>("SkinnedMeshCombine", "Behaviour");
  RegisterComponent<RoleSkinnedMeshCombine>("RoleSkinnedMeshCombine", "Behaviour");
  RegisterComponent<BoneScaler>("BoneScaler", "Behaviour");
  RegisterComponent<VertToUV>("VertToUV", "Behaviour");
  RegisterComponent<SkinVert>("SkinVert", "Behaviour");
  LinkCombineLuaBindings();
}
