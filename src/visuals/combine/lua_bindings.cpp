// Lua registration of the mesh combiners, the bone scaler and the texture tools.
#include <memory>
#include <vector>

#include "engine/anim/animator.h"
#include "engine/lua/registry.h"
#include "engine/render/skinned_mesh_renderer.h"
#include "visuals/combine/BoneScaler.h"
#include "visuals/combine/PetTexturePacker.h"
#include "visuals/combine/RoleSkinnedMeshCombine.h"
#include "visuals/combine/SkinnedMeshCombine.h"
#include "visuals/combine/TextureCombine.h"
#include "visuals/combine/VertexBake.h"

namespace {

using engine::Texture2D;
using engine::lua::ArgError;
using TextureList = std::vector<std::shared_ptr<Texture2D>>;

// Turns a nil argument into a script error that names its position, before the reference the C++
// function needs is formed.
Texture2D& Need(Texture2D* t, int arg) {
  if (!t) throw ArgError{arg, "Texture2D expected, got nil"};
  return *t;
}

}  // namespace

LUA_BINDINGS(Combine) {
  // EnsueAvatarRenderer is not offered to scripts, since CombineParts calls it itself; scripts
  // read the outcome through the property.
  r.Class<SkinnedMeshCombine>("SkinnedMeshCombine")
      .Base<engine::Behaviour>()
      .Property("SkinnedAvatarRenderer", &SkinnedMeshCombine::SkinnedAvatarRenderer)
      .Method("CombineParts", &SkinnedMeshCombine::CombineParts, {"root", "main", "parts", "blendShapeIndex"})
      .Method("ClearParts", &SkinnedMeshCombine::ClearParts);

  // HeadAnimator is filled by CombineParts and is null when the head has no animator, so scripts
  // should read it anew after each combine.
  r.Class<RoleSkinnedMeshCombine>("RoleSkinnedMeshCombine")
      .Base<engine::Behaviour>()
      .Property("SkinnedAvatarRenderer", &RoleSkinnedMeshCombine::SkinnedAvatarRenderer)
      .Property("HeadAnimator", &RoleSkinnedMeshCombine::HeadAnimator)
      .Method("CombineParts", &RoleSkinnedMeshCombine::CombineParts, {"parts", "skinnedHair"})
      .Method("ClearParts", &RoleSkinnedMeshCombine::ClearParts);

  // Scripts call by these strings, so their spelling is part of the interface and cannot change on
  // its own.
  r.Class<BoneScaler>("BoneScaler")
      .Base<engine::Behaviour>()
      .Method("AddSacleBone", &BoneScaler::AddSacleBone, {"boneName", "scale"})
      .Method("DelScaleBone", &BoneScaler::DelScaleBone, {"boneName"})
      .Method("Clear", &BoneScaler::Clear);

  // Registered without members, because both do their work in Start.
  r.Class<VertToUV>("VertToUV").Base<engine::Behaviour>();
  r.Class<SkinVert>("SkinVert").Base<engine::Behaviour>();

  r.Enum<WaterMarkConrner>("WaterMarkConrner")
      .Value("uperLeft", WaterMarkConrner::uperLeft)
      .Value("uperRight", WaterMarkConrner::uperRight)
      .Value("lowerLeft", WaterMarkConrner::lowerLeft)
      .Value("lowerRight", WaterMarkConrner::lowerRight);

  // The lambdas take an owned list and lend it as a span, which need only live for the call.
  r.Class<TextureCombine>("TextureCombine")
      .Static("CombinTextures", [](const TextureList& textures) { return TextureCombine::CombinTextures(textures); },
              {"textures"})
      .Static("CombineTwoTextures", [](std::shared_ptr<Texture2D> source, Texture2D* target, int startWidth, int startHeight) {
        // Checked here so that the script gets an argument error instead of the function's own
        // invalid_argument. The source stays a shared pointer because it is also the return value;
        // the target is only read.
        if (!source) throw ArgError{1, "Texture2D expected, got nil"};
        return TextureCombine::CombineTwoTextures(source, Need(target, 2), startWidth, startHeight);
      }, {"source", "target", "startWidth", "startHeight"})
      .Static("TextureOverlay", [](Texture2D* back, Texture2D* up, WaterMarkConrner w, engine::Vector2 dis) {
        return TextureCombine::TextureOverlay(Need(back, 1), Need(up, 2), w, dis);
      }, {"backTextrue", "upTeture", "w", "dis"});

  // Only the atlas is checked for nil here. A null entry in textures is skipped by the packer,
  // whereas CombinTextures rejects one.
  r.Class<PetTexturePacker>("PetTexturePacker")
      .Static("PackTextures", [](Texture2D* texture, const TextureList& textures, const std::vector<engine::Vector2>& posStarts,
                                 int width, int height) {
        return PetTexturePacker::PackTextures(Need(texture, 1), textures, posStarts, width, height);
      }, {"texture", "textures", "posStarts", "width", "height"});
}

// Referenced by the registration so the classes above are linked.
void LinkCombineLuaBindings() { (void)&LuaBind_Combine; }
