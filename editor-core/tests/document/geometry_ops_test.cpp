// The size and frame operations: tiles they share or allocate, a stopped resize, and frames and offsets far
// outside the image.
#include <gtest/gtest.h>

#include <cmath>

#include "document/crop_to.h"
#include "document/document.h"
#include "raster/lanczos.h"
#include "support/document_state.h"

namespace {

using doc_test::state_of;

Document picture(uint64_t w, uint64_t h) {
  Document d = Document::new_with_layer(from_fn<Rgba16>(w, h, Rgba16{}, [](uint64_t x, uint64_t y) {
                                          return Rgba16{uint16_t(x * 31), uint16_t(y * 17), uint16_t(x ^ y), 65535};
                                        }),
                                        "p");
  d.layers[0].mask = from_fn<uint16_t>(w, h, uint16_t{0}, [](uint64_t x, uint64_t y) { return uint16_t(x + y); });
  d.channels.push_back(Channel{"alpha", RasterU16::new_constant_plane(w, h, 700)});
  return d;
}

TEST(GeometryOps, CanvasSizeAllocatesOnlyTilesCrossingTheOldImage) {
  Document d = picture(1024, 1024);
  d.resize_canvas(2048, 2048, 500, 500, CanvasFill{}, "Canvas");
  // The old image spans columns and rows 500..1523: tiles 1..5 each way, 25 of them; the rest share one tile.
  const RasterRgba16& px = *d.layers[0].pixels();
  EXPECT_EQ(px.distinct_tile_bytes(), (25 + 1) * Tile<Rgba16>::BYTES);
  EXPECT_EQ(px.pixel_at(499, 600), Rgba16{});
  EXPECT_EQ(px.pixel_at(500, 600), (Rgba16{0, uint16_t(100 * 17), 100, 65535}));
  EXPECT_EQ(d.layers[0].mask->pixel_at(10, 10), 65535);
  EXPECT_EQ(d.channels[0].plane.pixel_at(10, 10), 0);
  EXPECT_EQ(d.channels[0].plane.pixel_at(600, 600), 700);
}

TEST(GeometryOps, TheFillLayerInRgbAndWithoutLayers) {
  Document d = picture(100, 80);
  d.resize_canvas(120, 80, 10, 0, CanvasFill{true, {1, 0, 0, 0.5f}}, "Canvas");
  ASSERT_EQ(d.layers.size(), 2u);
  EXPECT_FALSE(d.layers[0].k_plane) << "no K plane outside CMYK";
  EXPECT_EQ(d.layers[0].pixels()->pixel_at(5, 5), (Rgba16{65535, 0, 0, 65535}));
  EXPECT_EQ(d.layers[0].pixels()->pixel_at(50, 5), Rgba16{});
  EXPECT_EQ(d.layers[0].id, 2u);
  EXPECT_EQ(d.active, 1u) << "the same layer stays active";
  Document empty;
  empty.width = 10, empty.height = 10;
  empty.resize_canvas(20, 10, 0, 0, CanvasFill{true, {0, 0, 1, 0}}, "Canvas");
  ASSERT_EQ(empty.layers.size(), 1u);
  EXPECT_EQ(empty.active, 0u);
  EXPECT_EQ(empty.layers[0].pixels()->pixel_at(15, 5), (Rgba16{0, 0, 65535, 65535}));
}

// Stopped size and frame steps are tested with the image commands that run them.
TEST(GeometryOps, AResizeStoppedInItsOwnLoopLeavesTheLaterBandsEmpty) {
  const RasterRgba16 big = *picture(600, 1200).layers[0].pixels();
  auto job = Job::create();
  job->cancel();
  const RasterRgba16 cut = job::run(job, false, [&] { return transform::lanczos_resize_rgba(big, 300, 700); });
  EXPECT_EQ(cut.pixel_at(100, 600), Rgba16{});
}

TEST(GeometryOps, FramesFarOutsideAndSameSizeResizes) {
  const Document d = picture(300, 200);
  // Huge centres and a NaN angle sample nothing of the image: transparent layers, white planes.
  for (GeomOp::CropRect f : {GeomOp::CropRect{1e30f, -1e30f, 4, 3, 0}, GeomOp::CropRect{1e30f, 5, 4, 3, 0.5f},
                             GeomOp::CropRect{150, 100, 4, 3, std::nanf("")}}) {
    const RasterRgba16 px = crop_rotated_rgba(*d.layers[0].pixels(), f);
    const RasterU16 mask = crop_rotated_plane(*d.layers[0].mask, f);
    ASSERT_EQ(px.width, 4u);
    EXPECT_EQ(px.pixel_at(3, 2), Rgba16{}) << f.center_x << " " << f.angle;
    if (!std::isnan(f.angle)) {
      EXPECT_EQ(mask.pixel_at(3, 2), 65535) << f.center_x;
    }
  }
  // A NaN angle counts as rotated: never the whole image, and recorded unchanged.
  EXPECT_FALSE(crop_is_whole_image(GeomOp::CropRect{150, 100, 300, 200, std::nanf("")}, 300, 200));
  // A same-size raster resize shares every tile, and a document resize to its size changes nothing.
  const RasterRgba16 same = transform::lanczos_resize_rgba(*d.layers[0].pixels(), 300, 200);
  for (size_t i = 0; i < same.tiles.size(); ++i) EXPECT_TRUE(same.tiles[i].same_buffer(d.layers[0].pixels()->tiles[i]));
  Document e = d.clone();
  e.resize_image(300, 200);
  EXPECT_EQ(state_of(e), state_of(d));
}

}  // namespace
