// The library's full-size TIFF export composites a band of rows at a time; its file is the export of the whole
// composite, byte for byte, across band seams, for layers with blend modes, masks, clipping and groups, opaque
// or not, in a space converted to sRGB on the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "catalog/jobs.h"
#include "catalog/thumbnail.h"
#include "composite/gpu_composite.h"
#include "doc_builder.h"
#include "gpu_test_util.h"
#include "gpu_testing.h"
#include "io/export.h"
#include "support/io_fixture.h"

using namespace io_test;
using namespace gputest;

namespace {

// A 16-bit layer at the extremes: every sample 0 or 65535 in stripes that cross the band seams.
void extremes_layer(DocBuilder& b, BlendMode m) {
  Layer& l = b.pixels(m, 1.0f, true);
  RasterRgba16& px = *l.pixels();
  for (uint64_t y = 0; y < b.d.height; ++y)
    for (uint64_t x = 0; x < b.d.width; ++x) {
      const uint16_t v = ((x / 3 + y) & 1) ? 65535 : 0;
      px.pixel_mut(x, y) = Rgba16{v, uint16_t(65535 - v), uint16_t((y & 2) ? 65535 : 0), 65535};
    }
}

// Every 16-bit value in each channel, in orders of their own, opaque.
void every_value_layer(DocBuilder& b) {
  RasterRgba16& px = *b.pixels(BlendMode::Normal, 1.0f, true).pixels();
  for (uint64_t y = 0; y < 256; ++y)
    for (uint64_t x = 0; x < 256; ++x) {
      const uint16_t v = uint16_t(y * 256 + x);
      px.pixel_mut(x, y) = Rgba16{v, uint16_t(65535 - v), uint16_t(v ^ 0x5A5A), 65535};
    }
}

// The file with the creation time its colour profile is stamped with when made (the 12 bytes before the
// profile's "acsp" signature) blanked: two exports a second apart differ there and nowhere else.
std::vector<uint8_t> without_profile_date(std::vector<uint8_t> file) {
  const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
  const size_t sig = text.find("acspAPPL");
  if (sig != std::string_view::npos && sig >= 12) std::fill(file.begin() + long(sig - 12), file.begin() + long(sig), 0);
  return file;
}

// A document to export: its size, its space and how its layers are made.
struct ExportCase {
  const char* name;
  uint64_t w, h;
  Space space;
  void (*build)(DocBuilder&);
};

}  // namespace

TEST(BandedExport, SameFileAsTheWholeCompositeAcrossSeams) {
  GPU_CONTEXT_OR_SKIP(ctx);
  TempDir dir;
  static_assert(io::EXPORT_BAND_ROWS == 512);
  const ExportCase cases[] = {
      {"plain opaque layer, one row past a seam", 131, 513, Space::ProPhoto,
       [](DocBuilder& b) { b.pixels(BlendMode::Normal, 1.0f, true); }},
      {"16-bit extremes under a masked overlay, two seams", 77, 1031, Space::AdobeRgb,
       [](DocBuilder& b) {
         extremes_layer(b, BlendMode::Normal);
         b.pixels(BlendMode::Overlay, 0.8f);
         b.mask_last();
       }},
      {"blend modes, clipping, an adjustment and a group", 300, 1100, Space::DisplayP3,
       [](DocBuilder& b) {
         b.pixels(BlendMode::Normal, 1.0f, true);
         b.pixels(BlendMode::Multiply, 0.9f);
         b.mask_last();
         b.pixels(BlendMode::Screen).clipped = true;
         Adjustments a;
         a.exposure = 0.4f;
         a.contrast = 25;
         b.adjustment(a, BlendMode::Normal, 0.7f);
         b.pixels(BlendMode::Difference, 0.6f);
         b.group(2, false, BlendMode::Normal, 0.8f);
       }},
      {"not opaque: transparent stripes of the only layer", 90, 600, Space::ProPhoto,
       [](DocBuilder& b) { b.pixels(BlendMode::Normal, 1.0f, false); }},
      {"in sRGB: nothing to convert", 64, 515, Space::Srgb,
       [](DocBuilder& b) { extremes_layer(b, BlendMode::Normal); }},
      {"three rows of an odd width: one band, nothing made ahead", 7, 3, Space::ProPhoto,
       [](DocBuilder& b) { extremes_layer(b, BlendMode::Normal); }},
      {"exactly two bands, the last made ahead", 33, 1024, Space::ProPhoto,
       [](DocBuilder& b) { b.pixels(BlendMode::Normal, 1.0f, true); }},
      {"every 16-bit value of each channel, ProPhoto", 256, 256, Space::ProPhoto, every_value_layer},
      {"every 16-bit value, Adobe RGB", 256, 256, Space::AdobeRgb, every_value_layer},
      {"every 16-bit value, Display P3", 256, 256, Space::DisplayP3, every_value_layer},
  };
  // The reference: the whole composite straight from the GPU, written from a raster of the whole picture.
  library::PhotoReaders whole = library::photo_readers();
  whole.composite = [](const Document& d) -> std::optional<RasterRgbaF32> {
    auto c = gpu::composite_on_gpu(d, 0, d.layers.size());
    if (!c) return std::nullopt;
    return std::move(c->image);
  };
  whole.composite_band = nullptr;
  whole.plain_layer = nullptr;
  int n = 0;
  for (const ExportCase& c : cases) {
    SCOPED_TRACE(c.name);
    DocBuilder b(c.w, c.h, Mode::Rgb, c.space);
    c.build(b);
    const std::string stem = std::to_string(n++);
    const std::filesystem::path banded = dir / (stem + "-bands.tif"), one = dir / (stem + "-whole.tif");
    const std::filesystem::path rows = dir / (stem + "-rows.tif");
    int bands = 0;
    library::PhotoReaders counted = library::photo_readers();
    counted.plain_layer = nullptr;
    counted.composite_band = [&](const Document& d, uint64_t y0, uint64_t y1) {
      ++bands;
      return library::photo_readers().composite_band(d, y0, y1);
    };
    const library::ExportSettings tiff16{0, io::OutputFormat::Tiff, 1};
    ASSERT_TRUE(library::export_photo(b.d, banded, tiff16, counted).ok());
    ASSERT_TRUE(library::export_photo(b.d, one, tiff16, whole).ok());
    // As the program exports: a document of one plain layer from its rows, others band by band.
    ASSERT_TRUE(library::export_photo(b.d, rows, tiff16).ok());
    EXPECT_GE(bands, int((c.h + 511) / 512));
    const std::vector<uint8_t> want = without_profile_date(read_bytes(one));
    for (const auto& made : {banded, rows}) {
      SCOPED_TRACE(made.filename().string());
      const std::vector<uint8_t> got = without_profile_date(read_bytes(made));
      EXPECT_EQ(got.size(), want.size());
      EXPECT_TRUE(got == want);
    }
    // At 8 bits a sample too.
    const library::ExportSettings tiff8{0, io::OutputFormat::Tiff, 0};
    const std::filesystem::path one8 = dir / (stem + "-whole8.tif"), rows8 = dir / (stem + "-rows8.tif");
    ASSERT_TRUE(library::export_photo(b.d, one8, tiff8, whole).ok());
    ASSERT_TRUE(library::export_photo(b.d, rows8, tiff8).ok());
    EXPECT_TRUE(without_profile_date(read_bytes(rows8)) == without_profile_date(read_bytes(one8)));
  }
  // Another reader sees the banded file as it was meant: size, 16-bit samples, three or four bands.
  for (const auto& [stem, channels] : {std::pair{"2", "3"}, std::pair{"3", "4"}}) {
    const std::filesystem::path f = dir / (std::string(stem) + "-bands.tif");
    const std::string v = output("vipsheader -f width " + q(f) + " && vipsheader -f height " + q(f) +
                                 " && vipsheader -f bands " + q(f) + " && vipsheader -f format " + q(f) + " 2>&1");
    const std::string size = std::string(stem) == "2" ? "300\n1100\n" : "90\n600\n";
    EXPECT_EQ(v.substr(0, v.rfind('\n', v.size() - 2) + 1), size + channels + "\n");
    EXPECT_NE(v.find("USHORT"), std::string::npos) << v;
    // ImageMagick finds no pixel of the banded file different from the whole composite's.
    const std::string ae = output("compare -metric AE " + q(f) + " " + q(dir / (std::string(stem) + "-whole.tif")) +
                                  " null: 2>&1");
    EXPECT_EQ(ae.substr(0, 1), "0") << ae;
  }
}

// An opened photo's document (one plain layer) is exported from its own pixels without the GPU: every float of
// the band is the GPU composite's to the bit, for every 16-bit value, odd sizes, few rows and transparency;
// anything more than one plain layer still goes to the GPU.
TEST(BandedExport, APlainLayersCompositeIsTheGpusWithoutIt) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const ExportCase cases[] = {
      {"every 16-bit value in each lane", 256, 256, Space::ProPhoto, every_value_layer},
      {"odd width, two seams of tiles", 131, 517, Space::AdobeRgb,
       [](DocBuilder& b) { b.pixels(BlendMode::Normal, 1.0f, true); }},
      {"transparent and partly transparent pixels", 77, 300, Space::Srgb,
       [](DocBuilder& b) { b.pixels(BlendMode::Normal, 1.0f, false); }},
      {"three rows of 16-bit extremes", 5, 3, Space::DisplayP3,
       [](DocBuilder& b) { extremes_layer(b, BlendMode::Normal); }},
  };
  for (const ExportCase& c : cases) {
    SCOPED_TRACE(c.name);
    DocBuilder b(c.w, c.h, Mode::Rgb, c.space);
    c.build(b);
    for (const auto [y0, y1] : {std::pair<uint64_t, uint64_t>{0, c.h}, {c.h / 2, c.h / 2 + 1}}) {
      const std::optional<RasterRgbaF32> plain = library::plain_layer_composite(b.d, y0, y1);
      auto gpu = gpu::composite_on_gpu(b.d, 0, 1, true, PixelRect{0, y0, c.w, y1});
      ASSERT_TRUE(plain && gpu);
      uint64_t differ = 0;
      for (uint64_t y = y0 / 256 * 256; y < std::min(c.h, (y1 + 255) / 256 * 256); ++y)
        for (uint64_t x = 0; x < c.w; ++x)
          differ += std::memcmp(&plain->pixel_at(x, y), &gpu->image.pixel_at(x, y), sizeof(RgbaF32)) != 0;
      EXPECT_EQ(differ, 0u) << "rows " << y0 << ".." << y1;
    }
  }
  const struct {
    const char* name;
    void (*change)(DocBuilder&);
  } not_plain[] = {
      {"two layers", [](DocBuilder& b) { b.pixels(BlendMode::Normal, 1.0f, true); }},
      {"half opacity", [](DocBuilder& b) { b.d.layers[0].opacity = 0.5f; }},
      {"hidden", [](DocBuilder& b) { b.d.layers[0].visible = false; }},
      {"a mask", [](DocBuilder& b) { b.mask_last(); }},
      {"a blend mode", [](DocBuilder& b) { b.d.layers[0].blend = BlendMode::Multiply; }},
      {"gray", [](DocBuilder& b) { b.d.mode = Mode::Gray; }},
  };
  for (const auto& n : not_plain) {
    SCOPED_TRACE(n.name);
    DocBuilder b(40, 30, Mode::Rgb, Space::ProPhoto);
    b.pixels(BlendMode::Normal, 1.0f, true);
    n.change(b);
    EXPECT_FALSE(library::plain_layer_composite(b.d, 0, 30));
  }
}
