#include "engine/assets/primitive_mesh.h"

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <unordered_map>

#include <glm/geometric.hpp>

namespace engine {

namespace {

constexpr float kPrimitivePi = std::numbers::pi_v<float>;
constexpr int kPrimitiveSegments = 24;  // around the y axis: round enough at pet scale, cheap on software GL

struct PrimitiveBuilder {
  std::vector<glm::vec3> pos, nrm;
  std::vector<glm::vec2> uv;
  std::vector<uint32_t> idx;

  uint32_t Vertex(glm::vec3 p, glm::vec3 n, glm::vec2 t) {
    pos.push_back(p);
    nrm.push_back(n);
    uv.push_back(t);
    return static_cast<uint32_t>(pos.size() - 1);
  }
  // Winds the triangle so that it faces the way its normals point (clockwise seen from there).
  void Triangle(uint32_t a, uint32_t b, uint32_t c) {
    glm::vec3 facing = glm::cross(pos[b] - pos[a], pos[c] - pos[a]);
    if (glm::dot(facing, nrm[a] + nrm[b] + nrm[c]) < 0) std::swap(b, c);
    idx.insert(idx.end(), {a, b, c});
  }
  // Rows of `columns + 1` vertices (the seam is doubled so texture coordinates wrap), joined into
  // quads; a row squeezed to one point (a pole) gets one triangle per quad.
  void Grid(uint32_t first, int rows, int columns, bool firstIsPole, bool lastIsPole) {
    for (int r = 0; r + 1 < rows; ++r)
      for (int c = 0; c < columns; ++c) {
        uint32_t a = first + r * (columns + 1) + c, b = a + 1, d = a + columns + 1, e = d + 1;
        if (!(firstIsPole && r == 0)) Triangle(a, b, e);
        if (!(lastIsPole && r + 2 == rows)) Triangle(a, e, d);
      }
  }
  std::shared_ptr<Mesh> Make(std::string name) {
    auto m = std::make_shared<Mesh>(std::move(name));
    if (pos.size() > 65535) m->indexFormat = IndexFormat::UInt32;
    m->SetVertices(std::move(pos));
    m->SetNormals(std::move(nrm));
    m->SetUVs(0, std::move(uv));
    m->SetSubMeshCount(1);
    m->SetTriangles(0, std::move(idx));
    return m;
  }
};

// A surface of revolution about y: each ring is (radius, y, normal's radial part, normal's y).
void RevolvePrimitive(PrimitiveBuilder& b, const std::vector<std::array<float, 4>>& rings, float vMin, float vMax) {
  uint32_t first = static_cast<uint32_t>(b.pos.size());
  float yMin = rings.front()[1], yMax = rings.back()[1];
  for (const auto& [radius, y, nr, ny] : rings)
    for (int c = 0; c <= kPrimitiveSegments; ++c) {
      float a = 2 * kPrimitivePi * c / kPrimitiveSegments;
      glm::vec3 out(std::cos(a), 0, std::sin(a));
      float v = yMax > yMin ? vMin + (vMax - vMin) * (y - yMin) / (yMax - yMin) : vMin;
      b.Vertex(out * radius + glm::vec3(0, y, 0), glm::normalize(out * nr + glm::vec3(0, ny, 0)),
               {static_cast<float>(c) / kPrimitiveSegments, v});
    }
  b.Grid(first, static_cast<int>(rings.size()), kPrimitiveSegments, rings.front()[0] == 0, rings.back()[0] == 0);
}

// Latitude rings of a hemisphere of radius r about the centre height cy, from the pole to the
// equator (`up`) or from the equator to the pole.
void AddHemisphere(std::vector<std::array<float, 4>>& rings, float r, float cy, bool up, int steps) {
  for (int i = 0; i <= steps; ++i) {
    float t = up ? static_cast<float>(i) / steps : 1.0f - static_cast<float>(i) / steps;  // 0 equator, 1 pole
    float lat = (up ? 1.0f : -1.0f) * t * kPrimitivePi / 2;
    float c = std::cos(lat), s = std::sin(lat);
    rings.push_back({t == 1.0f ? 0.0f : r * c, cy + r * s, c, s});
  }
}

std::shared_ptr<Mesh> MakeCube() {
  PrimitiveBuilder b;
  for (int axis = 0; axis < 3; ++axis)
    for (float sign : {1.0f, -1.0f}) {
      glm::vec3 n(0), u(0), v(0);
      n[axis] = sign;
      u[(axis + 1) % 3] = 1;
      v[(axis + 2) % 3] = 1;
      uint32_t first = static_cast<uint32_t>(b.pos.size());
      for (int k = 0; k < 4; ++k) {
        float su = (k == 1 || k == 2) ? 0.5f : -0.5f, sv = k >= 2 ? 0.5f : -0.5f;
        b.Vertex(n * 0.5f + u * su + v * sv, n, {su + 0.5f, sv + 0.5f});
      }
      b.Triangle(first, first + 1, first + 2);
      b.Triangle(first, first + 2, first + 3);
    }
  return b.Make("Cube");
}

std::shared_ptr<Mesh> MakePlane() {
  constexpr int kCells = 10;
  PrimitiveBuilder b;
  for (int z = 0; z <= kCells; ++z)
    for (int x = 0; x <= kCells; ++x) {
      float u = static_cast<float>(x) / kCells, v = static_cast<float>(z) / kCells;
      b.Vertex({(u - 0.5f) * 10, 0, (v - 0.5f) * 10}, {0, 1, 0}, {u, v});
    }
  b.Grid(0, kCells + 1, kCells, false, false);
  return b.Make("Plane");
}

std::shared_ptr<Mesh> MakeQuad() {
  PrimitiveBuilder b;
  for (auto [x, y] : {std::pair{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}})
    b.Vertex({x, y, 0}, {0, 0, -1}, {x + 0.5f, y + 0.5f});
  b.Triangle(0, 1, 2);
  b.Triangle(0, 2, 3);
  return b.Make("Quad");
}

std::shared_ptr<Mesh> MakeSphere() {
  PrimitiveBuilder b;
  std::vector<std::array<float, 4>> rings;
  AddHemisphere(rings, 0.5f, 0, false, 8);
  rings.pop_back();  // the equator comes again with the upper half
  AddHemisphere(rings, 0.5f, 0, true, 8);
  RevolvePrimitive(b, rings, 0, 1);
  return b.Make("Sphere");
}

std::shared_ptr<Mesh> MakeCapsule() {
  PrimitiveBuilder b;
  std::vector<std::array<float, 4>> rings;
  AddHemisphere(rings, 0.5f, -0.5f, false, 6);
  AddHemisphere(rings, 0.5f, 0.5f, true, 6);  // the band between the two equators is the side
  RevolvePrimitive(b, rings, 0, 1);
  return b.Make("Capsule");
}

std::shared_ptr<Mesh> MakeCylinder() {
  PrimitiveBuilder b;
  RevolvePrimitive(b, {{0.5f, -1, 1, 0}, {0.5f, 1, 1, 0}}, 0, 1);
  for (float y : {-1.0f, 1.0f}) {
    uint32_t centre = b.Vertex({0, y, 0}, {0, y, 0}, {0.5f, 0.5f});
    for (int c = 0; c <= kPrimitiveSegments; ++c) {
      float a = 2 * kPrimitivePi * c / kPrimitiveSegments;
      b.Vertex({0.5f * std::cos(a), y, 0.5f * std::sin(a)}, {0, y, 0}, {0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a)});
    }
    for (int c = 0; c < kPrimitiveSegments; ++c) b.Triangle(centre, centre + 1 + c, centre + 2 + c);
  }
  return b.Make("Cylinder");
}

struct PrimitiveEntry {
  std::string_view name;
  std::shared_ptr<Mesh> (*make)();
};
constexpr PrimitiveEntry kPrimitives[] = {{"Cube", MakeCube},       {"Sphere", MakeSphere}, {"Capsule", MakeCapsule},
                                 {"Cylinder", MakeCylinder}, {"Plane", MakePlane}, {"Quad", MakeQuad}};
constexpr std::array<std::string_view, 6> kPrimitiveNames{"Cube", "Sphere", "Capsule", "Cylinder", "Plane", "Quad"};

}  // namespace

std::shared_ptr<Mesh> GetPrimitiveMesh(std::string_view name) {
  // Held weakly: an unused shape costs nothing, and renderers keep theirs alive (main thread only,
  // like all tree building).
  static std::unordered_map<std::string_view, std::weak_ptr<Mesh>> made;
  for (const PrimitiveEntry& e : kPrimitives) {
    if (e.name != name) continue;
    auto& slot = made[e.name];
    auto mesh = slot.lock();
    if (!mesh || mesh->IsDestroyed()) {
      mesh = e.make();
      slot = mesh;
    }
    return mesh;
  }
  return nullptr;
}

std::span<const std::string_view> PrimitiveMeshNames() { return kPrimitiveNames; }

}  // namespace engine
