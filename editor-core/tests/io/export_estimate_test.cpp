// The export dialog's file-size estimate against the file the export then writes, per format; previews at the
// image's edges; and the open job's PSD road through the reader the application hands in.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "io/export_jobs.h"
#include "io/open_job.h"
#include "support/io_fixture.h"

using namespace io_test;

namespace {

// A photograph-like picture: ImageMagick's plasma fractal, fixed by its seed.
RasterRgbaF32 photo(const TempDir& d, int w, int h) {
  const auto f = d / "plasma.png";
  EXPECT_EQ(run("convert -seed 7 -size " + std::to_string(w) + "x" + std::to_string(h) +
                " plasma:fractal -blur 0x1 " + q(f)),
            0);
  auto bytes = read_bytes(f);
  auto r = io::decode_image_bytes(bytes);
  EXPECT_TRUE(r.ok());
  return r.ok() ? std::move(*r) : RasterRgbaF32{};
}

// The same picture with the grain of a photograph: fine noise that a reduced copy averages away.
RasterRgbaF32 grainy_photo(const TempDir& d, int w, int h) {
  const auto f = d / "grain.png";
  EXPECT_EQ(run("convert -seed 7 -size " + std::to_string(w) + "x" + std::to_string(h) +
                " plasma:fractal -blur 0x1 -seed 3 -attenuate 0.4 +noise Gaussian " + q(f)),
            0);
  auto r = io::decode_image_bytes(read_bytes(f));
  EXPECT_TRUE(r.ok());
  return r.ok() ? std::move(*r) : RasterRgbaF32{};
}

// The estimate of one format for a prepared picture against the file then written.
double estimate_ratio(const TempDir& d, const std::shared_ptr<const RasterRgbaF32>& comp,
                      const io::ExportPrepared& prepared, io::OutputFormat f, const char* name) {
  io::PreviewRequest p;
  p.composite = prepared.composite;
  p.reduced = prepared.reduced;
  p.key.options.width = comp->width;
  p.key.options.height = comp->height;
  p.key.options.format = f;
  p.key.width = 600;
  p.key.height = 470;
  p.estimate_wanted = true;
  p.estimate_width = comp->width;
  p.estimate_height = comp->height;
  p.format = f;
  io::PreviewResult r = io::export_preview(p);
  EXPECT_TRUE(r.estimate.has_value());
  io::ExportOptions o = p.key.options;
  o.to_srgb = false;
  EXPECT_TRUE(io::export_image_file(*comp, d / name, o).ok());
  const double written = double(std::filesystem::file_size(d / name));
  std::printf("estimate/written %s: %.3f\n", name, r.estimate ? double(*r.estimate) / written : 0.0);
  return r.estimate ? double(*r.estimate) / written : 0.0;
}

}  // namespace

TEST(ExportEstimate, AGrainyPhotographIsNotUnderestimated) {
  // A reduced copy smooths the grain away: encoded in place of the picture it made every estimate too small.
  TempDir d;
  auto comp = std::make_shared<const RasterRgbaF32>(grainy_photo(d, 2400, 1600));
  ASSERT_EQ(comp->width, 2400u);
  io::ExportServices s;
  s.composite_for_export = [&](const Document&) -> Result<RasterRgbaF32> { return *comp; };
  Document doc;
  doc.width = 2400;
  doc.height = 1600;
  auto prepared = io::export_prepare(doc, s);
  ASSERT_TRUE(prepared.ok());
  struct Case {
    io::OutputFormat f;
    const char* name;
  };
  for (const Case& c : {Case{{io::OutputFormat::Png, 0}, "g.png"}, Case{{io::OutputFormat::Png, 1}, "g16.png"},
                        Case{{io::OutputFormat::Jpeg, 90}, "g.jpg"}, Case{{io::OutputFormat::WebP, 0}, "g.webp"}}) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(estimate_ratio(d, comp, *prepared, c.f, c.name), 1.0, 0.15);
  }
}

TEST(ExportEstimate, WithinItsStatedErrorOfTheWrittenFile) {
  TempDir d;
  auto comp = std::make_shared<const RasterRgbaF32>(photo(d, 2400, 1600));
  ASSERT_EQ(comp->width, 2400u);
  io::ExportServices s;
  s.composite_for_export = [&](const Document&) -> Result<RasterRgbaF32> { return *comp; };
  Document doc;
  doc.width = 2400;
  doc.height = 1600;
  auto prepared = io::export_prepare(doc, s);
  ASSERT_TRUE(prepared.ok());
  ASSERT_EQ(prepared->reduced->width, 1024u);
  // The stated errors: bands of the picture are encoded in place of the whole of it, so formats that compress
  // by content (JPEG, PNG, WebP) drift with what the bands miss; uncompressed TIFF only by its header and
  // profile.
  struct Case {
    io::OutputFormat f;
    double error;
    const char* name;
  };
  for (const Case& c : {Case{{io::OutputFormat::Jpeg, 90}, 0.35, "e.jpg"}, Case{{io::OutputFormat::Jpeg, 40}, 0.35, "e40.jpg"},
                        Case{{io::OutputFormat::Png, 0}, 0.35, "e.png"}, Case{{io::OutputFormat::Png, 1}, 0.35, "e16.png"},
                        Case{{io::OutputFormat::Tiff, 0}, 0.02, "e.tif"}, Case{{io::OutputFormat::Tiff, 1}, 0.02, "e16.tif"},
                        Case{{io::OutputFormat::WebP, 0}, 0.45, "e.webp"}}) {
    SCOPED_TRACE(c.name);
    io::PreviewRequest p;
    p.composite = prepared->composite;
    p.reduced = prepared->reduced;
    p.key.options.width = 2400;
    p.key.options.height = 1600;
    p.key.options.format = c.f;
    p.key.width = 600;
    p.key.height = 470;
    p.estimate_wanted = true;
    p.estimate_width = 2400;
    p.estimate_height = 1600;
    p.format = c.f;
    io::PreviewResult r = io::export_preview(p);
    ASSERT_TRUE(r.estimate.has_value());
    io::ExportOptions o = p.key.options;
    o.to_srgb = false;
    ASSERT_TRUE(io::export_image_file(*comp, d / c.name, o).ok());
    const double written = double(std::filesystem::file_size(d / c.name));
    const double ratio = double(*r.estimate) / written;
    EXPECT_NEAR(ratio, 1.0, c.error) << "estimate " << *r.estimate << " written " << written;
    std::printf("estimate/written %s: %.3f\n", c.name, ratio);
  }
  // An estimate that cannot be made is absent, never a small made-up size.
  io::PreviewRequest bad;
  bad.composite = prepared->composite;
  bad.reduced = std::make_shared<const RasterRgbaF32>();
  bad.key.options.width = 10;
  bad.key.options.height = 10;
  bad.key.width = 10;
  bad.key.height = 10;
  bad.estimate_wanted = true;
  bad.estimate_width = 10;
  bad.estimate_height = 10;
  bad.format = {io::OutputFormat::Jpeg, 90};
  EXPECT_FALSE(io::export_preview(bad).estimate.has_value());
}

TEST(ExportEstimate, PreviewAtTheEdgesOfSmallAndEnlargedImages) {
  auto one = std::make_shared<const RasterRgbaF32>(
      RasterRgbaF32::filled_rgba_f32(1, 1, RgbaF32{1.0f, 0.0f, 0.0f, 1.0f}));
  struct Case {
    uint64_t W, H, x, y, vw, vh;
    uint64_t want_w, want_h;
  };
  for (const Case& c : {Case{1, 1, 0, 0, 1, 1, 1, 1},            // 1 x 1 at its size
                        Case{1, 1, 5, 5, 600, 470, 0, 0},        // a view past the image: empty, no crash
                        Case{700, 500, 100, 30, 600, 470, 600, 470},  // enlarged 700-fold, bottom right
                        Case{3, 30000, 0, 29530, 3, 470, 3, 470}}) {  // a tall strip at its last rows
    io::PreviewRequest p;
    p.composite = one;
    p.reduced = one;
    p.key.options.width = c.W;
    p.key.options.height = c.H;
    p.key.options.format = {io::OutputFormat::Png, 0};
    p.key.x = c.x;
    p.key.y = c.y;
    p.key.width = c.vw;
    p.key.height = c.vh;
    io::PreviewResult r = io::export_preview(p);
    EXPECT_EQ(r.width, c.want_w) << c.W << "x" << c.H;
    EXPECT_EQ(r.height, c.want_h) << c.W << "x" << c.H;
    ASSERT_EQ(r.rgba.size(), r.width * r.height * 4);
    if (!r.rgba.empty()) {
      EXPECT_EQ(r.rgba[0], 255);
      EXPECT_EQ(r.rgba[1], 0);
      EXPECT_EQ(r.rgba[r.rgba.size() - 4], 255);
    }
  }
}

TEST(OpenJob, PsdRoadThroughTheReaderHandedIn) {
  TempDir d;
  write_bytes(d / "layers.psd", {'8', 'B', 'P', 'S', 0, 1});
  write_bytes(d / "inside.dat", {'8', 'B', 'P', 'S', 0, 1});
  std::vector<std::string> asked;
  io::PsdReader reader = [&](const std::filesystem::path& p, const std::string& background) -> Result<io::PsdRead> {
    asked.push_back(p.filename().string() + "/" + background);
    if (p.filename() == "inside.dat") return fail(FileError{"bad header", FileErrorKind::Corrupt});
    io::PsdRead r;
    r.document = Document::new_with_layer(
        RasterRgba16::filled_rgba16(40, 20, Rgba16{65535, 0, 0, 65535}), background);
    r.document.space = Space::Srgb;
    r.warnings = {{"psd.warn.text", 2}};
    r.sixteen_bit = true;
    return r;
  };
  auto request = [&](const char* name) {
    io::OpenRequest r;
    r.path = d / name;
    r.file_name = name;
    r.background_name = "Fondo";
    return r;
  };
  io::OpenRequest req = request("layers.psd");
  // Without a reader the PSD is refused, never handed to the image readers.
  io::OpenOutcome none = io::run_open(req);
  ASSERT_TRUE(std::holds_alternative<FileError>(none));
  EXPECT_EQ(std::get<FileError>(none).kind, FileErrorKind::Unsupported);

  req.read_psd = reader;
  io::OpenOutcome o = io::run_open(req);
  auto* opened = std::get_if<io::PsdOpened>(&o);
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->document.width, 40u);
  EXPECT_EQ(opened->reduced.width, 40u);
  EXPECT_EQ(opened->path, d / "layers.psd");
  EXPECT_EQ(opened->sixteen_bit, 1);
  ASSERT_EQ(opened->warnings.size(), 1u);
  EXPECT_EQ(opened->warnings[0].second, 2u);

  // Recognised by its first bytes under another name; the reader's error is the outcome.
  io::OpenRequest inside = request("inside.dat");
  inside.read_psd = reader;
  io::OpenOutcome e = io::run_open(inside);
  ASSERT_TRUE(std::holds_alternative<FileError>(e));
  EXPECT_EQ(std::get<FileError>(e).kind, FileErrorKind::Corrupt);

  // Placed into a 20 x 20 Adobe RGB document: composited, converted, fitted and centred.
  io::OpenRequest place = request("layers.psd");
  place.read_psd = reader;
  place.target_id = 3;
  place.fit_width = place.layer_width = 20;
  place.fit_height = place.layer_height = 20;
  place.target_space = static_cast<uint8_t>(Space::AdobeRgb);
  place.target_mode = static_cast<uint8_t>(Mode::Rgb);
  io::OpenOutcome pl = io::run_open(place);
  auto* placed = std::get_if<io::Placed>(&pl);
  ASSERT_NE(placed, nullptr);
  EXPECT_EQ(placed->target_id, 3u);
  EXPECT_EQ(placed->pixels.width, 20u);
  EXPECT_EQ(placed->pixels.pixel_at(10, 0).a, 0);       // above the 20 x 10 picture
  EXPECT_EQ(placed->pixels.pixel_at(10, 10).a, 65535);  // inside it
  EXPECT_LT(placed->pixels.pixel_at(10, 10).r, 65535);  // sRGB red lies inside Adobe RGB
  EXPECT_EQ(asked, (std::vector<std::string>{"layers.psd/Fondo", "inside.dat/Fondo", "layers.psd/Fondo"}));
}
