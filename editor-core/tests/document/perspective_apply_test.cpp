// Perspective correction of documents: identity, editable corrections through the cache, raw layers' warp
// edits and shown keys, paths following the pixels, refusals.
#include <gtest/gtest.h>

#include <cmath>

#include "document/geometry_edits.h"
#include "document/perspective_apply.h"
#include "perspective/homography.h"
#include "perspective/perspective_cache.h"
#include "perspective/warp.h"
#include "support/document_state.h"

namespace {

using doc_test::state_of;
using perspective::invert;
using perspective::multiply;

constexpr uint64_t W = 300, H = 200;

// Each pixel names its own position: red gives x and green gives y. The largest values, 299 * 200
// = 59800, 199 * 300 = 59700 and 299 * 199 = 59501, fit in 16 bits. Alpha is 0 where x + 2y is a
// multiple of 11, as at (0, 0) and (1, 5).
Rgba16 code(uint64_t x, uint64_t y) {
  return {uint16_t(x * 200), uint16_t(y * 300), uint16_t(x * y), uint16_t((x + 2 * y) % 11 == 0 ? 0 : 60000)};
}

// A pixel layer with mask and K plane, an adjustment layer with a mask and a gradient part, a raw pixel layer
// whose pixels show its development, and an alpha channel.
Document scene() {
  // The tests address the layers by index: 0 is the pixel layer, 1 the adjustment layer, 2 the raw
  // layer.
  Document d;
  d.width = W;
  d.height = H;
  d.add_layer("base", from_fn<Rgba16>(W, H, Rgba16{}, code));
  d.layers[0].mask = from_fn<uint16_t>(W, H, uint16_t{0}, [](uint64_t x, uint64_t y) { return uint16_t(x * 150 + y); });
  d.layers[0].k_plane =
      from_fn<Rgba16>(W, H, Rgba16{}, [](uint64_t x, uint64_t) { return Rgba16{uint16_t(x * 9), 0, 0, 65535}; });
  d.add_adjustment_layer("adjust");
  d.layers[1].mask = RasterU16::new_constant_plane(W, H, 30000);
  d.layers[1].mask_parts.push_back(MaskPart{MaskShape{MaskShape::Radial{10, 10, 5, 5, 0}}, 0.5f});
  d.add_layer("raw", from_fn<Rgba16>(W, H, Rgba16{}, [](uint64_t x, uint64_t y) {
                return Rgba16{uint16_t(y * 100), uint16_t(x * 100), 5, 65535};
              }));
  d.layers[2].raw = RawLayer{};
  // The key matches the current settings, mode, space and size, so the raw layer's pixels count as
  // up to date. A correction treats a layer with an outdated key differently, as
  // RawLayersAppendOrReplaceTheirWarp shows.
  d.layers[2].raw->developed_key = develop_key(*d.layers[2].raw, d.mode, d.space, W, H);
  d.channels.push_back(Channel{"alpha", from_fn<uint16_t>(W, H, uint16_t{0}, [](uint64_t x, uint64_t y) {
                                 // The product can pass 65535 and wrap, for example 455 * 200 =
                                 // 91000 becomes 25464. That does no harm, since the plane is only
                                 // compared with itself.
                                 return uint16_t((x ^ y) * 200);
                               })});
  return d;
}

// Fill is on unless a test turns it off; the rotation test does so because it needs the empty
// corners.
PerspectiveSettings settings(float vertical, float rotate, bool fill = true) {
  PerspectiveSettings s;
  s.params.vertical = vertical;
  s.params.rotate = rotate;
  s.params.fill = fill;
  return s;
}

// Flat copies let EXPECT_EQ compare pixel values however the tiles are shared.
std::vector<Rgba16> pixels(const RasterRgba16& r) { return r.to_vec(); }
std::vector<uint16_t> values(const RasterU16& r) { return r.to_vec(); }

TEST(PerspectiveApply, IdentitySettingsOnAnUncorrectedDocument) {
  Document d = scene();
  const Document before = d.clone();
  const auto m = apply_perspective(d, PerspectiveSettings{});
  ASSERT_TRUE(m);
  EXPECT_EQ(*m, IDENTITY_HOMOGRAPHY);
  // With nothing to undo later, no uncorrected state is kept.
  EXPECT_EQ(d.cache, nullptr);
  for (uint64_t y = 0; y < H; y += 7)
    for (uint64_t x = 0; x < W; x += 5) {
      const Rgba16 p = code(x, y);
      // Even the identity clears the colour of pixels with alpha 0, so the expectation does the
      // same; the other pixels must come back exactly.
      ASSERT_EQ(d.layers[0].pixels()->pixel_at(x, y), p.a == 0 ? Rgba16{} : p);
    }
  EXPECT_EQ(values(*d.layers[0].mask), values(*before.layers[0].mask));
  EXPECT_EQ(pixels(*d.layers[0].k_plane), pixels(*before.layers[0].k_plane));
  EXPECT_EQ(values(d.channels[0].plane), values(before.channels[0].plane));
  EXPECT_TRUE(d.layers[2].raw->geometry.empty()) << "no warp for the identity";
  // The gradient part of the adjustment layer's mask is dropped by a correction even when nothing
  // moves; the raster mask stays.
  for (const Layer& l : d.layers) EXPECT_TRUE(l.mask_parts.empty());
}

TEST(PerspectiveApply, ARotationLeavesCornersEmptyAndTheCacheSharesTiles) {
  Document d = scene();
  const auto original_tiles = doc_test::tile_ids(*d.layers[0].pixels());
  // With fill off, a turn by 45 degrees carries the corners of the result outside the source, so
  // each plane shows its own empty value there: 0 for pixels, K plane and channel, but 65535 for a
  // mask, which hides nothing.
  const auto m = apply_perspective(d, settings(0, 45, false));
  ASSERT_TRUE(m);
  EXPECT_EQ(d.layers[0].pixels()->pixel_at(0, 0), Rgba16{});
  EXPECT_EQ(d.layers[0].k_plane->pixel_at(W - 1, H - 1), Rgba16{});
  EXPECT_EQ(d.layers[0].mask->pixel_at(0, H - 1), 65535);
  EXPECT_EQ(d.channels[0].plane.pixel_at(W - 1, 0), 0);
  ASSERT_TRUE(d.cache);
  EXPECT_EQ(d.cache->width, W);
  ASSERT_EQ(d.cache->entries.size(), 3u);
  const PerspectiveCacheEntry& base = d.cache->entries[0];
  // The entry stores the content key of the corrected layer. A later correction compares it with
  // the layer's key to tell whether the layer was edited in between.
  EXPECT_EQ(base.content_key, Layer::content_key(d.layers[0]));
  EXPECT_EQ(doc_test::tile_ids(*base.corrected_pixels), doc_test::tile_ids(*d.layers[0].pixels()));
  EXPECT_EQ(doc_test::tile_ids(*base.corrected_mask), doc_test::tile_ids(*d.layers[0].mask));
  EXPECT_EQ(doc_test::tile_ids(base.uncorrected_pixels->first), original_tiles) << "shared, not copied";
  EXPECT_FALSE(d.cache->entries[1].uncorrected_pixels) << "adjustment layers keep only their mask";
  EXPECT_TRUE(d.cache->entries[1].uncorrected_mask);
  EXPECT_FALSE(d.cache->entries[2].uncorrected_pixels || d.cache->entries[2].uncorrected_mask) << "raw layer";
  // The returned matrix carries old positions to new ones: the forward pixel homography.
  const Homography p = perspective_homography_px(settings(0, 45, false).params, W, H);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR((*m)[i], p[i], 1e-12);
}

TEST(PerspectiveApply, TwoCorrectionsEqualOneWithTheSecondSettings) {
  Document twice = scene(), once = scene();
  ASSERT_TRUE(apply_perspective(twice, settings(40, 5)));
  // The second correction has to start from the cached uncorrected pixels. Warping the corrected
  // ones again would resample twice and break the exact comparison with the document corrected
  // once.
  const auto m = apply_perspective(twice, settings(-25, -8));
  ASSERT_TRUE(apply_perspective(once, settings(-25, -8)));
  for (size_t i : {size_t{0}, size_t{1}}) {
    // The adjustment layer has a mask but no pixels to compare.
    if (once.layers[i].pixels()) {
      EXPECT_EQ(pixels(*twice.layers[i].pixels()), pixels(*once.layers[i].pixels())) << i;
    }
    EXPECT_EQ(values(*twice.layers[i].mask), values(*once.layers[i].mask)) << i;
  }
  EXPECT_EQ(pixels(*twice.layers[0].k_plane), pixels(*once.layers[0].k_plane));
  // The raw layer's warp is replaced by the whole correction from its source, and it must develop again.
  EXPECT_EQ(twice.layers[2].raw->geometry, once.layers[2].raw->geometry);
  // A single edit remains, so the second correction replaced the first warp instead of adding to
  // it.
  ASSERT_EQ(twice.layers[2].raw->geometry.size(), 1u);
  EXPECT_EQ(twice.layers[2].raw->developed_key, DEVELOPED_KEY_UNSET);
  EXPECT_EQ(once.layers[2].raw->developed_key,
            develop_key(*once.layers[2].raw, once.mode, once.space, W, H)) << "warped pixels count as developed";
  // Old positions (after the first correction) to new ones: P2 * P1^-1.
  const Homography p1 = perspective_homography_px(settings(40, 5).params, W, H);
  const Homography p2 = perspective_homography_px(settings(-25, -8).params, W, H);
  // Read from right to left: the inverse of P1 takes an old position back to the uncorrected
  // image, then P2 takes it to the new place.
  const Homography want = multiply(p2, *invert(p1));
  for (int i = 0; i < 9; ++i) EXPECT_NEAR((*m)[i], want[i], 1e-9);
}

TEST(PerspectiveApply, IdentitySettingsUndoACorrection) {
  Document d = scene();
  std::vector<Path> paths{Path{{PathKnot{{100, 50}, {90, 50}, {110, 50}}}, false}};
  const std::vector<Path> original_paths = paths;
  const auto there = apply_perspective(d, settings(60, 10));
  ASSERT_TRUE(there);
  // The paths live outside the document, so the caller moves them with the returned matrix.
  // Skipping one of the two corrections would leave them out of step with the pixels.
  transform_knots_homography(paths, *there);
  EXPECT_NE(paths, original_paths);
  // Identity settings on a corrected document do not return the identity matrix: the result
  // carries positions from the corrected image back to the original one.
  const auto back = apply_perspective(d, PerspectiveSettings{});
  ASSERT_TRUE(back);
  transform_knots_homography(paths, *back);
  const Document original = scene();
  // Untouched layers get their uncorrected pixels back; alpha-0 pixels come back as (0, 0, 0, 0).
  for (uint64_t y = 0; y < H; y += 3)
    for (uint64_t x = 0; x < W; x += 3) {
      const Rgba16 p = code(x, y);
      ASSERT_EQ(d.layers[0].pixels()->pixel_at(x, y), p.a == 0 ? Rgba16{} : p);
    }
  EXPECT_EQ(values(*d.layers[0].mask), values(*original.layers[0].mask));
  EXPECT_TRUE(d.layers[2].raw->geometry.empty()) << "the warp edit is gone";
  EXPECT_EQ(d.cache, nullptr);
  // Paths moved back through the matrix the undoing correction returns.
  EXPECT_NEAR(paths[0].knots[0].anchor[0], original_paths[0].knots[0].anchor[0], 1e-3);
  EXPECT_NEAR(paths[0].knots[0].anchor[1], original_paths[0].knots[0].anchor[1], 1e-3);
  EXPECT_NEAR(paths[0].knots[0].handle_out[0], original_paths[0].knots[0].handle_out[0], 1e-3);
}

TEST(PerspectiveApply, APaintedLayerWarpsFromItsPaintedPixels) {
  Document d = scene();
  ASSERT_TRUE(apply_perspective(d, settings(30, 0)));
  const Document corrected = d.clone();
  d.layers[0].pixels()->pixel_mut(150, 100) = Rgba16{1, 2, 3, 65535};  // painting changes its content key
  ASSERT_TRUE(apply_perspective(d, settings(-30, 3)));
  const Homography pc = perspective_homography_px(settings(30, 0).params, W, H);
  const Homography inv = *invert(perspective_homography_px(settings(-30, 3).params, W, H));
  // Rebuilds the painted layer from the clone taken before painting, to serve as the source of the
  // expected warp.
  RasterRgba16 painted = *corrected.layers[0].pixels();
  painted.pixel_mut(150, 100) = Rgba16{1, 2, 3, 65535};
  // The warp matrix leads from the result back to its source: the inverse of the new correction
  // gives the uncorrected position, and pc carries that into the first corrected image, where the
  // painting was done. Both steps are joined in one matrix, so the painted pixels are resampled
  // once more, not twice.
  EXPECT_EQ(pixels(*d.layers[0].pixels()), pixels(warp_rgba_homography(painted, multiply(pc, inv))));
  // The untouched adjustment layer's mask comes from its uncorrected state in one step.
  EXPECT_EQ(values(*d.layers[1].mask), values(warp_plane_homography(*scene().layers[1].mask, inv, 65535, 1.0f)));
  EXPECT_FALSE(d.cache->entries[0].uncorrected_pixels) << "a changed layer keeps no uncorrected pixels";
}

TEST(PerspectiveApply, RawLayersAppendOrReplaceTheirWarp) {
  Document d = scene();
  ASSERT_TRUE(apply_perspective(d, settings(20, 0)));
  // Cropped after the correction: the last edit is no warp, so a second warp holding the relative step follows.
  d.layers[2].raw->geometry.push_back(GeomOp::shift(0, 0));
  // An arbitrary value that stands for pixels developed with other settings; the correction must
  // not mark them as current.
  d.layers[2].raw->developed_key = 77;  // out of date: keeps its key
  ASSERT_TRUE(apply_perspective(d, settings(10, 0)));
  const std::vector<GeomOp>& ops = d.layers[2].raw->geometry;
  ASSERT_EQ(ops.size(), 3u);
  EXPECT_EQ(ops[0].kind, GeomOp::Kind::Warp);
  EXPECT_EQ(ops[2].kind, GeomOp::Kind::Warp);
  // The appended warp holds only the relative step: from the result of the new correction back to
  // the uncorrected image, then forward into the image corrected by 20. The first warp and the
  // shift stay in front of it.
  const Homography rel = multiply(perspective_homography_px(settings(20, 0).params, W, H),
                                  *invert(perspective_homography_px(settings(10, 0).params, W, H)));
  for (int i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(ops[2].warp[i], rel[i]);
  EXPECT_EQ(d.layers[2].raw->developed_key, 77u);
  // A size change between corrections drops the cache: the next correction starts from the current pixels.
  d.resize_image(150, 100);
  EXPECT_EQ(d.cache, nullptr);
}

TEST(PerspectiveApply, ARefusedCorrectionChangesNothing) {
  Document d = scene();
  // A first correction gives the document a cache and a raw warp, so the refusal has something it
  // could damage.
  ASSERT_TRUE(apply_perspective(d, settings(20, 0)));
  const auto cache = d.cache;
  const auto before = state_of(d);
  PerspectiveSettings singular;
  // NaN spoils the homography, so no usable inverse exists and the call returns an empty result.
  // The refusal has to come before the first write, since the full state is compared afterwards.
  singular.params.upright = {std::nan(""), 0, 0};
  EXPECT_FALSE(apply_perspective(d, singular));
  EXPECT_EQ(d.cache, cache) << "a refused correction keeps the cache";
  EXPECT_EQ(state_of(d), before);
}

}  // namespace
