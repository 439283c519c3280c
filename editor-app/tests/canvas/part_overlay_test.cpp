// Where the on-screen part of a raw photo lands on the screen: its region of scaled pixels brought back to document
// pixels through its scaled size, then placed by the view's origin and zoom.
#include <gtest/gtest.h>

#include "canvas/part_overlay.h"

#include <cmath>

namespace {

ScreenPart part_of(uint64_t x0, uint64_t y0, uint64_t x1, uint64_t y1, uint64_t w, uint64_t h, float scale) {
  ScreenPart p;
  p.x0 = x0, p.y0 = y0, p.x1 = x1, p.y1 = y1;
  p.width = w, p.height = h;
  p.scale = scale;
  return p;
}

TEST(PartOverlay, ThePartCoversItsDocumentRegionOnScreen) {
  struct Case {
    const char* what;
    ScreenPart part;
    uint64_t doc_w, doc_h;
    Vec2f origin;
    float zoom;
    RectF want;
  };
  const Case cases[] = {
      {"full size at 100%", part_of(64, 32, 1664, 1032, 6000, 4000, 1.0f), 6000, 4000, {-10, 20}, 1.0f,
       {54, 52, 1654, 1052}},
      {"half size at 50%: scaled pixels are two document pixels", part_of(100, 50, 900, 550, 3000, 2000, 0.5f), 6000,
       4000, {0, 0}, 0.5f, {100, 50, 900, 550}},
      {"0.7 of an odd size: the scaled size, not the rung, brings it back", part_of(0, 0, 700, 700, 700, 700, 0.7f),
       1001, 999, {5, 5}, 1.0f, {5, 5, 1006, 1004}},
  };
  for (const Case& c : cases) {
    const RectF r = part_screen_rect(c.part, c.doc_w, c.doc_h, c.origin, c.zoom);
    EXPECT_NEAR(r.x0, c.want.x0, 1e-3) << c.what;
    EXPECT_NEAR(r.y0, c.want.y0, 1e-3) << c.what;
    EXPECT_NEAR(r.x1, c.want.x1, 1e-3) << c.what;
    EXPECT_NEAR(r.y1, c.want.y1, 1e-3) << c.what;
  }
  EXPECT_FALSE(part_screen_rect(ScreenPart{}, 100, 100, {0, 0}, 1.0f).x1 > 0) << "a part of no size covers nothing";
}

// The part's pixels sampled from the screen: the first screen pixel of the part's rectangle reads the part's
// first row and column, whatever the two axes' scales; with one scale for both, a part whose height was rounded
// apart from its width reads rows off by the difference.
TEST(PartOverlay, EachAxisSamplesThePartWithItsOwnScale) {
  struct Case {
    const char* what;
    ScreenPart part;
    uint64_t doc_w, doc_h;
  };
  const Case cases[] = {
      {"square mapping", part_of(40, 30, 140, 130, 500, 400, 0.5f), 1000, 800},
      {"rows at a quarter, columns at a half", part_of(40, 30, 140, 130, 500, 200, 0.5f), 1000, 800},
      {"odd sides rounded apart", part_of(64, 64, 640, 448, 1801, 1200, 0.3f), 6001, 4001},
  };
  const Vec2f origin{12, 7};
  const float zoom = 0.8f;
  for (const Case& c : cases) {
    const RectF r = part_screen_rect(c.part, c.doc_w, c.doc_h, origin, zoom);
    const ScreenMapping m = part_screen_mapping(c.part, c.doc_w, c.doc_h, r, origin, zoom, 1.0f);
    // The mapping starts at the whole screen pixel holding the rectangle's corner: the part is read from there.
    const double sx = double(c.part.width) / double(c.doc_w), sy = double(c.part.height) / double(c.doc_h);
    const double at_x = (std::floor(r.x0) - origin.x) / zoom * sx - double(c.part.x0);
    const double at_y = (std::floor(r.y0) - origin.y) / zoom * sy - double(c.part.y0);
    EXPECT_NEAR(m.source_x, at_x, 1e-6) << c.what;
    EXPECT_NEAR(m.source_y, at_y, 1e-6) << c.what;
    EXPECT_LE(std::abs(m.source_y), sy / zoom + 1e-6) << c.what << ": within a screen pixel of the part's top row";
    EXPECT_LE(std::abs(m.source_x), sx / zoom + 1e-6) << c.what;
  }
}

}  // namespace
