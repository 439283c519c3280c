// Mode conversion of rasters, layers and documents.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>

#include "color/cmyk.h"
#include "adjust/curves.h"
#include "raster/job.h"
#include "document/mode_convert.h"

namespace {

// Compares storage, not pixel values: a tile that was copied with equal pixels counts as not kept.
// The loop runs over the tiles of a and indexes b with the same number, so b needs at least as
// many tiles.
bool all_tiles_kept(const RasterRgba16& a, const RasterRgba16& b) {
  for (size_t i = 0; i < a.tiles.size(); ++i)
    if (!a.tiles[i].same_buffer(b.tiles[i])) return false;
  return true;
}

// Colours stay well inside the gamut, 0.35 to 0.65 for red and green and 0.4 to 0.6 for blue, so a
// trip through CMYK can bring them back. The pattern repeats every 61 columns and 53 rows. Alpha
// is 0 in each third column and full elsewhere, so x = 4 and x = 5 are opaque while x = 3 is
// transparent.
RasterRgba16 varied16(uint64_t w, uint64_t h) {
  return from_fn<Rgba16>(w, h, Rgba16{}, [](uint64_t x, uint64_t y) {
    const float u = float(x % 61) / 60.0f, v = float(y % 53) / 52.0f;
    return Rgba16{quantize16(0.35f + 0.3f * u), quantize16(0.35f + 0.3f * v), quantize16(0.4f + 0.2f * (1 - u)),
                  uint16_t(x % 3 == 0 ? 0 : 65535)};
  });
}

// CPU stand-in for the GPU compositor: Normal blend with straight alpha, bottom layer first.
std::variant<mode::Composite, std::string> reference_composite(const Document& d) {
  // A string selects the second alternative of the variant, which is how a compositor reports
  // failure to its caller.
  if (d.width == 0) return std::string("no pixels");
  // Source-over on straight alpha. An opaque source at opacity 0.5 over an opaque backdrop gives a
  // = 0.5 and out_a = 0.5 + 1 * 0.5 = 1, so the colour is the mean of the two.
  auto over = [](RgbaF32 dst, RgbaF32 src, float opacity) {
    const float a = src.a * opacity;
    const float out_a = a + dst.a * (1 - a);
    RgbaF32 o{0, 0, 0, out_a};
    // Where both inputs are transparent out_a is 0; the colour then stays 0 instead of becoming
    // NaN by the division.
    if (out_a > 0)
      for (int c = 0; c < 3; ++c) o[c] = (src[c] * a + dst[c] * dst.a * (1 - a)) / out_a;
    return o;
  };
  RasterRgbaF32 colour = Raster<RgbaF32>::filled_rgba_f32(d.width, d.height, RgbaF32{0, 0, 0, 0});
  RasterRgbaF32 k = Raster<RgbaF32>::filled_rgba_f32(d.width, d.height, RgbaF32{1, 1, 1, 0});
  // The K accumulator starts at 1, which means no ink, with alpha 0, so the first visible layer
  // replaces it in proportion to its own coverage.
  std::vector<RgbaF32> c_px(d.width * d.height), k_px(d.width * d.height, RgbaF32{1, 1, 1, 0});
  for (const Layer& l : d.layers) {
    const RasterRgba16* px = l.pixels();
    // Layers without pixels, such as adjustment layers, and hidden layers add nothing; the
    // settings of an adjustment layer are not applied here.
    if (!px || !l.visible) continue;
    for (uint64_t y = 0; y < d.height; ++y)
      for (uint64_t x = 0; x < d.width; ++x) {
        const Rgba16 p = px->pixel_at(x, y);
        const RgbaF32 s{unorm16(p.r), unorm16(p.g), unorm16(p.b), unorm16(p.a)};
        c_px[y * d.width + x] = over(c_px[y * d.width + x], s, l.opacity);
        // A layer with no K plane, or one of another size, still covers the K of the layers below
        // it: it counts as K = 1 at its own alpha.
        RgbaF32 ks{1, 1, 1, s.a};
        if (l.k_plane && l.k_plane->same_size(*px)) {
          const Rgba16 kp = l.k_plane->pixel_at(x, y);
          // Coverage comes from the colour pixel; the alpha stored in the K plane is not used.
          ks = {unorm16(kp.r), unorm16(kp.g), unorm16(kp.b), s.a};
        }
        k_px[y * d.width + x] = over(k_px[y * d.width + x], ks, l.opacity);
      }
  }
  colour = from_fn<RgbaF32>(d.width, d.height, RgbaF32{}, [&](uint64_t x, uint64_t y) { return c_px[y * d.width + x]; });
  k = from_fn<RgbaF32>(d.width, d.height, RgbaF32{}, [&](uint64_t x, uint64_t y) { return k_px[y * d.width + x]; });
  mode::Composite out{colour, std::nullopt};
  // K is handed over for CMYK documents only; in the other modes it stays nullopt.
  if (d.mode == Mode::Cmyk) out.k = k;
  return out;
}

}  // namespace

TEST(ModeImage, RgbAndIdentityConversionsKeepEveryTile) {
  const RasterRgba16 r = varied16(600, 300);
  EXPECT_TRUE(all_tiles_kept(r, mode::image_to_rgb(r, Mode::Rgb, Space::Srgb)));
  EXPECT_TRUE(all_tiles_kept(r, mode::image_from_rgb(r, Mode::Rgb, Space::AdobeRgb)));
  // At image level a CMYK target leaves the RGB tiles alone. The separation with its K plane is
  // made when a whole document is converted, as RgbToCmykAndBackStaysClose shows.
  EXPECT_TRUE(all_tiles_kept(r, mode::image_from_rgb(r, Mode::Cmyk, Space::AdobeRgb)));

  // Floats: only the tile holding a value outside 0..1 is replaced, and it is clamped.
  RasterRgbaF32 f = Raster<RgbaF32>::filled_rgba_f32(512, 256, RgbaF32{0.2f, 0.5f, 0.9f, 1.0f});
  // The raster is two tiles wide, so this puts the out-of-range values in the second tile only.
  // Red 1.5 must come out as 1 and green -0.2 as 0, while blue 0.5 and alpha 0.3 pass unchanged.
  f.tiles[1].make_mut()[5] = RgbaF32{1.5f, -0.2f, 0.5f, 0.3f};
  const RasterRgbaF32 out = mode::image_to_rgb(f, Mode::Rgb, Space::Srgb);
  EXPECT_TRUE(out.tiles[0].same_buffer(f.tiles[0]));
  EXPECT_FALSE(out.tiles[1].same_buffer(f.tiles[1]));
  EXPECT_EQ(out.tiles[1][5], (RgbaF32{1.0f, 0.0f, 0.5f, 0.3f}));
}

TEST(ModeImage, SharedTileConvertsOnceAndAlphaStays) {
  // With tiles of 256 pixels this is 4 columns by 3 rows, 12 tiles. Converting each of them
  // separately would give 12 buffers; the test wants one converted buffer shared by them all.
  // Alpha 0 must survive and must not stop the colour from being converted.
  const RasterRgba16 gray = Raster<Rgba16>::filled_rgba16(1024, 700, Rgba16{30000, 30000, 30000, 0});
  const RasterRgba16 rgb = mode::image_to_rgb(gray, Mode::Gray, Space::Srgb);
  ASSERT_EQ(rgb.tile_count(), 12u);
  for (size_t i = 1; i < 12; ++i) EXPECT_TRUE(rgb.tiles[i].same_buffer(rgb.tiles[0]));
  EXPECT_FALSE(rgb.tiles[0].same_buffer(gray.tiles[0]));
  const Rgba16 p = rgb.pixel_at(1000, 600);
  EXPECT_EQ(p.a, 0);
  // The expected value comes from the conversion of a single colour, so the tiled path has to
  // agree with it to the last bit.
  const color::Vec3 want = mode::to_rgb({unorm16(30000), unorm16(30000), unorm16(30000)}, Mode::Gray, Space::Srgb);
  EXPECT_EQ(p.r, quantize16(want[0]));
}

TEST(ModeImage, CancelledJobLeavesTilesAndARerunConvertsThem) {
  const RasterRgba16 r = varied16(600, 300);
  auto stopped = Job::create();
  // Cancelling before the run means the conversion starts under a job that is already stopped, and
  // its result must be the input tiles themselves.
  stopped->cancel();
  const RasterRgba16 skipped = job::run(stopped, false, [&] { return mode::image_from_rgb(r, Mode::Lab, Space::Srgb); });
  EXPECT_TRUE(all_tiles_kept(r, skipped));
  // The same input outside the job must now convert each tile. This would fail if the skipped
  // tiles had been remembered as the result of the conversion.
  const RasterRgba16 done = mode::image_from_rgb(r, Mode::Lab, Space::Srgb);
  for (size_t i = 0; i < r.tiles.size(); ++i) EXPECT_FALSE(done.tiles[i].same_buffer(r.tiles[i]));
}

TEST(ModeLayer, NonRgbModesMeetInProPhoto) {
  Layer layer;
  const Rgba16 lab{40000, 30000, 36000, 65535};
  layer.kind = Raster<Rgba16>::filled_rgba16(300, 300, lab);
  // Neither mode is RGB, so the colours pass through ProPhoto; the sRGB and Display P3 arguments
  // must not influence the result.
  layer.convert_mode(Mode::Lab, Space::Srgb, Mode::Gray, Space::DisplayP3);
  const color::Vec3 rgb = mode::to_rgb({unorm16(lab.r), unorm16(lab.g), unorm16(lab.b)}, Mode::Lab, Space::ProPhoto);
  // The intermediate RGB is rounded to 16 bits before the second conversion. The expectation
  // rounds at the same place, or the exact comparison could miss by a step.
  const Rgba16 q{quantize16(rgb[0]), quantize16(rgb[1]), quantize16(rgb[2]), 65535};
  const color::Vec3 g = mode::from_rgb({unorm16(q.r), unorm16(q.g), unorm16(q.b)}, Mode::Gray, Space::ProPhoto);
  EXPECT_EQ(layer.pixels()->pixel_at(299, 299), (Rgba16{quantize16(g[0]), quantize16(g[1]), quantize16(g[2]), 65535}));
}

TEST(ModeLayer, CmykKPlaneOfAnotherSizeIsIgnoredAndDroppedOnTheWayOut) {
  Layer a, b;
  a.kind = Raster<Rgba16>::filled_rgba16(50, 40, Rgba16{65535, 65535, 65535, 65535});
  b = a;
  // One column wider than the pixels and full black. If it were used, layer a would turn black;
  // layer b has no K plane at all, so equal results prove that it was ignored.
  a.k_plane = Raster<Rgba16>::filled_rgba16(51, 40, Rgba16{0, 0, 0, 65535});
  a.convert_mode(Mode::Cmyk, Space::Srgb, Mode::Rgb, Space::Srgb);
  b.convert_mode(Mode::Cmyk, Space::Srgb, Mode::Rgb, Space::Srgb);
  EXPECT_FALSE(a.k_plane.has_value());
  EXPECT_EQ(a.pixels()->pixel_at(10, 10), b.pixels()->pixel_at(10, 10));
  EXPECT_GT(a.pixels()->pixel_at(10, 10).r, 65000);  // paper, not black
}

TEST(ModeLayer, AdjustmentLayersOnlyAdaptTheirSettings) {
  Layer layer;
  Adjustments adj;
  adj.exposure = 0.5f;
  adj.film.strength = 0.7f;
  layer.kind = adj;
  layer.convert_mode(Mode::Rgb, Space::Srgb, Mode::Cmyk, Space::AdobeRgb);
  ASSERT_TRUE(layer.is_adjust());
  // Compares the whole settings with what adjustments_for_mode returns. The two checks that follow
  // guard against that function passing everything through or dropping too much.
  EXPECT_EQ(*layer.adjustments(), adjustments_for_mode(adj, Mode::Rgb, Mode::Cmyk));
  EXPECT_NE(layer.adjustments()->film.strength, 0.7f);  // film is dropped for CMYK
  EXPECT_EQ(layer.adjustments()->exposure, 0.5f);
  EXPECT_FALSE(layer.k_plane.has_value());
}

TEST(ModeDocument, RgbToCmykAndBackStaysClose) {
  Document d = Document::new_with_layer(varied16(300, 260), "photo");
  const RasterRgba16 before = *d.layers[0].pixels();
  mode::convert_document(d, Mode::Cmyk, Space::Srgb);
  ASSERT_TRUE(d.layers[0].k_plane.has_value());
  EXPECT_EQ(d.mode, Mode::Cmyk);
  mode::convert_document(d, Mode::Rgb, Space::Srgb);
  EXPECT_FALSE(d.layers[0].k_plane.has_value());
  int worst = 0;
  // Steps of 5 columns visit all three remainders of x by 3, so transparent and opaque pixels are
  // both sampled, and the colour limit applies to both.
  for (uint64_t y = 0; y < 260; y += 7)
    for (uint64_t x = 0; x < 300; x += 5) {
      const Rgba16 a = before.pixel_at(x, y), b = d.layers[0].pixels()->pixel_at(x, y);
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(a[c]) - int(b[c])));
      EXPECT_EQ(a.a, b.a);
    }
  // Printable colours come back within 1.5 % of full scale.
  EXPECT_LT(worst, 1000);
}

TEST(ModeDocument, CmykSeparationsSurviveUnlessTheSpaceChanges) {
  // A black made of K alone.
  Document d = Document::new_with_layer(Raster<Rgba16>::filled_rgba16(40, 40, Rgba16{65535, 65535, 65535, 65535}), "k");
  // The mode is set directly, without a conversion, so the white pixels are read as no colour ink
  // and the K plane carries the black alone.
  d.mode = Mode::Cmyk;
  d.layers[0].k_plane = Raster<Rgba16>::filled_rgba16(40, 40, Rgba16{13000, 13000, 13000, 65535});
  const Document kept = d.clone();
  // Mode and space are both unchanged, so the separation must not be made again: a trip through
  // RGB would spread the black over the other inks.
  mode::convert_document(d, Mode::Cmyk, Space::Srgb);
  EXPECT_TRUE(all_tiles_kept(*kept.layers[0].pixels(), *d.layers[0].pixels()));
  EXPECT_TRUE(all_tiles_kept(*kept.layers[0].k_plane, *d.layers[0].k_plane));

  // A new space re-separates through RGB: the black becomes four-colour.
  mode::convert_document(d, Mode::Cmyk, Space::AdobeRgb);
  EXPECT_EQ(d.space, Space::AdobeRgb);
  EXPECT_LT(d.layers[0].pixels()->pixel_at(3, 3).r, 60000);
  EXPECT_LT(d.layers[0].k_plane->pixel_at(3, 3).r, 65535);
}

TEST(ModeDocument, CompositeAsRgbThroughTheReferenceCompositor) {
  Document rgb = Document::new_with_layer(varied16(100, 80), "a");
  // The compositor is passed in as a callback. Index 0 of the result holds the RGB raster, index 1
  // the error text.
  auto out = mode::composite_as_rgb(rgb, reference_composite);
  ASSERT_EQ(out.index(), 0u);
  const RgbaF32 p = std::get<0>(out).pixel_at(4, 7);
  const Rgba16 s = rgb.layers[0].pixels()->pixel_at(4, 7);
  EXPECT_NEAR(p.r, unorm16(s.r), 1e-6f);
  EXPECT_EQ(p.a, unorm16(s.a));

  Document cmyk_doc = rgb.clone();
  mode::convert_document(cmyk_doc, Mode::Cmyk, Space::Srgb);
  auto back = mode::composite_as_rgb(cmyk_doc, reference_composite);
  ASSERT_EQ(back.index(), 0u);
  const RgbaF32 q = std::get<0>(back).pixel_at(5, 7);  // opaque pixel
  const Rgba16 s2 = rgb.layers[0].pixels()->pixel_at(5, 7);
  // The composite now arrives as colour and K and is turned back into RGB. The tolerance of 0.015
  // is about 983 steps of 65535, close to the limit used for the round trip above.
  EXPECT_NEAR(q.r, unorm16(s2.r), 0.015f);
  EXPECT_NEAR(q.g, unorm16(s2.g), 0.015f);
  EXPECT_NEAR(q.b, unorm16(s2.b), 0.015f);

  Document empty;
  auto failed = mode::composite_as_rgb(empty, reference_composite);
  ASSERT_EQ(failed.index(), 1u);
  // The compositor's message must reach the caller unchanged.
  EXPECT_EQ(std::get<1>(failed), "no pixels");
}

TEST(ModeScan, BakeScanFollowsTheShownFlag) {
  Layer none;
  none.kind = Raster<Rgba16>::filled_rgba16(10, 10, Rgba16{20000, 30000, 40000, 65535});
  const RasterRgba16 px = *none.pixels();
  none.bake_scan(Mode::Rgb, Space::Srgb);
  EXPECT_TRUE(all_tiles_kept(px, *none.pixels()));

  Layer hidden = none;
  hidden.scan = Scan{};
  // A scan that is not shown is thrown away rather than applied: the pixels keep their tiles, the
  // flag goes back to shown, scan_mode returns to 0 and the raw data stays with the layer.
  hidden.scan_shown = false;
  hidden.raw = RawLayer{};
  hidden.raw->scan_mode = 1;
  hidden.bake_scan(Mode::Rgb, Space::Srgb);
  EXPECT_FALSE(hidden.scan.has_value());
  EXPECT_TRUE(hidden.scan_shown);
  ASSERT_TRUE(hidden.raw);
  EXPECT_EQ(hidden.raw->scan_mode, 0);
  EXPECT_TRUE(all_tiles_kept(px, *hidden.pixels()));

  Layer shown = none;
  shown.scan = Scan{};
  shown.raw = RawLayer{};
  const auto prepared = Scan{}.prepare();
  shown.bake_scan(Mode::Rgb, Space::Srgb);
  EXPECT_FALSE(shown.scan.has_value());
  // Once the scan is baked into the pixels the layer becomes a plain pixel layer, so its raw data
  // goes, unlike in the hidden case.
  EXPECT_FALSE(shown.raw);
  const auto want = prepared->apply({unorm16(20000), unorm16(30000), unorm16(40000)});
  const Rgba16 got = shown.pixels()->pixel_at(9, 9);
  EXPECT_EQ(got, (Rgba16{quantize16(want[0]), quantize16(want[1]), quantize16(want[2]), 65535}));
}
