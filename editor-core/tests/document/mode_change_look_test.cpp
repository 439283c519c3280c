// What a change of colour mode does to the look of a layered document.
// Layers that blend normally composite in CMYK to the picture the RGB layers give once each is brought into
// CMYK's gamut, while a blend mode mixes the new mode's own samples (inks and the black plate) and a curve
// also bends the black plate: both give another picture, which is why the mode change names them first.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "adjust/curves.h"
#include "color/cmyk.h"
#include "color/mode_convert.h"
#include "document/composite_cpu.h"
#include "document/mode_convert.h"

namespace {

constexpr uint64_t W = 48, H = 32;

RasterRgba16 paint(Rgba16 (*at)(uint64_t x, uint64_t y)) { return from_fn<Rgba16>(W, H, Rgba16{}, at); }

Rgba16 px(float r, float g, float b, float a = 1) { return {quantize16(r), quantize16(g), quantize16(b), quantize16(a)}; }

Layer pixel_layer(uint64_t id, RasterRgba16 r, BlendMode m, float opacity) {
  Layer l;
  l.id = id;
  l.name = "l" + std::to_string(id);
  l.kind = std::move(r);
  l.blend = m;
  l.opacity = opacity;
  return l;
}

// Red and magenta ground, dark strokes, a Difference layer at 50 % and a curves layer on top.
Document scene(BlendMode blend) {
  Document d;
  d.width = W;
  d.height = H;
  d.mode = Mode::Rgb;
  d.space = Space::Srgb;
  d.layers.push_back(pixel_layer(1, paint([](uint64_t x, uint64_t) { return x < W / 2 ? px(0.85f, 0.1f, 0.12f) : px(0.8f, 0.15f, 0.7f); }), BlendMode::Normal, 1));
  d.layers.push_back(pixel_layer(2, paint([](uint64_t x, uint64_t y) {
    return (y % 8 == 3 || x % 12 == 5) ? px(0.15f, 0.2f, 0.55f) : px(0, 0, 0, 0); }), BlendMode::Normal, 1));
  d.layers.push_back(pixel_layer(3, paint([](uint64_t x, uint64_t y) { return y < H / 2 ? px(0.9f, 0.85f, 0.3f) : px(0.3f, 0.6f, 0.9f, 0.8f); (void)x; }), blend, 0.5f));
  Layer c;
  c.id = 4;
  Adjustments a;
  a.curves.curves[0] = Curve::set_points({{0, 0}, {0.3f, 0.22f}, {0.7f, 0.8f}, {1, 1}});
  c.kind = a;
  d.layers.push_back(std::move(c));
  d.next_id = 5;
  return d;
}

RasterRgbaF32 shown_rgb(const Document& d) {
  std::optional<DocumentComposite> c = document::composite_tiles(d, 0, d.layers.size());
  EXPECT_TRUE(c.has_value());
  if (d.mode == Mode::Cmyk) return cmyk::image_to_rgb(c->image, &*c->k, d.space);
  return mode::image_to_rgb(c->image, d.mode, d.space);
}


struct PictureGap {
  float worst = 0, mean = 0;
};

PictureGap between(const RasterRgbaF32& a, const RasterRgbaF32& b) {
  PictureGap l;
  double sum = 0;
  for (uint64_t y = 0; y < H; ++y)
    for (uint64_t x = 0; x < W; ++x) {
      const RgbaF32 p = a.pixel_at(x, y), q = b.pixel_at(x, y);
      const float e = std::fmax(std::fabs(p.r - q.r), std::fmax(std::fabs(p.g - q.g), std::fabs(p.b - q.b)));
      l.worst = std::fmax(l.worst, e);
      sum += e;
    }
  l.mean = float(sum / double(W * H));
  return l;
}

// The document composited in CMYK, against its layers taken into CMYK and back to RGB one by one and
// composited in RGB: what is left is the compositing in the other mode, not the gamut.
PictureGap cmyk_against_rgb_layers(const Document& rgb) {
  Document cmyk = rgb;
  mode::convert_document(cmyk, Mode::Cmyk, cmyk.space);
  Document back = cmyk;
  mode::convert_document(back, Mode::Rgb, back.space);
  return between(shown_rgb(back), shown_rgb(cmyk));
}

Document without(Document d, std::initializer_list<uint64_t> ids) {
  for (uint64_t id : ids) std::erase_if(d.layers, [&](const Layer& l) { return l.id == id; });
  return d;
}

}  // namespace

TEST(ModeChangeLook, ABlendModeOrACurveChangesThePictureInCmykAndIsNamedFirst) {
  struct Case {
    const char* what;
    Document doc;
    std::optional<BlendMode> blending;  // what the mode change names first
    bool adjustments;
    float worst_below, mean_below;      // the picture kept: gaps under these
    float worst_above, mean_above;      // the picture changed: a gap over one of these
  };
  const Case cases[] = {
      {"strokes over the ground", without(scene(BlendMode::Normal), {3, 4}), std::nullopt, false, 0.01f, 0.01f, 0, 0},
      {"a Normal layer at 50 %", without(scene(BlendMode::Normal), {4}), std::nullopt, false, 0.1f, 0.06f, 0, 0},
      // The master curve comes along, and in CMYK it also bends the black plate.
      {"a curves layer", without(scene(BlendMode::Normal), {3}), std::nullopt, true, 1, 1, 1, 0.04f},
      // Difference of the black plates, which hardly differ, lays black ink where the RGB picture had none.
      {"a Difference layer at 50 %", without(scene(BlendMode::Difference), {4}), BlendMode::Difference, false, 1, 1,
       0.2f, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PictureGap gap = cmyk_against_rgb_layers(c.doc);
    EXPECT_EQ(c.doc.mode_change_alters_blending(Mode::Cmyk), c.blending);
    EXPECT_EQ(c.doc.mode_change_alters_adjustments(Mode::Cmyk), c.adjustments);
    EXPECT_LT(gap.worst, c.worst_below);
    EXPECT_LT(gap.mean, c.mean_below);
    if (c.worst_above > 0 || c.mean_above > 0)
      EXPECT_TRUE(gap.worst > c.worst_above || gap.mean > c.mean_above) << gap.worst << " " << gap.mean;
  }
}

TEST(ModeChangeLook, TheBlendingNamedIsThatOfAShownLayer) {
  auto with = [](auto&& change) {
    Document d = scene(BlendMode::Normal);
    Layer g;
    g.id = 9;
    g.name = "group";
    g.kind = Group{};
    d.layers.push_back(std::move(g));
    d.layers[2].parent = 9;
    change(d);
    return d;
  };
  struct Case {
    const char* what;
    Document doc;
    Mode to;
    std::optional<BlendMode> named;
  };
  const Case cases[] = {
      {"every layer Normal", with([](Document&) {}), Mode::Cmyk, std::nullopt},
      {"Difference, to the same mode", with([](Document& d) { d.layers[2].blend = BlendMode::Difference; }), Mode::Rgb,
       std::nullopt},
      {"Difference to CMYK", with([](Document& d) { d.layers[2].blend = BlendMode::Difference; }), Mode::Cmyk,
       BlendMode::Difference},
      {"Screen to Lab", with([](Document& d) { d.layers[2].blend = BlendMode::Screen; }), Mode::Lab, BlendMode::Screen},
      {"Difference, hidden", with([](Document& d) {
         d.layers[2].blend = BlendMode::Difference;
         d.layers[2].visible = false;
       }), Mode::Cmyk, std::nullopt},
      {"Difference, at no opacity", with([](Document& d) {
         d.layers[2].blend = BlendMode::Difference;
         d.layers[2].opacity = 0;
       }), Mode::Cmyk, std::nullopt},
      {"Difference in a hidden group", with([](Document& d) {
         d.layers[2].blend = BlendMode::Difference;
         d.layers[4].visible = false;
       }), Mode::Cmyk, std::nullopt},
      {"a pass-through group", with([](Document& d) {
         d.layers[4].blend = BlendMode::Multiply;
         std::get<Group>(d.layers[4].kind).pass_through = true;
       }), Mode::Gray, std::nullopt},
      {"a group blended with Multiply", with([](Document& d) { d.layers[4].blend = BlendMode::Multiply; }),
       Mode::Gray, BlendMode::Multiply},
      {"an adjustment layer blended with Overlay", with([](Document& d) { d.layers[3].blend = BlendMode::Overlay; }),
       Mode::Cmyk, BlendMode::Overlay},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.doc.mode_change_alters_blending(c.to), c.named);
  }
}
