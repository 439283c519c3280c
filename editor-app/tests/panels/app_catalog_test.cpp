// The catalog and the library's readers as the application installs them at start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "app_test_support.h"
#include "catalog/database.h"
#include "catalog/thumbnail.h"
#include "io/image_open.h"
#include "shell/logfile.h"
#include "services/photo_readers.h"
#include "psd/psd_save.h"

namespace fs = std::filesystem;

namespace {

fs::path catalog_path(const AppEnv& env) { return env.settings_folder() / "catalog" / "catalog.sqlite"; }

// One answer of the sqlite3 shell, its trailing newline removed.
std::string sqlite_answer(const fs::path& db, const std::string& sql) {
  // Standard error joins the answer, so a failed query shows its message in the failed comparison.
  const std::string cmd = "sqlite3 '" + db.string() + "' '" + sql + "' 2>&1";
  // The pipe is closed by pclose when the function returns; if popen gave null, the loop is
  // skipped and the answer is empty.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(cmd.c_str(), "r"), ::pclose);
  std::string out;
  char buf[256];
  while (pipe && std::fgets(buf, sizeof buf, pipe.get())) out += buf;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::vector<fs::path> set_aside_files(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code ec;
  // With the error code, a folder that can't be opened gives an empty list instead of an
  // exception.
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().filename().string().rfind("catalog-unreadable-", 0) == 0) found.push_back(e.path());
  // Directory order is unspecified, so sorting keeps the result stable.
  std::sort(found.begin(), found.end());
  return found;
}

TEST(AppCatalog, FreshStartCreatesTheCatalogAtTheCurrentVersion) {
  AppEnv env;
  FakeWindow w;
  auto app = env.make(w);
  const fs::path db = catalog_path(env);
  ASSERT_TRUE(fs::is_regular_file(db));
  // A separate sqlite3 process asks while the App is still alive, so the answer shows what has
  // reached the file.
  EXPECT_EQ(sqlite_answer(db, "PRAGMA user_version;"), "2");
  EXPECT_EQ(sqlite_answer(db, "SELECT count(*) FROM photos;"), "0");
  EXPECT_TRUE(catalog::global_catalog().is_open());
}

// Only a file that is not a database is moved aside for a fresh catalog; anything else in
// the way is left as it is and the program runs on.
TEST(AppCatalog, UnopenableCatalogAtStart) {
  struct Case {
    const char* name;
    bool damaged;  // a file of garbage, else a folder where the file should be
  };
  const Case cases[] = {{"not a database", true}, {"folder in the way", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppEnv env;
    // The log has to be open before the App is made, because the refusal checked below is written
    // during its start.
    ASSERT_TRUE(logfile::open_log_file(env.dir() / "logs"));
    const fs::path db = catalog_path(env);
    // An SQLite file starts with a fixed header text, which a run of 'k' can't match, so this is
    // recognisably not a database.
    const std::string garbage(4096, 'k');
    if (c.damaged) {
      write_text(db, garbage);
    } else {
      // The inner folder makes the obstacle non-empty, and finding it again afterwards shows that
      // nothing was moved or cleared.
      fs::create_directories(db / "inside");
    }
    FakeWindow w;
    auto app = env.make(w);
    EXPECT_FLOAT_EQ(app->view.pixels_per_point(), 1.25f);
    EXPECT_TRUE(feature::Context(*app).library().shown());
    const std::vector<fs::path> aside = set_aside_files(db.parent_path());
    if (c.damaged) {
      // The damaged file must survive byte for byte under its new name, while a fresh catalog
      // takes over the old path.
      ASSERT_EQ(aside.size(), 1u);
      EXPECT_EQ(aside[0].extension(), ".sqlite");
      EXPECT_EQ(read_text(aside[0]), garbage);
      EXPECT_EQ(sqlite_answer(db, "PRAGMA user_version;"), "2");
    } else {
      EXPECT_TRUE(aside.empty());
      EXPECT_TRUE(fs::is_directory(db / "inside"));
      EXPECT_NE(read_text(env.dir() / "logs" / "editor.log").find("catalog not opened: "), std::string::npos);
    }
  }
}

TEST(AppCatalog, LayeredFileGetsAThumbnailAndOpensThroughTheInstalledReaders) {
  AppEnv env;
  FakeWindow w;
  auto app = env.make(w);
  const fs::path psd = env.dir() / "red.psd";
  Document doc = Document::new_with_layer(RasterRgba16::filled_rgba16(600, 300, Rgba16{60000, 8000, 8000, 65535}),
                                          "Red");
  ASSERT_TRUE(psd::save_document_psd(doc, psd, false, std::nullopt));

  auto thumb = library::build_thumbnail(catalog::global_catalog(), psd);
  ASSERT_TRUE(thumb);
  // The long side shrinks from 600 to 384, a factor of 0.64, which takes the height from 300 to
  // 192.
  EXPECT_EQ(thumb->width, 384u);
  EXPECT_EQ(thumb->height, 192u);
  const fs::path jpg = env.dir() / "thumb.jpg";
  write_text(jpg, std::string(thumb->bytes.begin(), thumb->bytes.end()));
  auto decoded = io::open_image_file(jpg);
  ASSERT_TRUE(decoded);
  // This is the middle of the 384 x 192 thumbnail. JPEG is lossy, so the test asks only that red
  // exceed three times green and blue; in the source it is 7.5 times.
  const Rgba16 centre = decoded->pixels.pixel_at(192, 96);
  EXPECT_GT(centre.r, 3 * centre.g);
  EXPECT_GT(centre.r, 3 * centre.b);

  auto opened = library::open_document(psd);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->width, 600u);
  EXPECT_EQ(opened->height, 300u);
  ASSERT_EQ(opened->layers.size(), 1u);
  EXPECT_EQ(opened->layers[0].name, "Red");

  // Raw development is not installed: a raw is refused as unsupported, and one without an embedded preview
  // has no thumbnail.
  const fs::path raw = env.dir() / "shot.dng";
  write_text(raw, std::string(2048, 'r'));
  auto refused = library::open_document(raw);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, FileErrorKind::Unsupported);
  EXPECT_FALSE(library::build_thumbnail(catalog::global_catalog(), raw));
}

TEST(AppCatalog, EmbeddedPreviewsReachTheLibraryUpright) {
  struct Case {
    const char* name;
    RawThumbnail preview;
    std::optional<std::pair<uint32_t, uint32_t>> size;  // of the thumbnail, none when refused
  };
  // Three pixels by two at three bytes each make 18 bytes, all equal, so the cases below can tell
  // results apart only by their size.
  std::vector<uint8_t> px(3 * 2 * 3, 200);
  // Cut to 32 bits, 2^33 + 3 becomes 3, which would fit the 18-byte buffer perfectly. The size
  // therefore has to be refused before it is narrowed, or the last case would yield a 3 x 2
  // thumbnail.
  const uint64_t huge = uint64_t{1} << 33;
  const Case cases[] = {
      {"bitmap, a quarter turn", RawThumbnailBitmap{px, 3, 2, 1}, std::pair{2u, 3u}},
      {"bitmap, upright", RawThumbnailBitmap{px, 3, 2, 0}, std::pair{3u, 2u}},
      {"bitmap, size beyond 32 bits", RawThumbnailBitmap{px, huge + 3, 2, 0}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = library::thumbnail_from_preview(library_preview(c.preview));
    // Stops the test on a mismatch, so the size is read below only when both sides have one.
    ASSERT_EQ(t.has_value(), c.size.has_value());
    if (t) {
      EXPECT_EQ(std::pair(t->width, t->height), *c.size);
    }
  }
  // A JPEG preview is handed on undecoded, which is why three bytes that form no complete image
  // will do. Its turn count travels beside the bytes, and the pixel buffer stays empty.
  const library::RawThumbnail jpeg = library_preview(RawThumbnailJpeg{{0xFF, 0xD8, 0x01}, 3});
  EXPECT_EQ(jpeg.jpeg, (std::vector<uint8_t>{0xFF, 0xD8, 0x01}));
  EXPECT_EQ(jpeg.quarter_turns, 3);
  EXPECT_TRUE(jpeg.rgb.empty());
}

}  // namespace
