// Skinned renderers as data: copies rebind to their own bones and share the mesh.
#include "engine/render/skinned_mesh_renderer.h"

#include <gtest/gtest.h>

#include "engine/core/engine.h"
#include "engine/core/scene_json.h"

namespace {

using namespace engine;

// Builds a small pet tree whose skinned renderer refers to bones inside and outside the tree,
// copies it with Instantiate and checks each kind of reference. References into the tree must move
// to the copy's own objects, while the mesh and the outside bone stay shared. The end of the test
// covers a destroyed bone and blend shape indices out of range.
TEST(SkinnedMeshRenderer, CopiesBindToTheirOwnBonesAndShareTheMesh) {
  RegisterRenderComponents();
  Engine eng(std::make_shared<VirtualClock>());
  auto outside = SceneObject::Create("World");
  auto pet = SceneObject::Create("Pet");
  auto root = SceneObject::Create("Root");
  root->SetParent(pet.get());
  auto hip = SceneObject::Create("Hip");
  hip->SetParent(root.get());
  auto body = SceneObject::Create("Body");
  body->SetParent(pet.get());

  auto mesh = std::make_shared<Mesh>("body");
  mesh->SetVertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  mesh->AddBlendShapeFrame("smile", 100, {{0, 0, 0}, {0, 0, 0}, {0, 1, 0}}, {}, {});
  auto* smr = body->AddComponent<SkinnedMeshRenderer>();
  smr->sharedMesh = mesh;
  smr->materials = {"Pet/Skin", "Pet/Eyes"};
  // The third bone is not under the pet, so the copy has no counterpart for it.
  smr->bones = {Ref<Transform>(root->transform()), Ref<Transform>(hip->transform()), Ref<Transform>(outside->transform())};
  smr->rootBone = Ref<Transform>(root->transform());
  smr->castShadows = false;
  smr->SetBlendShapeWeight(0, 40);

  auto copy = Instantiate(*pet);
  auto* c = copy->transform()->Find("Body")->sceneObject()->GetComponent<SkinnedMeshRenderer>();
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->bones.size(), 3u);
  EXPECT_EQ(c->bones[0].get(), copy->transform()->Find("Root"));
  EXPECT_EQ(c->bones[1].get(), copy->transform()->Find("Root/Hip")) << "bones keep their order";
  EXPECT_EQ(c->bones[2].get(), outside->transform()) << "a bone outside the copied tree stays the original";
  EXPECT_EQ(c->rootBone.get(), copy->transform()->Find("Root"));
  EXPECT_EQ(c->sharedMesh, mesh);
  EXPECT_EQ(c->materials, smr->materials);
  EXPECT_FALSE(c->castShadows);
  EXPECT_FLOAT_EQ(c->GetBlendShapeWeight(0), 40.0f);

  // The local pointer still holds the hip, so the reference reads empty because of the destroyed
  // state, not because memory was freed.
  DestroyImmediate(hip.get());
  EXPECT_FALSE(smr->bones[1]) << "a destroyed bone reads empty";
  // The mesh has a single blend shape, so 0 is the one valid index and 1 and -1 lie just outside.
  EXPECT_THROW(smr->GetBlendShapeWeight(1), std::out_of_range);
  EXPECT_THROW(smr->SetBlendShapeWeight(-1, 0), std::out_of_range);
}

}  // namespace
