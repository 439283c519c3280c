// The document composite on the GPU against the CPU composite: blend modes, groups, clipping, masks,
// adjustment and scan layers, the K lane; parts within a forced small texture limit; regions; failures.
#include <cmath>
#include <string>

#include "color/cmyk.h"
#include "color/mode_convert.h"
#include "document/mode_convert.h"
#include "document/adjust_pick.h"
#include "document/composite_cpu.h"
#include "composite/gpu_composite.h"
#include "gpu_test_util.h"
#include "doc_builder.h"
#include "gpu_testing.h"

namespace {

using namespace gputest;

// Composites on both sides and checks they agree channel by channel (the K lane too).
void expect_agree(const Document& d, const std::string& what, float tol = TOL) {
  // An ASSERT returns from this helper alone, so a loop in the calling test still goes on to its
  // next case after a failure here.
  std::optional<DocumentComposite> cpu = document::composite_tiles(d, 0, d.layers.size());
  ASSERT_TRUE(cpu.has_value()) << what;
  gpu::Result<DocumentComposite> g = gpu::composite_on_gpu(d, 0, d.layers.size());
  ASSERT_TRUE(g.ok()) << what << ": " << gpu::to_string(g.error());
  // compare gives the largest difference with its pixel and channel, so one check covers the whole
  // image and the message can print both values at the worst place.
  Diff c = compare(cpu->image, g->image);
  EXPECT_LE(c.max, tol) << what << " at (" << c.x << ", " << c.y << ") channel " << c.c << ": cpu "
                        << cpu->image.pixel_at(c.x, c.y)[c.c] << " gpu " << g->image.pixel_at(c.x, c.y)[c.c];
  // Both sides must have a K lane or both must lack one; once that holds, testing the CPU side is
  // enough to dereference both below.
  ASSERT_EQ(cpu->k.has_value(), g->k.has_value()) << what;
  if (cpu->k) {
    Diff k = compare(*cpu->k, *g->k);
    EXPECT_LE(k.max, tol) << what << " K lane at (" << k.x << ", " << k.y << ") channel " << k.c;
  }
}

TEST(GpuComposite, EveryBlendModeAgreesWithTheCpu) {
  GPU_CONTEXT_OR_SKIP(ctx);
  for (int m = 0; m <= BLEND_MODE_COUNT; ++m) {  // the last one is outside the table: Normal
    DocBuilder b(37, 29);
    b.pixels(BlendMode::Normal, 1.0f);
    b.pixels(static_cast<BlendMode>(m), 0.75f);
    b.pixels(static_cast<BlendMode>(m), 1.0f, true);
    // Even modes put the top layer at opacity 0.4 and odd ones at 1.0, while the layer under it
    // blends at 0.75 in every mode.
    b.d.layers.back().opacity = m % 2 ? 1.0f : 0.4f;
    expect_agree(b.d, "mode " + std::to_string(m));
  }
}

TEST(GpuComposite, TreesOfGroupsClipsAndMasksAgreeWithTheCpu) {
  GPU_CONTEXT_OR_SKIP(ctx);
  struct Case {
    const char* name;
    // A plain function pointer: the lambdas in the table convert to it because they capture
    // nothing, so whatever a builder needs has to come in as an argument.
    void (*build)(DocBuilder&);
  };
  const Case cases[] = {
      {"clipped run on a masked base",
       [](DocBuilder& b) {
         b.pixels();
         b.pixels(BlendMode::Normal, 0.8f);
         b.mask_last();
         // The call returns the layer it has just added, so its flags can be set in place. Both
         // clipped layers in this case share the masked layer beneath them as their base.
         b.pixels(BlendMode::Multiply).clipped = true;
         b.pixels(BlendMode::Screen, 0.5f).clipped = true;
       }},
      {"hidden base hides its clipped layers",
       [](DocBuilder& b) {
         b.pixels();
         b.pixels().visible = false;
         b.pixels(BlendMode::Overlay).clipped = true;
       }},
      {"base at opacity 0 draws nothing of its clip group",
       [](DocBuilder& b) {
         b.pixels();
         b.pixels(BlendMode::Normal, 0.0f);
         b.pixels(BlendMode::Normal).clipped = true;
       }},
      {"clipped layer first in a group is the base of the next",
       [](DocBuilder& b) {
         b.pixels();
         // This layer becomes the lowest of the group made below, where it has nothing to clip to,
         // so it must act as an ordinary base. The layer under the group must not serve as its
         // base.
         b.pixels().clipped = true;
         b.pixels(BlendMode::Difference).clipped = true;
         b.group(2, false, BlendMode::Normal, 0.9f);
       }},
      {"isolated group with mask and mode",
       [](DocBuilder& b) {
         b.pixels();
         b.pixels(BlendMode::Lighten);
         b.pixels(BlendMode::ColorBurn, 0.7f);
         // group(2, ...) gathers the last two layers into one, so the mask_last that follows masks
         // the group and not the layer inside it.
         b.group(2, false, BlendMode::Multiply, 0.8f);
         b.mask_last();
       }},
      {"pass-through group at full opacity",
       [](DocBuilder& b) {
         b.pixels();
         b.pixels(BlendMode::SoftLight);
         b.pixels(BlendMode::Hue, 0.6f);
         b.group(2, true);
       }},
      {"pass-through group at half opacity with a mask",
       [](DocBuilder& b) {
         // At full opacity a pass-through group can blend straight into what lies below; half
         // opacity and a mask make the result a mix of the backdrop before and after the group.
         b.pixels();
         b.pixels(BlendMode::VividLight);
         b.pixels(BlendMode::Color);
         b.group(2, true, BlendMode::Normal, 0.5f);
         b.mask_last();
       }},
      {"layers clipped to a group",
       [](DocBuilder& b) {
         b.pixels();
         b.pixels();
         b.pixels(BlendMode::Exclusion);
         b.group(2, false, BlendMode::Normal, 0.7f);
         b.mask_last();
         b.pixels(BlendMode::Multiply).clipped = true;
         b.pixels(BlendMode::Luminosity, 0.5f).clipped = true;
       }},
      {"layers clipped to a pass-through group",
       [](DocBuilder& b) {
         b.pixels();
         b.pixels(BlendMode::Screen);
         b.group(1, true);
         b.mask_last();
         b.pixels(BlendMode::LinearLight).clipped = true;
       }},
      {"nested groups with clipping inside",
       [](DocBuilder& b) {
         b.pixels();
         b.pixels();
         b.pixels(BlendMode::HardMix, 0.5f).clipped = true;
         b.group(2, false);
         b.pixels(BlendMode::Divide);
         // The inner group now counts as one layer, so this 2 takes that group and the Divide
         // layer; the first layer stays outside as the backdrop.
         b.group(2, true, BlendMode::Normal, 0.6f);
       }},
      {"disabled mask of another size and a hidden layer",
       [](DocBuilder& b) {
         b.pixels();
         Layer& l = b.pixels(BlendMode::PinLight);
         // A mask of 5 by 5 is accepted in this 41 by 33 document because it is disabled. The
         // failure test below gives a pixel layer a mask of the wrong size without disabling it
         // and gets Failed.
         l.mask = mask_pattern(5, 5, 9);
         l.mask_enabled = false;
         // The reference l is last used before this call adds another layer, so it does not matter
         // if adding one moves the earlier layers.
         b.pixels().visible = false;
       }},
  };
  for (const Case& c : cases) {
    DocBuilder b(41, 33);
    c.build(b);
    expect_agree(b.d, c.name);
  }
}

// Sets sliders alone, with no curve and no grade, so a mismatch in a case that uses just this
// points to the slider steps.
Adjustments tone() {
  Adjustments a;
  a.exposure = 0.4f;
  a.contrast = 25;
  a.highlights = -30;
  a.shadows = 40;
  a.whites = 20;
  a.blacks = -15;
  a.vibrance = 30;
  a.saturation = 10;
  a.temperature = 12;
  return a;
}
// Curve 0 moves both ends (0 to 0.05, 1 to 0.95) and curve 2 keeps them and bends the middle; the
// other curves stay at their defaults, which must leave the values alike on both sides.
Adjustments curves_only() {
  Adjustments a;
  a.curves.curves[0] = Curve::set_points({{0, 0.05f}, {0.4f, 0.55f}, {1, 0.95f}});
  a.curves.curves[2] = Curve::set_points({{0, 0}, {0.5f, 0.4f}, {1, 1}});
  return a;
}
// Combines a grade with a contrast slider, so the order in which the two are applied has to match
// as well. A mix of 0.7 keeps the grade from being applied in full.
Adjustments graded() {
  Adjustments a;
  a.grade.contrast = 0.3f;
  a.grade.saturation = 0.25f;
  a.grade.mix = 0.7f;
  a.contrast = 10;
  return a;
}

TEST(GpuComposite, AdjustmentAndScanLayersAgreeWithTheCpuInEveryMode) {
  GPU_CONTEXT_OR_SKIP(ctx);
  // The two scans are made here and handed to every builder as arguments, since the builders
  // cannot capture them. bw keeps the default base, while scan sets its own.
  Scan scan;
  scan.film = ScanFilm::Portra400;
  scan.base = {0.2f, 0.5f, 0.8f};
  Scan bw;
  bw.film = ScanFilm::HP5Plus;
  struct Case {
    const char* name;
    Mode mode;
    Space space;
    void (*build)(DocBuilder&, const Scan&, const Scan&);
    // Scans in a space with a pure power curve: near black the curve's slope is unbounded, and the last
    // float bits of the positive's linear light (pow on the device, libm here) show in the encoded value.
    float tol = TOL;
  };
  const Case cases[] = {
      {"tone sliders", Mode::Rgb, Space::Srgb,
       [](DocBuilder& b, const Scan&, const Scan&) {
         b.pixels();
         b.adjustment(tone(), BlendMode::Normal, 0.8f);
         b.mask_last();
       }},
      {"curves with a blend mode", Mode::Rgb, Space::Srgb,
       [](DocBuilder& b, const Scan&, const Scan&) {
         b.pixels();
         b.adjustment(curves_only(), BlendMode::Multiply);
       }},
      {"grade", Mode::Rgb, Space::DisplayP3,
       [](DocBuilder& b, const Scan&, const Scan&) {
         b.pixels();
         b.adjustment(graded());
       }},
      {"clipped adjustment and one inside a group", Mode::Rgb, Space::AdobeRgb,
       [](DocBuilder& b, const Scan&, const Scan&) {
         b.pixels();
         b.pixels(BlendMode::Normal, 0.9f);
         b.mask_last();
         // The adjustment is clipped to the masked layer below it and the next one is not. The
         // group then takes just the two adjustments, leaving both pixel layers outside.
         b.adjustment(tone()).clipped = true;
         b.adjustment(curves_only(), BlendMode::Luminosity);
         b.group(2, false);
       }},
      {"adjustment with a mask of another size as base", Mode::Rgb, Space::Srgb,
       [](DocBuilder& b, const Scan&, const Scan&) {
         b.pixels();
         b.adjustment(curves_only());
         // The mask differs from the 35 by 27 document in both directions, too short in one and
         // too long in the other. On an adjustment layer this is composited and not refused, and
         // both sides must treat the uncovered part alike.
         b.d.layers.back().mask = mask_pattern(20, 50, 4);
         b.pixels(BlendMode::Screen).clipped = true;
       }},
      {"gray with tone and curves", Mode::Gray, Space::Srgb,
       [](DocBuilder& b, const Scan&, const Scan&) {
         b.pixels();
         b.adjustment(tone());
         b.adjustment(curves_only());
       }},
      {"lab with tone and curves", Mode::Lab, Space::ProPhoto,
       [](DocBuilder& b, const Scan&, const Scan&) {
         b.pixels();
         b.adjustment(tone(), BlendMode::Overlay, 0.6f);
         b.adjustment(curves_only());
       }},
      {"scanned colour and black-and-white layers", Mode::Rgb, Space::Srgb,
       [](DocBuilder& b, const Scan& s, const Scan& w) {
         b.pixels().scan = s;
         b.pixels(BlendMode::Normal, 0.7f).scan = w;
         b.pixels(BlendMode::Normal, 0.5f).scan = s;
         // This layer carries a scan that is switched off, so both sides have to look at the flag
         // and not just at whether a scan is present.
         b.d.layers.back().scan_shown = false;
       }},
      {"scan in another space", Mode::Rgb, Space::AdobeRgb,
       [](DocBuilder& b, const Scan& s, const Scan&) { b.pixels().scan = s; }, 1e-4f},
      {"an adjustment's scan in another space", Mode::Rgb, Space::AdobeRgb,
       [](DocBuilder& b, const Scan& s, const Scan&) {
         // Here the scan belongs to an adjustment and not to a pixel layer, which takes the
         // conversion through the adjustment path at half opacity.
         Adjustments a;
         a.scan = s;
         b.pixels(BlendMode::Normal);
         b.adjustment(a, BlendMode::Normal, 0.5f);
       },
       1e-4f},
  };
  for (const Case& c : cases) {
    DocBuilder b(35, 27, c.mode, c.space);
    c.build(b, scan, bw);
    expect_agree(b.d, c.name, c.tol);
  }
}

TEST(GpuComposite, CmykDocumentsCompositeTheKLane) {
  GPU_CONTEXT_OR_SKIP(ctx);
  DocBuilder b(33, 21, Mode::Cmyk);
  b.pixels();
  // back() is the layer added just before, so a K plane has to be set before the next layer is
  // added. It has the document's size, 33 by 21.
  b.d.layers.back().k_plane = pattern(33, 21, 77);
  b.pixels(BlendMode::Multiply, 0.7f);  // no K plane: no black ink
  b.pixels(BlendMode::Normal, 0.8f);
  b.d.layers.back().k_plane = pattern(33, 21, 78);
  b.mask_last();
  b.adjustment(curves_only());
  // curves_only has set curves 0 and 2; this adds index 4, with 0 raised to 0.1 and 1 lowered to
  // 0.8. The back layer must be the adjustment for adjustments() to give its settings.
  b.d.layers.back().adjustments()->curves.curves[4] = Curve::set_points({{0, 0.1f}, {1, 0.8f}});
  expect_agree(b.d, "cmyk");

  // K lane only: the image stays transparent, the K plane is the same as with colour.
  gpu::Result<DocumentComposite> full = gpu::composite_on_gpu(b.d, 0, b.d.layers.size());
  // The last argument turns colour off; the layers and the range are the same as in the full
  // composite.
  gpu::Result<DocumentComposite> k = gpu::composite_on_gpu(b.d, 0, b.d.layers.size(), false);
  ASSERT_TRUE(full && k);
  ASSERT_TRUE(k->k.has_value());
  // Both K lanes come from the GPU, so they are compared exactly and not within the tolerance used
  // against the CPU.
  EXPECT_EQ(compare(*full->k, *k->k).max, 0.0f);
  EXPECT_EQ(compare(k->image, RasterRgbaF32::filled_rgba_f32(33, 21, RgbaF32{})).max, 0.0f);
  std::optional<RasterRgbaF32> kp = gpu::composite_k_plane(b.d);
  ASSERT_TRUE(kp.has_value());
  EXPECT_EQ(compare(*full->k, *kp).max, 0.0f);
  // Shown as RGB: the same as the CPU composite taken to RGB.
  gpu::Result<RasterRgbaF32> rgb_gpu = gpu::composite_as_rgb(b.d);
  // The conversion takes its compositor as a callback that returns either a composite or an error;
  // here the CPU composite is plugged in, and the int alternative is never returned.
  auto rgb_cpu = mode::composite_as_rgb(b.d, [](const Document& d) -> std::variant<mode::Composite, int> {
    std::optional<DocumentComposite> c = document::composite_tiles(d, 0, d.layers.size());
    return mode::Composite{std::move(c->image), std::move(c->k)};
  });
  ASSERT_TRUE(rgb_gpu);
  // Index 0 is the converted image. It is checked first because std::get<0> throws when the
  // variant holds the other alternative.
  ASSERT_EQ(rgb_cpu.index(), 0u);
  EXPECT_LE(compare(*rgb_gpu, std::get<0>(rgb_cpu)).max, 4 * TOL);
  // Other modes have no K plane, and the GPU is not asked.
  DocBuilder rgb(8, 8);
  rgb.pixels();
  EXPECT_FALSE(gpu::composite_k_plane(rgb.d).has_value());
  // With colour off and no K lane in this mode nothing is left to make; the call still succeeds,
  // with a transparent image of the document's size.
  gpu::Result<DocumentComposite> no_colour = gpu::composite_on_gpu(rgb.d, 0, 1, false);
  ASSERT_TRUE(no_colour);
  EXPECT_FALSE(no_colour->k.has_value());
  EXPECT_EQ(compare(no_colour->image, RasterRgbaF32::filled_rgba_f32(8, 8, RgbaF32{})).max, 0.0f);
}

TEST(GpuComposite, PickersReadTheGpuCompositeBelowTheLayer) {
  GPU_CONTEXT_OR_SKIP(ctx);
  for (Mode m : {Mode::Rgb, Mode::Lab}) {
    // The point picked below, (260.5, 270.5), lies past 256 on both axes, in the corner of 44 by
    // 24 pixels. A region read from the wrong origin would give other colours.
    DocBuilder b(300, 280, m);
    b.pixels(BlendMode::Normal, 1.0f, true);
    b.pixels(BlendMode::Multiply, 0.6f);
    b.adjustment(tone());
    b.pixels(BlendMode::Screen);
    // The region is ignored and everything below `end` is composited. The image keeps document
    // coordinates, so the picker finds the same pixels as in a composite limited to the region.
    adjust::RegionCompositor cpu = [](const Document& d, size_t end, PixelRect) -> std::optional<RasterRgbaF32> {
      return document::composite_tiles(d, 0, end)->image;
    };
    // Index 2 is the adjustment layer, so layers 0 and 1 are what it reads; the Screen layer above
    // must not affect the picked values.
    auto want = adjust::apply_adjustments_to_composite(b.d, 2, 260.5f, 270.5f, 3, cpu);
    auto got = adjust::apply_adjustments_to_composite(b.d, 2, 260.5f, 270.5f, 3, gpu::pick_compositor());
    ASSERT_TRUE(want && got);
    ASSERT_EQ(want->size(), got->size());
    // Without this check two empty results would pass, as the loop below would compare nothing.
    ASSERT_FALSE(want->empty());
    for (size_t i = 0; i < want->size(); ++i)
      for (int c = 0; c < 3; ++c) EXPECT_NEAR((*want)[i][c], (*got)[i][c], 4 * TOL) << i;
  }
}

// The grid of the built-in CMYK profile read on the CPU as the display kernel reads it.
RgbaF32 cmyk_grid_rgb(const std::vector<float>& grid, RgbaF32 c, float k) {
  // The grid has 17 nodes along each of four axes and three values per node, 17 * 17 * 17 * 17 * 3
  // = 250563 floats in all.
  const int n = 17;
  // The colour image holds the first three inks in r, g and b; the fourth comes from the K lane.
  float f[4] = {c.r, c.g, c.b, k};
  int i0[4];
  float t[4];
  for (int j = 0; j < 4; ++j) {
    // Scales the clamped value to grid steps: 0.3 becomes 4.8, so node 4 with a fraction of 0.8.
    // The inner fmax turns a NaN into 0, which keeps the conversion to int defined.
    float v = std::fmin(std::fmax(f[j], 0.0f), 1.0f) * float(n - 1);
    // The lower node stops at 15 so that its upper neighbour exists. A value of 1 gives v = 16,
    // node 15 and fraction 1, which puts the full weight on node 16.
    i0[j] = std::min(int(v), n - 2);
    t[j] = v - float(i0[j]);
  }
  float o[3] = {0, 0, 0};
  // Blends the 16 corners of the cell around the colour. Bit j of `corner` picks the upper node on
  // axis j: corner 5 takes the upper nodes of axes 0 and 2, with weight t[0] * (1 - t[1]) * t[2] *
  // (1 - t[3]). The weights add up to 1.
  for (int corner = 0; corner < 16; ++corner) {
    float w = 1;
    int idx[4];
    for (int j = 0; j < 4; ++j) {
      const int bit = (corner >> j) & 1;
      w *= bit ? t[j] : 1 - t[j];
      idx[j] = i0[j] + bit;
    }
    // Axis 0 runs fastest and K slowest: one step along axis 0 moves 3 floats, one step along K
    // moves 3 * 17 * 17 * 17 = 14739.
    const size_t at = 3 * size_t(idx[0] + n * (idx[1] + n * (idx[2] + n * idx[3])));
    for (int ch = 0; ch < 3; ++ch) o[ch] += w * grid[at + ch];
  }
  // The results are clamped to 0..1 and alpha passes through from the colour image unchanged.
  return {std::fmin(std::fmax(o[0], 0.0f), 1.0f), std::fmin(std::fmax(o[1], 0.0f), 1.0f),
          std::fmin(std::fmax(o[2], 0.0f), 1.0f), c.a};
}

TEST(GpuComposite, GrayLabAndCmykDocumentsAreShownAsRgb) {
  GPU_CONTEXT_OR_SKIP(ctx);
  for (Mode m : {Mode::Gray, Mode::Lab, Mode::Cmyk, Mode::Rgb}) {
    DocBuilder b(45, 38, m, m == Mode::Lab ? Space::AdobeRgb : Space::Srgb);
    b.pixels(BlendMode::Normal, 1.0f, true);
    // Set in every mode, though just the CMYK branch below reads it. For the other modes the
    // expected picture comes from the colour image alone, so a stray K plane must not show.
    b.d.layers.back().k_plane = pattern(45, 38, 5);
    b.pixels(BlendMode::Multiply, 0.6f);
    b.adjustment(curves_only());
    std::optional<DocumentComposite> cpu = document::composite_tiles(b.d, 0, b.d.layers.size());
    ASSERT_TRUE(cpu);
    RasterRgbaF32 want = mode::image_to_rgb(cpu->image, m, b.d.space);
    // For CMYK every pixel of `want` is replaced, so image_to_rgb supplies no more than the size
    // here. The display reads a grid of the profile, and the expected values must carry the same
    // interpolation.
    if (m == Mode::Cmyk) {
      const std::vector<float>& grid = cmyk::gpu_grid(b.d.space);
      for (uint64_t y = 0; y < want.height; ++y)
        for (uint64_t x = 0; x < want.width; ++x)
          want.pixel_mut(x, y) = cmyk_grid_rgb(grid, cpu->image.pixel_at(x, y), cpu->k->pixel_at(x, y).r);
    }
    gpu::Result<RasterRgbaF32> shown = gpu::composite_for_display(b.d);
    ASSERT_TRUE(shown);
    Diff d = compare(want, *shown);
    EXPECT_LE(d.max, 4 * TOL) << "mode " << int(m) << " at (" << d.x << ", " << d.y << ") channel " << d.c;
  }
}

// Forces the device's texture limit for one scope.
struct ForcedLimit {
  // Declared before `old` because members are initialised in this order: `old` reads the limit
  // through ctx, and by then `c` has been moved from.
  gpu::ContextRef ctx;
  uint32_t old;
  ForcedLimit(gpu::ContextRef c, uint32_t limit) : ctx(std::move(c)), old(ctx->max_texture_dimension) {
    ctx->max_texture_dimension = limit;
  }
  // Restores the limit also when a failed ASSERT leaves the scope early; otherwise later tests on
  // this context would run with the small one.
  ~ForcedLimit() { ctx->max_texture_dimension = old; }
};

TEST(GpuComposite, PartsWithinASmallTextureLimitJoinWithoutSeams) {
  GPU_CONTEXT_OR_SKIP(ctx);
  // In parts of 256 this splits into columns of 256, 256 and 188 and rows of 256, 256 and 18, so
  // seams fall in both directions and the edge parts are narrower.
  DocBuilder b(700, 530);
  b.pixels(BlendMode::Normal, 1.0f, true);
  b.pixels(BlendMode::Overlay, 0.8f);
  b.mask_last();
  b.pixels(BlendMode::Multiply).clipped = true;
  b.adjustment(tone(), BlendMode::Normal, 0.7f);
  b.pixels(BlendMode::Screen);
  // Takes the adjustment and the Screen layer. As the group is pass-through, the adjustment inside
  // it works on the layers below the group, which has to hold in each part too.
  b.group(2, true, BlendMode::Normal, 0.6f);
  gpu::Result<DocumentComposite> whole = gpu::composite_on_gpu(b.d, 0, b.d.layers.size());
  ASSERT_TRUE(whole);
  {
    ForcedLimit limit(ctx, 512);  // parts of 256 pixels: 3 x 3 of them
    gpu::Result<DocumentComposite> parts = gpu::composite_on_gpu(b.d, 0, b.d.layers.size());
    ASSERT_TRUE(parts);
    Diff d = compare(whole->image, parts->image);
    // An exact match is asked for: a tolerance could hide a faint seam where two parts meet.
    EXPECT_EQ(d.max, 0.0f) << "at (" << d.x << ", " << d.y << ")";
  }
  std::optional<DocumentComposite> cpu = document::composite_tiles(b.d, 0, b.d.layers.size());
  ASSERT_TRUE(cpu);
  EXPECT_LE(compare(cpu->image, whole->image).max, TOL);
  {
    // Nothing fits: the margin and alignment leave no room.
    ForcedLimit limit(ctx, 256);
    gpu::Result<DocumentComposite> r = gpu::composite_on_gpu(b.d, 0, b.d.layers.size());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), gpu::GpuDevelopError::TooLarge);
  }
}

// A large CMYK document whole and in parts of several sizes that share their layer and working images (K
// lane included) gives the same pixels, and the CPU's.
TEST(GpuComposite, LargePartsAndSmallPartsSharingImagesAgree) {
  GPU_CONTEXT_OR_SKIP(ctx);
  DocBuilder b(1100, 600, Mode::Cmyk);
  b.pixels(BlendMode::Normal, 1.0f, true);
  b.d.layers.back().k_plane = pattern(1100, 600, 41);
  b.pixels(BlendMode::Overlay, 0.8f);
  b.mask_last();
  b.pixels(BlendMode::Multiply).clipped = true;
  // Just the bottom layer and this clipped one have a K plane. The pixel layers without one must
  // not pick up ink left in a shared image by another layer or part.
  b.d.layers.back().k_plane = pattern(1100, 600, 42);
  b.adjustment(tone(), BlendMode::Normal, 0.7f);
  b.pixels(BlendMode::Screen);
  b.group(2, true, BlendMode::Normal, 0.6f);
  gpu::Result<DocumentComposite> whole = gpu::composite_on_gpu(b.d, 0, b.d.layers.size());
  ASSERT_TRUE(whole);
  {
    // Columns of 512, 512 and 76 and rows of 512 and 88 make six parts. The narrow ones use a
    // corner of images sized for a full part, so leftovers beyond their edge must not leak in.
    ForcedLimit limit(ctx, 768);  // parts of 512, the last column and row narrower
    gpu::Result<DocumentComposite> parts = gpu::composite_on_gpu(b.d, 0, b.d.layers.size());
    ASSERT_TRUE(parts);
    Diff d = compare(whole->image, parts->image);
    EXPECT_EQ(d.max, 0.0f) << "at (" << d.x << ", " << d.y << ")";
    ASSERT_TRUE(whole->k && parts->k);
    d = compare(*whole->k, *parts->k);
    EXPECT_EQ(d.max, 0.0f) << "K at (" << d.x << ", " << d.y << ")";
  }
  std::optional<DocumentComposite> cpu = document::composite_tiles(b.d, 0, b.d.layers.size());
  ASSERT_TRUE(cpu && cpu->k);
  // The parts were equal to `whole` bit for bit, so comparing `whole` with the CPU covers them as
  // well.
  EXPECT_LE(compare(cpu->image, whole->image).max, TOL);
  EXPECT_LE(compare(*cpu->k, *whole->k).max, TOL);
}

TEST(GpuComposite, RegionsRangesAndEmptyDocuments) {
  GPU_CONTEXT_OR_SKIP(ctx);
  DocBuilder b(600, 300);
  b.pixels(BlendMode::Normal, 1.0f, true);
  b.pixels(BlendMode::Darken, 0.5f);
  // Made before the limit is forced, as the reference. The forced limit below then stays in place
  // until the end of the test.
  gpu::Result<DocumentComposite> whole = gpu::composite_on_gpu(b.d, 0, 2);
  ASSERT_TRUE(whole);
  // A region inside tile (1, 0): with parts of 256 only that part is made, everything else stays transparent.
  ForcedLimit limit(ctx, 512);
  // The region, 300..310 by 10..20, grows to the whole part that contains it: x from 256 to 512
  // and y from 0 to 256.
  gpu::Result<DocumentComposite> r = gpu::composite_on_gpu(b.d, 0, 2, true, PixelRect{300, 10, 310, 20});
  ASSERT_TRUE(r);
  // The samples sit on both sides of the part's edges (255 and 256, 511 and 512), where an error
  // of one pixel would show.
  for (uint64_t y : {0, 100, 255, 256, 299})
    for (uint64_t x : {0, 255, 256, 400, 511, 512, 599}) {
      const bool inside = x >= 256 && x < 512 && y < 256;
      const RgbaF32 got = r->image.pixel_at(x, y);
      const RgbaF32 want = inside ? whole->image.pixel_at(x, y) : RgbaF32{};
      EXPECT_TRUE(got == want) << x << ", " << y;
    }
  // a >= b composites nothing and succeeds; the range a..b composites only those layers.
  gpu::Result<DocumentComposite> none = gpu::composite_on_gpu(b.d, 2, 1);
  ASSERT_TRUE(none);
  EXPECT_EQ(compare(none->image, RasterRgbaF32::filled_rgba_f32(600, 300, RgbaF32{})).max, 0.0f);
  // The end 9 lies past the two layers and is cut to the layer count, so the CPU reference uses
  // 1..2.
  gpu::Result<DocumentComposite> top = gpu::composite_on_gpu(b.d, 1, 9);
  std::optional<DocumentComposite> top_cpu = document::composite_tiles(b.d, 1, 2);
  ASSERT_TRUE(top && top_cpu);
  EXPECT_LE(compare(top->image, top_cpu->image).max, TOL);
  // An empty document gives an empty result.
  DocBuilder empty(0, 0);
  gpu::Result<DocumentComposite> e = gpu::composite_on_gpu(empty.d, 0, 0);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->image.width, 0u);
}

// Loses the device in the first `times` parts recorded; counts the parts.
struct LoseDevice {
  int times = 0;
  int seen = 0;
  void install() {
    // The hook keeps a pointer to this object, so it has to be removed before the object goes out
    // of scope.
    gpu::testing::set_part_hook([this](const gpu::GpuContext& ctx, PixelRect) {
      // `seen` counts every part, lost or not, and the comparison uses its value before the
      // increment: with times = 1 the first part loses the device and the second does not.
      if (seen++ < times) gpu::testing::lose_device(ctx);
    });
  }
};

TEST(GpuComposite, FailuresAreReportedRetriedOnceAndNeverShownAsSuccess) {
  GPU_CONTEXT_OR_SKIP(ctx);
  auto& log = gputest::LogCapture::get();
  DocBuilder b(300, 200);
  b.pixels(BlendMode::Normal, 1.0f, true);
  b.pixels(BlendMode::Screen, 0.5f);
  std::optional<DocumentComposite> cpu = document::composite_tiles(b.d, 0, 2);
  ASSERT_TRUE(cpu);

  {  // One loss: the second attempt on a fresh context succeeds.
    LoseDevice once;
    once.times = 1;
    once.install();
    gpu::Result<DocumentComposite> r = gpu::composite_on_gpu(b.d, 0, 2);
    // Removed before the first ASSERT, since a failed one returns from the test and would leave a
    // hook pointing at a destroyed object.
    gpu::testing::set_part_hook(nullptr);
    ASSERT_TRUE(r) << gpu::to_string(r.error());
    // The document fits in one part, so two parts seen means two attempts.
    EXPECT_EQ(once.seen, 2);
    EXPECT_LE(compare(cpu->image, r->image).max, TOL);
  }
  {  // Lost again on the retry: Failed, and the blank stand-in is what callers go on with.
    LoseDevice always;
    always.times = 100;
    always.install();
    gpu::Result<DocumentComposite> r = gpu::composite_on_gpu(b.d, 0, 2);
    gpu::testing::set_part_hook(nullptr);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), gpu::GpuDevelopError::Failed);
    // The hook would have lost the device up to 100 times; two parts seen shows that the composite
    // gave up after a single retry.
    EXPECT_EQ(always.seen, 2);
  }
  {  // A caught error without a loss: Failed at once, logged.
    log.clear();
    gpu::testing::set_part_hook([](const gpu::GpuContext& ctx, PixelRect) {
      gpu::testing::inject_error(ctx, gpu::ErrorFilter::OutOfMemory, "out of memory (injected)");
    });
    gpu::Result<DocumentComposite> r = gpu::composite_on_gpu(b.d, 0, 2);
    gpu::testing::set_part_hook(nullptr);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), gpu::GpuDevelopError::Failed);
    EXPECT_EQ(log.count("GPU: out of memory (injected)"), 1);
  }
  // The next composite works on a fresh context.
  gpu::Result<DocumentComposite> after = gpu::composite_on_gpu(b.d, 0, 2);
  ASSERT_TRUE(after);
  EXPECT_LE(compare(cpu->image, after->image).max, TOL);

  // Images of another size: Failed with its line, the GPU untouched.
  log.clear();
  // Works on a clone so that the document in `b` keeps its valid layers.
  Document bad = b.d.clone();
  bad.layers[1].mask = mask_pattern(10, 10, 3);
  gpu::Result<DocumentComposite> r = gpu::composite_on_gpu(bad, 0, 2);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), gpu::GpuDevelopError::Failed);
  EXPECT_EQ(log.count("GPU: a composite with images of another size than the document's"), 1);

  // The blank stand-in.
  DocBuilder cmyk(300, 200, Mode::Cmyk);
  // A CMYK document gets a blank K lane besides the blank image, both of the document's size, so
  // callers can read the K lane as after a success. The failure is logged by name.
  DocumentComposite blank = gpu::composite_after_gpu_failure(cmyk.d, gpu::GpuDevelopError::TooLarge);
  EXPECT_EQ(log.count("GPU: a composite failed (TooLarge)"), 1);
  ASSERT_TRUE(blank.k.has_value());
  EXPECT_EQ(blank.image.width, 300u);
  EXPECT_EQ(blank.k->height, 200u);
  EXPECT_EQ(compare(blank.image, RasterRgbaF32::filled_rgba_f32(300, 200, RgbaF32{})).max, 0.0f);
  EXPECT_EQ(compare(*blank.k, RasterRgbaF32::filled_rgba_f32(300, 200, RgbaF32{})).max, 0.0f);
}

TEST(GpuComposite, WithoutAGpuTheCpuCompositeStandsIn) {
  GPU_CONTEXT_OR_SKIP(ctx);
  // Lets go of this test's hold on the context before the slot is reset below.
  ctx.reset();
  DocBuilder b(40, 30);
  b.pixels();
  b.pixels(BlendMode::Multiply, 0.5f);
  std::optional<DocumentComposite> cpu = document::composite_tiles(b.d, 0, 2);
  // An empty list stands for a machine with no adapter, while nullopt further down brings the real
  // ones back. The slot is reset after each change so that the next call looks for an adapter
  // again.
  gpu::testing::set_fake_adapters(std::vector<gpu::testing::FakeAdapter>{});
  gpu::testing::reset_slot();
  gpu::Result<DocumentComposite> g = gpu::composite_on_gpu(b.d, 0, 2);
  std::optional<DocumentComposite> fallback = gpu::composite_or_cpu(b.d, 0, 2);
  // The real adapters are restored before any ASSERT can return, or the tests that follow would
  // find no GPU.
  gpu::testing::set_fake_adapters(std::nullopt);
  gpu::testing::reset_slot();
  ASSERT_FALSE(g);
  EXPECT_EQ(g.error(), gpu::GpuDevelopError::Unavailable);
  ASSERT_TRUE(fallback && cpu);
  // Both images come from the CPU composite, so they must be identical and no tolerance applies.
  EXPECT_EQ(compare(cpu->image, fallback->image).max, 0.0f);
}

}  // namespace
