// Rays against a mesh collider: 10 000 rays at a 5 000-triangle mesh, our Bullet-backed query
// beside a brute-force Möller–Trumbore loop over every triangle.
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "bench_support.h"
#include "engine/core/engine.h"
#include "engine/physics/physics.h"
#include "engine/physics/rigidbody.h"

namespace {

using engine::Vector3;

// One fixed scene is built on first use and shared by the agreement check and both benchmarks, so
// they all answer the same rays. main runs Agree() first and exits with 1 before any timing if the
// two methods differ. The engine side needs a live World around its queries, because
// Physics::Raycast is given no scene, while the brute-force loop reads the Scene directly.
constexpr int kGrid = 50;  // 50 x 50 quads, two triangles each
constexpr int kRays = 10000;

struct Scene {
  std::vector<glm::vec3> vertices;
  std::vector<uint32_t> triangles;
  std::vector<engine::Ray> rays;
};

// A rolling height field over 20 x 20 world units, and rays from above at random angles.
const Scene& TheScene() {
  static const Scene scene = [] {
    Scene s;
    for (int z = 0; z <= kGrid; ++z)
      for (int x = 0; x <= kGrid; ++x) {
        // Maps grid steps 0 to 50 onto -10 to 10, 0.4 units apart.
        const float fx = x * 20.0f / kGrid - 10, fz = z * 20.0f / kGrid - 10;
        s.vertices.emplace_back(fx, std::sin(fx * 0.7f) * std::cos(fz * 0.5f), fz);
      }
    for (int z = 0; z < kGrid; ++z)
      for (int x = 0; x < kGrid; ++x) {
        // A row holds 51 vertices, so the quad at x=0, z=1 has corners 51, 52, 102 and 103 and
        // yields triangles (51, 102, 52) and (52, 102, 103).
        const uint32_t a = z * (kGrid + 1) + x, b = a + 1, c = a + kGrid + 1, d = c + 1;
        s.triangles.insert(s.triangles.end(), {a, c, b, b, c, d});
      }
    std::mt19937 rng(7);
    // Origins reach 12 while the mesh ends at 10, so some rays can miss.
    std::uniform_real_distribution<float> pos(-12, 12), tilt(-0.4f, 0.4f);
    // Unit directions make the ray parameter found by BruteForce a world distance, comparable with
    // hit.distance.
    for (int i = 0; i < kRays; ++i) s.rays.push_back({{pos(rng), 5, pos(rng)}, glm::normalize(Vector3(tilt(rng), -1, tilt(rng)))});
    return s;
  }();
  return scene;
}

// The peer: every triangle for every ray, nearest hit kept.
float BruteForce(const Scene& s, const engine::Ray& r) {
  // Infinity stands for a miss; callers test it with isfinite.
  float best = INFINITY;
  for (size_t i = 0; i + 2 < s.triangles.size(); i += 3) {
    const glm::vec3 &v0 = s.vertices[s.triangles[i]], &v1 = s.vertices[s.triangles[i + 1]], &v2 = s.vertices[s.triangles[i + 2]];
    const glm::vec3 e1 = v1 - v0, e2 = v2 - v0, p = glm::cross(r.direction, e2);
    const float det = glm::dot(e1, p);
    // A determinant near zero means the ray runs parallel to the triangle, and dividing by it
    // would blow up. Taking the absolute value keeps hits on both faces.
    if (std::fabs(det) < 1e-9f) continue;
    const float inv = 1 / det;
    const glm::vec3 t = r.origin - v0;
    const float u = glm::dot(t, p) * inv;
    if (u < 0 || u > 1) continue;
    const glm::vec3 q = glm::cross(t, e1);
    const float v = glm::dot(r.direction, q) * inv;
    if (v < 0 || u + v > 1) continue;
    const float d = glm::dot(e2, q) * inv;
    // Hits behind the origin have a negative d and are dropped.
    if (d > 0 && d < best) best = d;
  }
  return best;
}

struct World {
  // Declared before ground, so the engine exists when the object is created and outlives it on
  // destruction.
  engine::Engine eng{std::make_shared<engine::VirtualClock>()};
  engine::SceneObjectPtr ground;
  World() {
    engine::RegisterPhysicsComponents();
    const Scene& s = TheScene();
    auto mesh = std::make_shared<engine::Mesh>("field");
    mesh->indexFormat = engine::IndexFormat::UInt32;
    mesh->SetVertices(s.vertices);
    mesh->SetTriangles(0, s.triangles);
    ground = engine::SceneObject::Create("Ground");
    ground->AddComponent<engine::MeshCollider>()->SetSharedMesh(mesh);
  }
};

void BM_RaysOurs(benchmark::State& state) {
  World w;
  const Scene& s = TheScene();
  int hits = 0;
  for (auto _ : state) {
    // Reset each pass, so the counter reports one pass over the rays, whatever the iteration
    // count.
    hits = 0;
    engine::RaycastHit hit;
    for (const auto& r : s.rays) hits += engine::Physics::Raycast(r, &hit) ? 1 : 0;
    benchmark::DoNotOptimize(hits);
  }
  state.counters["hits"] = hits;
}

void BM_RaysPeer(benchmark::State& state) {
  const Scene& s = TheScene();
  int hits = 0;
  for (auto _ : state) {
    hits = 0;
    for (const auto& r : s.rays) hits += std::isfinite(BruteForce(s, r)) ? 1 : 0;
    benchmark::DoNotOptimize(hits);
  }
  state.counters["hits"] = hits;
}

BENCHMARK(BM_RaysOurs)->Name("mesh_rays/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RaysPeer)->Name("mesh_rays/peer")->Unit(benchmark::kMillisecond);

// Both find the same hits at the same distances.
bool Agree() {
  World w;
  const Scene& s = TheScene();
  int mismatches = 0, hits = 0;
  // Every tenth ray is checked, 1000 of the 10 000.
  for (size_t i = 0; i < s.rays.size(); i += 10) {
    engine::RaycastHit hit;
    const bool ours = engine::Physics::Raycast(s.rays[i], &hit);
    const float peer = BruteForce(s, s.rays[i]);
    hits += ours;
    // Distances are compared only when both sides hit, with a tolerance of 0.001 units.
    if (ours != std::isfinite(peer) || (ours && std::fabs(hit.distance - peer) > 1e-3f)) ++mismatches;
  }
  std::printf("checked %zu rays: %d hits, %d disagreements\n", s.rays.size() / 10, hits, mismatches);
  // Requiring a hit keeps two methods that miss everything from passing as agreement.
  return hits > 0 && mismatches == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!Agree()) {
    std::fprintf(stderr, "the mesh collider and the brute-force loop disagree\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  bench::PeerRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
