// The fill operation on documents: the work rectangle, the refusal codes with their keys, the two blends of the
// write-back, and tile sharing with the layer it was given.
#include <gtest/gtest.h>

#include <cmath>

#include "../support/cpu_compositor.h"
#include "document/document.h"
#include "fill/content_fill.h"
#include "inpaint/write_back.h"
#include "raster/job.h"

namespace {

using namespace fill;

RasterU16 plane_with_rect(uint64_t w, uint64_t h, PixelRect r, uint16_t v = 65535) {
  RasterU16 p = RasterU16::new_constant_plane(w, h, 0);
  for (uint64_t y = r.y0; y < r.y1; ++y)
    for (uint64_t x = r.x0; x < r.x1; ++x) p.pixel_mut(x, y) = v;
  return p;
}

Rgba16 stripe(uint64_t x, uint64_t) { return (x % 16) < 8 ? Rgba16{9000, 20000, 50000, 65535} : Rgba16{60000, 30000, 1000, 65535}; }

Document striped(uint64_t w, uint64_t h) {
  return Document::new_with_layer(from_fn<Rgba16>(w, h, Rgba16{}, stripe), "stripes");
}

TEST(FillWorkArea, GrowsClipsAndShrinksAroundLargeAreas) {
  // Grown by 5 and clipped at the edges, never wrapped below 0.
  EXPECT_EQ(fill_work_area(plane_with_rect(100, 80, {2, 0, 10, 10}), RasterU16::new_constant_plane(100, 80, 0)),
            (PixelRect{0, 0, 15, 15}));
  EXPECT_EQ(fill_work_area(plane_with_rect(100, 80, {90, 70, 100, 80}), plane_with_rect(100, 80, {50, 60, 52, 62})),
            (PixelRect{45, 55, 100, 80}));
  EXPECT_FALSE(fill_work_area(RasterU16::new_constant_plane(100, 80, 0), plane_with_rect(100, 80, {1, 1, 5, 5})));
  // A 10,000 x 10,000 sampling area around a 100 x 100 hole: the hole's box grown by 1,364 on each side.
  RasterU16 big_sample = RasterU16::new_constant_plane(12000, 12000, 0);
  big_sample.pixel_mut(1000, 1000) = 65535;
  big_sample.pixel_mut(10999, 10999) = 65535;
  const std::optional<PixelRect> r = fill_work_area(plane_with_rect(12000, 12000, {5950, 5950, 6050, 6050}), big_sample);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (PixelRect{5950 - 1364, 5950 - 1364, 6050 + 1364, 6050 + 1364}));
  EXPECT_EQ((r->x1 - r->x0) * (r->y1 - r->y0), 7'997'584u);
  // A hole whose own box passes the limit gets a margin of exactly 5.
  RasterU16 huge = RasterU16::new_constant_plane(4000, 3000, 0);
  huge.pixel_mut(100, 100) = 1;
  huge.pixel_mut(3899, 2899) = 1;
  EXPECT_EQ(fill_work_area(huge, RasterU16::new_constant_plane(4000, 3000, 0)), (PixelRect{95, 95, 3905, 2905}));
}

TEST(ContentAwareFill, RefusalCodesAndTheirKeys) {
  const Document doc = striped(120, 90);
  const RasterU16 hole = plane_with_rect(120, 90, {50, 40, 60, 50});
  const RasterU16 sample = plane_with_rect(120, 90, {0, 0, 120, 90});
  auto code = [&](const Document& d, const RasterU16& h, const RasterU16& s, bool all, bool fresh,
                  const DocumentCompositor& c = doc_test::cpu_compositor()) {
    auto r = content_aware_fill(d, h, s, all, fresh, c);
    return r.ok() ? -1 : static_cast<int>(r.error());
  };
  EXPECT_EQ(code(doc, RasterU16::new_constant_plane(120, 90, 0), sample, false, true), 0);
  EXPECT_EQ(code(doc, plane_with_rect(120, 90, {50, 40, 60, 50}, 65), sample, false, true), 0)
      << "65 / 65535 is below 0.001: bounds but no hole";
  EXPECT_EQ(code(doc, hole, RasterU16::new_constant_plane(120, 90, 0), false, true), 1);
  EXPECT_EQ(code(doc, hole, plane_with_rect(120, 90, {0, 0, 120, 90}, 32767), false, true), 1)
      << "only the top bit of the sampling plane counts";
  Document adjust = doc.clone();
  adjust.add_adjustment_layer("levels");
  EXPECT_EQ(code(adjust, hole, sample, false, true), 2);
  EXPECT_EQ(code(adjust, hole, sample, true, false), 2);
  EXPECT_EQ(code(adjust, hole, sample, true, true), -1) << "all layers into a new layer needs no pixel layer";
  EXPECT_EQ(code(doc, hole, sample, true, true, doc_test::failing_compositor()), 3);
  EXPECT_EQ(code(doc, plane_with_rect(121, 90, {50, 40, 60, 50}), sample, false, true), 3) << "plane of another size";
  const char* keys[] = {"fill.no.selection", "fill.no.source", "fill.pixels.only", "op.failed"};
  for (int c = 0; c < 4; ++c) EXPECT_STREQ(fill_error_key(static_cast<FillError>(c)), keys[c]);
}

TEST(ContentAwareFill, FillsTheLayerAndSharesEveryUntouchedTile) {
  // A 6000 x 4000 layer with a hole inside one tile: only that tile is new, in the returned raster.
  Document doc = striped(6000, 4000);
  const RasterRgba16 before = *doc.active_layer()->pixels();
  const RasterU16 hole = plane_with_rect(6000, 4000, {600, 600, 640, 640});
  RasterU16 sample = plane_with_rect(6000, 4000, {530, 530, 710, 710});
  auto r = content_aware_fill(doc, hole, sample, false, false, nullptr);
  ASSERT_TRUE(r.ok());
  size_t changed = 0;
  for (size_t t = 0; t < before.tiles.size(); ++t)
    if (r->tiles[t].identity() != before.tiles[t].identity()) {
      ++changed;
      EXPECT_EQ(t, 2 * before.tiles_x + 2);
    }
  EXPECT_EQ(changed, 1u);
  EXPECT_EQ(doc.active_layer()->pixels()->tiles[2 * before.tiles_x + 2].identity(),
            before.tiles[2 * before.tiles_x + 2].identity())
      << "the document it was given is unchanged";
  // The stripes come back where the hole was.
  size_t wrong = 0;
  for (uint64_t y = 600; y < 640; ++y)
    for (uint64_t x = 600; x < 640; ++x) wrong += r->pixel_at(x, y) == stripe(x, y) ? 0 : 1;
  EXPECT_EQ(wrong, 0u);
  // Into a new layer: transparent everywhere but the hole.
  auto fresh = content_aware_fill(doc, hole, sample, false, true, nullptr);
  ASSERT_TRUE(fresh.ok());
  EXPECT_EQ(fresh->pixel_at(599, 620), Rgba16{});
  EXPECT_EQ(fresh->pixel_at(620, 620), stripe(620, 620));
}

TEST(ContentAwareFill, SameSixteenBitResultOnOneTwoAndAllThreads) {
  const Document doc = Document::new_with_layer(from_fn<Rgba16>(200, 160, Rgba16{}, [](uint64_t x, uint64_t y) {
    const uint16_t v = ((x / 7) + (y / 5)) % 2 ? 52000 : 7000;
    return Rgba16{v, uint16_t(65535 - v), uint16_t(x * 300), 65535};
  }), "checker");
  RasterU16 hole = plane_with_rect(200, 160, {70, 50, 118, 98});
  hole.pixel_mut(69, 60) = 30000;  // a soft pixel at the rim
  const RasterU16 sample = plane_with_rect(200, 160, {0, 0, 200, 160});
  std::vector<std::vector<Rgba16>> outs;
  for (unsigned threads : {1u, 2u, 8u}) {
    std::optional<RasterRgba16> out;
    job::detail::run_body_on(threads, Job::create(), false, [&] {
      auto r = content_aware_fill(doc, hole, sample, false, false, nullptr);
      ASSERT_TRUE(r.ok());
      out = *r;
    });
    ASSERT_TRUE(out);
    outs.push_back(out->to_vec());
  }
  EXPECT_EQ(outs[0], outs[1]);
  EXPECT_EQ(outs[0], outs[2]);
}

TEST(FillWriteBack, MixAndOverBlends) {
  RasterRgba16 target = RasterRgba16::filled_rgba16(300, 20, Rgba16{0, 65535, 0, 65535});
  target.pixel_mut(258, 1) = Rgba16{};  // transparent
  const RasterRgba16 before = target;
  const PixelRect rect{254, 0, 260, 2};
  std::vector<uint8_t> hole(12, 1);
  hole[6] = 0;  // (254, 1): no hole
  std::vector<float> weight(12, 1.0f);
  weight[1] = 0.25f;  // (255, 0)
  weight[2] = 0.5f;   // (256, 0)
  weight[3] = 0.0f;   // (257, 0)
  weight[10] = 0.5f;  // (258, 1), transparent target
  std::vector<RgbaF32> fillc(12, RgbaF32{1.0f, 0.0f, 0.0f, 1.0f});
  fillc[4] = {1.0f, 0.0f, 0.0f, 0.0f};  // (258, 0): transparent fill
  inpaint::WriteBack ctx{rect, &hole, 6, &weight, &fillc, false};
  RasterRgba16 mix = target;
  inpaint::write_back_par(mix, ctx);
  EXPECT_EQ(mix.pixel_at(254, 0), (Rgba16{65535, 0, 0, 65535}));
  EXPECT_EQ(mix.pixel_at(255, 0), (Rgba16{16384, 49151, 0, 65535})) << "a quarter of the way, rounded";
  EXPECT_EQ(mix.pixel_at(257, 0), (Rgba16{0, 65535, 0, 65535}));
  EXPECT_EQ(mix.pixel_at(258, 0), (Rgba16{65535, 0, 0, 0})) << "the mix moves alpha too";
  EXPECT_EQ(mix.pixel_at(254, 1), (Rgba16{0, 65535, 0, 65535}));
  ctx.composite = true;
  RasterRgba16 over = target;
  inpaint::write_back_par(over, ctx);
  EXPECT_EQ(over.pixel_at(256, 0), (Rgba16{32768, 32768, 0, 65535}));
  EXPECT_EQ(over.pixel_at(258, 0), (Rgba16{0, 65535, 0, 65535})) << "a transparent fill leaves the pixel";
  EXPECT_EQ(over.pixel_at(258, 1), (Rgba16{65535, 0, 0, 32768})) << "over transparent: the fill at w times alpha";
  // The rectangle crosses x = 256: two tile columns, no other tile touched; a tile without hole pixels stays.
  EXPECT_NE(over.tiles[0].identity(), before.tiles[0].identity());
  EXPECT_NE(over.tiles[1].identity(), before.tiles[1].identity());
  std::vector<uint8_t> left_only(12, 0);
  left_only[0] = 1;
  inpaint::WriteBack one{rect, &left_only, 6, &weight, &fillc, true};
  RasterRgba16 again = target;
  inpaint::write_back_par(again, one);
  EXPECT_NE(again.tiles[0].identity(), before.tiles[0].identity());
  EXPECT_EQ(again.tiles[1].identity(), before.tiles[1].identity());
}

TEST(FillWriteBack, PreviewKernelsGatherAndWriteFloats) {
  RasterRgbaF32 view = from_fn<RgbaF32>(300, 4, RgbaF32{}, [](uint64_t x, uint64_t y) {
    return RgbaF32{float(x), float(y), 0.0f, 1.0f};
  });
  const RasterRgbaF32 before = view;
  const std::vector<RgbaF32> got = inpaint::preview_collect_par(view, 250, 1, 10, 2);
  ASSERT_EQ(got.size(), 20u);
  EXPECT_EQ(got[0], (RgbaF32{250, 1, 0, 1}));
  EXPECT_EQ(got[19], (RgbaF32{259, 2, 0, 1})) << "rows joined in order, across the tile border";
  EXPECT_TRUE(inpaint::preview_collect_par(view, 295, 0, 10, 1).empty()) << "a rectangle past the edge";
  std::vector<uint8_t> hole(20, 0);
  hole[15] = 1;  // (255, 2)
  std::vector<float> weight(20, 1.0f);
  std::vector<RgbaF32> fillc(20, RgbaF32{2.0f, -1.0f, 0.5f, 1.0f});
  inpaint::preview_tiles_par(view, {{250, 1, 260, 3}, &hole, 10, &weight, &fillc, true});
  EXPECT_EQ(view.pixel_at(255, 2), (RgbaF32{2.0f, -1.0f, 0.5f, 1.0f})) << "floats are stored unclamped";
  EXPECT_EQ(view.pixel_at(256, 2), (RgbaF32{256, 2, 0, 1}));
  EXPECT_EQ(view.tiles[1].identity(), before.tiles[1].identity()) << "the tile without a hole pixel stays shared";
}

}  // namespace
