// A raw layer's pixels from its photo: the GPU development, the geometry edits at the developed size, the
// layer's size and the document's mode; and the full-size development of a document's stale raw layers.
#include <gtest/gtest.h>

#include <cmath>

#include "color/cmyk.h"
#include "develop_fixtures.h"
#include "develop_gpu/develop_raw.h"
#include "develop_gpu/driver.h"
#include "gpu/gpu_test_util.h"
#include "io/develop_full.h"

namespace {

RawLayer layer_of(const devtest::Photo& p, std::vector<GeomOp> ops = {}) {
  RawLayer r;
  r.develop = devtest::plain();
  r.width = p.image.width;
  r.height = p.image.height;
  r.geometry = std::move(ops);
  return r;
}

TEST(DevelopRaw, GeometrySizeAndMode) {
  GPU_CONTEXT_OR_SKIP(ctx);
  auto p = devtest::scene(96, 64);
  const RawLayer plain = layer_of(p);
  auto direct = develop_gpu::develop_on_gpu(p.image, *p.raw, plain.shot, plain.develop, 1, Space::AdobeRgb);
  auto same = develop_gpu::develop_raw(plain, p.image, *p.raw, 1, Mode::Rgb, Space::AdobeRgb, 96, 64);
  ASSERT_TRUE(direct.ok());
  ASSERT_TRUE(same.ok());
  for (uint64_t y = 0; y < 64; y += 7)
    for (uint64_t x = 0; x < 96; x += 5) ASSERT_EQ(same->pixels.pixel_at(x, y), direct->raster.pixel_at(x, y));
  EXPECT_FALSE(same->k_plane);
  // A quarter turn clockwise: the developed pixel at (x, y) lands at (H - 1 - y, x).
  auto turned = develop_gpu::develop_raw(layer_of(p, {GeomOp::rotate(true)}), p.image, *p.raw, 1, Mode::Rgb,
                                         Space::AdobeRgb, 64, 96);
  ASSERT_TRUE(turned.ok());
  EXPECT_EQ(turned->pixels.pixel_at(64 - 1 - 10, 20), direct->raster.pixel_at(20, 10));
  // A crop in full-size pixels of a photo developed at half size: the numbers are halved.
  RawLayer cropped = layer_of(p, {GeomOp::crop_rect(20, 40, 100, 120)});
  cropped.width = 192;
  auto crop = develop_gpu::develop_raw(cropped, p.image, *p.raw, 0.5f, Mode::Rgb, Space::AdobeRgb, 40, 40);
  ASSERT_TRUE(crop.ok());
  EXPECT_EQ(crop->pixels.pixel_at(0, 0), direct->raster.pixel_at(10, 20));
  // Another layer size resamples; Gray is one gray channel; past 30000 a side is too large.
  auto half = develop_gpu::develop_raw(plain, p.image, *p.raw, 1, Mode::Rgb, Space::AdobeRgb, 48, 32);
  ASSERT_TRUE(half.ok());
  EXPECT_EQ(half->pixels.width, 48u);
  EXPECT_NEAR(half->pixels.pixel_at(24, 16).g, direct->raster.pixel_at(49, 33).g, 1500);
  auto gray = develop_gpu::develop_raw(plain, p.image, *p.raw, 1, Mode::Gray, Space::Srgb, 96, 64);
  ASSERT_TRUE(gray.ok());
  const Rgba16 g = gray->pixels.pixel_at(30, 30);
  EXPECT_EQ(g.r, g.g);
  EXPECT_EQ(g.b, g.g);
  EXPECT_GT(g.g, 0);
  auto big = develop_gpu::develop_raw(plain, p.image, *p.raw, 1, Mode::Rgb, Space::Srgb, 30001, 10);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error(), gpu::GpuDevelopError::TooLarge);
  // CMYK: the ProPhoto development converted, with its K plane.
  auto cmyk = develop_gpu::develop_raw(plain, p.image, *p.raw, 1, Mode::Cmyk, Space::Srgb, 96, 64);
  ASSERT_TRUE(cmyk.ok());
  ASSERT_TRUE(cmyk->k_plane);
  auto prophoto = develop_gpu::develop_raw(plain, p.image, *p.raw, 1, Mode::Rgb, Space::ProPhoto, 96, 64);
  ASSERT_TRUE(prophoto.ok());
  const auto [ink, k] = cmyk::image_from_rgb_with_k(prophoto->pixels, Space::ProPhoto);
  for (uint64_t y = 0; y < 64; y += 9)
    for (uint64_t x = 0; x < 96; x += 7) {
      ASSERT_EQ(cmyk->pixels.pixel_at(x, y), ink.pixel_at(x, y));
      ASSERT_EQ(cmyk->k_plane->pixel_at(x, y), k.pixel_at(x, y));
    }
}

// The crop to a frame and the perspective warp, in full-size numbers, on a photo developed at half size.
TEST(DevelopRaw, CropToAndWarpAtTheDevelopedSize) {
  GPU_CONTEXT_OR_SKIP(ctx);
  auto p = devtest::scene(96, 64);
  const RawLayer plain = layer_of(p);
  auto direct = develop_gpu::develop_on_gpu(p.image, *p.raw, plain.shot, plain.develop, 1, Space::AdobeRgb);
  ASSERT_TRUE(direct.ok());
  auto half_size = [&](GeomOp op, uint64_t tw, uint64_t th) {
    RawLayer l = layer_of(p, {op});
    l.width = 192;
    return develop_gpu::develop_raw(l, p.image, *p.raw, 0.5f, Mode::Rgb, Space::AdobeRgb, tw, th);
  };
  // A straight frame centred at (60, 40), 40 x 30: at half size 20 x 15 from (20, 13) once snapped, copied exactly.
  GeomOp straight;
  straight.kind = GeomOp::Kind::CropTo;
  straight.crop_to = {60.0f, 40.0f, 40.0f, 30.0f, 0.0f};
  auto crop = half_size(straight, 20, 15);
  ASSERT_TRUE(crop.ok());
  for (uint64_t y = 0; y < 15; ++y)
    for (uint64_t x = 0; x < 20; ++x) ASSERT_EQ(crop->pixels.pixel_at(x, y), direct->raster.pixel_at(x + 20, y + 13));
  // A quarter turn about the photo's centre: the rotated frame's first row runs down the photo's column.
  GeomOp turned = straight;
  turned.crop_to = {96.0f, 64.0f, 40.0f, 40.0f, float(M_PI / 2)};
  auto rotated = half_size(turned, 20, 20);
  ASSERT_TRUE(rotated.ok());
  // Output (x, y) samples the source at (48 - (y + 0.5 - 10), 32 + (x + 0.5 - 10)).
  const Rgba16 a = rotated->pixels.pixel_at(3, 5), b = direct->raster.pixel_at(48 - 5 + 10 - 1, 32 + 3 - 10);
  EXPECT_NEAR(a.g, b.g, 2);
  // Damaged frames are skipped: far past the layer limit, or rotated to more than four times the photo.
  for (GeomOp::CropRect bad : {GeomOp::CropRect{96, 64, 80000, 40, 0}, GeomOp::CropRect{96, 64, 400, 300, 0.1f}}) {
    GeomOp op = straight;
    op.crop_to = bad;
    auto kept = half_size(op, 96, 64);
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(kept->pixels.pixel_at(17, 23), direct->raster.pixel_at(17, 23));
  }
  // A warp moving the picture by (10, 6) full-size pixels moves it by (5, 3) at half size.
  GeomOp warp;
  warp.kind = GeomOp::Kind::Warp;
  warp.warp = {1, 0, 10, 0, 1, 6, 0, 0, 1};
  auto warped = half_size(warp, 96, 64);
  ASSERT_TRUE(warped.ok());
  for (uint64_t y = 0; y < 60; y += 7)
    for (uint64_t x = 0; x < 90; x += 11) ASSERT_EQ(warped->pixels.pixel_at(x, y), direct->raster.pixel_at(x + 5, y + 3));
  EXPECT_EQ(warped->pixels.pixel_at(95, 63).a, 0);  // uncovered: transparent
}

// A layer in film-scan mode is read as linear light: its pixels are the scan development's, not the photo's, and
// its key differs from the photo's, so pixels developed before the conversion count as stale.
TEST(DevelopRaw, FilmScanModeDevelopsTheLinearLight) {
  GPU_CONTEXT_OR_SKIP(ctx);
  auto p = devtest::scene(48, 32);
  RawLayer photo = layer_of(p);
  RawLayer scan = photo;
  scan.scan_mode = 1;
  Develop linear = photo.develop;
  linear.scan = true;
  auto want = develop_gpu::develop_on_gpu(p.image, *p.raw, photo.shot, linear, 1, Space::Srgb);
  auto got = develop_gpu::develop_raw(scan, p.image, *p.raw, 1, Mode::Rgb, Space::Srgb, 48, 32);
  auto as_photo = develop_gpu::develop_raw(photo, p.image, *p.raw, 1, Mode::Rgb, Space::Srgb, 48, 32);
  ASSERT_TRUE(want.ok() && got.ok() && as_photo.ok());
  bool differs = false;
  for (uint64_t y = 0; y < 32; y += 3)
    for (uint64_t x = 0; x < 48; x += 3) {
      ASSERT_EQ(got->pixels.pixel_at(x, y), want->raster.pixel_at(x, y)) << x << "," << y;
      differs |= !(got->pixels.pixel_at(x, y) == as_photo->pixels.pixel_at(x, y));
    }
  EXPECT_TRUE(differs);
  EXPECT_NE(develop_key(scan, Mode::Rgb, Space::Srgb, 48, 32), develop_key(photo, Mode::Rgb, Space::Srgb, 48, 32));
  EXPECT_EQ(develop_key(scan, Mode::Rgb, Space::Srgb, 48, 32), develop_key(scan, Mode::Rgb, Space::Srgb, 48, 32));
}

TEST(DevelopRaw, DocumentLayersDevelopOnlyWhenStale) {
  Document d = Document::new_with_layer(RasterRgba16::filled(8, 8, Rgba16{1, 2, 3, 65535}), "photo");
  RawLayer raw;
  raw.source = std::make_shared<RawSource>(RawSource{"fp", std::nullopt, nullptr, false});
  d.layers[0].raw = raw;
  int opened = 0;
  RawJobSteps steps;
  steps.open = [&](const std::vector<uint8_t>&) -> Result<std::pair<uint64_t, uint64_t>, FileError> {
    ++opened;
    return fail(FileError{"LibRaw -2: unsupported", FileErrorKind::Unsupported});
  };
  steps.fits = [](uint64_t, uint64_t) { return true; };
  steps.decode = [](const std::vector<uint8_t>&, DecodeKind, bool,
                   const std::atomic<uint32_t>*) -> Result<RawFollowUpInput, FileError> {
    return fail(FileError{"LibRaw -1: failed", FileErrorKind::Corrupt});
  };
  // Current: nothing is decoded.
  d.layers[0].raw->developed_key = develop_key(*d.layers[0].raw, d.mode, d.space, 8, 8);
  auto current = io::develop_raw_layers_full(d, {}, steps, nullptr);
  ASSERT_TRUE(current.ok());
  EXPECT_TRUE(current->empty());
  EXPECT_EQ(opened, 0);
  // Stale with a photo that is not at hand, or that no decoder opens: the layer keeps its pixels and is named.
  d.layers[0].raw->developed_key = 1;
  auto gone = io::develop_raw_layers_full(d, {}, steps, nullptr);
  ASSERT_TRUE(gone.ok());
  EXPECT_EQ(*gone, std::vector<std::string>{"photo"});
  EXPECT_EQ(d.layers[0].pixels()->pixel_at(3, 3), (Rgba16{1, 2, 3, 65535}));
  d.layers[0].raw->source = std::make_shared<RawSource>(
      RawSource{"fp", std::nullopt, std::make_shared<const std::vector<uint8_t>>(4, uint8_t{0}), true});
  auto unopened = io::develop_raw_layers_full(d, {}, steps, nullptr);
  ASSERT_TRUE(unopened.ok());
  EXPECT_EQ(*unopened, std::vector<std::string>{"photo"});
  EXPECT_EQ(opened, 1);
  // The decoder's own failure ends the call with its message, as a development that failed (the file being
  // written is not the damaged one).
  steps.open = [](const std::vector<uint8_t>&) -> Result<std::pair<uint64_t, uint64_t>, FileError> {
    return std::pair<uint64_t, uint64_t>{8, 8};
  };
  auto broken = io::develop_raw_layers_full(d, {}, steps, nullptr);
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().kind, FileErrorKind::RawDevelop);
  EXPECT_EQ(broken.error().message, "LibRaw -1: failed");
  // A stop stays a stop.
  steps.decode = [](const std::vector<uint8_t>&, DecodeKind, bool,
                   const std::atomic<uint32_t>*) -> Result<RawFollowUpInput, FileError> {
    return fail(FileError{"LibRaw -80: cancelled", FileErrorKind::Cancelled});
  };
  auto stopped = io::develop_raw_layers_full(d, {}, steps, nullptr);
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().kind, FileErrorKind::Cancelled);
  EXPECT_EQ(d.layers[0].pixels()->pixel_at(3, 3), (Rgba16{1, 2, 3, 65535}));
}

}  // namespace
