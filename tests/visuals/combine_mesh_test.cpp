// The skinned mesh combiners, bone scaling and the position baking, on small hand-made skeletons.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/anim/animator.h"
#include "engine/core/engine.h"
#include "engine/render/skinned_mesh_renderer.h"
#include "update/log_capture.h"
#include "visuals/combine/BoneScaler.h"
#include "visuals/combine/CombineComponents.h"
#include "visuals/combine/RoleSkinnedMeshCombine.h"
#include "visuals/combine/SkinnedMeshCombine.h"
#include "visuals/combine/VertexBake.h"

namespace {

using namespace engine;
using MeshPtr = std::shared_ptr<Mesh>;

// The logged texts without their time stamp and level.
std::vector<std::string> Texts(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) {
    const size_t at = l.find("[Error]:");
    out.push_back(at == std::string::npos ? l : l.substr(at + 8));
  }
  return out;
}

glm::mat4 Pose(float tag) { return glm::translate(glm::mat4(1.0f), glm::vec3(tag, 0, 0)); }

// n vertices at (base + i, i, -i), bone i % bones with weight 1, `subMeshes` triangle lists that
// each cover the first three vertices; bind pose j is a translation by (poseTag + j).
MeshPtr MakeMesh(int n, int bones, float base, float poseTag, int subMeshes = 1) {
  auto m = std::make_shared<Mesh>("m");
  std::vector<glm::vec3> v, nrm;
  std::vector<glm::vec4> tan;
  std::vector<BoneWeight> w;
  for (int i = 0; i < n; ++i) {
    v.push_back({base + i, i, -i});
    nrm.push_back({0, 0, 1});
    tan.push_back({1, 0, 0, -1});
    BoneWeight bw;
    bw.boneIndex = {i % bones, 0, 0, 0};
    bw.weight = {1, 0, 0, 0};
    w.push_back(bw);
  }
  m->SetVertices(v);
  m->SetNormals(nrm);
  m->SetTangents(tan);
  m->SetUVs(0, std::vector<glm::vec2>(static_cast<size_t>(n), glm::vec2(0.5f, base)));
  m->SetBoneWeights(w);
  std::vector<glm::mat4> poses;
  for (int j = 0; j < bones; ++j) poses.push_back(Pose(poseTag + static_cast<float>(j)));
  m->SetBindposes(poses);
  m->SetSubMeshCount(subMeshes);
  for (int k = 0; k < subMeshes; ++k) m->SetTriangles(k, {0, 1, 2});
  return m;
}

class CombineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterAnimComponents();
    RegisterCombineComponents();
    pet = SceneObject::Create("Pet");
    // Pet/Root/Bip001 Pelvis/Bip001 Head, plus an inactive "Tail" that the bone table skips.
    root = Child(pet.get(), "Root");
    pelvis = Child(root, "Bip001 Pelvis");
    head = Child(pelvis, "Bip001 Head");
    Child(root, "Tail")->SetActive(false);
  }
  void TearDown() override { eng.FlushDestroyed(); }

  static SceneObject* Child(SceneObject* parent, const std::string& name) {
    auto o = SceneObject::Create(name);
    o->SetParent(parent, false);
    return o.get();
  }
  // A part object holding one skinned renderer whose bones are the part's own transforms of the
  // given names (as a part prefab brings its own copy of the skeleton).
  SkinnedMeshRenderer* Part(const std::string& name, MeshPtr mesh, const std::vector<std::string>& boneNames,
                            std::vector<std::string> materials) {
    auto o = SceneObject::Create(name);
    parts.push_back(o);
    SceneObject* meshObj = Child(o.get(), name + "Mesh");
    auto* r = meshObj->AddComponent<SkinnedMeshRenderer>();
    r->sharedMesh = std::move(mesh);
    for (const auto& b : boneNames) r->bones.emplace_back(Child(o.get(), b)->transform());
    r->materials = std::move(materials);
    return r;
  }
  static std::vector<std::string> BoneNames(const SkinnedMeshRenderer& r) {
    std::vector<std::string> out;
    for (auto& b : r.bones) out.push_back(b ? b->sceneObject()->Name() : "<dead>");
    return out;
  }

  Engine eng{std::make_shared<VirtualClock>()};
  SceneObjectPtr pet;
  SceneObject *root = nullptr, *pelvis = nullptr, *head = nullptr;
  std::vector<SceneObjectPtr> parts;
};

TEST_F(CombineTest, GeneralCombineMergesPartsWithTheBodysBindPosesAndOneBlendShape) {
  auto* combiner = pet->AddComponent<SkinnedMeshCombine>();
  auto* body = Part("Body", MakeMesh(3, 2, 0, 100), {"Root", "Bip001 Head"}, {"BodyMat"});
  // Clothes: two sub-meshes, its own bind poses (200, 201), a shape that moves x by +10.
  auto clothesMesh = MakeMesh(4, 2, 50, 200, 2);
  clothesMesh->AddBlendShapeFrame("puff", 100, std::vector<glm::vec3>(4, {10, 0, 0}), std::vector<glm::vec3>(4, {0, 1, 0}),
                                  std::vector<glm::vec3>(4, {0, 0, 2}));
  Part("Clothes", clothesMesh, {"Bip001 Head", "Root"}, {"ClothA", "ClothB"});
  const std::vector<Transform*> list{parts[0]->transform(), parts[1]->transform()};

  combiner->CombineParts(root->transform(), body->transform(), list, {-1, 0});

  SkinnedMeshRenderer* avatar = combiner->SkinnedAvatarRenderer();
  ASSERT_NE(avatar, nullptr);
  EXPECT_EQ(avatar->sceneObject()->Name(), "SkinnedAvatar");
  EXPECT_EQ(avatar->sceneObject()->parent(), pet.get());
  const Mesh& m = *avatar->sharedMesh;
  // One instance per sub-mesh, each bringing all its mesh's vertices: 3 + 4 + 4.
  ASSERT_EQ(m.vertexCount(), 11);
  ASSERT_EQ(m.subMeshCount(), 3);
  EXPECT_EQ(m.indexFormat, IndexFormat::UInt16);
  EXPECT_EQ(m.GetIndices(0), (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(m.GetIndices(1), (std::vector<uint32_t>{3, 4, 5}));
  EXPECT_EQ(m.GetIndices(2), (std::vector<uint32_t>{7, 8, 9}));
  EXPECT_EQ(m.vertices()[0], glm::vec3(0, 0, 0));
  EXPECT_EQ(m.vertices()[3], glm::vec3(60, 0, 0));  // 50 + the full shape delta
  EXPECT_EQ(m.normals()[3], glm::vec3(0, 1, 1));
  EXPECT_EQ(m.tangents()[3], glm::vec4(1, 0, 2, -1));
  EXPECT_EQ(m.uv(0)[10], glm::vec2(0.5f, 50));
  EXPECT_EQ(m.blendShapeCount(), 0);
  // The bone list holds each renderer's bones once per sub-mesh, as the table's transforms.
  EXPECT_EQ(BoneNames(*avatar), (std::vector<std::string>{"Root", "Bip001 Head", "Bip001 Head", "Root", "Bip001 Head", "Root"}));
  EXPECT_EQ(avatar->bones[1].get(), head->transform());
  EXPECT_EQ(avatar->bones[3].get(), root->transform());
  // Bind poses: the body's for every bone the body has (clothes' Head is the body's bone 1).
  ASSERT_EQ(m.bindposes().size(), 6u);
  EXPECT_EQ(m.bindposes()[2], Pose(101));
  EXPECT_EQ(m.bindposes()[3], Pose(100));
  EXPECT_EQ(m.bindposes()[4], Pose(101));
  // Bone indices move past the earlier instances' bind poses.
  EXPECT_EQ(m.boneWeights()[4].boneIndex[0], 2 + 1);
  EXPECT_EQ(m.boneWeights()[8].boneIndex[0], 4 + 1);
  // One material per sub-mesh, in part order.
  EXPECT_EQ(avatar->materials, (std::vector<std::string>{"BodyMat", "ClothA", "ClothB"}));
  // The source meshes are left alone.
  EXPECT_EQ(clothesMesh->vertices()[0], glm::vec3(50, 0, 0));
}

TEST_F(CombineTest, TheAvatarFollowsTheSkeletonWhenSkinned) {
  // Rest pose: Root at the origin, the head 3 up. Bind poses are the inverse rest matrices.
  pelvis->transform()->localPosition = {0, 1, 0};
  head->transform()->localPosition = {0, 2, 0};
  auto rest = [](SceneObject* b) { return glm::inverse(b->transform()->localToWorldMatrix()); };
  auto bodyMesh = MakeMesh(3, 2, 0, 0);
  bodyMesh->SetBindposes({rest(root), rest(head)});
  auto* body = Part("Body", bodyMesh, {"Root", "Bip001 Head"}, {"B"});
  // The clothes list the bones the other way round and bring unusable bind poses of their own:
  // the body's are used.
  auto clothes = MakeMesh(4, 2, 10, 500, 2);
  Part("Clothes", clothes, {"Bip001 Head", "Root"}, {"C1", "C2"});
  auto* combiner = pet->AddComponent<SkinnedMeshCombine>();
  combiner->CombineParts(root->transform(), body->transform(), {parts[0]->transform(), parts[1]->transform()}, {});

  head->transform()->localPosition = {0, 7, 0};  // the head moves 5 up
  std::vector<Vector3> positions, normals;
  SkinVertices(*combiner->SkinnedAvatarRenderer(), positions, normals);
  ASSERT_EQ(positions.size(), 11u);
  // Vertex i of a part is weighted to its renderer's bone i % 2: the body's odd ones and the
  // clothes' even ones belong to the head.
  auto expect = [&](size_t at, const Mesh& src, int i, bool onHead) {
    const glm::vec3 want = src.vertices()[static_cast<size_t>(i)] + (onHead ? glm::vec3(0, 5, 0) : glm::vec3(0));
    EXPECT_NEAR(glm::distance(positions[at], want), 0.0f, 1e-4f) << "avatar vertex " << at;
  };
  for (int i = 0; i < 3; ++i) expect(static_cast<size_t>(i), *bodyMesh, i, i % 2 == 1);
  for (int copy = 0; copy < 2; ++copy)
    for (int i = 0; i < 4; ++i) expect(static_cast<size_t>(3 + 4 * copy + i), *clothes, i, i % 2 == 0);
}

TEST_F(CombineTest, BlendShapeIndicesOutsideTheRangeBakeNothing) {
  for (int index : {-1, 1, 7}) {
    SCOPED_TRACE(index);
    auto* combiner = pet->AddComponent<SkinnedMeshCombine>();
    auto mesh = MakeMesh(3, 1, 5, 0);
    mesh->AddBlendShapeFrame("s", 100, std::vector<glm::vec3>(3, {1, 1, 1}), {}, {});
    auto* r = Part("P", mesh, {"Root"}, {"M"});
    combiner->CombineParts(root->transform(), r->transform(), {parts.back()->transform()}, {index});
    EXPECT_EQ(combiner->SkinnedAvatarRenderer()->sharedMesh->vertices()[1], glm::vec3(6, 1, -1));
    DestroyImmediate(combiner);
  }
  // A part past the end of the index list bakes nothing either.
  auto* combiner = pet->AddComponent<SkinnedMeshCombine>();
  auto mesh = MakeMesh(3, 1, 5, 0);
  mesh->AddBlendShapeFrame("s", 100, std::vector<glm::vec3>(3, {1, 1, 1}), {}, {});
  auto* r = Part("P", mesh, {"Root"}, {"M"});
  combiner->CombineParts(root->transform(), r->transform(), {parts.back()->transform()}, {});
  EXPECT_EQ(combiner->SkinnedAvatarRenderer()->sharedMesh->vertices()[1], glm::vec3(6, 1, -1));
}

TEST_F(CombineTest, MissingBonesAreLoggedAndLeftOutOfTheBoneList) {
  auto* combiner = pet->AddComponent<SkinnedMeshCombine>();
  auto* body = Part("Body", MakeMesh(3, 1, 0, 100), {"Root"}, {"B"});
  // "Bip001 Pelvis" is in the table but not the body's; "Tail" is inactive; "Wing" does not exist.
  Part("Cape", MakeMesh(3, 3, 0, 300), {"Bip001 Pelvis", "Tail", "Wing"}, {"C"});
  ErrorLog log;
  combiner->CombineParts(root->transform(), body->transform(), {parts[0]->transform(), parts[1]->transform()}, {});
  EXPECT_EQ(Texts(log.lines), (std::vector<std::string>{
                           "Cape Skinned Bone not found， Bip001 Pelvis, body = Root",
                           "Cape bone not found， Tail, body = Root",
                           "Cape bone not found， Wing, body = Root",
                           "Part Mesh Error, Bone Not Found:Tail",
                           "Part Mesh Error, Bone Not Found:Wing",
                       }));
  SkinnedMeshRenderer* avatar = combiner->SkinnedAvatarRenderer();
  EXPECT_EQ(BoneNames(*avatar), (std::vector<std::string>{"Root", "Bip001 Pelvis"}));
  // The part keeps its own bind poses where the body cannot give one.
  EXPECT_EQ(avatar->sharedMesh->bindposes()[1], Pose(300));
  EXPECT_EQ(avatar->sharedMesh->bindposes()[3], Pose(302));
}

TEST_F(CombineTest, RecombiningDestroysTheOldMeshAndClearingEmptiesTheAvatar) {
  auto* combiner = pet->AddComponent<SkinnedMeshCombine>();
  auto* body = Part("Body", MakeMesh(3, 1, 0, 0), {"Root"}, {"B"});
  combiner->CombineParts(root->transform(), body->transform(), {parts[0]->transform()}, {});
  auto first = combiner->SkinnedAvatarRenderer()->sharedMesh;
  SceneObject* avatarObj = combiner->SkinnedAvatarRenderer()->sceneObject();
  VertToUV* firstBaker = avatarObj->GetComponent<VertToUV>();
  ASSERT_NE(firstBaker, nullptr);
  ASSERT_NE(avatarObj->GetComponent<SkinVert>(), nullptr);

  combiner->CombineParts(root->transform(), body->transform(), {parts[0]->transform()}, {});
  EXPECT_TRUE(first->IsDestroyed());
  EXPECT_NE(combiner->SkinnedAvatarRenderer()->sharedMesh, first);
  EXPECT_EQ(pet->children().size(), 2u);  // Root and one SkinnedAvatar
  EXPECT_TRUE(firstBaker->IsDestroyed());  // fresh bakers for the new mesh
  ASSERT_NE(avatarObj->GetComponent<VertToUV>(), nullptr);

  auto second = combiner->SkinnedAvatarRenderer()->sharedMesh;
  combiner->ClearParts();
  SkinnedMeshRenderer* avatar = avatarObj->GetComponent<SkinnedMeshRenderer>();
  EXPECT_TRUE(avatar->bones.empty());
  EXPECT_TRUE(avatar->materials.empty());
  EXPECT_TRUE(avatar->sharedMaterials.empty());
  EXPECT_EQ(avatar->sharedMesh, nullptr);
  EXPECT_TRUE(second->IsDestroyed());
  EXPECT_EQ(avatarObj->GetComponent<VertToUV>(), nullptr);
  EXPECT_EQ(avatarObj->GetComponent<SkinVert>(), nullptr);
}

TEST_F(CombineTest, AvatarsBeyond65535VerticesUse32BitIndices) {
  auto* combiner = pet->AddComponent<SkinnedMeshCombine>();
  // 40 000 vertices in two sub-meshes: the merge holds 80 000.
  auto big = MakeMesh(40000, 1, 0, 0, 2);
  big->SetTriangles(1, {39997, 39998, 39999});
  auto* r = Part("Big", big, {"Root"}, {"M"});
  combiner->CombineParts(root->transform(), r->transform(), {parts[0]->transform()}, {});
  const Mesh& m = *combiner->SkinnedAvatarRenderer()->sharedMesh;
  ASSERT_EQ(m.vertexCount(), 80000);
  EXPECT_EQ(m.indexFormat, IndexFormat::UInt32);
  EXPECT_EQ(m.GetIndices(1), (std::vector<uint32_t>{79997, 79998, 79999}));
  EXPECT_EQ(m.vertices()[79999], glm::vec3(39999, 39999, -39999));
  // Exactly 65 535 still fits 16 bits.
  auto edge = MakeMesh(65535, 1, 0, 0);
  auto* e = Part("Edge", edge, {"Root"}, {"M"});
  combiner->CombineParts(root->transform(), e->transform(), {parts[1]->transform()}, {});
  EXPECT_EQ(combiner->SkinnedAvatarRenderer()->sharedMesh->indexFormat, IndexFormat::UInt16);
}

TEST_F(CombineTest, BakersWritePositionsIntoTheSecondAndThirdUvChannelsOnStart) {
  auto* combiner = pet->AddComponent<SkinnedMeshCombine>();
  auto* body = Part("Body", MakeMesh(3, 1, 4, 0), {"Root"}, {"B"});
  combiner->CombineParts(root->transform(), body->transform(), {parts[0]->transform()}, {});
  const Mesh& m = *combiner->SkinnedAvatarRenderer()->sharedMesh;
  EXPECT_TRUE(m.uv(1).empty());  // not before the bakers start
  eng.Step(1.0 / 60);
  ASSERT_EQ(m.uv(1).size(), 3u);
  EXPECT_EQ(m.uv(1)[2], glm::vec2(6, 2));
  EXPECT_EQ(m.uv(2)[2], glm::vec2(-2, 0));
  EXPECT_EQ(m.uv(0)[2], glm::vec2(0.5f, 4));

  // SkinVert bakes plain meshes and leaves skinned ones alone.
  auto plain = SceneObject::Create("Plain");
  auto plainMesh = MakeMesh(3, 1, 1, 0);
  plain->AddComponent<MeshFilter>()->sharedMesh = plainMesh;
  plain->AddComponent<SkinVert>();
  auto skinned = SceneObject::Create("Skinned");
  auto skinnedMesh = MakeMesh(3, 1, 1, 0);
  skinned->AddComponent<SkinnedMeshRenderer>()->sharedMesh = skinnedMesh;
  skinned->AddComponent<MeshFilter>()->sharedMesh = skinnedMesh;
  skinned->AddComponent<SkinVert>();
  eng.Step(1.0 / 60);
  EXPECT_EQ(plainMesh->uv(1)[1], glm::vec2(2, 1));
  EXPECT_EQ(plainMesh->uv(2)[1], glm::vec2(-1, 0));
  EXPECT_TRUE(skinnedMesh->uv(1).empty());
}

TEST_F(CombineTest, RoleCombineBakesWeightedShapesAndAttachesHeadAndHair) {
  auto* role = pet->AddComponent<RoleSkinnedMeshCombine>();
  ASSERT_NE(role->SkinnedAvatarRenderer(), nullptr);  // made when the component wakes
  // Head part: an animator at its root, a skinned mesh, and a plain child that the copy keeps.
  auto headMesh = MakeMesh(3, 1, 0, 0);
  headMesh->AddBlendShapeFrame("smile", 100, std::vector<glm::vec3>(3, {1, 0, 0}), {}, {});
  headMesh->AddBlendShapeFrame("frown", 100, std::vector<glm::vec3>(3, {0, 5, 0}), {}, {});
  headMesh->AddBlendShapeFrame("wink", 100, std::vector<glm::vec3>(3, {0, 0, 7}), {}, {});
  auto* headR = Part("Head", headMesh, {"Bip001 Head"}, {"HeadMat"});
  headR->SetBlendShapeWeight(0, 30);  // counts in full
  headR->SetBlendShapeWeight(2, 100);
  parts[0]->AddComponent<Animator>();
  Child(parts[0].get(), "Eye");
  auto hairMesh = MakeMesh(3, 2, 20, 0);
  Part("Hair", hairMesh, {"Bip001 Head", "Ponytail"}, {"HairMat"});
  const std::vector<Transform*> list{parts[0]->transform(), parts[1]->transform()};
  ErrorLog log;

  role->CombineParts(list, false);

  const Mesh& m = *role->SkinnedAvatarRenderer()->sharedMesh;
  ASSERT_EQ(m.vertexCount(), 6);
  EXPECT_EQ(m.vertices()[1], glm::vec3(2, 1, 6));   // (1, 1, −1) + smile + wink
  EXPECT_EQ(m.vertices()[3], glm::vec3(20, 0, 0));  // no shapes: the mesh as it is
  // The attachment copies sit under the head bone, so their bones (animated by the head's animator)
  // are the later entries of the bone table and take the part's bones.
  SkinnedMeshRenderer* avatar = role->SkinnedAvatarRenderer();
  EXPECT_EQ(BoneNames(*avatar), (std::vector<std::string>{"Bip001 Head", "Bip001 Head", "Ponytail"}));
  // Both copies bring a "Bip001 Head"; the hair's comes later in depth-first order.
  EXPECT_EQ(avatar->bones[0]->sceneObject()->parent()->Name(), "AttachNodeHair");
  EXPECT_EQ(avatar->bones[2]->sceneObject()->parent()->Name(), "AttachNodeHair");
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(role->SkinnedAvatarRenderer()->materials, (std::vector<std::string>{"HeadMat", "HairMat"}));

  auto attachments = [&] {
    std::vector<std::string> names;
    for (auto& c : head->children())
      if (!c->IsDestroyed()) names.push_back(c->Name());
    return names;
  };
  EXPECT_EQ(attachments(), (std::vector<std::string>{"AttachNodeHead", "AttachNodeHair"}));
  SceneObject* headCopy = head->children()[0].get();
  EXPECT_EQ(headCopy->GetComponentsInChildren<SkinnedMeshRenderer>(true).size(), 0u);
  bool hasEye = false;
  for (auto& c : headCopy->children()) hasEye |= c->Name() == "Eye";
  EXPECT_TRUE(hasEye);
  EXPECT_EQ(headCopy->transform()->localPosition, glm::vec3(0));
  const glm::vec3 euler = glm::degrees(glm::eulerAngles(headCopy->transform()->localRotation));
  EXPECT_NEAR(euler.x, 90, 1e-3);
  EXPECT_NEAR(euler.y, 0, 1e-3);
  ASSERT_NE(role->HeadAnimator(), nullptr);
  EXPECT_EQ(role->HeadAnimator()->sceneObject(), headCopy);
  EXPECT_EQ(role->HeadAnimator()->cullingMode, AnimatorCullingMode::AlwaysAnimate);

  // Again with skinned hair: one head copy, and the hair attachment gone.
  auto first = role->SkinnedAvatarRenderer()->sharedMesh;
  role->CombineParts(list, true);
  EXPECT_EQ(attachments(), (std::vector<std::string>{"AttachNodeHead"}));
  EXPECT_TRUE(first->IsDestroyed());
  // Without the hair copy its own bone is missing: logged and left out.
  EXPECT_EQ(Texts(log.lines), (std::vector<std::string>{"Part Mesh Error, trans:Hair, Bone Not Found:Ponytail"}));
  EXPECT_EQ(BoneNames(*avatar), (std::vector<std::string>{"Bip001 Head", "Bip001 Head"}));
  role->ClearParts();
  EXPECT_EQ(role->SkinnedAvatarRenderer()->sharedMesh, nullptr);
  EXPECT_TRUE(role->SkinnedAvatarRenderer()->bones.empty());
}

TEST_F(CombineTest, RoleCombineWithoutAHeadBoneOrPartsFails) {
  auto* role = pet->AddComponent<RoleSkinnedMeshCombine>();
  EXPECT_THROW(role->CombineParts({}, true), std::out_of_range);
  Part("Head", MakeMesh(3, 1, 0, 0), {"Root"}, {"M"});
  EXPECT_THROW(role->CombineParts({parts[0]->transform()}, false), std::out_of_range);
  DestroyImmediate(head);
  EXPECT_THROW(role->CombineParts({parts[0]->transform()}, true), std::runtime_error);
}

// Sets a bone's scale in its update, as an animation does before late update.
class Animates : public Behaviour {
 public:
  Transform* bone = nullptr;
  void Update() override { bone->localScale = {3, 3, 3}; }
};

TEST_F(CombineTest, BoneScalerOverridesTheAnimationAfterItRuns) {
  auto* animates = pet->AddComponent<Animates>();
  animates->bone = head->transform();
  auto* scaler = pet->AddComponent<BoneScaler>();
  AnyLog log;
  scaler->AddSacleBone("Bip001 Head", 0.5f);
  scaler->AddSacleBone("Bip001 Head", 2.0f);  // already registered: the first scale stays
  scaler->AddSacleBone("Tail", 1.5f);         // inactive bones are found too
  scaler->AddSacleBone("Nope", 2.0f);
  EXPECT_TRUE(log.Has("===>> dog bone not found:Nope"));
  EXPECT_EQ(scaler->dictBone.size(), 2u);
  eng.Step(1.0 / 60);
  EXPECT_EQ(head->transform()->localScale, glm::vec3(0.5f));

  animates->SetEnabled(false);
  scaler->DelScaleBone("Bip001 Head");
  EXPECT_EQ(head->transform()->localScale, glm::vec3(1));
  eng.Step(1.0 / 60);
  EXPECT_EQ(head->transform()->localScale, glm::vec3(1));
  scaler->Clear();
  EXPECT_TRUE(scaler->dictBone.empty());
}

}  // namespace
