// Uploads of tiled rasters by tile identity, twin seeding, change tracking and read-backs into rasters.
#include "gpu/seam.h"
#include "gpu/transfer.h"
#include "raster/job.h"
#include "gpu_test_util.h"
#include "gpu_testing.h"

namespace {

using gpu::TileChanges;

// Every tile its own buffer, samples derived from the position and a seed.
RasterRgba16 patterned_rgba(uint64_t w, uint64_t h, uint16_t seed) {
  // The tile index goes into red and blue, so tiles differ from each other and one uploaded to the
  // wrong place shows. The sums wrap at 65536 on conversion.
  RasterRgba16 r = RasterRgba16::filled_rgba16(w, h, Rgba16{});
  for (size_t i = 0; i < r.tiles.size(); ++i) {
    // The buffer starts uninitialized, so the loop writes all TILE_SAMPLES, including those beyond
    // the image's edge.
    Tile<Rgba16> t = Tile<Rgba16>::uninitialized();
    Rgba16* d = t.make_mut();
    for (size_t k = 0; k < TILE_SAMPLES; ++k)
      d[k] = Rgba16{uint16_t(k * 7 + i + seed), uint16_t(k * 13 + seed), uint16_t(i * 31 + k), uint16_t(65535 - k)};
    r.tiles[i] = std::move(t);
  }
  return r;
}

RasterU16 patterned_plane(uint64_t w, uint64_t h, uint16_t seed) {
  RasterU16 r = RasterU16::new_constant_plane(w, h, 0);
  for (size_t i = 0; i < r.tiles.size(); ++i) {
    Tile<uint16_t> t = Tile<uint16_t>::uninitialized();
    uint16_t* d = t.make_mut();
    for (size_t k = 0; k < TILE_SAMPLES; ++k) d[k] = uint16_t(k * 3 + i * 101 + seed);
    r.tiles[i] = std::move(t);
  }
  return r;
}

// The texture's texels as raw bytes, rows packed.
std::vector<uint8_t> read_bytes(const gpu::GpuContext& ctx, const gpu::GpuTexture& t) {
  // Copies through a readback buffer with a row length of w texels, so no padding has to be
  // removed. The copy must be submitted before the wait, and the bytes taken out before the unmap.
  const uint32_t w = static_cast<uint32_t>(t.width), h = static_cast<uint32_t>(t.height);
  const uint64_t bpt = gpu::bytes_per_texel(t.format);
  gpu::Buffer b = ctx.device->create_buffer(uint64_t(w) * h * bpt, gpu::BufferUsage::Readback);
  gpu::Encoder enc(ctx.device);
  enc.copy_image_to_buffer(t.texture, 0, 0, w, h, b, 0, w);
  ctx.submit(enc.finish());
  // EXPECT rather than ASSERT, because ASSERT can only be used in functions returning void.
  EXPECT_TRUE(gpu::map_read_wait(ctx, b).ok());
  std::vector<uint8_t> out(uint64_t(w) * h * bpt);
  std::memcpy(out.data(), b->host, out.size());
  ctx.device->unmap(b);
  return out;
}

// Expected texture bytes of a raster in the upload format.
template <TileElement T>
std::vector<uint8_t> expected_bytes(const Raster<T>& r, gpu::TextureFormat f) {
  const std::vector<T> px = r.to_vec();
  const auto* s = reinterpret_cast<const uint16_t*>(px.data());
  // Counts 16-bit components, not pixels: 600 x 300 Rgba16 gives 720,000.
  const size_t n = px.size() * sizeof(T) / 2;
  // The 16-bit unorm formats store the samples unchanged; anything else is expected as 32-bit
  // floats of sample / 65535.
  if (f == gpu::TextureFormat::R16Unorm || f == gpu::TextureFormat::Rgba16Unorm)
    return std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(s), reinterpret_cast<const uint8_t*>(s) + n * 2);
  std::vector<uint8_t> out(n * 4);
  for (size_t i = 0; i < n; ++i) {
    float v = static_cast<float>(s[i]) / 65535.0f;
    std::memcpy(out.data() + i * 4, &v, 4);
  }
  return out;
}

// Runs each test once with the native upload format and once with floats forced. The switch and
// the upload log are shared by the whole process, so SetUp empties the log and TearDown turns the
// switch off again, also after a skipped or failed test.
struct Uploads : ::testing::TestWithParam<bool> {
  void SetUp() override {
    gputest::LogCapture::get();
    if (!gputest::any_vulkan_device()) GTEST_SKIP() << "no Vulkan device on this machine";
    auto c = gpu::context();
    ASSERT_TRUE(c.ok());
    ctx = *c;
    gpu::testing::force_float_uploads(GetParam());
    (void)gpu::testing::take_upload_log();
  }
  void TearDown() override { gpu::testing::force_float_uploads(false); }
  gpu::ContextRef ctx;
};

TEST_P(Uploads, SendOnlyChangedTilesAndReportThem) {
  std::vector<gpu::TileTextureEntry<Rgba16>> entries;
  RasterRgba16 r = patterned_rgba(600, 300, 1);  // 3 x 2 tiles, edges clipped
  auto first = gpu::upload_raster_texture(*ctx, entries, 42, r, 1);
  EXPECT_EQ(first.changes.kind, TileChanges::Kind::New);
  EXPECT_GT(first.version, 0u);
  auto log = gpu::testing::take_upload_log();
  // All six tiles travel in one staging buffer; the log holds the number of tiles per batch.
  EXPECT_EQ(log.staging_batches, (std::vector<uint64_t>{6}));
  ASSERT_EQ(entries.size(), 1u);
  // This reference stays valid while the entry keeps its texture; after the resize at the end it
  // must not be used.
  const gpu::GpuTexture& tex = *entries[0].texture;
  EXPECT_EQ(tex.format, GetParam() ? gpu::TextureFormat::Rgba32Float : gpu::upload_format_rgba(*ctx));
  EXPECT_EQ(read_bytes(*ctx, tex), expected_bytes(r, tex.format));

  // Unchanged: same version, nothing sent.
  auto again = gpu::upload_raster_texture(*ctx, entries, 42, r, 2);
  EXPECT_EQ(again.changes.kind, TileChanges::Kind::Unchanged);
  EXPECT_EQ(again.version, first.version);
  log = gpu::testing::take_upload_log();
  EXPECT_EQ(log.direct_writes + log.staging_batches.size(), 0u);
  EXPECT_EQ(entries[0].last_used, 2u);
  // A call with nothing to send still renews last_used, but last_changed keeps the stamp of the
  // last real upload.
  EXPECT_EQ(entries[0].last_changed, 1u);

  // One tile at the image's edge changes: one direct write of the clipped region.
  r.pixel_mut(599, 299) = Rgba16{1, 2, 3, 4};
  auto one = gpu::upload_raster_texture(*ctx, entries, 42, r, 3);
  EXPECT_EQ(one.changes.kind, TileChanges::Kind::Changed);
  // Tiles are numbered row by row: (599, 299) lies in column 2, row 1 of a grid three wide, so 1 *
  // 3 + 2 = 5.
  EXPECT_EQ(one.changes.indices, (std::vector<uint64_t>{5}));
  EXPECT_GT(one.version, first.version);
  log = gpu::testing::take_upload_log();
  EXPECT_EQ(log.direct_writes, 1u);
  EXPECT_TRUE(log.staging_batches.empty());
  EXPECT_EQ(read_bytes(*ctx, *entries[0].texture), expected_bytes(r, tex.format));

  // Three tiles: one staging buffer of three tiles.
  for (uint64_t x : {0u, 256u, 512u}) r.pixel_mut(x, 0) = Rgba16{9, 9, 9, 9};
  auto three = gpu::upload_raster_texture(*ctx, entries, 42, r, 4);
  EXPECT_EQ(three.changes.indices, (std::vector<uint64_t>{0, 1, 2}));
  log = gpu::testing::take_upload_log();
  EXPECT_EQ(log.staging_batches, (std::vector<uint64_t>{3}));
  EXPECT_EQ(read_bytes(*ctx, *entries[0].texture), expected_bytes(r, tex.format));

  // A new size: a new texture, the old entry gone.
  RasterRgba16 bigger = patterned_rgba(700, 300, 2);
  // The same key with a width of 700 cannot reuse the 600-wide texture, so everything counts as
  // new and no tile indices are needed.
  auto resized = gpu::upload_raster_texture(*ctx, entries, 42, bigger, 5);
  EXPECT_EQ(resized.changes.kind, TileChanges::Kind::New);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].texture->width, 700u);
}

TEST_P(Uploads, PlanesGoInBatchesOf64) {
  std::vector<gpu::TileTextureEntry<uint16_t>> entries;
  // 3323 x 2553 samples need 13 x 10 tiles, the last column and row cut; 130 splits into 64 + 64 +
  // 2.
  RasterU16 p = patterned_plane(13 * 256 - 5, 10 * 256 - 7, 3);  // 130 tiles
  auto r = gpu::upload_plane_texture(*ctx, entries, 1, p, 1);
  EXPECT_EQ(r.changes.kind, TileChanges::Kind::New);
  EXPECT_EQ(gpu::testing::take_upload_log().staging_batches, (std::vector<uint64_t>{64, 64, 2}));
  EXPECT_EQ(read_bytes(*ctx, *entries[0].texture), expected_bytes(p, entries[0].texture->format));
}

TEST_P(Uploads, DuplicatedLayerIsSeededFromItsTwin) {
  std::vector<gpu::TileTextureEntry<Rgba16>> entries;
  RasterRgba16 a = patterned_rgba(512, 512, 5);  // 4 tiles
  gpu::upload_raster_texture(*ctx, entries, 1, a, 1);
  (void)gpu::testing::take_upload_log();
  // Copying the raster shares the tile buffers, which is what lets the upload recognise layer 1 as
  // a twin under a different key.
  RasterRgba16 dup = a;  // shares every tile
  auto d = gpu::upload_raster_texture(*ctx, entries, 2, dup, 2);
  EXPECT_EQ(d.changes.kind, TileChanges::Kind::New);
  EXPECT_GT(d.version, entries[0].version);
  auto log = gpu::testing::take_upload_log();
  // The texture is copied on the GPU: no tile is sent from the CPU, yet the new entry gets a
  // version of its own.
  EXPECT_EQ(log.twin_copies, 1u);
  EXPECT_EQ(log.direct_writes + log.staging_batches.size(), 0u);
  EXPECT_EQ(read_bytes(*ctx, *entries[1].texture), read_bytes(*ctx, *entries[0].texture));

  // Exactly half the tiles shared: no twin, every tile sent.
  RasterRgba16 half = patterned_rgba(512, 512, 9);
  // Two of four tiles match layer 1, which is not more than half, so a copy would not be made and
  // all four go in one batch.
  half.tiles[0] = a.tiles[0];
  half.tiles[1] = a.tiles[1];
  gpu::upload_raster_texture(*ctx, entries, 3, half, 3);
  log = gpu::testing::take_upload_log();
  EXPECT_EQ(log.twin_copies, 0u);
  EXPECT_EQ(log.staging_batches, (std::vector<uint64_t>{4}));
  // Three of four shared: twin, then the one differing tile by direct write.
  RasterRgba16 most = a;
  // Tile 3 comes from the other pattern, so it differs from layer 1 in both identity and content
  // and has to be written over the copy.
  most.tiles[3] = half.tiles[3];
  gpu::upload_raster_texture(*ctx, entries, 4, most, 4);
  log = gpu::testing::take_upload_log();
  EXPECT_EQ(log.twin_copies, 1u);
  EXPECT_EQ(log.direct_writes, 1u);
  // Comparing with the raster, not with layer 1's texture, shows that the differing tile replaced
  // the copied one.
  EXPECT_EQ(read_bytes(*ctx, *entries.back().texture), expected_bytes(most, entries.back().texture->format));
}

INSTANTIATE_TEST_SUITE_P(Formats, Uploads, ::testing::Values(false, true),
                         [](const auto& i) { return i.param ? std::string("Float") : std::string("Native"); });

// The program runs without a seam: uploads then go through unrecorded (no lock, nothing kept however long the
// session) and still send exactly the changed tiles.
TEST(Uploads16, WithoutASeamNothingIsRecorded) {
  gputest::LogCapture::get();
  if (!gputest::any_vulkan_device()) GTEST_SKIP() << "no Vulkan device on this machine";
  // What earlier tests in this process recorded is not this test's.
  (void)gpu::testing::take_upload_log();
  // The seam is process-wide. It is put back after the block below, before the log is read.
  gpu::install_seam(nullptr);
  ASSERT_EQ(gpu::seam(), nullptr);
  {
    auto c = gpu::context();
    ASSERT_TRUE(c.ok());
    std::vector<gpu::TileTextureEntry<Rgba16>> entries;
    RasterRgba16 r = patterned_rgba(600, 300, 5);
    for (uint64_t stamp = 1; stamp <= 40; ++stamp) {
      // Each round writes a new value at another position, so there is something to send every
      // time: at stamp 40 the pixel is (280, 140).
      r.pixel_mut((stamp * 37) % 600, (stamp * 11) % 300) = Rgba16{uint16_t(stamp), 2, 3, 4};
      auto up = gpu::upload_raster_texture(**c, entries, 7, r, stamp);
      // The first round reports New and later ones a change, so the test only rules out Unchanged.
      EXPECT_NE(up.changes.kind, TileChanges::Kind::Unchanged);
    }
    ASSERT_EQ(entries.size(), 1u);
    // After forty partial uploads the whole texture must equal the raster; a tile missed in any
    // round without a later resend would show here.
    EXPECT_EQ(read_bytes(**c, *entries[0].texture), expected_bytes(r, entries[0].texture->format));
  }
  gpu::testing::install();
  const auto log = gpu::testing::take_upload_log();
  EXPECT_EQ(log.direct_writes + log.staging_batches.size() + log.twin_copies, 0u);
}

TEST(Uploads16, FloatConversionDividesBy65535) {
  GPU_CONTEXT_OR_SKIP(ctx);
  gpu::testing::force_float_uploads(true);
  std::vector<gpu::TileTextureEntry<uint16_t>> entries;
  RasterU16 p = RasterU16::new_constant_plane(3, 1, 0);
  p.pixel_mut(0, 0) = 65535;
  p.pixel_mut(1, 0) = 32768;
  gpu::upload_plane_texture(*ctx, entries, 1, p, 1);
  gpu::testing::force_float_uploads(false);
  auto v = gputest::read_float_texture(*ctx, *entries[0].texture);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0], 1.0f);
  // Slightly over one half; dividing by 65536 instead would give exactly 0.5.
  EXPECT_EQ(v[1], 32768.0f / 65535.0f);
  EXPECT_EQ(v[2], 0.0f);
}

TEST(TileTracking, ReportsNewUnchangedAndChangedTiles) {
  std::vector<gpu::TileTrackEntry<Rgba16>> entries;
  // Change tracking keeps entries by key like the uploads but needs no GPU, so this test has no
  // device check.
  RasterRgba16 r = RasterRgba16::filled_rgba16(600, 300, Rgba16{1, 1, 1, 1});
  EXPECT_EQ(gpu::track_tile_changes(entries, 5, r, 1).kind, TileChanges::Kind::New);
  EXPECT_EQ(gpu::track_tile_changes(entries, 5, r, 2).kind, TileChanges::Kind::Unchanged);
  EXPECT_EQ(entries[0].last_used, 2u);
  r.pixel_mut(300, 10) = Rgba16{};
  r.pixel_mut(10, 280) = Rgba16{};
  auto c = gpu::track_tile_changes(entries, 5, r, 3);
  EXPECT_EQ(c.kind, TileChanges::Kind::Changed);
  // (300, 10) is column 1 of row 0 and (10, 280) column 0 of row 1; with three tiles per row these
  // are 1 and 3.
  EXPECT_EQ(c.indices, (std::vector<uint64_t>{1, 3}));
  // Reporting a change also records the new tiles, so the same raster is unchanged on the next
  // call.
  EXPECT_EQ(gpu::track_tile_changes(entries, 5, r, 4).kind, TileChanges::Kind::Unchanged);
  RasterRgba16 other = RasterRgba16::filled_rgba16(10, 10, Rgba16{});
  // A different size under the same key starts over and replaces the entry instead of adding a
  // second one.
  EXPECT_EQ(gpu::track_tile_changes(entries, 5, other, 5).kind, TileChanges::Kind::New);
  EXPECT_EQ(entries.size(), 1u);
}

std::vector<float> float_pattern(uint32_t w, uint32_t h) {
  std::vector<float> v(size_t(w) * h * 4);
  // Every component gets its own value, so a read shifted by a row, a pixel or a channel cannot
  // match by chance.
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(i) * 0.37f - 11.0f;
  return v;
}

TEST(ReadBack, IntoRasterIsBitExactWithinTheRectangle) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const uint32_t tw = 300, th = 40;
  auto data = float_pattern(tw, th);
  data[5] = -0.0f;
  data[9] = std::numeric_limits<float>::denorm_min();
  gpu::GpuTexture tex = gputest::make_float_texture(*ctx, tw, th, gpu::TextureFormat::Rgba32Float, data);
  const RgbaF32 fill{7, 7, 7, 7};
  RasterRgbaF32 r = RasterRgbaF32::filled_rgba_f32(700, 300, fill);
  RasterRgbaF32 before = r;
  // The texture placed at (260, 240) covers x 260..560 and y 240..280, so only 300..560 by
  // 250..280 may be written. That area crosses tile borders at x = 512 and y = 256.
  const PixelRect rect{300, 250, 580, 300};
  ASSERT_TRUE(gpu::read_back_into_raster(*ctx, tex, r, 260, 240, rect).ok());
  for (uint64_t y = 0; y < 300; ++y)
    for (uint64_t x = 0; x < 700; ++x) {
      const RgbaF32 got = r.pixel_at(x, y);
      const bool inside = x >= rect.x0 && x < rect.x1 && y >= rect.y0 && y < rect.y1 && x >= 260 && x < 260 + tw &&
                          y >= 240 && y < 240 + th;
      if (inside) {
        const float* want = &data[((y - 240) * tw + (x - 260)) * 4];
        // Compares the 16 bytes of a pixel rather than float values, since == would treat 0 and -0
        // as equal.
        ASSERT_EQ(std::memcmp(&got, want, 16), 0) << x << "," << y;
      } else {
        ASSERT_EQ(std::memcmp(&got, &fill, 16), 0) << x << "," << y;
      }
    }
  // The copy handed out earlier keeps its content.
  EXPECT_EQ(std::memcmp(&before.pixel_at(300, 260), &fill, 16), 0);
  // An empty rectangle does nothing.
  EXPECT_TRUE(gpu::read_back_into_raster(*ctx, tex, r, 0, 0, PixelRect{5, 5, 5, 9}).ok());
}

TEST(ReadBack, TextureRectAndRegionWithClipping) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const uint32_t tw = 1, th = 3;
  auto thin = float_pattern(tw, th);
  gpu::GpuTexture t1 = gputest::make_float_texture(*ctx, tw, th, gpu::TextureFormat::Rgba32Float, thin);
  auto r1 = gpu::read_back_texture_rect(*ctx, t1, PixelRect{0, 1, 1, 3});
  ASSERT_TRUE(r1.ok());
  EXPECT_EQ(r1->width, 1u);
  EXPECT_EQ(r1->height, 2u);
  // The rectangle starts at row 1, so its pixel (0, 1) is texture row 2, at float 2 * 1 * 4 = 8.
  EXPECT_EQ(std::memcmp(&r1->pixel_at(0, 1), &thin[8], 16), 0);

  auto data = float_pattern(200, 100);
  auto top = std::make_shared<gpu::GpuTexture>(
      gputest::make_float_texture(*ctx, 200, 100, gpu::TextureFormat::Rgba32Float, data));
  // The 200 x 100 texture lies at (50, 20) in a document of 240 x 110, so it reaches past the
  // document's right and bottom edges.
  gpu::CompositeReadSource src{top, nullptr, ctx, 50, 20, 240, 110};
  // Reaches beyond the document: clipped to it.
  auto ok = gpu::read_back_region(src, PixelRect{200, 100, 400, 400});
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->color.width, 40u);
  EXPECT_EQ(ok->color.height, 10u);
  EXPECT_FALSE(ok->k_lane.has_value());
  // Pixel (3, 2) of the result is (203, 102) in the document and (153, 82) in the texture.
  EXPECT_EQ(std::memcmp(&ok->color.pixel_at(3, 2), &data[((100 - 20 + 2) * 200 + (200 - 50 + 3)) * 4], 16), 0);
  struct Bad {
    PixelRect r;
  };
  // In order: wholly right of the document, starting left of the composite's x = 50, starting
  // above its y = 20, and zero wide. Unlike read_back_into_raster, an empty rectangle is an error
  // here.
  for (Bad b : {Bad{{240, 0, 300, 10}}, Bad{{40, 30, 60, 40}}, Bad{{60, 10, 70, 30}}, Bad{{60, 30, 60, 40}}}) {
    auto f = gpu::read_back_region(src, b.r);
    ASSERT_FALSE(f.ok());
    EXPECT_EQ(f.error(), gpu::GpuDevelopError::Failed);
  }
  // A composite not covering the rectangle fails; one with a K lane returns both.
  gpu::CompositeReadSource small{top, top, ctx, 0, 0, 500, 500};
  EXPECT_FALSE(gpu::read_back_region(small, PixelRect{150, 0, 260, 10}).ok());
  auto both = gpu::read_back_region(small, PixelRect{0, 0, 10, 10});
  ASSERT_TRUE(both.ok());
  ASSERT_TRUE(both->k_lane.has_value());
  EXPECT_EQ(std::memcmp(&both->k_lane->pixel_at(9, 9), &data[(9 * 200 + 9) * 4], 16), 0);
}

TEST(ReadBack, RastersFromRowsKeepTheFillOutside) {
  std::vector<RgbaF32> texels(300 * 2);
  for (size_t i = 0; i < texels.size(); ++i) texels[i] = RgbaF32{float(i), 0, 0, 1};
  RasterRgbaF32 r = gpu::raster_from_rows(300, 2, RgbaF32{0, 0, 0, 0}, texels.data());
  EXPECT_EQ(r.tiles_x, 2u);
  EXPECT_EQ(r.pixel_at(299, 1).r, 599.0f);
  // Tile 1 starts at x = 256, so its column 44 is x = 300, the first one past the image, and row 5
  // is below it too. The unused part of an edge tile must hold the fill.
  EXPECT_EQ(r.tiles[1].data()[300 - 256 + 256 * 5].a, 0.0f);  // outside the image: fill
  std::vector<uint8_t> bytes(16 + 2 * 64);
  float v = 2.5f;
  // The data starts at byte 16 with rows 64 bytes apart, of which two pixels use 32. Pixel (1, 1)
  // is at 16 + 64 + 16 = 96.
  std::memcpy(bytes.data() + 16 + 64 + 16, &v, 4);
  RasterRgbaF32 p = gpu::raster_from_rgba32f(2, 2, RgbaF32{1, 1, 1, 1}, bytes.data(), 16, 64);
  EXPECT_EQ(p.pixel_at(1, 1).r, 2.5f);
  EXPECT_EQ(p.pixel_at(0, 0).r, 0.0f);
}

TEST(TileView, SharesTheTilesOfAnAlignedRectangle) {
  RasterRgba16 r = patterned_rgba(1100, 600, 1);  // 5 x 3 tiles
  // The origin (512, 256) is on tile borders, so whole tiles can be shared: columns 2 and 3 of row
  // 1. The far edges need not be aligned; the width and height cut them.
  RasterRgba16 v = gpu::tile_view(r, PixelRect{512, 256, 812, 266});
  EXPECT_EQ(v.width, 300u);
  EXPECT_EQ(v.height, 10u);
  ASSERT_EQ(v.tiles.size(), 2u);
  EXPECT_TRUE(v.tiles[0].same_buffer(r.tiles[1 * 5 + 2]));
  EXPECT_TRUE(v.tiles[1].same_buffer(r.tiles[1 * 5 + 3]));
  // Reaches past the raster and is clipped to 1100 - 1024 = 76 by 600 - 512 = 88, leaving only the
  // last tile, 2 * 5 + 4 = 14.
  RasterRgba16 edge = gpu::tile_view(r, PixelRect{1024, 512, 2000, 2000});
  EXPECT_EQ(edge.width, 76u);
  EXPECT_EQ(edge.height, 88u);
  EXPECT_TRUE(edge.tiles[0].same_buffer(r.tiles[14]));
}

}  // namespace

namespace {

TEST(ReadBack, CancelledJobLeavesTilesAtTheFill) {
  std::vector<RgbaF32> texels(300 * 300, RgbaF32{1, 2, 3, 4});
  auto job = Job::create();
  job->cancel();
  // The job is cancelled before the work starts, and running inside job::run is what makes the
  // conversion notice it. The call still returns a raster of full size, with no texel copied.
  RasterRgbaF32 r = job::run(job, false, [&] { return gpu::raster_from_rows(300, 300, RgbaF32{9, 9, 9, 9}, texels.data()); });
  // The three positions lie in tiles 0, 3 and 2 of the 2 x 2 grid.
  for (auto [x, y] : {std::pair<uint64_t, uint64_t>{0, 0}, {299, 299}, {10, 280}}) EXPECT_EQ(r.pixel_at(x, y).r, 9.0f);
  RasterRgbaF32 done = gpu::raster_from_rows(300, 300, RgbaF32{9, 9, 9, 9}, texels.data());
  EXPECT_EQ(done.pixel_at(299, 299).r, 1.0f);
}

}  // namespace

namespace {

// Parts of several sizes share one larger texture: a tile cut at one part's edge is sent again, whole, when the
// next part needs more of it, and tiles in place are not sent again.
TEST(UploadsSharedSize, TilesCutAtAnEarlierEdgeAreCompletedLater) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const RasterRgba16 doc = patterned_rgba(612, 300, 5);
  // Both views share the tiles of `doc`, so tile identity alone would call column 1 unchanged; the
  // upload also has to know how much of a tile was sent.
  const RasterRgba16 narrow = gpu::tile_view(doc, PixelRect{0, 0, 356, 300});
  const RasterRgba16 wide = gpu::tile_view(doc, PixelRect{0, 0, 612, 300});
  std::vector<gpu::TileTextureEntry<Rgba16>> entries;
  gpu::upload_raster_texture(*ctx, entries, 1, narrow, 1, 700, 400);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].texture->width, 700u);
  // Kept as a raw pointer to show that the second upload fills the same texture instead of making
  // a new one.
  const gpu::GpuTexture* tex = entries[0].texture.get();
  const gpu::UploadResult r = gpu::upload_raster_texture(*ctx, entries, 1, wide, 2, 700, 400);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].texture.get(), tex);  // refilled in place
  // Tiles (1, 0) and (1, 1) were cut at 356 and go again; (0, 0) and (0, 1) stay; column 2 is new.
  EXPECT_EQ(r.changes.indices, (std::vector<uint64_t>{1, 2, 4, 5}));
  const std::vector<uint8_t> got = read_bytes(*ctx, *tex);
  const std::vector<uint8_t> want = expected_bytes(wide, tex->format);
  const uint64_t bpt = gpu::bytes_per_texel(tex->format);
  size_t bad = 0;
  // Texture rows are 700 texels apart but the raster's 612, so rows are compared one at a time and
  // the area outside the part is ignored.
  for (uint64_t y = 0; y < 300; ++y)
    bad += std::memcmp(&got[(y * 700) * bpt], &want[(y * 612) * bpt], 612 * bpt) != 0;
  EXPECT_EQ(bad, 0u);
}

}  // namespace
