// Thumbnails: sizes, embedded previews (turns, black ones), colour spaces, files that must not be opened, and
// the store into the catalog.
#include <sys/stat.h>

#include <chrono>
#include <future>

#include "catalog/operations.h"
#include "catalog/thumbnail.h"
#include "catalog/workers.h"
#include "catalog_support.h"
#include "document/mode_convert.h"
#include "io/image_writer.h"
#include "support/cpu_compositor.h"
#include "support/io_fixture.h"

using namespace cat_test;

namespace {

// The readers of the tests: the CPU composite in place of the GPU, and a fake raw preview reader.
library::PhotoReaders cpu_readers() {
  // The compositor alone is set here. A test that needs raw readers assigns them on its own copy
  // before building.
  library::PhotoReaders r;
  r.composite = [](const Document& d) -> std::optional<RasterRgbaF32> {
    auto compositor = doc_test::cpu_compositor();
    // A failed composite is passed on as the int alternative of the variant. composite_as_rgb then
    // has no image to convert, and the reader answers with nullopt.
    auto composite = [&](const Document& doc) -> std::variant<mode::Composite, int> {
      auto c = compositor(doc, 0, doc.layers.size(), std::nullopt);
      if (!c) return 0;
      return mode::Composite{std::move(c->image), std::move(c->k)};
    };
    auto rgb = mode::composite_as_rgb(d, composite);
    if (rgb.index() != 0) return std::nullopt;
    return std::move(std::get<0>(rgb));
  };
  return r;
}

library::Rgb8 decoded(const std::vector<uint8_t>& jpeg) {
  auto d = library::decode_rgba8(jpeg);
  // EXPECT records the failure but does not leave the function, so the check below returns an
  // empty image before the missing value is read.
  EXPECT_TRUE(d.has_value());
  library::Rgb8 out;
  if (!d) return out;
  out.width = d->width;
  out.height = d->height;
  // Copies three of every four bytes, which drops alpha. The end pointer is one past blue, at i +
  // 3, and that is still a valid index in RGBA data.
  for (size_t i = 0; i < d->pixels.size(); i += 4) out.pixels.insert(out.pixels.end(), &d->pixels[i], &d->pixels[i + 3]);
  return out;
}

}  // namespace

TEST(LibraryThumbnails, SizesOfOrdinaryImages) {
  TempFolder dir;
  ASSERT_EQ(io_test::run("convert -size 6000x4000 gradient:red-blue -quality 90 " + io_test::q(dir / "big.jpg")), 0);
  ASSERT_EQ(io_test::run("convert -size 300x200 xc:'#40a060' " + io_test::q(dir / "small.png")), 0);
  ASSERT_EQ(io_test::run("convert -size 50x1000 xc:'#808080' -depth 16 " + io_test::q(dir / "tall.tif")), 0);
  // This catalog is never opened. Building a thumbnail has to work without one, since storing is a
  // separate step.
  catalog::Catalog closed;
  const auto readers = cpu_readers();
  struct Case {
    const char* name;
    uint32_t w, h;
  };
  // The longer side is limited to 384 and the other follows: 4000 * 384 / 6000 = 256, and 50 * 384
  // / 1000 = 19.2, which gives 19. The 300x200 image already fits and is not enlarged.
  for (const Case& c : std::vector<Case>{{"big.jpg", 384, 256}, {"small.png", 300, 200}, {"tall.tif", 19, 384}}) {
    auto t = library::build_thumbnail(closed, dir / c.name, readers);
    ASSERT_TRUE(t.has_value()) << c.name;
    EXPECT_EQ(t->width, c.w) << c.name;
    EXPECT_EQ(t->height, c.h) << c.name;
    // Decoding the JPEG again checks that the encoded picture really has the size reported beside
    // it.
    library::Rgb8 px = decoded(t->bytes);
    EXPECT_EQ(px.width, c.w);
    EXPECT_EQ(px.height, c.h);
  }
  auto green = decoded(library::build_thumbnail(closed, dir / "small.png", readers)->bytes);
  // JPEG is lossy, so even a flat colour may come back a few steps away from 0x40, 0xa0, 0x60.
  EXPECT_NEAR(green.pixels[0], 0x40, 4);
  EXPECT_NEAR(green.pixels[1], 0xa0, 4);
  EXPECT_NEAR(green.pixels[2], 0x60, 4);
}

TEST(LibraryThumbnails, FilesThatAreNotPhotosGiveNothingWithoutHanging) {
  TempFolder dir;
  // Opening a pipe for reading normally blocks until a writer appears, and none does here. The
  // builder must turn it down by its file type, whatever its extension says.
  ASSERT_EQ(::mkfifo((dir / "pipe.jpg").c_str(), 0644), 0);
  // The length is given because the literal contains a zero byte, which would otherwise end the
  // string after four bytes. What remains is the start of a JPEG header with no image behind it.
  write_file(dir / "truncated.jpg", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10));
  write_file(dir / "black.png", "");
  ASSERT_EQ(io_test::run("convert -size 40x30 xc:black " + io_test::q(dir / "black.png")), 0);
  catalog::Catalog closed;
  const auto readers = cpu_readers();
  for (const char* name : {"pipe.jpg", "truncated.jpg", "black.png", "missing.jpg"}) {
    // The build runs on its own thread so that the wait below can put a limit on it. A call made
    // directly would stall the test at the pipe.
    auto job = std::async(std::launch::async, [&] { return library::build_thumbnail(closed, dir / name, readers); });
    ASSERT_EQ(job.wait_for(std::chrono::seconds(20)), std::future_status::ready) << name;
    EXPECT_FALSE(job.get().has_value()) << name;
  }
}

TEST(LibraryThumbnails, EmbeddedPreviewsTurnAndBlackOnesAreRefused) {
  library::RawThumbnail p;
  p.width = 600;
  p.height = 400;
  p.rgb.resize(600 * 400 * 3);
  for (uint32_t y = 0; y < 400; ++y)
    for (uint32_t x = 0; x < 600; ++x) p.rgb[(size_t{y} * 600 + x) * 3] = x < 300 ? 255 : 0;  // red left half
  p.quarter_turns = 1;  // 90 degrees clockwise: the red half ends on top
  // The quarter turn makes the 600x400 preview 400x600, and fitting it into 384 gives a width of
  // 400 * 384 / 600 = 256.
  auto px = library::thumbnail_pixels_from_preview(p, 384);
  ASSERT_TRUE(px.has_value());
  EXPECT_EQ(px->width, 256u);
  EXPECT_EQ(px->height, 384u);
  // The colours meet near row 192 after the turn. Rows 10 and 370 lie far from that edge, so
  // blending during the resize can't affect them. A turn the other way would swap the two values.
  EXPECT_EQ(px->pixels[(10 * 256 + 128) * 3], 255);
  EXPECT_EQ(px->pixels[(370 * 256 + 128) * 3], 0);
  EXPECT_TRUE(library::thumbnail_from_preview(p).has_value());

  // The copy keeps its size, its turn and a full buffer, so the refusal can come from nothing but
  // its black pixels.
  library::RawThumbnail black = p;
  std::fill(black.rgb.begin(), black.rgb.end(), 0);
  EXPECT_FALSE(library::thumbnail_from_preview(black).has_value());
  library::RawThumbnail short_data = p;
  // The header still claims 600x400, which needs 720000 bytes. The size has to be checked against
  // the buffer before pixels are read, or the resize would run past its end.
  short_data.rgb.resize(100);
  EXPECT_FALSE(library::thumbnail_pixels_from_preview(short_data, 384).has_value());
}

TEST(LibraryThumbnails, WideGamutDocumentsAreConvertedToSrgb) {
  const auto readers = cpu_readers();
  // Both documents hold identical numbers and differ in their colour space alone, so a difference
  // between the thumbnails comes from the conversion.
  auto make = [&](Space s) {
    Document d = Document::new_with_layer(RasterRgba16::filled_rgba16(64, 64, Rgba16{0, 65535, 0, 65535}), "Background");
    d.space = s;
    auto t = library::thumbnail_from_document(d, readers);
    EXPECT_TRUE(t.has_value());
    return t ? decoded(t->bytes) : library::Rgb8{};
  };
  library::Rgb8 srgb = make(Space::Srgb), adobe = make(Space::AdobeRgb);
  ASSERT_FALSE(srgb.pixels.empty());
  ASSERT_FALSE(adobe.pixels.empty());
  EXPECT_NEAR(srgb.pixels[0], 0, 3);
  // Adobe RGB's green lies outside sRGB: fitted in, it is no longer the same pure green.
  EXPECT_GT(std::abs(int(adobe.pixels[0]) - int(srgb.pixels[0])) + std::abs(int(adobe.pixels[2]) - int(srgb.pixels[2])),
            6);
}

TEST(LibraryThumbnails, MakeThumbnailStoresItAndPrefersSavedDevelopmentsForRaws) {
  TestCatalog t;
  ASSERT_EQ(io_test::run("convert -size 500x250 xc:'#c08040' " + io_test::q(t.dir / "p.png")), 0);
  // The thumbnail is stored in the photo's row, so the row has to exist before make_thumbnail
  // runs.
  t.cat.with([&](catalog::Connection* c) {
    ASSERT_TRUE(catalog::register_opened(*c, t.dir / "p.png", fingerprint_of(t.dir / "p.png"), 1).ok());
  });
  auto stamp = library::make_thumbnail(t.cat, t.dir / "p.png", cpu_readers());
  ASSERT_TRUE(stamp.has_value());
  EXPECT_GT(*stamp, 0u);
  // The stamp is compared inside the query, where a match reads as 1. The size follows from 250 *
  // 384 / 500 = 192.
  EXPECT_EQ(t.one("SELECT thumb_w || 'x' || thumb_h || ' ' || (thumb_at = " + std::to_string(*stamp) + ") FROM photos"),
            "384x192 1");

  // A raw with a saved development is thumbnailed from it, not from its embedded preview.
  write_file(t.dir / "r.cr2", "raw bytes");
  PhotoSidecar s;
  // The sidecar carries the fingerprint of this very file, which ties the saved settings to its
  // content.
  s.fingerprint = fingerprint_of(t.dir / "r.cr2");
  s.develop.exposure = 1.0f;
  ASSERT_TRUE(save_sidecar(t.dir / "r.cr2", s).ok());
  auto readers = cpu_readers();
  // These counters show which reader was asked. They are not reset between the two builds, so the
  // later checks are running totals.
  int previews = 0, developed = 0;
  readers.raw_preview_bytes = [&](std::span<const uint8_t>) -> std::optional<library::RawThumbnail> {
    ++previews;
    // Having no preview to offer makes the second build go on to develop the file, which is why
    // both counters rise there.
    return std::nullopt;
  };
  readers.raw_thumbnail_document = [&](const std::vector<uint8_t>&, const fs::path&,
                                       const std::optional<PhotoSidecar>& saved) -> std::optional<Document> {
    ++developed;
    // The first build has the sidecar's settings, the second none.
    EXPECT_EQ(saved.has_value(), developed == 1);
    if (saved) {
      EXPECT_EQ(saved->develop.exposure, 1.0f);
    }
    // A grey fill, because an all-black picture gives no thumbnail, as black.png shows above.
    return Document::new_with_layer(RasterRgba16::filled_rgba16(10, 10, Rgba16{30000, 30000, 30000, 65535}), "RAW");
  };
  auto raw = library::build_thumbnail(t.cat, t.dir / "r.cr2", readers);
  ASSERT_TRUE(raw.has_value());
  EXPECT_EQ(previews, 0);
  EXPECT_EQ(developed, 1);
  // Without saved settings the embedded preview is asked first (from memory for this path).
  fs::remove(sidecar_path(t.dir / "r.cr2"));
  raw = library::build_thumbnail(t.cat, t.dir / "r.cr2", readers);
  EXPECT_EQ(previews, 1);
  EXPECT_EQ(developed, 2);
}
