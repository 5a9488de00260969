// Scripts driving animators, rigid bodies, skinned renderers and canvases.
#include "engine/anim/animator.h"
#include "engine/platform/platform.h"
#include "engine/render/skinned_mesh_renderer.h"
#include "engine_lua_fixture.h"

namespace bindtest {
namespace {

using ::testing::HasSubstr;

class AnimBindingsTest : public EngineLuaTest {};

TEST_F(AnimBindingsTest, ScriptsPlayStatesAndReadThemBack) {
  // Play comes last so that the state starts at time zero when the clock next moves. The
  // controller has to be assigned before SetBool and Play, because the parameter and the states
  // come from its JSON.
  Run(R"lua(
    pet = SceneObject.New("Pet")
    anim = pet:AddComponent("Animator")
    anim.runtimeAnimatorController = AnimatorController.FromJson([[{
      "clips": [{"name": "Idle", "length": 2, "loop": true}, {"name": "Eat", "length": 0.5}],
      "parameters": [{"name": "full", "type": "bool"}],
      "layers": [{"states": [{"name": "Idle", "clip": "Idle"}, {"name": "Eat", "clip": "Eat", "speed": 0.5}]}]}]], "Pet")
    local clips = anim.runtimeAnimatorController.animationClips
    assert(#clips == 2 and clips[2].name == "Eat" and clips[2].length == 0.5 and clips[1].isLooping)
    assert(anim.cullingMode == AnimatorCullingMode.CullUpdateTransforms)
    anim.cullingMode = AnimatorCullingMode.AlwaysAnimate
    anim:SetBool("full", true)
    assert(anim:GetBool("full"))
    anim:Play("Eat")
  )lua");
  // Eat is a 0.5 s clip at speed 0.5, so one pass takes 0.5 / 0.5 = 1 s, and a step of 0.25 s
  // brings normalizedTime to 0.25.
  eng.Step(0.25);
  // A state answers to two hashes, one of its bare name and one of the name prefixed with its
  // layer. The final Play passes a hash instead of a name and starts Idle halfway through, for the
  // next step to build on.
  Run(R"lua(
    local info = anim:GetCurrentAnimatorStateInfo(0)
    assert(info:IsName("Eat") and not info:IsName("Idle"))
    assert(info.normalizedTime == 0.25, info.normalizedTime)
    assert(info.length == 1, "a 0.5 s clip at half speed")
    assert(info.nameHash == Animator.StringToHash("Base Layer.Eat"))
    assert(info.shortNameHash == Animator.StringToHash("Eat"))
    anim:Play(Animator.StringToHash("Idle"), 0, 0.5)
    anim.speed = 2
  )lua");
  // At animator speed 2 this step plays 0.5 s of the 2 s Idle clip, which adds 0.25 to the
  // starting 0.5. The numbers are exact in binary, so the script can compare with ==.
  eng.Step(0.25);
  Run(R"lua(
    local info = anim:GetCurrentAnimatorStateInfo(0)
    assert(info:IsName("Idle") and info.normalizedTime == 0.75, info.normalizedTime)
  )lua");
  auto* a = engine::SceneObject::Find("Pet")->GetComponent<engine::Animator>();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->cullingMode, engine::AnimatorCullingMode::AlwaysAnimate);
  // A malformed controller surfaces as a Lua error that carries the asset name and the place in
  // the JSON.
  EXPECT_THAT(ErrorOf("AnimatorController.FromJson('{\"layers\": 1}', 'Bad')"),
              HasSubstr("animator controller 'Bad': top level: 'layers' must be an array"));
}

TEST_F(AnimBindingsTest, BodiesRenderersAndCanvasesFromScripts) {
  // The platform profile is shared by the whole process, so the old one is kept and put back at
  // the end; otherwise later tests would see a 400 x 200 screen.
  auto saved = engine::Platform::Current();
  auto p = saved;
  p.screenWidth = 400;
  p.screenHeight = 200;
  engine::Platform::Set(p);
  // Constraint flags are combined by addition, which equals a bitwise OR only while no flag is
  // added twice. The image has its anchors and pivot at zero, so it covers 0 to 100 on both axes
  // from the screen corner: (50, 50) hits it, while (150, 50) is still on the 400 x 200 screen but
  // misses. Bones and material names are plain Lua arrays counted from 1, whereas the blend shape
  // call goes through pcall because it raises without a mesh.
  Run(R"lua(
    local box = SceneObject.New("Box")
    local rb = box:AddComponent("Rigidbody")
    rb.constraints = RigidbodyConstraints.FreezePosition + RigidbodyConstraints.FreezeRotationZ
    assert(rb.constraints == 78)
    rb.useGravity = false
    rb:AddForce(Vector3.New(3, 0, 0), ForceMode.VelocityChange)
    assert(rb.velocity.x == 0, "x is frozen")

    local body = SceneObject.New("Body")
    local hip = SceneObject.New("Hip")
    local smr = body:AddComponent("SkinnedMeshRenderer")
    smr.bones = { hip.transform, body.transform }
    smr.rootBone = hip.transform
    smr.materialNames = { "Pet/Skin" }
    assert(#smr.bones == 2 and smr.bones[1] == hip.transform and smr.rootBone == hip.transform)
    assert(smr.sharedMesh == nil and smr.materialNames[1] == "Pet/Skin")
    assert(not pcall(smr.GetBlendShapeWeight, smr, 0), "no mesh, no shapes")

    local ui = SceneObject.New("UI", true)
    local canvas = ui:AddComponent("Canvas")
    local raycaster = ui:AddComponent("GraphicRaycaster")
    assert(canvas.isRootCanvas and canvas.renderMode == RenderMode.ScreenSpaceOverlay)
    local img = SceneObject.New("Img", true)
    img.transform:SetParent(ui.transform, false)
    img.transform.anchorMin = Vector2.New(0, 0)
    img.transform.anchorMax = Vector2.New(0, 0)
    img.transform.pivot = Vector2.New(0, 0)
    img:AddComponent("Image")
    local hits = GraphicRaycaster.RaycastAll(Vector2.New(50, 50))
    assert(#hits == 1 and hits[1].sceneObject == img and tostring(hits[1]):find("^Image"))
    assert(#raycaster:Raycast(Vector2.New(150, 50)) == 0, "outside the 100 x 100 image")
  )lua");
  engine::Platform::Set(saved);
}

}  // namespace
}  // namespace bindtest
