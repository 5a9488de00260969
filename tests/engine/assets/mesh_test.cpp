/*
 * Checks that a Mesh survives encoding and decoding, that the decoder refuses damaged bytes, and
 * that the setters keep the arrays consistent. One richly filled mesh serves the round trip and
 * the truncation test, while smaller ones are used where single bytes are patched or single rules
 * broken. Decoding failures are runtime errors; the setters throw invalid_argument or
 * out_of_range.
 */
#include <gtest/gtest.h>

#include "engine/assets/mesh.h"

namespace engine {
namespace {

std::shared_ptr<Mesh> FullMesh() {
  auto m = std::make_shared<Mesh>("quad");
  // Set before everything else, because the per-vertex arrays and the indices are checked against
  // the vertex count.
  m->SetVertices({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  m->SetNormals({{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}});
  m->SetTangents({{1, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 0, -1}, {1, 0, 0, 1}});
  m->SetUVs(0, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  // Channels 1 and 2 are left empty on purpose, so the binary form has to keep the gap and not
  // move channel 3 down.
  m->SetUVs(3, {{5, 5}, {6, 6}, {7, 7}, {8, 8}});
  m->SetColors({{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 0.5f}});
  BoneWeight w;
  w.boneIndex = {0, 1, 0, 0};
  w.weight = {0.75f, 0.25f, 0, 0};
  m->SetBoneWeights({w, w, w, w});
  glm::mat4 bind(1.0f);
  // glm matrices are indexed by column first, so this is the x translation.
  bind[3][0] = 2.5f;
  m->SetBindposes({glm::mat4(1.0f), bind});
  m->SetTriangles(0, {0, 1, 2, 0, 2, 3});
  m->SetIndices(1, {0, 1, 2, 3}, MeshTopology::LineStrip);
  // The first frame has no normals and the second has them, so each frame must record for itself
  // which arrays it holds. Frame weights within a shape must not go down.
  m->AddBlendShapeFrame("smile", 50, {{0, 1, 0}, {0, 0, 0}, {0, 0, 0}, {0, 2, 0}}, {}, {});
  m->AddBlendShapeFrame("smile", 100, {{0, 2, 0}, {0, 0, 0}, {0, 0, 0}, {0, 4, 0}}, {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}}, {});
  m->indexFormat = IndexFormat::UInt32;
  return m;
}

TEST(Mesh, BinaryFormRoundTripsEveryField) {
  auto m = FullMesh();
  auto back = DecodeMesh(EncodeMesh(*m), "quad");
  EXPECT_EQ(back->vertices(), m->vertices());
  EXPECT_EQ(back->normals(), m->normals());
  EXPECT_EQ(back->tangents(), m->tangents());
  EXPECT_EQ(back->uv(0), m->uv(0));
  EXPECT_TRUE(back->uv(1).empty());
  EXPECT_EQ(back->uv(3), m->uv(3));
  EXPECT_EQ(back->colors(), m->colors());
  EXPECT_EQ(back->boneWeights(), m->boneWeights());
  EXPECT_EQ(back->bindposes(), m->bindposes());
  ASSERT_EQ(back->subMeshCount(), 2);
  EXPECT_EQ(back->GetTriangles(0), (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
  EXPECT_EQ(back->GetTopology(1), MeshTopology::LineStrip);
  // A line strip has no triangles, so GetTriangles is empty for it while GetIndices still returns
  // its four indices.
  EXPECT_TRUE(back->GetTriangles(1).empty());
  EXPECT_EQ(back->GetIndices(1), m->GetIndices(1));
  ASSERT_EQ(back->blendShapeCount(), 1);
  EXPECT_EQ(back->GetBlendShapeIndex("smile"), 0);
  ASSERT_EQ(back->GetBlendShapeFrameCount(0), 2);
  EXPECT_EQ(back->GetBlendShapeFrame(0, 1).weight, 100);
  EXPECT_EQ(back->GetBlendShapeFrame(0, 1).deltaVertices, m->GetBlendShapeFrame(0, 1).deltaVertices);
  EXPECT_EQ(back->GetBlendShapeFrame(0, 1).deltaNormals, m->GetBlendShapeFrame(0, 1).deltaNormals);
  EXPECT_TRUE(back->GetBlendShapeFrame(0, 0).deltaNormals.empty());
  EXPECT_EQ(back->indexFormat, IndexFormat::UInt32);
  EXPECT_EQ(back->MemorySize(), m->MemorySize());
}

TEST(Mesh, EveryTruncationAndTrailingByteIsRefused) {
  auto bytes = EncodeMesh(*FullMesh());
  // Every proper prefix is tried, so the decoder has to check the remaining length before each
  // read, whichever array it is in.
  for (size_t n = 0; n < bytes.size(); ++n) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
    EXPECT_THROW(DecodeMesh(cut), std::runtime_error) << n;
  }
  // One byte too many is refused as well: the decoder must end exactly at the end of the data.
  bytes.push_back(0);
  EXPECT_THROW(DecodeMesh(bytes), std::runtime_error);
}

TEST(Mesh, DecodeRefusesIndicesPastTheVerticesAndHugeCounts) {
  Mesh m;
  m.SetVertices({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
  m.SetTriangles(0, {0, 1, 2});
  auto bytes = EncodeMesh(m);
  auto bad = bytes;
  // Four more bytes follow the last index, so this is its low byte. It changes from 2 to 3, the
  // first value out of range for three vertices.
  bad[bad.size() - 4 - 4] = 3;  // last index → vertex 3 of 3
  EXPECT_THROW(DecodeMesh(bad), std::runtime_error);
  auto huge = bytes;
  // The low three bytes of the count give 0xFFFFFF = 16777215. Expecting runtime_error means the
  // count is refused by a check, as a failed allocation would throw bad_alloc, which is another
  // type.
  huge[8] = huge[9] = huge[10] = 0xFF;  // vertex count ≈ 16 M with a few bytes of data
  EXPECT_THROW(DecodeMesh(huge), std::runtime_error);
}

TEST(Mesh, PerVertexArraysMustMatchTheVertexCount) {
  Mesh m("m");
  m.SetVertices({{0, 0, 0}, {1, 0, 0}});
  EXPECT_THROW(m.SetNormals({{0, 0, 1}}), std::invalid_argument);
  // The empty array would fit, so it is the channel number that is refused; 3 is used above and 4
  // is past the end.
  EXPECT_THROW(m.SetUVs(4, {}), std::out_of_range);
  EXPECT_THROW(m.SetTriangles(0, {0, 1, 2}), std::out_of_range);
  // Both indices exist, but two of them do not make a whole triangle.
  EXPECT_THROW(m.SetIndices(0, {0, 1}, MeshTopology::Triangles), std::invalid_argument);
  EXPECT_THROW(m.AddBlendShapeFrame("s", 1, {{0, 0, 0}}, {}, {}), std::invalid_argument);
  m.AddBlendShapeFrame("s", 10, {{0, 0, 0}, {0, 0, 0}}, {}, {});
  // A weight of 5 after 10 is refused although the array sizes are right.
  EXPECT_THROW(m.AddBlendShapeFrame("s", 5, {{0, 0, 0}, {0, 0, 0}}, {}, {}), std::invalid_argument);
  // New positions of another count drop the arrays that no longer fit.
  m.SetNormals({{0, 0, 1}, {0, 0, 1}});
  // One vertex in place of two: the two normals no longer fit and are dropped without an
  // exception.
  m.SetVertices({{0, 0, 0}});
  EXPECT_TRUE(m.normals().empty());
}

}  // namespace
}  // namespace engine
