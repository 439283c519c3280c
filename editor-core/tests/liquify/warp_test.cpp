#include <gtest/gtest.h>

#include "brush/brush_fixture.h"
#include "liquify/limit.h"
#include "liquify/mesh_dab.h"
#include "liquify/warp.h"
#include "selection/matting_fixture.h"

namespace {

using brush_fixture::gradient;
using brush_fixture::identities;
using brush_fixture::same_pixels;
using liquify::LiquifyError;

LiquifyMesh mesh(uint64_t cols, uint64_t rows) { return std::move(LiquifyMesh::make(cols, rows).value()); }

RasterRgba16 opaque_gradient(uint64_t w, uint64_t h) {
  RasterRgba16 r = gradient(w, h);
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) r.pixel_mut(x, y).a = 65535;
  return r;
}

// A zero mesh, and one whose nodes are all below the zero threshold, warp to a copy sharing every tile.
TEST(LiquifyWarpPlane, ZeroMeshSharesEveryTile) {
  const RasterRgba16 layer = RasterRgba16::filled(6000, 4000, Rgba16{1, 2, 3, 4});
  LiquifyMesh m = mesh(600, 400);
  for (int pass = 0; pass < 2; ++pass) {
    auto out = liquify::liquify_warp_plane(m, layer);
    ASSERT_TRUE(out);
    EXPECT_EQ(identities(*out), identities(layer));
    for (auto& n : m.nodes) n = {0.00009f, -0.00009f};
  }
}

// One displaced node of a reduced-size mesh on a 6000 x 4000 layer: only the tiles near it are new.
TEST(LiquifyWarpPlane, OnlyTilesNearDisplacedNodesAreNew) {
  RasterRgba16 layer = RasterRgba16::zeroed(6000, 4000);
  // Distinct content around the displaced place so the warp visibly moves pixels there.
  for (uint64_t y = 900; y < 1100; ++y)
    for (uint64_t x = 2900; x < 3100; ++x) layer.pixel_mut(x, y) = {uint16_t(x * 13), uint16_t(y * 7), 0, 65535};
  LiquifyMesh m = mesh(600, 400);  // one node per 10 x 10 pixels
  m.nodes[100 * 600 + 300] = {2.0f, 0.0f};
  auto out = liquify::liquify_warp_plane(m, layer);
  ASSERT_TRUE(out);
  // Affected pixels: columns from floor(299 / 0.1) to ceil(302 / 0.1), rows from 990 to 1020.
  const auto near = layer.tiles_in_rect({2990, 990, 3020, 1020});
  const auto ids = identities(*out), old = identities(layer);
  size_t changed = 0;
  for (size_t i = 0; i < ids.size(); ++i) {
    const bool in = std::find(near.begin(), near.end(), i) != near.end();
    if (!in) {
      EXPECT_EQ(ids[i], old[i]) << i;
    }
    changed += ids[i] != old[i];
  }
  EXPECT_GE(changed, 1u);
  EXPECT_NE(out->pixel_at(3005, 1005), layer.pixel_at(3005, 1005));
}

TEST(LiquifyWarpPlane, ShiftReadsAlongAndClampsAtTheEdge) {
  const RasterRgba16 in = opaque_gradient(300, 20);
  LiquifyMesh m = mesh(300, 20);
  for (auto& n : m.nodes) n = {1.0f, 0.0f};
  auto out = liquify::liquify_warp_plane(m, in);
  ASSERT_TRUE(out);
  for (uint64_t x = 0; x < 299; ++x) ASSERT_EQ(out->pixel_at(x, 7), in.pixel_at(x + 1, 7)) << x;
  // The last column would read past the edge: the position is clamped to its own centre.
  EXPECT_EQ(out->pixel_at(299, 7), in.pixel_at(299, 7));
}

TEST(LiquifyWarpPlane, SameResultOnOneThreadAndOnAll) {
  const RasterRgba16 in = opaque_gradient(900, 700);
  LiquifyMesh m = mesh(90, 70);
  ASSERT_TRUE(liquify::liquify_dab(m, liquify::LiquifyMode::TwirlCw, 45, 35, 0, 0, 30, 1));
  ASSERT_TRUE(liquify::liquify_dab(m, liquify::LiquifyMode::Push, 40, 30, 3, 2, 20, 1));
  const RasterRgba16 all = liquify::liquify_warp_plane(m, in).value();
  const RasterRgba16 one =
      matting_fixture::on_one_thread([&] { return liquify::liquify_warp_plane(m, in).value(); });
  EXPECT_TRUE(same_pixels(all, one));
  EXPECT_FALSE(same_pixels(all, in));
}

TEST(LiquifyWarpPreview, NodePerPixel) {
  const RasterRgba16 source = opaque_gradient(40, 30);
  RasterRgba16 target = RasterRgba16::filled(40, 30, Rgba16{});
  LiquifyMesh m = mesh(40, 30);
  m.nodes[10 * 40 + 10] = {3.0f, 2.0f};
  ASSERT_TRUE(liquify::liquify_warp_preview(m, source, target, {5, 5, 20, 20}));
  EXPECT_EQ(target.pixel_at(10, 10), source.pixel_at(13, 12));
  EXPECT_EQ(target.pixel_at(11, 10), source.pixel_at(11, 10));  // zero node: the source pixel itself
  EXPECT_EQ(target.pixel_at(4, 4), (Rgba16{}));                   // outside the rectangle
  EXPECT_EQ(target.pixel_at(20, 20), (Rgba16{}));
}

// Previewing into the source itself reads the source as it was when the call began.
TEST(LiquifyWarpPreview, TargetAsItsOwnSource) {
  RasterRgba16 same = opaque_gradient(300, 40);
  const RasterRgba16 source = same;
  RasterRgba16 other = source;
  LiquifyMesh m = mesh(300, 40);
  for (auto& n : m.nodes) n = {-1.0f, 0.0f};
  ASSERT_TRUE(liquify::liquify_warp_preview(m, same, same, {0, 0, 300, 40}));
  ASSERT_TRUE(liquify::liquify_warp_preview(m, source, other, {0, 0, 300, 40}));
  EXPECT_TRUE(same_pixels(same, other));
  EXPECT_EQ(other.pixel_at(10, 5), source.pixel_at(9, 5));
}

TEST(LiquifyLimit, SelectionAndChannels) {
  const RasterRgba16 before = RasterRgba16::filled(20, 20, Rgba16{1000, 2000, 3000, 65535});
  const RasterRgba16 warped = RasterRgba16::filled(20, 20, Rgba16{60000, 50000, 40000, 30000});
  // All channels, no coverage: untouched, tiles and all.
  RasterRgba16 r = warped;
  ASSERT_TRUE(liquify::liquify_limit(before, r, {0, 0, 20, 20}, nullptr, {true, true, true}));
  EXPECT_EQ(identities(r), identities(warped));
  // Coverage 0 puts back the pixel from before; 65535 keeps the result; half blends.
  RasterU16 cov = RasterU16::new_constant_plane(20, 20, 0);
  cov.pixel_mut(5, 5) = 65535;
  cov.pixel_mut(6, 5) = 32768;
  ASSERT_TRUE(liquify::liquify_limit(before, r, {0, 0, 20, 20}, &cov, {true, true, true}));
  EXPECT_EQ(r.pixel_at(0, 0), before.pixel_at(0, 0));
  EXPECT_EQ(r.pixel_at(5, 5), warped.pixel_at(5, 5));
  EXPECT_EQ(r.pixel_at(6, 5).r, 30500);
  // Only red enabled: green, blue and alpha come from before.
  RasterRgba16 red = warped;
  ASSERT_TRUE(liquify::liquify_limit(before, red, {0, 0, 20, 20}, nullptr, {true, false, false}));
  EXPECT_EQ(red.pixel_at(3, 3), (Rgba16{60000, 2000, 3000, 65535}));
  // A coverage plane of another size is refused.
  const RasterU16 small = RasterU16::new_constant_plane(19, 20, 0);
  auto bad = liquify::liquify_limit(before, red, {0, 0, 20, 20}, &small, {true, true, true});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), LiquifyError::SizeMismatch);
}

TEST(LiquifyWarp, RefusesBadMeshesAndSizes) {
  const RasterRgba16 in = opaque_gradient(20, 20);
  LiquifyMesh no_cols = mesh(0, 20);
  LiquifyMesh short_nodes = mesh(20, 20);
  short_nodes.nodes.resize(19);
  for (const LiquifyMesh* m : {&no_cols, &short_nodes}) {
    auto w = liquify::liquify_warp_plane(*m, in);
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error(), LiquifyError::BadMesh);
    RasterRgba16 t = in;
    EXPECT_FALSE(liquify::liquify_warp_preview(*m, in, t, {0, 0, 20, 20}));
  }
  RasterRgba16 other = opaque_gradient(21, 20);
  auto p = liquify::liquify_warp_preview(mesh(20, 20), in, other, {0, 0, 20, 20});
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error(), LiquifyError::SizeMismatch);
  // An empty input warps to itself.
  auto empty = liquify::liquify_warp_plane(mesh(4, 4), RasterRgba16());
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->width, 0u);
}

}  // namespace
