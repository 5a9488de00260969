// Combining a pet from 8 skinned parts of 5 000 vertices each (SkinnedMeshCombine, bone table and
// all) beside a plain copy of the same vertex arrays, bone weights and indices into one mesh.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "engine/anim/animator.h"
#include "engine/assets/mesh.h"
#include "engine/core/engine.h"
#include "engine/render/skinned_mesh_renderer.h"
#include "visuals/combine/CombineComponents.h"
#include "visuals/combine/SkinnedMeshCombine.h"

namespace {

using namespace engine;

// Together the parts come to 40 000 vertices, and the peer's table of unmerged bones to 8 * 24 =
// 192 entries.
constexpr int kParts = 8;
constexpr int kVertices = 5000;
constexpr int kBones = 24;

// Builds one part as a grid 71 vertices wide, with the part number as x so that the parts differ.
// The last vertex, 4999, lands in column 29 of row 70, which keeps both texture coordinates below
// 1.
std::shared_ptr<Mesh> PartMesh(int part) {
  auto m = std::make_shared<Mesh>("part" + std::to_string(part));
  std::vector<glm::vec3> v, n;
  std::vector<glm::vec4> t;
  std::vector<glm::vec2> uv;
  std::vector<BoneWeight> w;
  for (int i = 0; i < kVertices; ++i) {
    v.push_back({static_cast<float>(part), static_cast<float>(i % 71), static_cast<float>(i / 71)});
    n.push_back({0, 0, 1});
    t.push_back({1, 0, 0, -1});
    uv.push_back({static_cast<float>(i % 71) / 71.0f, static_cast<float>(i / 71) / 71.0f});
    BoneWeight bw;
    // Each vertex hangs on two neighbouring bones, wrapping at the end: vertex 23 uses bones 23
    // and 0. The weights add up to 1, and the other two slots stay at weight 0.
    bw.boneIndex = {i % kBones, (i + 1) % kBones, 0, 0};
    bw.weight = {0.75f, 0.25f, 0, 0};
    w.push_back(bw);
  }
  m->SetVertices(v);
  m->SetNormals(n);
  m->SetTangents(t);
  m->SetUVs(0, uv);
  m->SetBoneWeights(w);
  // One bind pose per bone, in the order the weights' indices refer to.
  std::vector<glm::mat4> poses(kBones, glm::mat4(1.0f));
  m->SetBindposes(poses);
  std::vector<uint32_t> tris;
  // Overlapping triangles, a new one starting at each vertex: 4998 of them, 14 994 indices. The
  // condition i + 2 < kVertices keeps the last index in range.
  for (int i = 0; i + 2 < kVertices; ++i) tris.insert(tris.end(), {uint32_t(i), uint32_t(i + 1), uint32_t(i + 2)});
  m->SetSubMeshCount(1);
  m->SetTriangles(0, tris);
  return m;
}

// Scene with a skeleton, eight parts and the combiner, set up once per run. The engine comes first
// among the members, so it exists before any scene object is created and is destroyed after them.
// The plain pointers own nothing: they refer to objects held through root and parts.
struct Pet {
  Engine engine{std::make_shared<VirtualClock>()};
  SceneObjectPtr root = SceneObject::Create("Pet");
  SceneObject* skeleton = nullptr;
  std::vector<SceneObjectPtr> parts;
  std::vector<Transform*> partTransforms;
  Transform* body = nullptr;  // the reference skinned renderer's object
  SkinnedMeshCombine* combiner = nullptr;

  Pet() {
    RegisterAnimComponents();
    RegisterCombineComponents();
    auto s = SceneObject::Create("Root");
    s->SetParent(root.get(), false);
    skeleton = s.get();
    for (int b = 0; b < kBones; ++b) SceneObject::Create("Bone" + std::to_string(b))->SetParent(skeleton, false);
    for (int p = 0; p < kParts; ++p) {
      auto o = SceneObject::Create("Part" + std::to_string(p));
      auto mesh = SceneObject::Create("Mesh");
      mesh->SetParent(o.get(), false);
      auto* r = mesh->AddComponent<SkinnedMeshRenderer>();
      r->sharedMesh = PartMesh(p);
      // Every part brings its own 24 bones, named like those of the skeleton. Position b in
      // r->bones has to agree with the mesh's bind poses and weight indices.
      for (int b = 0; b < kBones; ++b) {
        auto bone = SceneObject::Create("Bone" + std::to_string(b));
        bone->SetParent(o.get(), false);
        r->bones.emplace_back(bone->transform());
      }
      r->materials = {"Part" + std::to_string(p)};
      if (p == 0) body = mesh->transform();
      partTransforms.push_back(o->transform());
      // The move comes last because o is still needed above; the transform pointer already stored
      // stays valid, since only the smart pointer moves.
      parts.push_back(std::move(o));
    }
    combiner = root->AddComponent<SkinnedMeshCombine>();
  }
};

void BM_Combine_ours(benchmark::State& state) {
  Pet pet;
  for (auto _ : state) {
    pet.combiner->CombineParts(pet.skeleton->transform(), pet.body, pet.partTransforms, {});
    benchmark::DoNotOptimize(pet.combiner->SkinnedAvatarRenderer());
    // Releases what a round marked for destruction, so objects do not pile up over the iterations.
    // Its cost counts as part of the combine.
    pet.engine.FlushDestroyed();
  }
  auto* avatar = pet.combiner->SkinnedAvatarRenderer();
  state.counters["vertices"] = avatar && avatar->sharedMesh ? static_cast<double>(avatar->sharedMesh->vertices().size()) : 0;
}
BENCHMARK(BM_Combine_ours)->Name("combine_8_parts/ours")->Unit(benchmark::kMillisecond);

// The arrays end to end, bone indices and triangle indices offset, into one new mesh.
void BM_Combine_peer(benchmark::State& state) {
  // The source meshes are made once, outside the timing, and the loop only reads them.
  std::vector<std::shared_ptr<Mesh>> meshes;
  for (int p = 0; p < kParts; ++p) meshes.push_back(PartMesh(p));
  for (auto _ : state) {
    // Fresh vectors in every iteration, so allocating and growing them is part of the peer's time.
    std::vector<glm::vec3> v, n;
    std::vector<glm::vec4> t;
    std::vector<glm::vec2> uv;
    std::vector<BoneWeight> w;
    std::vector<uint32_t> tris;
    std::vector<glm::mat4> poses;
    for (int p = 0; p < kParts; ++p) {
      const Mesh& m = *meshes[p];
      // Must be read before this part's vertices are appended: it is the number already there, 15
      // 000 for part 3, and shifts that part's triangle indices.
      const auto base = static_cast<uint32_t>(v.size());
      const int boneBase = p * kBones;
      v.insert(v.end(), m.vertices().begin(), m.vertices().end());
      n.insert(n.end(), m.normals().begin(), m.normals().end());
      t.insert(t.end(), m.tangents().begin(), m.tangents().end());
      uv.insert(uv.end(), m.uv(0).begin(), m.uv(0).end());
      // Taken by value, so the shift changes a copy and the source mesh stays right for the next
      // iteration.
      for (BoneWeight bw : m.boneWeights()) {
        // All four slots move, including those with weight 0. In part 3 the offset is 72, so bone
        // 23 becomes 95.
        for (auto& i : bw.boneIndex) i += boneBase;
        w.push_back(bw);
      }
      for (uint32_t i : m.GetIndices(0)) tris.push_back(base + i);
      // Appended in part order without merging equal bones, which is what makes boneBase correct:
      // pose k of part p sits at p * 24 + k.
      poses.insert(poses.end(), m.bindposes().begin(), m.bindposes().end());
    }
    auto out = std::make_shared<Mesh>("combined");
    out->SetVertices(v);
    out->SetNormals(n);
    out->SetTangents(t);
    out->SetUVs(0, uv);
    out->SetBoneWeights(w);
    out->SetBindposes(poses);
    out->SetSubMeshCount(1);
    out->SetTriangles(0, tris);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_Combine_peer)->Name("combine_8_parts/peer")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::PeerRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
