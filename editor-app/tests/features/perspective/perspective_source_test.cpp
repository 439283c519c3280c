// The picture a reopened Transform Perspective starts from: raw layers developed again without the earlier
// correction's warp, so their photo fills what the corrected frame had cut away; a failed development is
// logged and the layer's present pixels are mapped back instead.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "features/perspective/perspective_logic.h"
#include "features/perspective/perspective_source.h"
#include "document/perspective_apply.h"
#include "log_capture.h"

namespace {

using namespace perspui;

constexpr Rgba16 PHOTO{52000, 30000, 9000, 65535};

// A document of one raw layer showing its photo, corrected with a strong tilt (the frame filled, so the
// corrected picture has no empty corners and the uncorrected one has parts the frame cut away).
Document corrected_raw_document(uint64_t w, uint64_t h, PerspectiveSettings& last) {
  Document d = Document::new_with_layer(RasterRgba16::filled_rgba16(w, h, PHOTO), "photo");
  RawLayer raw;
  raw.name = "photo.dng";
  raw.width = w;
  raw.height = h;
  d.layers[0].raw = raw;
  last.params.vertical = -45.0f;
  last.params.rotate = 4.0f;
  last.params.fill = true;
  EXPECT_TRUE(apply_perspective(d, last));
  return d;
}

struct Asked {
  int calls = 0;
  std::vector<GeomOp> geometry;
  uint64_t width = 0, height = 0;
};

RawDevelop developing(Asked& asked) {
  return [&asked](const RawLayer& raw, uint64_t w, uint64_t h) -> Result<develop_gpu::DevelopedLayer, std::string> {
    ++asked.calls;
    asked.geometry = raw.geometry;
    asked.width = w;
    asked.height = h;
    return develop_gpu::DevelopedLayer{RasterRgba16::filled_rgba16(w, h, PHOTO), std::nullopt};
  };
}

RawDevelop failing(Asked& asked) {
  return [&asked](const RawLayer&, uint64_t, uint64_t) -> Result<develop_gpu::DevelopedLayer, std::string> {
    ++asked.calls;
    return fail(std::string("no photo"));
  };
}

uint8_t alpha(const std::vector<uint8_t>& rgba, uint64_t w, uint64_t x, uint64_t y) { return rgba[(y * w + x) * 4 + 3]; }

}  // namespace

TEST(PerspectiveSource, RawLayersComeFromTheirDevelopmentWithoutTheCorrection) {
  const uint64_t w = 160, h = 120;
  PerspectiveSettings last;
  const Document d = corrected_raw_document(w, h, last);
  ASSERT_FALSE(d.layers[0].raw->geometry.empty());
  ASSERT_EQ(d.layers[0].raw->geometry.back().kind, GeomOp::Kind::Warp);

  LogCapture log;
  Asked broken, good;
  const std::vector<uint8_t> mapped_back = source_picture(d, d, failing(broken));
  const std::vector<uint8_t> developed = source_picture(d, d, developing(good));
  EXPECT_EQ(broken.calls, 1);
  EXPECT_EQ(log.count("perspective: RAW development failed (no photo)"), 1u);

  // The development was asked at the layer's size for the photo's geometry before the correction.
  ASSERT_EQ(good.calls, 1);
  EXPECT_TRUE(good.geometry.empty());
  EXPECT_EQ(good.width, w);
  EXPECT_EQ(good.height, h);

  // Where the mapped-back composite is empty (cut away by the corrected frame), the development shows the photo.
  size_t empty = 0;
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x)
      if (alpha(mapped_back, w, x, y) == 0) {
        ++empty;
        EXPECT_EQ(alpha(developed, w, x, y), 255) << x << "," << y;
      }
  EXPECT_GT(empty, w * h / 50);

  // The remembered correction over the new source shows the document as it is.
  const std::vector<uint8_t> now = display_picture(d);
  const std::vector<uint8_t> again = preview_image(developed, w, h, last.params);
  double diff = 0;
  size_t n = 0;
  for (uint64_t y = 2; y + 2 < h; ++y)
    for (uint64_t x = 2; x + 2 < w; ++x)
      for (int c = 0; c < 4; ++c, ++n) diff += std::abs(int(again[(y * w + x) * 4 + c]) - int(now[(y * w + x) * 4 + c]));
  EXPECT_LT(diff / double(n), 1.0);
}

TEST(PerspectiveSource, OnlyTheCorrectionsOwnWarpIsDevelopedAway) {
  const uint64_t w = 96, h = 72;
  struct Case {
    const char* name;
    std::function<void(RawLayer&)> edit;
  };
  const Case cases[] = {
      // An edit after the correction: the layer's geometry no longer ends with it.
      {"edited after", [](RawLayer& r) { r.geometry.push_back(GeomOp{}); }},
      // A warp of another correction (the record does not match what this one appended).
      {"other warp", [](RawLayer& r) { r.geometry.back().warp[2] += 1.0; }},
  };
  for (const Case& c : cases) {
    PerspectiveSettings last;
    Document d = corrected_raw_document(w, h, last);
    c.edit(*d.layers[0].raw);
    Asked asked;
    const std::vector<uint8_t> picture = source_picture(d, d, developing(asked));
    EXPECT_EQ(asked.calls, 0) << c.name;
    size_t empty = 0;
    for (uint64_t i = 0; i < w * h; ++i) empty += picture[i * 4 + 3] == 0;
    EXPECT_GT(empty, 0u) << c.name << ": the layer is mapped back like any other";
  }
}
