// The Save's merged image is the picture the program shows: adjustment layers, masks and blend modes applied.
// Read back by the library's quick reader and, where installed, by ImageMagick.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "../support/temp_folder.h"
#include "document/composite_cpu.h"
#include "psd/psd_reader.h"
#include "psd/psd_save.h"
#include "psd_fixture.h"

using namespace psd_test;
namespace fs = std::filesystem;

namespace {

// The ramp in adjusted() depends on these sizes: at x = 63 red is 63 * 1000 + 2000 = 65000, which
// still fits 16 bits, while a width of 65 would wrap to a small value and break the ramp.
constexpr uint64_t W = 64, H = 48;

// Collects the command's standard output by length, so zero bytes in raw pixel data survive. The
// exit status is dropped, and a pipe that can't be opened gives the same empty string as a silent
// command, so callers judge by the output.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  ::pclose(p);
  return out;
}

// An opaque photo-like ramp, a multiplied half-masked colour layer over it, then curves and levels that
// change every tone.
Document adjusted() {
  Document d = Document::new_with_layer(from_fn<Rgba16>(W, H, Rgba16{}, [](uint64_t x, uint64_t y) {
                                          return Rgba16{uint16_t(x * 1000 + 2000), uint16_t(y * 1300 + 1000),
                                                        uint16_t((x + y) * 500 + 4000), 65535};
                                        }),
                                        "photo");
  d.add_layer("tint", RasterRgba16::filled_rgba16(W, H, Rgba16{65535, 52000, 40000, 65535}));
  Layer& tint = d.layers.back();
  tint.blend = BlendMode::Multiply;
  // The mask passes the tint for x below 32 and blocks it from there on, so both the multiplied
  // and the bare photo are compared.
  tint.mask = from_fn<uint16_t>(W, H, 0, [](uint64_t x, uint64_t) { return uint16_t(x < W / 2 ? 65535 : 0); });
  d.add_adjustment_layer("Curves");
  d.layers.back().adjustments()->curves.curves[0] = Curve::set_points({{0, 0}, {0.25f, 0.1f}, {0.7f, 0.9f}, {1, 1}});
  d.add_adjustment_layer("Levels");
  Level& l = d.layers.back().adjustments()->levels.levels[0];
  l.black = 0.05f;
  l.white = 0.8f;
  l.gamma = 1.6f;
  return d;
}

TEST(PsdSaveMerged, TheMergedImageIsTheCompositeWithAdjustments) {
  const Document d = adjusted();
  // The last two arguments pick the layers: all four here, and 0 to 2 below for photo and tint
  // without curves and levels.
  const std::optional<DocumentComposite> want = document::composite_tiles(d, 0, d.layers.size());
  ASSERT_TRUE(want);
  // The fixture shows the fault: the adjustments move the picture far from its layers alone.
  const std::optional<DocumentComposite> layers_only = document::composite_tiles(d, 0, 2);
  ASSERT_TRUE(layers_only);
  float moved = 0;
  for (uint64_t y = 0; y < H; ++y)
    for (uint64_t x = 0; x < W; ++x)
      moved = std::max(moved, std::fabs(want->image.pixel_at(x, y).g - layers_only->image.pixel_at(x, y).g));
  // The shift must be far above the tolerances used below (about 0.002 at 8 bits), or a merged
  // image without the adjustments could still pass.
  ASSERT_GT(moved, 0.15f);
  const bool magick = !run("command -v convert").empty();
  for (bool sixteen : {false, true}) {
    SCOPED_TRACE(sixteen ? "16-bit" : "8-bit");
    TempFolder tmp;
    const fs::path file = tmp / "f.psd";
    ASSERT_TRUE(psd::save_document_psd(d, file, sixteen, std::nullopt));
    // Rounding to 8 bits is off by at most half a step, hence 0.51 of 1/255; at 16 bits two whole
    // steps are allowed for float arithmetic.
    const float tol = sixteen ? 2.0f / 65535.0f : 0.51f / 255.0f;
    // The library's thumbnail reader.
    const psd::QuickMerged quick = psd::quick_merged_document(file);
    ASSERT_TRUE(quick.ok());
    ASSERT_TRUE(quick->has_value()) << "the file says it keeps a merged image";
    // Samples come back on the 0 to 65535 scale at either depth, so the division below is the same
    // for both.
    const RasterRgba16& got = *(**quick).layers.at(0).pixels();
    ASSERT_EQ(got.width, W);
    ASSERT_EQ(got.height, H);
    size_t off = 0;
    for (uint64_t y = 0; y < H; ++y)
      for (uint64_t x = 0; x < W; ++x)
        for (int c = 0; c < 3; ++c)
          off += std::fabs(float(got.pixel_at(x, y)[c]) / 65535.0f - want->image.pixel_at(x, y)[c]) > tol ? 1 : 0;
    EXPECT_EQ(off, 0u) << "samples of the quick read that differ from the composite";
    // An independent reader: the composite is the file's first image.
    if (!magick) continue;
    const std::string bytes =
        run("convert '" + file.string() + "[0]' -endian MSB -depth " + (sixteen ? "16" : "8") + " rgb:- 2>/dev/null");
    const size_t bps = sixteen ? 2 : 1;
    // Stops before the indexing below if convert failed or gave less: 64 * 48 * 3 = 9216 bytes are
    // due at 8 bits, twice that at 16.
    ASSERT_EQ(bytes.size(), W * H * 3 * bps);
    size_t magick_off = 0;
    for (uint64_t y = 0; y < H; ++y)
      for (uint64_t x = 0; x < W; ++x)
        for (int c = 0; c < 3; ++c) {
          // Interleaved RGB: at 16 bits, x = 2, y = 1, c = 1 gives ((64 + 2) * 3 + 1) * 2 = 398.
          const size_t at = ((y * W + x) * 3 + size_t(c)) * bps;
          // The high byte comes first, as -endian MSB asks. The casts matter where char is signed:
          // byte 0xFF would otherwise count as -1.
          const float v = sixteen ? float((uint8_t(bytes[at]) << 8) | uint8_t(bytes[at + 1])) / 65535.0f
                                  : float(uint8_t(bytes[at])) / 255.0f;
          magick_off += std::fabs(v - want->image.pixel_at(x, y)[c]) > tol ? 1 : 0;
        }
    EXPECT_EQ(magick_off, 0u) << "samples ImageMagick reads that differ from the composite";
  }
}

}  // namespace
