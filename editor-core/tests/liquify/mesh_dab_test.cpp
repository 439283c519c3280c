#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "liquify/mesh_dab.h"
#include "liquify/mesh_region.h"

namespace {

using liquify::LiquifyError;
using liquify::LiquifyMode;
using liquify::MeshRect;

LiquifyMesh mesh(uint64_t cols, uint64_t rows) { return std::move(LiquifyMesh::make(cols, rows).value()); }
MeshOffset& node(LiquifyMesh& m, uint64_t i, uint64_t j) { return m.nodes[j * m.cols + i]; }

TEST(LiquifyDab, ReconstructStepsBack) {
  LiquifyMesh m = mesh(21, 21);
  node(m, 10, 10) = {10.0f, 0.0f};
  auto r = liquify::liquify_dab(m, LiquifyMode::Reconstruct, 10, 10, 0, 0, 4, 1);
  ASSERT_TRUE(r);
  EXPECT_FLOAT_EQ(node(m, 10, 10).dx, 8.8f);
  EXPECT_EQ(node(m, 10, 10).dy, 0.0f);
  EXPECT_EQ(**r, (MeshRect{6, 6, 15, 15}));
  // A stored mode above 5 is reconstruct.
  EXPECT_EQ(liquify::liquify_mode_from(9), LiquifyMode::Reconstruct);
}

TEST(LiquifyDab, PushMovesThePictureAlong) {
  LiquifyMesh m = mesh(30, 30);
  ASSERT_TRUE(liquify::liquify_dab(m, LiquifyMode::Push, 15, 15, 2, -1, 5, 1));
  // At the centre w = 1: the node reads where (-2, +1) away used to read, so the picture moves by (2, -1).
  EXPECT_FLOAT_EQ(node(m, 15, 15).dx, -2.0f);
  EXPECT_FLOAT_EQ(node(m, 15, 15).dy, 1.0f);
  // At distance r or more nothing changes.
  EXPECT_EQ(node(m, 20, 15).dx, 0.0f);
  EXPECT_EQ(node(m, 15, 10).dy, 0.0f);
  // Between, the weight (1 - t)^2 with t = 9 / 25.
  EXPECT_NEAR(node(m, 18, 15).dx, -2.0f * (16.0f / 25) * (16.0f / 25), 1e-5f);
}

TEST(LiquifyDab, BloatPuckerAndTwirlDirections) {
  const struct {
    LiquifyMode mode;
    int dx, dy;  // signs of the displacement of the node right of the centre
  } cases[] = {
      {LiquifyMode::Bloat, -1, 0},   // reads nearer the centre: the picture grows outwards
      {LiquifyMode::Pucker, 1, 0},   // reads further out: it shrinks inwards
      // The node right of the centre reads from above (clockwise on screen, y downwards) or below, a little
      // nearer the centre along the chord.
      {LiquifyMode::TwirlCw, -1, -1},
      {LiquifyMode::TwirlCcw, -1, 1},
  };
  for (const auto& c : cases) {
    LiquifyMesh m = mesh(40, 40);
    ASSERT_TRUE(liquify::liquify_dab(m, c.mode, 20, 20, 0, 0, 8, 1));
    const MeshOffset d = node(m, 24, 20);
    EXPECT_EQ(d.dx > 1e-4f ? 1 : d.dx < -1e-4f ? -1 : 0, c.dx) << int(c.mode);
    EXPECT_EQ(d.dy > 1e-4f ? 1 : d.dy < -1e-4f ? -1 : 0, c.dy) << int(c.mode);
    EXPECT_EQ(node(m, 20, 20).dx, 0.0f);  // the centre itself does not move
  }
}

// The dab reads a copy of the nodes around its rectangle; a long push near the mesh's edge must read exactly what
// the whole mesh from before the dab holds.
TEST(LiquifyDab, PushReadsTheMeshFromBeforeTheDab) {
  LiquifyMesh m = mesh(40, 30);
  for (uint64_t j = 0; j < 30; ++j)
    for (uint64_t i = 0; i < 40; ++i) node(m, i, j) = {std::sin(float(i * 7 + j)), std::cos(float(i + j * 3))};
  const auto old = m.nodes;
  const float cx = 36.3f, cy = 4.6f, mx = 6.5f, my = -5.25f, r = 9.0f;
  ASSERT_TRUE(liquify::liquify_dab(m, LiquifyMode::Push, cx, cy, mx, my, r, 0.8f));
  for (uint64_t j = 0; j < 30; ++j)
    for (uint64_t i = 0; i < 40; ++i) {
      const float dx = float(i) - cx, dy = float(j) - cy, t = (dx * dx + dy * dy) / (r * r);
      MeshOffset want = old[j * 40 + i];
      if (t < 1.0f) {
        const float w = (1.0f - t) * (1.0f - t) * 0.8f;
        const float qx = float(i) - w * mx, qy = float(j) - w * my;
        const MeshOffset s = liquify::sample_mesh(old, 40, 30, qx, qy);
        want = {s.dx + (qx - float(i)), s.dy + (qy - float(j))};
      }
      ASSERT_EQ(node(m, i, j).dx, want.dx) << i << "," << j;
      ASSERT_EQ(node(m, i, j).dy, want.dy) << i << "," << j;
    }
}

TEST(LiquifyDab, EdgeCasesThatChangeNothing) {
  LiquifyMesh m = mesh(20, 20);
  node(m, 5, 5) = {3.0f, 1.0f};
  const auto before = m.nodes;
  // Centred outside, rectangle missing the mesh.
  auto miss = liquify::liquify_dab(m, LiquifyMode::Bloat, -50, 5, 0, 0, 4, 1);
  ASSERT_TRUE(miss);
  EXPECT_FALSE(miss->has_value());
  // Strength 0.
  ASSERT_TRUE(liquify::liquify_dab(m, LiquifyMode::Push, 5, 5, 3, 3, 4, 0));
  EXPECT_EQ(m.nodes.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) ASSERT_EQ(m.nodes[i].dx, before[i].dx) << i;
  // A radius below 1 is used as 1.
  LiquifyMesh a = mesh(10, 10), b = mesh(10, 10);
  ASSERT_TRUE(liquify::liquify_dab(a, LiquifyMode::Push, 5.3f, 5.2f, 1, 0, 0.2f, 1));
  ASSERT_TRUE(liquify::liquify_dab(b, LiquifyMode::Push, 5.3f, 5.2f, 1, 0, 1.0f, 1));
  for (size_t i = 0; i < a.nodes.size(); ++i) ASSERT_EQ(a.nodes[i].dx, b.nodes[i].dx) << i;
}

TEST(LiquifyDab, RefusesBadMeshesAndNumbers) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  LiquifyMesh no_cols = mesh(0, 10);
  LiquifyMesh short_nodes = mesh(10, 10);
  short_nodes.nodes.pop_back();
  for (LiquifyMesh* m : {&no_cols, &short_nodes}) {
    auto r = liquify::liquify_dab(*m, LiquifyMode::Push, 2, 2, 1, 1, 3, 1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), LiquifyError::BadMesh);
    EXPECT_FALSE(liquify::mesh_region_copy(*m, {0, 0, 2, 2}));
  }
  LiquifyMesh m = mesh(10, 10);
  for (float v : {nan, inf}) {
    auto r = liquify::liquify_dab(m, LiquifyMode::Push, 2, 2, v, 0, 3, 1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), LiquifyError::NotFinite);
    EXPECT_FALSE(liquify::liquify_dab(m, LiquifyMode::Bloat, v, 2, 0, 0, 3, 1));
    EXPECT_FALSE(liquify::liquify_dab(m, LiquifyMode::Bloat, 2, 2, 0, 0, v, 1));
  }
  // NaN positions read the mesh at its first node instead of anywhere else.
  node(m, 0, 0) = {1.5f, 2.5f};
  const MeshOffset d = liquify::sample_mesh(m.nodes, m.cols, m.rows, nan, nan);
  EXPECT_EQ(d.dx, 1.5f);
  EXPECT_EQ(d.dy, 2.5f);
}

TEST(SampleMesh, BilinearAndClamped) {
  LiquifyMesh m = mesh(3, 2);
  node(m, 0, 0) = {0, 0};
  node(m, 1, 0) = {4, 0};
  node(m, 0, 1) = {0, 8};
  node(m, 1, 1) = {4, 8};
  const MeshOffset mid = liquify::sample_mesh(m.nodes, 3, 2, 0.25f, 0.5f);
  EXPECT_FLOAT_EQ(mid.dx, 1.0f);
  EXPECT_FLOAT_EQ(mid.dy, 4.0f);
  const MeshOffset far = liquify::sample_mesh(m.nodes, 3, 2, -7.0f, 99.0f);  // clamped to node (0, 1)
  EXPECT_EQ(far.dy, 8.0f);
}

TEST(MeshRegion, CopyAndMerge) {
  LiquifyMesh m = mesh(10, 8);
  for (size_t i = 0; i < m.nodes.size(); ++i) m.nodes[i] = {float(i), 0.0f};
  auto saved = liquify::mesh_region_copy(m, {2, 2, 5, 5});
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->nodes.size(), 9u);
  EXPECT_EQ(saved->nodes[4].dx, float(3 * 10 + 3));
  // Clipped to the mesh.
  auto clipped = liquify::mesh_region_copy(m, {8, 6, 20, 20});
  ASSERT_TRUE(clipped);
  EXPECT_EQ(clipped->rect, (MeshRect{8, 6, 10, 8}));
  EXPECT_EQ(clipped->nodes.size(), 4u);
  // The stroke then changes the mesh.
  for (auto& n : m.nodes) n.dx += 1000.0f;
  // Inside the saved region: unchanged.
  auto inside = liquify::mesh_region_merge(m, *saved, {3, 3, 4, 4});
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside->rect, saved->rect);
  EXPECT_EQ(inside->nodes[4].dx, saved->nodes[4].dx);
  // Overlapping: the earlier saved values win in the overlap, the current ones fill the rest.
  auto grown = liquify::mesh_region_merge(m, *saved, {4, 4, 7, 6});
  ASSERT_TRUE(grown);
  EXPECT_EQ(grown->rect, (MeshRect{2, 2, 7, 6}));
  auto at = [&](uint64_t x, uint64_t y) { return grown->nodes[(y - 2) * 5 + (x - 2)].dx; };
  EXPECT_EQ(at(4, 4), float(4 * 10 + 4));          // saved before the stroke
  EXPECT_EQ(at(6, 5), float(5 * 10 + 6) + 1000.0f);  // current
  // Without a saved region the merge is a copy.
  auto first = liquify::mesh_region_merge(m, std::nullopt, {0, 0, 2, 1});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->nodes.size(), 2u);
  // A saved region whose nodes do not match its rectangle is refused.
  liquify::MeshRegion broken = *saved;
  broken.nodes.pop_back();
  auto bad = liquify::mesh_region_merge(m, broken, {0, 0, 9, 9});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), LiquifyError::BadRegion);
}

}  // namespace
