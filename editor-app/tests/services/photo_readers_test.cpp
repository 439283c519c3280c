// The library's readers as the program installs them: a raw without an embedded preview, or with a saved
// development, is thumbnailed from a small development of a half-size decode, with the saved settings and
// geometry edits when there are some; a paste on a raw with nothing saved starts from what the photo opens with.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "app_test_support.h"
#include "catalog/database.h"
#include "catalog/jobs.h"
#include "develop/develop_defaults.h"
#include "develop/preset.h"
#include "dngwrite.h"
#include "services/photo_readers.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// A 200 x 100 dark grey linear DNG without an embedded preview (one sample a pixel: a monochrome sensor).
std::vector<uint8_t> grey_dng(DngPixels::Kind kind = DngPixels::Kind::Rgb) {
  const std::vector<float> px(200 * 100 * (kind == DngPixels::Kind::Rgb ? 3 : 1), 0.05f);
  DngDesc d;
  d.make = "Kestrava";
  d.model = "Test";
  d.width = 200;
  d.height = 100;
  auto bytes = write_linear_dng(d, DngPixels{kind, px}, DngColour{{1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 1, 1}});
  EXPECT_TRUE(bytes.ok());
  return bytes.ok() ? std::move(*bytes) : std::vector<uint8_t>{};
}

void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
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

// The unticked groups of a paste keep what the photo opens with, also what the decode decides (a monochrome
// sensor's black-and-white treatment turns the automatic aberration correction off).
TEST(PhotoReaders, APasteOnARawWithNothingSavedStartsFromWhatItOpensWith) {
  AppEnv env;
  library::PhotoReaders readers = library::photo_readers();
  install_photo_readers(readers);
  Develop copied = develop_default();
  copied.exposure = 1.0f;
  copied.ca_auto = true;
  const PresetFile preset =
      make_develop_preset("copy", copied, filter_preset_groups(PresetKind::Develop, std::vector<uint8_t>{0, 1, 2, 3, 4}));
  catalog::Catalog closed;
  for (const auto kind : {DngPixels::Kind::Rgb, DngPixels::Kind::Mono}) {
    const bool mono = kind == DngPixels::Kind::Mono;
    SCOPED_TRACE(mono ? "monochrome" : "colour");
    const fs::path photo = env.dir() / (mono ? "mono.dng" : "colour.dng");
    write_bytes(photo, grey_dng(kind));
    auto opened = readers.open_raw(photo);
    if (!opened) GTEST_SKIP() << "no raw development here: " << opened.error().message;
    std::optional<Develop> opens_with;
    for (const Layer& l : opened->layers)
      if (l.raw) opens_with = l.raw->develop;
    ASSERT_TRUE(opens_with);
    if (mono) EXPECT_FALSE(opens_with->ca_auto) << "the fixture is not taken for a monochrome sensor";
    library::JobProgress progress;
    EXPECT_EQ(library::paste_job(closed, {{photo, "", 0}}, preset, 0, progress, readers),
              (library::JobResult{"develop.pasted.all", {1}, false}));
    auto back = parse_sidecar(read_text(sidecar_path(photo)));
    ASSERT_TRUE(back);
    const Develop want = Develop::parse(apply_develop_preset(preset, *opens_with).to_text());
    EXPECT_EQ(back->sidecar.develop.to_text(), want.to_text());
    EXPECT_EQ(back->sidecar.develop.process, opens_with->process);
    EXPECT_EQ(back->sidecar.develop.ca_auto, opens_with->ca_auto);
  }
}

}  // namespace
