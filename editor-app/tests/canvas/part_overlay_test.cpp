// Where the on-screen part of a raw photo lands on the screen: its region of scaled pixels brought back to document
// pixels through its scaled size, then placed by the view's origin and zoom.
#include <gtest/gtest.h>

#include "canvas/part_overlay.h"

#include <cmath>
#include <memory>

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

// A part stretched over the screen (a slider's coarser part) presented at its own pixels: every screen pixel's
// centre, through the texture coordinates, reads the part where the screen-sized presentation would have read
// it, and the presented pixels stay within the part. A mapping that does not stretch the part keeps the screen's.
// A part whose own frame came made with it (width x height pixels of the options).
ScreenPart presented_part(uint64_t w, uint64_t h, gpu::screen::ShowOptions options = {}) {
  ScreenPart p = part_of(7, 5, 7 + w, 5 + h, 6000, 4000, 0.1f);
  auto frame = std::make_shared<PresentedPart>();
  frame->width = w, frame->height = h;
  frame->options = options;
  frame->pixels.assign(w * h * 4, 255);
  p.presented = std::move(frame);
  return p;
}

// Both ways of presenting a stretched part at its own pixels: the slot's present of the pixels the screen reads
// from, and the frame made with the part on its job's thread, which holds the whole part.
TEST(PartOverlay, APartPresentedAtItsOwnPixelsIsReadWhereTheScreenWouldReadIt) {
  struct Case {
    const char* what;
    double source_x, source_y, step;
    uint64_t screen_w, screen_h, part_w, part_h;
  };
  const Case cases[] = {
      {"half scale at 100%", 0.25, 0.25, 0.5, 1024, 736, 512, 368},
      {"fit, a fraction past a whole pixel", 10.6, 3.2, 0.4257, 1094, 548, 469, 313},
      {"a corner within a screen pixel before the part", -0.3, -0.1, 0.5, 400, 300, 200, 150},
      {"a window inside a large part", 1200.75, 800.5, 0.25, 1000, 700, 3000, 2000},
  };
  for (const Case& c : cases) {
    ScreenMapping m;
    m.width = c.screen_w, m.height = c.screen_h;
    m.source_x = c.source_x, m.source_y = c.source_y, m.step = c.step;
    const std::optional<PartTexels> own = part_texels(m, c.part_w, c.part_h);
    const std::optional<PartTexels> made = presented_texels(m, presented_part(c.part_w, c.part_h), {}, true);
    ASSERT_TRUE(own) << c.what;
    ASSERT_TRUE(made) << c.what;
    EXPECT_LE(double(own->width), std::ceil(double(c.screen_w) * c.step) + 1) << c.what << ": the part's pixels, not the screen's";
    EXPECT_EQ(made->width, c.part_w) << c.what << ": the frame made with the part is all of it";
    EXPECT_EQ(made->height, c.part_h) << c.what;
    for (const PartTexels* t : {&*own, &*made}) {
      const char* way = t == &*own ? "presented by the slot" : "made with the part";
      EXPECT_LE(t->x0 + t->width, c.part_w) << c.what;
      EXPECT_LE(t->y0 + t->height, c.part_h) << c.what;
      for (uint64_t i : {uint64_t{0}, c.screen_w / 3, c.screen_w - 1}) {
        const double f = (double(i) + 0.5) / double(c.screen_w);
        const double u = t->uv.x0 + f * (t->uv.x1 - t->uv.x0);
        EXPECT_NEAR(double(t->x0) + u * double(t->width), c.source_x + (double(i) + 0.5) * c.step, 1e-3)
            << c.what << ", " << way << ", column " << i;
      }
      for (uint64_t j : {uint64_t{0}, c.screen_h / 2, c.screen_h - 1}) {
        const double f = (double(j) + 0.5) / double(c.screen_h);
        const double v = t->uv.y0 + f * (t->uv.y1 - t->uv.y0);
        EXPECT_NEAR(double(t->y0) + v * double(t->height), c.source_y + (double(j) + 0.5) * c.step, 1e-3)
            << c.what << ", " << way << ", row " << j;
      }
    }
  }
  ScreenMapping at_screen;
  at_screen.width = 800, at_screen.height = 600, at_screen.step = 1.0;
  EXPECT_FALSE(part_texels(at_screen, 800, 600)) << "a part not stretched is presented at the screen's pixels";
  EXPECT_FALSE(presented_texels(at_screen, presented_part(800, 600), {}, true));
  at_screen.step = 2.0;
  EXPECT_FALSE(part_texels(at_screen, 1600, 1200)) << "nor one the screen shrinks";
  EXPECT_FALSE(presented_texels(at_screen, presented_part(1600, 1200), {}, true));
}

// The frame made with the part stands for the slot's own present only where that present would give the same:
// the same display options, of the composite, for the whole part.
TEST(PartOverlay, APartsOwnFrameServesOnlyTheViewItWasMadeFor) {
  ScreenMapping m;
  m.width = 1000, m.height = 600, m.source_x = 0.4, m.source_y = 0.2, m.step = 0.45;
  gpu::screen::ShowOptions warning, clipped, wide;
  warning.gamut_warning = true;
  clipped.clip_map = gpu::screen::ClipWhites;
  wide.space = Space::ProPhoto;
  ScreenPart none = presented_part(450, 270);
  none.presented.reset();
  ScreenPart short_frame = presented_part(450, 270);
  auto cut = std::make_shared<PresentedPart>(*short_frame.presented);
  cut->height = 269;
  short_frame.presented = cut;
  struct Case {
    const char* what;
    ScreenPart part;
    gpu::screen::ShowOptions view;
    bool composite, serves;
  };
  const Case cases[] = {
      {"made for this view", presented_part(450, 270), {}, true, true},
      {"made for this view in a wide space", presented_part(450, 270, wide), wide, true, true},
      {"none made", none, {}, true, false},
      {"the view warns of the gamut", presented_part(450, 270), warning, true, false},
      {"the view maps clipping", presented_part(450, 270), clipped, true, false},
      {"the document changed space", presented_part(450, 270), wide, true, false},
      {"one channel shown in gray", presented_part(450, 270), {}, false, false},
      {"a frame not of the whole part", short_frame, {}, true, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(presented_texels(m, c.part, c.view, c.composite).has_value(), c.serves) << c.what;
}

}  // namespace
