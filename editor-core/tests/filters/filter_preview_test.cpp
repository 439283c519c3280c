// The filter dialog's one computation: scaling to the reduced copy, margins of a cut-out region, the selection
// mix on pixels, K planes and masks, one shown channel, and Apply Image on pixels and masks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/numeric.h"
#include "document/document.h"
#include "document/layer_raster.h"
#include "filters/filter_preview.h"

namespace {

// Gives repeatable, uneven samples, so blurring changes them and expected values can be
// recomputed. Neighbours along x differ by 977 before the wrap at 65536, and k shifts the whole
// pattern: (299, 0) with k = 0 is 292123 % 65536 = 29979.
uint16_t pattern(uint64_t x, uint64_t y, int k) { return uint16_t((x * 977 + y * 331 + uint64_t(k) * 12345) % 65536); }

// Each colour channel gets its own k, so a swapped channel shows up as a wrong value. Alpha is
// full everywhere.
RasterRgba16 layer(uint64_t w, uint64_t h) {
  return from_fn<Rgba16>(w, h, Rgba16{}, [](uint64_t x, uint64_t y) {
    return Rgba16{pattern(x, y, 0), pattern(x, y, 1), pattern(x, y, 2), 65535};
  });
}

// Uses k = 3, which the colour channels of layer() do not use.
RasterU16 mask_plane(uint64_t w, uint64_t h) {
  return from_fn<uint16_t>(w, h, uint16_t{0}, [](uint64_t x, uint64_t y) { return pattern(x, y, 3); });
}

FilterOp op_of(FilterParams p) { return FilterOp{p}; }

// Starts from the kind's defaults and overwrites the first two slots. Leaving p1 out writes 0 into
// p[1]; it does not keep that slot's default.
FilterParams params(FilterKind kind, float p0, float p1 = 0) {
  FilterParams p = filter_defaults(static_cast<uint8_t>(kind));
  p.p[0] = p0;
  p.p[1] = p1;
  return p;
}

TEST(FilterRequest, LengthsFollowTheScaleAndRankFiltersNeverVanish) {
  struct Case {
    FilterParams params;
    float scale;
    float want;  // the scaled length the kernel gets
  };
  // Median shows the floor: 2 * 0.25 = 0.5 is raised to 1. Maximum 0.4 would already round to 0 at
  // full size, so its scaled 0.1 is passed on as it is.
  const Case cases[] = {
      {params(FilterKind::Gaussian, 4), 0.5f, 2.0f},
      {params(FilterKind::HighPass, 10), 0.25f, 2.5f},
      {params(FilterKind::Median, 1), 0.25f, 1.0f},   // stays a pixel
      {params(FilterKind::Median, 2), 0.25f, 1.0f},   // 0.5 would vanish
      {params(FilterKind::Minimum, 8), 0.25f, 2.0f},
      {params(FilterKind::Maximum, 0.4f), 0.25f, 0.1f},  // rounds to 0: no floor
  };
  for (const Case& c : cases) {
    const Filter f = filter_request(c.params, c.scale);
    const float got = std::visit(
        [](const auto& k) -> float {
          // Kernels without a radius member fall through to -1, which matches no expected length,
          // so a request of the wrong kind fails the comparison.
          if constexpr (requires { k.radius; }) return k.radius;
          return -1.0f;
        },
        f.v);
    EXPECT_FLOAT_EQ(got, c.want) << "kind " << int(c.params.kind);
  }
  // Noise is only ever scaled down; angles and amounts are not lengths.
  EXPECT_FLOAT_EQ(std::get<Filter::Noise>(filter_request(params(FilterKind::Noise, 0.2f), 0.25f).v).amount, 0.05f);
  // A plain product would give 0.6 here; above scale 1 the amount stays at 0.2.
  EXPECT_FLOAT_EQ(std::get<Filter::Noise>(filter_request(params(FilterKind::Noise, 0.2f), 3.0f).v).amount, 0.2f);
  // For Motion p[0] is the angle and p[1] the distance, so only the second is scaled: 40 * 0.5 =
  // 20.
  const auto motion = std::get<Filter::Motion>(filter_request(params(FilterKind::Motion, 30, 40), 0.5f).v);
  EXPECT_FLOAT_EQ(motion.angle, 30.0f);
  EXPECT_FLOAT_EQ(motion.distance, 20.0f);
  FilterParams d = filter_defaults(8);
  // Defringe reads its colour space number from noise_gaussian, so the 2 set here must come back
  // as Space 2.
  d.noise_gaussian = 2;
  const auto defringe = std::get<Filter::Defringe>(filter_request(d, 0.5f).v);
  EXPECT_FLOAT_EQ(defringe.scale, 0.5f);
  EXPECT_EQ(defringe.space, static_cast<Space>(2));
  EXPECT_FLOAT_EQ(defringe.settings.purple.hue, 305.0f);
  EXPECT_FLOAT_EQ(defringe.settings.reach, 4.0f);
}

TEST(FilterRequest, RegionMarginsCoverWhatEachKindReads) {
  FilterParams defringe = filter_defaults(8);
  defringe.p[0] = 1;
  defringe.p[7] = 4;  // n = 4: 24 - 2 + 1
  // The margin is how far beyond a cut-out region the filter reads. The blur kinds fit three radii
  // rounded up plus 2: HighPass 500 gives 1502, Gaussian 0.1 gives 1 + 2, Unsharp takes its radius
  // from p[1], so 2.5 gives 8 + 2. Gaussian 2000 would give 6002 but stops at 3000. Motion needs
  // half its distance: 51 + 2. Kinds that read no neighbours, and a radius that is not a number,
  // need 0.
  const std::pair<FilterOp, uint64_t> cases[] = {
      {op_of(params(FilterKind::HighPass, 500)), 1502},
      {op_of(params(FilterKind::Gaussian, 2000)), 3000},
      {op_of(params(FilterKind::Gaussian, 0.1f)), 3},
      {op_of(params(FilterKind::Unsharp, 1, 2.5f)), 10},
      {op_of(params(FilterKind::Motion, 45, 101)), 53},
      {op_of(params(FilterKind::Noise, 0.5f)), 0},
      {op_of(params(FilterKind::Median, 7)), 9},
      {op_of(defringe), 23},
      {op_of(params(FilterKind::Gaussian, std::numeric_limits<float>::quiet_NaN())), 0},
      {FilterOp{ApplyImageSettings{}}, 0},
  };
  for (const auto& [op, want] : cases) EXPECT_EQ(filter_region_margin(op), want);
}

TEST(FilterPreview, SelectionMixesPixelsKPlaneAndMasksByTheTileRule) {
  const uint64_t w = 300, h = 40;  // two tiles across
  // Coverage is zero across the first tile (x below 256) and full in the second, so one tile is
  // wholly outside the selection and can be compared as a buffer.
  RasterU16 coverage = RasterU16::filled(w, h, 0);
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 256; x < w; ++x) coverage.pixel_mut(x, y) = 65535;
  // Must come after the loop, which would otherwise overwrite it with 65535.
  coverage.pixel_mut(300 - 1, 0) = 20000;  // an edge sample in the second tile
  const LayerRaster in{LayerRaster::Pixels{layer(w, h), layer(w, h)}};
  const FilterOp blur = op_of(params(FilterKind::Gaussian, 3));
  // The run without coverage is the reference: mixed must match it where coverage is full and
  // match the input where coverage is zero.
  const auto whole = compute_filter_preview(blur, in, nullptr, nullptr, 1.0f, ALL_CHANNELS);
  const auto mixed = compute_filter_preview(blur, in, nullptr, &coverage, 1.0f, ALL_CHANNELS);
  ASSERT_TRUE(whole && mixed);
  const auto& u = std::get<LayerRaster::Pixels>(in.v);
  const auto& f = std::get<LayerRaster::Pixels>(whole->v);
  const auto& m = std::get<LayerRaster::Pixels>(mixed->v);
  // Outside: the unfiltered tile itself, pixels and K plane.
  EXPECT_TRUE(m.pixels.tiles[0].same_buffer(u.pixels.tiles[0]));
  // Comparing buffers is stricter than comparing samples: a copy with equal values would fail.
  EXPECT_TRUE(m.k_plane->tiles[0].same_buffer(u.k_plane->tiles[0]));
  // Inside: the filtered samples exactly; on the edge sample the f32 order of the rule.
  EXPECT_EQ(m.pixels.pixel_at(280, 20), f.pixels.pixel_at(280, 20));
  // About 0.305. The mix is u + (f - u) * c in floats, rounded once at the end; another order of
  // operations could land one level away and fail the exact comparison. For example, 29979
  // filtered to 30979 would mix to 30284.
  const float c = unorm16(20000);
  const uint16_t o = u.pixels.pixel_at(299, 0).r, fr = f.pixels.pixel_at(299, 0).r;
  EXPECT_EQ(m.pixels.pixel_at(299, 0).r, quantize16(unorm16(o) + (unorm16(fr) - unorm16(o)) * c));
  EXPECT_EQ(m.k_plane->pixel_at(280, 20), f.k_plane->pixel_at(280, 20));

  // A mask: zero coverage gives the unfiltered sample exactly, full the filtered one, the edge the rule.
  const LayerRaster mask_in{LayerRaster::Mask{mask_plane(w, h)}};
  const auto mask_whole = compute_filter_preview(blur, mask_in, nullptr, nullptr, 1.0f, ALL_CHANNELS);
  const auto mask_mixed = compute_filter_preview(blur, mask_in, nullptr, &coverage, 1.0f, ALL_CHANNELS);
  ASSERT_TRUE(mask_whole && mask_mixed);
  const RasterU16& mu = std::get<LayerRaster::Mask>(mask_in.v).mask;
  const RasterU16& mf = std::get<LayerRaster::Mask>(mask_whole->v).mask;
  const RasterU16& mm = std::get<LayerRaster::Mask>(mask_mixed->v).mask;
  // Guards the checks below: if the blur left the mask unchanged, filtered and unfiltered samples
  // could not be told apart.
  EXPECT_NE(mf.to_vec(), mu.to_vec());
  EXPECT_EQ(mm.pixel_at(10, 10), mu.pixel_at(10, 10));
  EXPECT_EQ(mm.pixel_at(280, 10), mf.pixel_at(280, 10));
  EXPECT_EQ(mm.pixel_at(299, 0),
            quantize16(unorm16(mu.pixel_at(299, 0)) + (unorm16(mf.pixel_at(299, 0)) - unorm16(mu.pixel_at(299, 0))) * c));
  // A coverage of another size is ignored.
  const RasterU16 other = RasterU16::filled(w + 1, h, 0);
  const auto ignored = compute_filter_preview(blur, in, nullptr, &other, 1.0f, ALL_CHANNELS);
  EXPECT_EQ(std::get<LayerRaster::Pixels>(ignored->v).pixels.to_vec(), f.pixels.to_vec());
}

TEST(FilterPreview, ChannelsAndPlanesLeftOutKeepTheirValues) {
  // Small enough for a single tile, so tiles[0] stands for the whole plane in the buffer checks.
  const uint64_t w = 90, h = 70;
  const LayerRaster in{LayerRaster::Pixels{layer(w, h), layer(w, h)}};
  const auto& u = std::get<LayerRaster::Pixels>(in.v);
  const FilterOp blur = op_of(params(FilterKind::Gaussian, 4));
  const auto red = compute_filter_preview(blur, in, nullptr, nullptr, 1.0f, channel_mask_for(uint8_t{0}));
  ASSERT_TRUE(red);
  const auto& r = std::get<LayerRaster::Pixels>(red->v);
  // Collected over the whole image, because a single red sample may blur to its own value. The
  // other channels use ASSERT, which ends the test at the first mismatch instead of reporting up
  // to 6300 pixels.
  bool red_changed = false;
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      const Rgba16 a = r.pixels.pixel_at(x, y), b = u.pixels.pixel_at(x, y);
      red_changed |= a.r != b.r;
      ASSERT_EQ(a.g, b.g);
      ASSERT_EQ(a.b, b.b);
      ASSERT_EQ(a.a, b.a);
    }
  EXPECT_TRUE(red_changed);
  EXPECT_TRUE(r.k_plane->tiles[0].same_buffer(u.k_plane->tiles[0]));  // K not shown: shared, untouched
  // The reverse case: index 3 selects the K plane, so that plane changes and the colour pixels
  // keep their values.
  const auto k = compute_filter_preview(blur, in, nullptr, nullptr, 1.0f, channel_mask_for(uint8_t{3}));
  const auto& kp = std::get<LayerRaster::Pixels>(k->v);
  EXPECT_NE(kp.k_plane->to_vec(), u.k_plane->to_vec());
  EXPECT_EQ(kp.pixels.to_vec(), u.pixels.to_vec());
  // Defringe has no plane form: a mask comes back as it was, tiles shared.
  const LayerRaster mask_in{LayerRaster::Mask{mask_plane(w, h)}};
  // The result still holds a value, unlike Apply Image without a source, which returns nothing.
  const auto d = compute_filter_preview(op_of(filter_defaults(8)), mask_in, nullptr, nullptr, 1.0f, ALL_CHANNELS);
  EXPECT_TRUE(std::get<LayerRaster::Mask>(d->v).mask.tiles[0].same_buffer(
      std::get<LayerRaster::Mask>(mask_in.v).mask.tiles[0]));
}

TEST(FilterPreview, ApplyImageSubtractsTheBlurIntoADetailLayer) {
  const uint64_t w = 64, h = 48;
  const RasterRgba16 flat = RasterRgba16::filled(w, h, Rgba16{30000, 30000, 30000, 65535});
  const LayerRaster target{LayerRaster::Pixels{flat, std::nullopt}};
  ApplyImageSettings a;
  // Blend 27 subtracts the source, divides by scale and adds offset, which is in 0..1 units.
  // Source and target are both 30000 here, so the difference is 0 and the offset alone remains:
  // 128/255, or 32896 in 16 bits.
  a.blend = 27;
  a.scale = 2;
  a.offset = 128.0f / 255.0f;
  // The source equal to the target: (t - s) / 2 + 0.502 is the mid grey everywhere.
  const auto detail = compute_filter_preview(FilterOp{a}, target, &flat, nullptr, 1.0f, ALL_CHANNELS);
  ASSERT_TRUE(detail);
  const Rgba16 p = std::get<LayerRaster::Pixels>(detail->v).pixels.pixel_at(10, 10);
  EXPECT_EQ(p.r, quantize16(128.0f / 255.0f));
  EXPECT_EQ(p.a, 65535);
  // A mask takes the luminance of the blend of its grey.
  const LayerRaster mask{LayerRaster::Mask{RasterU16::filled(w, h, 65535)}};
  // White mask times black source is 0 in every channel, so the luminance written back is 0; a
  // source that was ignored would leave 65535.
  const RasterRgba16 black = RasterRgba16::filled(w, h, Rgba16{0, 0, 0, 65535});
  ApplyImageSettings multiply;  // Multiply, full opacity
  const auto m = compute_filter_preview(FilterOp{multiply}, mask, &black, nullptr, 1.0f, ALL_CHANNELS);
  EXPECT_EQ(std::get<LayerRaster::Mask>(m->v).mask.pixel_at(5, 5), 0);
  // No source, or one of another size: no result.
  EXPECT_FALSE(compute_filter_preview(FilterOp{a}, target, nullptr, nullptr, 1.0f, ALL_CHANNELS));
  // One column short is enough to be refused. A selection of the wrong size is skipped instead,
  // and the filter still runs.
  const RasterRgba16 small = RasterRgba16::filled(w - 1, h, Rgba16{});
  EXPECT_FALSE(compute_filter_preview(FilterOp{a}, target, &small, nullptr, 1.0f, ALL_CHANNELS));
}

TEST(LayerRasterById, TakesAndPutsPixelsAndMasksSharingTiles) {
  Document d = Document::new_with_layer(RasterRgba16::filled(40, 30, Rgba16{1, 2, 3, 65535}), "layer");
  ASSERT_FALSE(d.layers.empty());
  Layer& l = d.layers.front();
  const uint64_t id = l.id;
  // The last argument picks the mask (true) or the pixels (false); a missing mask and an unknown
  // id both give an empty result.
  EXPECT_FALSE(clone_layer_raster_by_id(d, id, true));  // no mask yet
  EXPECT_FALSE(clone_layer_raster_by_id(d, id + 999, false));
  auto px = clone_layer_raster_by_id(d, id, false);
  ASSERT_TRUE(px);
  EXPECT_TRUE(std::get<LayerRaster::Pixels>(px->v).pixels.tiles[0].same_buffer(l.pixels()->tiles[0]));
  const RasterRgba16 red = RasterRgba16::filled(40, 30, Rgba16{65535, 0, 0, 65535});
  set_layer_raster_by_id(d, id, LayerRaster{LayerRaster::Pixels{red, std::nullopt}});
  // Putting pixels in shares the given raster's tiles. The layer is read from the document again,
  // so the check sees what is stored there.
  EXPECT_TRUE(d.layers.front().pixels()->tiles[0].same_buffer(red.tiles[0]));
  const RasterU16 mask = RasterU16::filled(40, 30, 123);
  // No flag is needed here: the alternative held by LayerRaster decides the target, and a layer
  // without a mask gains one.
  set_layer_raster_by_id(d, id, LayerRaster{LayerRaster::Mask{mask}});
  auto back = clone_layer_raster_by_id(d, id, true);
  ASSERT_TRUE(back);
  EXPECT_EQ(std::get<LayerRaster::Mask>(back->v).mask.pixel_at(3, 3), 123);
  set_layer_raster_by_id(d, id + 999, LayerRaster{LayerRaster::Mask{mask}});  // no such layer: nothing
  EXPECT_TRUE(d.layers.front().pixels()->tiles[0].same_buffer(red.tiles[0]));
}

}  // namespace
