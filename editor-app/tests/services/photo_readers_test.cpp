// The library's readers as the program installs them: a raw without an embedded preview, or with a saved
// development, is thumbnailed from a small development of a half-size decode, with the saved settings and
// geometry edits when there are some.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "app_test_support.h"
#include "catalog/database.h"
#include "dngwrite.h"
#include "services/photo_readers.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// A 200 x 100 dark grey linear DNG without an embedded preview.
std::vector<uint8_t> grey_dng() {
  const std::vector<float> px(200 * 100 * 3, 0.05f);
  DngDesc d;
  d.make = "Kestrava";
  d.model = "Test";
  d.width = 200;
  d.height = 100;
  auto bytes = write_linear_dng(d, DngPixels{DngPixels::Kind::Rgb, px}, DngColour{{1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 1, 1}});
  EXPECT_TRUE(bytes.ok());
  return bytes.ok() ? std::move(*bytes) : std::vector<uint8_t>{};
}

double mean(const library::Rgb8& px) {
  double sum = 0;
  for (uint8_t v : px.pixels) sum += v;
  return px.pixels.empty() ? 0 : sum / double(px.pixels.size());
}

TEST(PhotoReaders, RawThumbnailsDevelopWithTheSavedSettings) {
  AppEnv env;
  library::PhotoReaders readers = library::photo_readers();
  install_photo_readers(readers);
  const fs::path photo = env.dir() / "p.dng";
  const std::vector<uint8_t> bytes = grey_dng();
  {
    std::ofstream out(photo, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  catalog::Catalog closed;
  auto plain = library::build_thumbnail(closed, photo, readers);
  if (!plain) GTEST_SKIP() << "no raw development here";

  GeomOp square;
  square.kind = GeomOp::Kind::CropTo;
  square.crop_to = {100.0f, 50.0f, 80.0f, 80.0f, 0.0f};
  struct Case {
    const char* name;
    std::optional<float> exposure;
    std::vector<GeomOp> geometry;
    uint32_t width, height;
    bool brighter;
  };
  const Case cases[] = {
      {"the default development, at the photo's size (not the half decode's)", std::nullopt, {}, 200, 100, false},
      {"saved two stops brighter", 2.0f, {}, 200, 100, true},
      {"saved with a square crop", 0.0f, {square}, 80, 80, false},
  };
  const double base = mean(*library::thumbnail_pixels_from_preview(library::RawThumbnail{plain->bytes, {}, 0, 0, 0}, 384));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(sidecar_path(photo));
    if (c.exposure) {
      PhotoSidecar s;
      s.fingerprint = photo_fingerprint(bytes);
      s.develop.exposure = *c.exposure;
      s.geometry = c.geometry;
      ASSERT_TRUE(save_sidecar(photo, s).ok());
    }
    auto t = library::build_thumbnail(closed, photo, readers);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->width, c.width);
    EXPECT_EQ(t->height, c.height);
    auto px = library::thumbnail_pixels_from_preview(library::RawThumbnail{t->bytes, {}, 0, 0, 0}, 384);
    ASSERT_TRUE(px);
    if (c.brighter) EXPECT_GT(mean(*px), base + 30) << base;
    else EXPECT_NEAR(mean(*px), base, 12) << base;
  }
}

}  // namespace
