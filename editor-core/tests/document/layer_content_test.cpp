// Layer content operations (flip inside a selection, shifts, raw geometry) and the composites the document
// operations read: with a blank fallback that says it failed, reduced under an adjustment, and the merged view.
#include <algorithm>
#include <gtest/gtest.h>

#include "document/merged_view.h"
#include "raster/region_edits.h"
#include "support/cpu_compositor.h"
#include "support/document_state.h"

namespace {

Rgba16 code(uint64_t x, uint64_t y) { return {uint16_t(x * 100), uint16_t(y * 100), 7, 65535}; }

Document coded(uint64_t w, uint64_t h) {
  return Document::new_with_layer(from_fn<Rgba16>(w, h, Rgba16{}, code), "p");
}

TEST(FlipInSelection, MirrorsInsideTheBoundsAndReturnsTheMirroredSelection) {
  Document d = coded(40, 10);
  RasterU16 sel = from_fn<uint16_t>(40, 10, uint16_t{0}, [](uint64_t x, uint64_t) {
    return uint16_t(x >= 10 && x < 20 ? 65535 : x == 20 ? 32768 : 0);
  });
  auto out = d.flip_layer_in_selection(true, SelectionBounds{&sel, PixelRect{10, 0, 21, 10}}, ChannelFlags{},
                                       {1, 1, 1}, 1);
  ASSERT_TRUE(out);
  // Fully selected and fully selected source: the mirrored pixel.
  EXPECT_EQ(d.layers[0].pixels()->pixel_at(11, 3), code(19, 3));
  EXPECT_EQ(d.layers[0].pixels()->pixel_at(5, 3), code(5, 3)) << "outside the bounds";
  // The selection plane is mirrored the same way.
  EXPECT_EQ(out->pixel_at(10, 0), 32768);
  EXPECT_EQ(out->pixel_at(20, 0), 65535);
  EXPECT_EQ(sel.pixel_at(20, 0), 32768) << "the given plane is not changed";

  // Only the red lane, opaque region, white behind: red mirrored, green, blue and alpha untouched.
  Document r = coded(40, 10);
  RasterU16 all = RasterU16::new_constant_plane(40, 10, 65535);
  r.flip_layer_in_selection(true, SelectionBounds{&all, PixelRect{0, 0, 40, 10}}, ChannelFlags{true, false, false, false},
                            {1, 1, 1}, 1);
  EXPECT_EQ(r.layers[0].pixels()->pixel_at(2, 4), (Rgba16{3700, 400, 7, 65535}));

  // A one pixel wide bounds maps each pixel onto itself: only partly selected alpha changes.
  Document one = Document::new_with_layer(RasterRgba16::filled_rgba16(8, 8, Rgba16{100, 200, 300, 65535}), "p");
  RasterU16 half = RasterU16::new_constant_plane(8, 8, 32768);
  one.flip_layer_in_selection(true, SelectionBounds{&half, PixelRect{3, 0, 4, 8}}, ChannelFlags{}, {0, 0, 0}, 1);
  const Rgba16 p = one.layers[0].pixels()->pixel_at(3, 2);
  EXPECT_EQ((Rgba16{p.r, p.g, p.b, 0}), (Rgba16{100, 200, 300, 0}));
  EXPECT_LT(p.a, 65535);
  EXPECT_EQ(one.layers[0].pixels()->pixel_at(4, 2), (Rgba16{100, 200, 300, 65535}));
}

TEST(FlipInSelection, RefusalsAndPlanesOfAnotherSize) {
  Document d = coded(40, 10);
  d.layers[0].mask = RasterU16::new_constant_plane(40, 10, 5);
  d.layers[0].mask->pixel_mut(0, 0) = 9;
  d.layers[0].k_plane = RasterRgba16::filled_rgba16(8, 8, Rgba16{1, 1, 1, 1});  // another size: never touched
  const auto k_before = doc_test::tile_ids(*d.layers[0].k_plane);
  // Without a selection and all channels shown the mask is mirrored whole.
  EXPECT_FALSE(d.flip_layer_in_selection(true, std::nullopt, ChannelFlags{}, {1, 1, 1}, 1));
  EXPECT_EQ(d.layers[0].pixels()->pixel_at(0, 0), code(39, 0));
  EXPECT_EQ(d.layers[0].mask->pixel_at(39, 0), 9);
  EXPECT_EQ(doc_test::tile_ids(*d.layers[0].k_plane), k_before);
  // One channel shown, no selection: the mask stays.
  d.flip_layer_in_selection(true, std::nullopt, ChannelFlags{false, true, false, false}, {1, 1, 1}, 1);
  EXPECT_EQ(d.layers[0].mask->pixel_at(39, 0), 9);
  // A selection plane of another size counts as none; an empty rectangle, a raw layer or no active layer
  // change nothing.
  RasterU16 small = RasterU16::new_constant_plane(5, 5, 65535);
  EXPECT_FALSE(d.flip_layer_in_selection(false, SelectionBounds{&small, PixelRect{0, 0, 5, 5}}, ChannelFlags{},
                                         {1, 1, 1}, 1));
  const auto before = doc_test::state_of(d);
  RasterU16 sel = RasterU16::new_constant_plane(40, 10, 65535);
  EXPECT_FALSE(d.flip_layer_in_selection(true, SelectionBounds{&sel, PixelRect{50, 0, 60, 10}}, ChannelFlags{}, {1, 1, 1}, 1));
  d.active = 3;
  EXPECT_FALSE(d.flip_layer_in_selection(true, std::nullopt, ChannelFlags{}, {1, 1, 1}, 1));
  d.active = 0;
  d.layers[0].raw = RawLayer{};
  EXPECT_FALSE(d.flip_layer_in_selection(true, std::nullopt, ChannelFlags{}, {1, 1, 1}, 1));
  d.layers[0].raw.reset();
  EXPECT_EQ(doc_test::state_of(d), before);
}

TEST(OffsetLayers, ShiftsSubtreesMasksPartsAndRawKeys) {
  Document d = coded(300, 20);
  d.layers[0].mask = from_fn<uint16_t>(300, 20, uint16_t{0}, [](uint64_t x, uint64_t) { return uint16_t(x); });
  d.layers[0].mask_parts.push_back(MaskPart{MaskShape{MaskShape::Radial{10, 10, 5, 5, 0}}, 0});
  d.layers[0].raw = RawLayer{};
  d.layers[0].raw->developed_key = develop_key(*d.layers[0].raw, d.mode, d.space, 300, 20);
  const uint64_t id = d.layers[0].id;
  d.offset_layers(std::span<const uint64_t>(&id, 1), 7, -2);
  EXPECT_EQ(d.layers[0].pixels()->pixel_at(10, 0), code(3, 2));
  EXPECT_EQ(d.layers[0].pixels()->pixel_at(3, 0), Rgba16{});
  EXPECT_EQ(d.layers[0].mask->pixel_at(3, 0), 0) << "the mask's edge extends";
  const auto& radial = std::get<MaskShape::Radial>(d.layers[0].mask_parts[0].shape.v);
  EXPECT_EQ(radial.cx, 17);
  EXPECT_EQ(radial.cy, 8);
  EXPECT_EQ(d.layers[0].raw->geometry.back(), GeomOp::shift(7, -2));
  EXPECT_EQ(d.layers[0].raw->developed_key, develop_key(*d.layers[0].raw, d.mode, d.space, 300, 20));
  // Back again: pixels that left the canvas come back transparent, the mask's outer columns as extensions.
  d.offset_layers(std::span<const uint64_t>(&id, 1), -7, 2);
  EXPECT_EQ(d.layers[0].pixels()->pixel_at(295, 5), Rgba16{});
  EXPECT_EQ(d.layers[0].pixels()->pixel_at(100, 5), code(100, 5));
  EXPECT_EQ(d.layers[0].mask->pixel_at(299, 5), 292);
}

TEST(Composites, BlankFallbackSaysItFailedAndReducedCompositeSamples) {
  Document d = coded(1000, 1);
  CompositeOrBlank ok = composite_or_blank(d, 0, 1, doc_test::cpu_compositor());
  EXPECT_FALSE(ok.failure);
  EXPECT_EQ(ok.image.pixel_at(5, 0).r, unorm16(500));
  CompositeOrBlank bad = composite_or_blank(d, 0, 1, doc_test::failing_compositor(gpu::GpuDevelopError::Failed));
  EXPECT_EQ(bad.failure, gpu::GpuDevelopError::Failed);
  EXPECT_EQ(bad.image.width, 1000u);
  EXPECT_EQ(bad.image.pixel_at(5, 0), RgbaF32{});

  d.add_adjustment_layer("levels");
  for (uint64_t step : {uint64_t{0}, uint64_t{1}, uint64_t{3}}) {
    auto rc = reduced_composite(d, 1, step, doc_test::cpu_compositor());
    ASSERT_TRUE(rc);
    const uint64_t n = step == 3 ? 334 : 1000;
    EXPECT_EQ(rc->width, n);
    EXPECT_EQ(rc->height, 1u);
    EXPECT_EQ(rc->colours.size(), n);
  }
  // Transparent samples are left out while the samples after them stay.
  d.layers[0].pixels()->pixel_mut(3, 0).a = 0;
  auto gap = reduced_composite(d, 1, 3, doc_test::cpu_compositor());
  ASSERT_TRUE(gap);
  EXPECT_EQ(gap->colours.size(), 333u);
  EXPECT_NEAR(gap->colours[1][0], unorm16(600), 1e-4f);
  // The grid still says where each kept sample sits: the second cell is the one left out.
  ASSERT_EQ(gap->present.size(), 334u);
  EXPECT_EQ((std::vector<uint8_t>(gap->present.begin(), gap->present.begin() + 3)), (std::vector<uint8_t>{1, 0, 1}));
  EXPECT_EQ(std::count(gap->present.begin(), gap->present.end(), uint8_t{1}), 333);
  EXPECT_FALSE(reduced_composite(d, 0, 1, doc_test::cpu_compositor())) << "not an adjustment layer";
  EXPECT_FALSE(reduced_composite(d, 1, 1, doc_test::failing_compositor()));
}

TEST(MergedView, CompositesTouchedBlocksOnceAndRetriesAfterAFailure) {
  Document d = coded(1500, 700);
  MergedView v(d);
  EXPECT_EQ(v.blocks_across, 2u);
  EXPECT_EQ(v.done.size(), 2u);
  EXPECT_FALSE(v.k_plane);
  std::atomic<int> calls{0};
  std::optional<PixelRect> region;
  auto cpu = doc_test::cpu_compositor(&calls, &region);
  ASSERT_TRUE(v.ensure_rect(1100, 0, 1101, 1, cpu));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(region, (PixelRect{1024, 0, 1500, 700}));
  EXPECT_EQ(v.merged.pixel_at(1200, 5), code(1200, 5));
  EXPECT_EQ(v.merged.pixel_at(5, 5), Rgba16{}) << "the other block is not composited yet";
  ASSERT_TRUE(v.ensure_rect(1100, 0, 1101, 1, cpu));
  ASSERT_TRUE(v.ensure_rect(5000, 5000, 6000, 6000, cpu));
  EXPECT_EQ(calls, 1) << "done blocks and rectangles outside do nothing";
  // Edits of the live document do not reach the view.
  d.layers[0].pixels()->pixel_mut(5, 5) = Rgba16{1, 1, 1, 65535};
  EXPECT_FALSE(v.ensure_rect(0, 0, 10, 10, doc_test::failing_compositor()));
  EXPECT_EQ(v.done[0], 0);
  ASSERT_TRUE(v.ensure_rect(0, 0, 10, 10, cpu));
  EXPECT_EQ(v.merged.pixel_at(5, 5), code(5, 5));

  // A rectangle across the corner of four blocks: one composite of the whole box, all four done.
  Document big = coded(2048, 2048);
  big.mode = Mode::Cmyk;
  MergedView w(big);
  ASSERT_TRUE(w.k_plane);
  calls = 0;
  ASSERT_TRUE(w.ensure_rect(1000, 1000, 1030, 1030, cpu));
  EXPECT_EQ(region, (PixelRect{0, 0, 2048, 2048}));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(w.done, (std::vector<uint8_t>{1, 1, 1, 1}));
  EXPECT_EQ(w.k_plane->pixel_at(2000, 2000), (Rgba16{65535, 65535, 65535, 65535}));
}

}  // namespace
