/*
 * Holds a mesh's arrays behind checking setters and turns the whole mesh into bytes and back.
 * SetVertices comes first in any build: it fixes the count against which the other per-vertex
 * arrays, the indices and the blend-shape deltas are checked when they are set. Setters finish
 * with UpdateMemory, which reports the new size to the asset base. EncodeMesh writes the arrays in
 * a fixed order without repeating the vertex count, and DecodeMesh reads them in that same order
 * and rebuilds the mesh through the public setters, so stored data meets the same checks as data
 * set from code.
 */
#include "engine/assets/mesh.h"

#include <stdexcept>

#include "engine/assets/byte_io.h"

namespace engine {

const AssetType& Mesh::StaticType() {
  static const AssetType t{"Mesh", &AssetType::Object()};
  return t;
}

Mesh::Mesh(std::string name) : Asset(std::move(name)) { UpdateMemory(); }

// Runs before the setter moves the new array in, so a throw leaves the old array as it was. With 4
// vertices, 0 or 4 entries pass and 3 throw.
template <class V>
void Mesh::CheckPerVertex(const V& v, const char* what) const {
  if (!v.empty() && v.size() != vertices_.size())
    throw std::invalid_argument("mesh '" + Name() + "': " + std::to_string(v.size()) + " " + what + " for " +
                                std::to_string(vertices_.size()) + " vertices");
}

void Mesh::SetVertices(std::vector<glm::vec3> v) {
  // The positions must be replaced before fit runs, because it compares against the new count.
  // Swapping 4 positions for 4 others keeps the normals; going to 5 clears them.
  vertices_ = std::move(v);
  auto fit = [&](auto& a) {
    if (!a.empty() && a.size() != vertices_.size()) a.clear();
  };
  fit(normals_);
  fit(tangents_);
  for (auto& u : uvs_) fit(u);
  fit(colors_);
  fit(boneWeights_);
  UpdateMemory();
}

void Mesh::SetNormals(std::vector<glm::vec3> v) { CheckPerVertex(v, "normals"); normals_ = std::move(v); UpdateMemory(); }
void Mesh::SetTangents(std::vector<glm::vec4> v) { CheckPerVertex(v, "tangents"); tangents_ = std::move(v); UpdateMemory(); }
void Mesh::SetColors(std::vector<Color> v) { CheckPerVertex(v, "colours"); colors_ = std::move(v); UpdateMemory(); }
void Mesh::SetBoneWeights(std::vector<BoneWeight> v) {
  CheckPerVertex(v, "bone weights");
  boneWeights_ = std::move(v);
  UpdateMemory();
}

void Mesh::SetUVs(int channel, std::vector<glm::vec2> v) {
  // std::array does not check its index, so the range is tested before uvs_ is touched.
  if (channel < 0 || channel >= kUvChannels) throw std::out_of_range("mesh UV channel " + std::to_string(channel));
  CheckPerVertex(v, "texture coordinates");
  uvs_[channel] = std::move(v);
  UpdateMemory();
}

const std::vector<glm::vec2>& Mesh::uv(int channel) const {
  if (channel < 0 || channel >= kUvChannels) throw std::out_of_range("mesh UV channel " + std::to_string(channel));
  return uvs_[channel];
}

void Mesh::SetSubMeshCount(int n) {
  // Tested before the cast, which would turn -1 into an enormous size.
  if (n < 0) throw std::invalid_argument("negative sub-mesh count");
  subMeshes_.resize(static_cast<size_t>(n));
  UpdateMemory();
}

// The shared bounds check behind GetIndices, GetTopology and GetTriangles.
const SubMesh& Mesh::At(int subMesh) const {
  if (subMesh < 0 || subMesh >= subMeshCount())
    throw std::out_of_range("mesh '" + Name() + "': no sub-mesh " + std::to_string(subMesh));
  return subMeshes_[static_cast<size_t>(subMesh)];
}

void Mesh::SetIndices(int subMesh, std::vector<uint32_t> indices, MeshTopology topology) {
  if (subMesh < 0) throw std::out_of_range("mesh '" + Name() + "': no sub-mesh " + std::to_string(subMesh));
  // Naming a sub-mesh past the end grows the list: with 1 sub-mesh, setting number 3 makes 4, and
  // numbers 1 and 2 are empty triangle lists.
  if (subMesh >= subMeshCount()) SetSubMeshCount(subMesh + 1);
  // The vertices have to be set first: on a mesh without any, even index 0 throws. An empty index
  // list passes.
  for (uint32_t i : indices)
    if (i >= vertices_.size())
      throw std::out_of_range("mesh '" + Name() + "': index " + std::to_string(i) + " addresses no vertex");
  // Six indices make two triangles; seven leave a remainder of 1 and throw. Lines, strips and
  // points have no length rule here.
  if (topology == MeshTopology::Triangles && indices.size() % 3)
    throw std::invalid_argument("mesh '" + Name() + "': triangle list length is not a multiple of 3");
  if (topology == MeshTopology::Quads && indices.size() % 4)
    throw std::invalid_argument("mesh '" + Name() + "': quad list length is not a multiple of 4");
  auto& s = subMeshes_[static_cast<size_t>(subMesh)];
  s.indices = std::move(indices);
  s.topology = topology;
  UpdateMemory();
}

std::vector<uint32_t> Mesh::GetTriangles(int subMesh) const {
  const SubMesh& s = At(subMesh);
  // Quads are not split into triangles. The result is a copy because the empty case has no stored
  // list to refer to.
  return s.topology == MeshTopology::Triangles ? s.indices : std::vector<uint32_t>{};
}

void Mesh::AddBlendShapeFrame(const std::string& shapeName, float weight, std::vector<glm::vec3> dv,
                              std::vector<glm::vec3> dn, std::vector<glm::vec3> dt) {
  // Stricter than CheckPerVertex: position deltas may be empty only when the mesh has no vertices.
  if (dv.size() != vertices_.size())
    throw std::invalid_argument("mesh '" + Name() + "': blend shape '" + shapeName + "' needs one delta per vertex");
  CheckPerVertex(dn, "blend-shape normals");
  CheckPerVertex(dt, "blend-shape tangents");
  // Frames gather under their shape's name: an unknown name starts a new shape at the end, a known
  // one gets a further frame.
  int i = GetBlendShapeIndex(shapeName);
  if (i < 0) {
    blendShapes_.push_back({shapeName, {}});
    i = blendShapeCount() - 1;
  }
  auto& frames = blendShapes_[static_cast<size_t>(i)].frames;
  // Comparing with the last frame is enough, since the earlier ones passed the same test. After a
  // frame at 50, 100 is accepted and 50 throws; the first frame may have any weight.
  if (!frames.empty() && weight <= frames.back().weight)
    throw std::invalid_argument("mesh '" + Name() + "': frames of blend shape '" + shapeName +
                                "' need ascending weights");
  frames.push_back({weight, std::move(dv), std::move(dn), std::move(dt)});
  UpdateMemory();
}

const std::string& Mesh::GetBlendShapeName(int shape) const {
  if (shape < 0 || shape >= blendShapeCount()) throw std::out_of_range("no blend shape " + std::to_string(shape));
  return blendShapes_[static_cast<size_t>(shape)].name;
}

int Mesh::GetBlendShapeIndex(const std::string& shapeName) const {
  for (size_t i = 0; i < blendShapes_.size(); ++i)
    if (blendShapes_[i].name == shapeName) return static_cast<int>(i);
  return -1;
}

int Mesh::GetBlendShapeFrameCount(int shape) const {
  // Called for its range check alone; the name is dropped.
  GetBlendShapeName(shape);
  return static_cast<int>(blendShapes_[static_cast<size_t>(shape)].frames.size());
}

const BlendShapeFrame& Mesh::GetBlendShapeFrame(int shape, int frame) const {
  // The count call also rejects a bad shape number, so both indexes are valid below.
  if (frame < 0 || frame >= GetBlendShapeFrameCount(shape))
    throw std::out_of_range("no frame " + std::to_string(frame) + " in blend shape " + std::to_string(shape));
  return blendShapes_[static_cast<size_t>(shape)].frames[static_cast<size_t>(frame)];
}

// Bind poses and indexFormat survive this; ReleasePayload drops the bind poses as well.
void Mesh::Clear() {
  vertices_.clear();
  normals_.clear();
  tangents_.clear();
  for (auto& u : uvs_) u.clear();
  colors_.clear();
  boneWeights_.clear();
  subMeshes_.clear();
  blendShapes_.clear();
  UpdateMemory();
}

void Mesh::ReleasePayload() {
  Clear();
  bindposes_.clear();
}

// Sums everything afresh rather than adjusting a total, so the order of setter calls does not
// matter. Four vertices with normals and six indices give 48 + 48 + 24 = 120 bytes, plus
// sizeof(Mesh). Names and spare vector capacity are not counted.
void Mesh::UpdateMemory() {
  size_t n = vertices_.size() * sizeof(glm::vec3) + normals_.size() * sizeof(glm::vec3) +
             tangents_.size() * sizeof(glm::vec4) + colors_.size() * sizeof(Color) +
             boneWeights_.size() * sizeof(BoneWeight) + bindposes_.size() * sizeof(glm::mat4);
  for (auto& u : uvs_) n += u.size() * sizeof(glm::vec2);
  for (auto& s : subMeshes_) n += s.indices.size() * sizeof(uint32_t);
  for (auto& b : blendShapes_)
    for (auto& f : b.frames)
      n += (f.deltaVertices.size() + f.deltaNormals.size() + f.deltaTangents.size()) * sizeof(glm::vec3);
  SetMemorySize(static_cast<int64_t>(n + sizeof(Mesh)));
}

// Binary form: "MESH", u32 version 1, then the arrays in a fixed order; see docs/formats.md.
namespace {
// DecodeMesh accepts exactly this number, so a changed layout under the same number would be
// misread instead of refused.
constexpr uint32_t kMeshVersion = 1;
enum : uint32_t {
  kHasNormals = 1u << 0,
  kHasTangents = 1u << 1,
  // Channel c uses kHasUv0 << c, so a fifth channel would land on bit 6 and collide with
  // kHasColors.
  kHasUv0 = 1u << 2,  // .. bit 5 for channel 3
  kHasColors = 1u << 6,
  kHasBoneWeights = 1u << 7,
};
}  // namespace

std::vector<uint8_t> EncodeMesh(const Mesh& m) {
  byteio::Writer w;
  // The length of 4 leaves out the literal's closing zero.
  w.Bytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("MESH"), 4));
  w.U32(kMeshVersion);
  w.U32(static_cast<uint32_t>(m.vertexCount()));
  // An empty array writes no bytes at all, so its clear flag is what tells the reader to skip it.
  uint32_t flags = 0;
  if (!m.normals().empty()) flags |= kHasNormals;
  if (!m.tangents().empty()) flags |= kHasTangents;
  for (int c = 0; c < Mesh::kUvChannels; ++c)
    if (!m.uv(c).empty()) flags |= kHasUv0 << c;
  if (!m.colors().empty()) flags |= kHasColors;
  if (!m.boneWeights().empty()) flags |= kHasBoneWeights;
  w.U32(flags);
  w.U8(static_cast<uint8_t>(m.indexFormat));
  // Three filler bytes round the header up to 20 bytes; DecodeMesh skips them unread.
  w.U8(0);
  w.U8(0);
  w.U8(0);
  // Treats the elements as one run of floats, which relies on them being packed without gaps: 10
  // vec3 values go out as 30 floats. No count is written.
  auto vec = [&](const auto& v, size_t comps) {
    if (!v.empty()) w.Floats(reinterpret_cast<const float*>(v.data()), v.size() * comps);
  };
  vec(m.vertices(), 3);
  vec(m.normals(), 3);
  vec(m.tangents(), 4);
  for (int c = 0; c < Mesh::kUvChannels; ++c) vec(m.uv(c), 2);
  vec(m.colors(), 4);
  // Four indices, then four weights: 32 bytes per vertex, the figure DecodeMesh uses.
  for (const BoneWeight& b : m.boneWeights()) {
    for (int i : b.boneIndex) w.I32(i);
    for (float f : b.weight) w.F32(f);
  }
  w.U32(static_cast<uint32_t>(m.bindposes().size()));
  for (const glm::mat4& p : m.bindposes()) w.Floats(&p[0][0], 16);
  w.U32(static_cast<uint32_t>(m.subMeshCount()));
  for (const SubMesh& s : m.subMeshes()) {
    w.U8(static_cast<uint8_t>(s.topology));
    w.U8(0);
    w.U8(0);
    w.U8(0);
    w.U32(static_cast<uint32_t>(s.indices.size()));
    // Indices are stored as 32 bits whatever indexFormat says.
    for (uint32_t i : s.indices) w.U32(i);
  }
  w.U32(static_cast<uint32_t>(m.blendShapeCount()));
  for (const BlendShape& b : m.blendShapes()) {
    w.Str16(b.name);
    w.U32(static_cast<uint32_t>(b.frames.size()));
    for (const BlendShapeFrame& f : b.frames) {
      w.F32(f.weight);
      // Bit 0 marks normal deltas and bit 1 tangent deltas, so a frame with both stores 3.
      w.U8(static_cast<uint8_t>((f.deltaNormals.empty() ? 0 : 1) | (f.deltaTangents.empty() ? 0 : 2)));
      w.U8(0);
      w.U8(0);
      w.U8(0);
      vec(f.deltaVertices, 3);
      vec(f.deltaNormals, 3);
      vec(f.deltaTangents, 3);
    }
  }
  // The move is needed because out is a member of w, and returning a member would otherwise copy
  // it.
  return std::move(w.out);
}

std::shared_ptr<Mesh> DecodeMesh(std::span<const uint8_t> bytes, std::string name) {
  byteio::Reader r(bytes, "mesh '" + name + "'");
  auto magic = r.Take(4);
  if (std::memcmp(magic.data(), "MESH", 4) != 0) r.Fail("not mesh data");
  uint32_t version = r.U32();
  if (version != kMeshVersion) r.Fail("unsupported mesh version " + std::to_string(version));
  uint32_t vc = r.U32();
  uint32_t flags = r.U32();
  uint8_t indexFormat = r.U8();
  r.Take(3);
  // Checked before the cast, so the enum holds one of its two named values.
  if (indexFormat > 1) r.Fail("unknown index format " + std::to_string(indexFormat));
  auto mesh = std::make_shared<Mesh>(name);
  mesh->indexFormat = static_cast<IndexFormat>(indexFormat);
  auto vec3s = [&](uint32_t n) {
    // Need gets the count and the stored bytes per entry, here three 4-byte floats, before the
    // vector is sized from a number taken out of the input. Keep that order for each array.
    r.Need(n, 12);
    std::vector<glm::vec3> v(n);
    // Taking v[0] of an empty vector is undefined, hence the test.
    if (n) r.Floats(&v[0].x, size_t{n} * 3);
    return v;
  };
  // Must precede the other setters, which compare with this count.
  mesh->SetVertices(vec3s(vc));
  if (flags & kHasNormals) mesh->SetNormals(vec3s(vc));
  if (flags & kHasTangents) {
    r.Need(vc, 16);
    std::vector<glm::vec4> v(vc);
    if (vc) r.Floats(&v[0].x, size_t{vc} * 4);
    mesh->SetTangents(std::move(v));
  }
  for (int c = 0; c < Mesh::kUvChannels; ++c)
    if (flags & (kHasUv0 << c)) {
      r.Need(vc, 8);
      std::vector<glm::vec2> v(vc);
      if (vc) r.Floats(&v[0].x, size_t{vc} * 2);
      mesh->SetUVs(c, std::move(v));
    }
  if (flags & kHasColors) {
    r.Need(vc, 16);
    std::vector<Color> v(vc);
    if (vc) r.Floats(&v[0].r, size_t{vc} * 4);
    mesh->SetColors(std::move(v));
  }
  if (flags & kHasBoneWeights) {
    r.Need(vc, 32);
    std::vector<BoneWeight> v(vc);
    for (auto& b : v) {
      for (int& i : b.boneIndex) i = r.I32();
      for (float& f : b.weight) f = r.F32();
    }
    mesh->SetBoneWeights(std::move(v));
  }
  uint32_t nb = r.U32();
  r.Need(nb, 64);
  std::vector<glm::mat4> binds(nb);
  for (auto& p : binds) r.Floats(&p[0][0], 16);
  mesh->SetBindposes(std::move(binds));
  uint32_t ns = r.U32();
  // 8 is the size of a sub-mesh without indices: topology byte, three filler bytes, index count.
  r.Need(ns, 8);
  mesh->SetSubMeshCount(static_cast<int>(ns));
  for (uint32_t s = 0; s < ns; ++s) {
    uint8_t topo = r.U8();
    r.Take(3);
    if (topo > 4) r.Fail("unknown topology " + std::to_string(topo));
    uint32_t n = r.U32();
    r.Need(n, 4);
    std::vector<uint32_t> idx(n);
    for (auto& i : idx) i = r.U32();
    // The setter reports bad input with std::out_of_range or std::invalid_argument, both logic
    // errors. They are passed to Fail so that bad data is reported through the reader, as with the
    // other checks here.
    try {
      mesh->SetIndices(static_cast<int>(s), std::move(idx), static_cast<MeshTopology>(topo));
    } catch (const std::logic_error& e) {
      r.Fail(e.what());
    }
  }
  uint32_t nbs = r.U32();
  r.Need(nbs, 6);
  for (uint32_t b = 0; b < nbs; ++b) {
    std::string shape = r.Str16();
    uint32_t nf = r.U32();
    // 8 covers the weight, the flag byte and three filler bytes; vec3s asks for the deltas
    // separately.
    r.Need(nf, 8);
    for (uint32_t f = 0; f < nf; ++f) {
      float weight = r.F32();
      uint8_t ff = r.U8();
      r.Take(3);
      // Read in separate statements because the order in which call arguments are evaluated is not
      // fixed, and the bytes must be taken in file order.
      auto dv = vec3s(vc);
      auto dn = (ff & 1) ? vec3s(vc) : std::vector<glm::vec3>{};
      auto dt = (ff & 2) ? vec3s(vc) : std::vector<glm::vec3>{};
      try {
        mesh->AddBlendShapeFrame(shape, weight, std::move(dv), std::move(dn), std::move(dt));
      } catch (const std::logic_error& e) {
        r.Fail(e.what());
      }
    }
  }
  // Leftover bytes mean the counts and the content disagree, so they are an error.
  if (!r.AtEnd()) r.Fail(std::to_string(r.remaining()) + " bytes after the mesh data");
  return mesh;
}

}  // namespace engine
