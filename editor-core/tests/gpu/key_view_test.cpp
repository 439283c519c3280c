// The adjustment kernel's selection view (on bit 1024) against the CPU qualifier key.
#include <cmath>
#include <random>

#include "adjust/grade.h"
#include "composite/gpu_composite.h"
#include "composite/layer_images.h"
#include "doc_builder.h"
#include "document/composite_cpu.h"
#include "gpu/param_block.h"
#include "gpu_test_util.h"

namespace {

using gpu::Binding;
using gpu::TextureFormat;

// The qualifier and space feed both the kernel's key block and the CPU key. The opacity goes only
// into the kernel's parameters and has no part in the expected pixels, so a view that faded with
// the layer's opacity would fail.
struct KeyCase {
  const char* name;
  Qualifier q;
  Space space;
  float opacity;
};

TEST(KeyView, SelectionViewMatchesTheCpuKeyForEveryQualifierForm) {
  GPU_CONTEXT_OR_SKIP(ctx);
  constexpr uint32_t W = 32, H = 16;
  // The fixed seed repeats the same colours on each run, and the range reaches a little past 0 and
  // 1 so the two keys must also agree on out-of-range input.
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(-0.05f, 1.05f);
  std::vector<float> px(W * H * 4);
  for (size_t i = 0; i < W * H; ++i) {
    for (int c = 0; c < 3; ++c) px[i * 4 + c] = u(rng);
    px[i * 4 + 3] = i % 17 == 0 ? 0.0f : 1.0f;  // some transparent backdrop pixels pass unchanged
  }
  Qualifier hue_band;
  hue_band.on = true;
  hue_band.hue = 30.0f;
  hue_band.hue_width = 40.0f;
  hue_band.soft = 0.5f;
  // The variants copy hue_band as it stands here, so a change to its fields above carries into all
  // three.
  Qualifier ranges = hue_band;
  ranges.hue_width = 180.0f;
  ranges.chroma = {0.2f, 0.8f};
  ranges.lum = {0.3f, 0.7f};
  Qualifier inverted = hue_band;
  inverted.invert = true;
  inverted.soft = 0.0f;
  Qualifier off = hue_band;
  off.on = false;
  const KeyCase cases[] = {{"hue band", hue_band, Space::Srgb, 1.0f},
                           {"chroma and lightness ranges", ranges, Space::Srgb, 0.5f},
                           {"inverted, another space", inverted, Space::ProPhoto, 1.0f},
                           {"at zero opacity", hue_band, Space::AdobeRgb, 0.0f},
                           {"qualifier off selects all", off, Space::Srgb, 1.0f}};

  gpu::GpuTexture bd = gputest::make_float_texture(*ctx, W, H, TextureFormat::Rgba32Float, px);
  const auto& dummy = gpu::dummy_textures_init(*ctx);
  for (const KeyCase& kc : cases) {
    Prepared p;
    p.qualifier = kc.q;
    p.space = kc.space;
    p.show_matte = true;
    // The tone part passes colours unchanged (on bit 1), so the key sees the backdrop itself.
    std::vector<float> prm = {0.0f, kc.opacity, 0.0f, float(1 | gpu::ADJ_KEY_VIEW), 1, 0, 0, 0, 0, 0, 0, 2, 1,
                              4096, 1024};
    // The document block stays Srgb whatever the case, so a case's own space reaches the kernel
    // only through the key block.
    const std::vector<float> block = gpu::floats_of(gpu::document_mode_block(Space::Srgb, Mode::Rgb));
    prm.insert(prm.end(), block.begin(), block.end());
    const std::vector<float> key = gpu::floats_of(gpu::key_view_block(p));
    ASSERT_EQ(key.size(), 20u);
    prm.insert(prm.end(), key.begin(), key.end());
    // The layout is positional: 15 leading floats, 41 of the document block and 20 of the key,
    // which therefore starts at index 56. A block that changes length shifts what follows it.
    ASSERT_EQ(prm.size(), 76u);

    gpu::GpuTexture out = gpu::GpuTexture::create(ctx->device, W, H, TextureFormat::Rgba32Float);
    gpu::ErrorScopes scopes(*ctx);
    gpu::KernelBatch batch(ctx, 0);
    const gpu::Buffer one = gpu::gpu_params_buffer(*ctx, std::vector<float>{0.0f});
    // The dispatch is 2 x 1 groups. W and H must stay multiples of 16, since the integer division
    // would drop a partial group and leave its pixels unwritten.
    gpu::run_kernel(batch, "cmp_adjust",
                    {Binding::read(bd), Binding::read(dummy[0]), Binding::read(dummy[0]), Binding::read(dummy[1]),
                     Binding::written(out), Binding::buf(gpu::gpu_params_buffer(*ctx, prm)),
                     Binding::buf(gpu::gpu_params_buffer(*ctx, std::vector<float>(3 * 4097 + 5 * 1025, 0.0f))),
                     Binding::buf(one), Binding::buf(one),
                     Binding::buf(gpu::gpu_params_buffer(*ctx, std::vector<uint32_t>{0, 0, W, H, 1, 0, 0}))},
                    W / 16, H / 16);
    batch.submit();
    const std::vector<float> got = gputest::read_float_texture(*ctx, out);
    EXPECT_FALSE(scopes.pop_and_log()) << kc.name;
    ASSERT_EQ(got.size(), px.size());
    // Soft keys between 0.01 and 0.99 count as neither selected nor rejected, and transparent
    // pixels are not counted at all.
    size_t bad = 0, selected = 0, rejected = 0;
    for (size_t i = 0; i < W * H; ++i) {
      const float* c = &px[i * 4];
      float want[4] = {c[0], c[1], c[2], c[3]};
      if (c[3] > 0.0f) {
        const float k = qualifier_key(kc.q, {c[0], c[1], c[2]}, kc.space);
        selected += k > 0.99f;
        rejected += k < 0.01f;
        // The key blends from a dimmed gray to the pixel's own colour. For (1, 0, 0) gray is 0.2 +
        // 0.3 x 0.3 = 0.29, so a key of 0.5 gives red 0.645 and a key of 1 gives the colour back.
        const float gray = 0.2f + 0.3f * (0.3f * c[0] + 0.59f * c[1] + 0.11f * c[2]);
        for (int j = 0; j < 3; ++j) want[j] = gray + (c[j] - gray) * k;
      }
      // The negated comparison makes a NaN count as a mismatch. Every mismatch raises bad, but
      // only the first four of a case are printed.
      for (int j = 0; j < 4; ++j)
        if (!(std::fabs(got[i * 4 + j] - want[j]) <= 2e-4f) && bad++ < 4)
          ADD_FAILURE() << kc.name << " pixel " << i << " channel " << j << ": " << got[i * 4 + j] << " vs "
                        << want[j];
    }
    EXPECT_EQ(bad, 0u) << kc.name;
    // Each case both keeps and drops colours, except the qualifier that is off.
    EXPECT_GT(selected, 0u) << kc.name;
    if (kc.q.on) {
      EXPECT_GT(rejected, 0u) << kc.name;
    }
  }
}

// The document's marker names the layer whose selection the composites show: the GPU and CPU composites then
// show it alike, only for that layer and only in RGB documents.
TEST(KeyView, TheDocumentsMarkerShowsThatLayersSelection) {
  GPU_CONTEXT_OR_SKIP(ctx);
  for (Mode mode : {Mode::Rgb, Mode::Gray}) {
    gputest::DocBuilder b(64, 48, mode);
    b.pixels(BlendMode::Normal, 1.0f, true);
    Adjustments a;
    a.saturation = 0.6f;
    a.grade.qualifier.on = true;
    a.grade.qualifier.hue = 30.0f;
    a.grade.qualifier.hue_width = 50.0f;
    Layer& adj = b.adjustment(a, BlendMode::Normal, 0.8f);
    // The pixel layer was added first, so index 0 is the layer that has no selection to show.
    const uint64_t shown = adj.id, other = b.d.layers[0].id;
    // The mask shows the left half; the right half is dimmed whatever the colour.
    adj.mask = RasterU16::new_constant_plane(64, 48, 0);
    for (uint64_t y = 0; y < 48; ++y)
      for (uint64_t x = 0; x < 32; ++x) adj.mask->pixel_mut(x, y) = 65535;
    // Composites on both sides, checks that they agree and returns the CPU image, so the exact
    // comparisons below are CPU against CPU. It uses EXPECT because ASSERT cannot return from a
    // lambda that yields a value; a failed composite gives an empty raster.
    auto both = [&](const Document& d) {
      gpu::Result<DocumentComposite> g = gpu::composite_on_gpu(d, 0, d.layers.size());
      std::optional<DocumentComposite> c = document::composite_tiles(d, 0, d.layers.size());
      EXPECT_TRUE(g.ok() && c.has_value());
      if (!g || !c) return RasterRgbaF32{};
      const gputest::Diff diff = gputest::compare(g->image, c->image);
      EXPECT_LE(diff.max, 2e-4f) << "at (" << diff.x << ", " << diff.y << ") channel " << diff.c;
      return std::move(c->image);
    };
    const RasterRgbaF32 plain = both(b.d);
    b.d.shown_selection = other;  // not an adjustment: nothing to show
    EXPECT_EQ(gputest::compare(both(b.d), plain).max, 0.0f);
    b.d.shown_selection = shown;
    const RasterRgbaF32 view = both(b.d);
    if (mode != Mode::Rgb) {
      EXPECT_EQ(gputest::compare(view, plain).max, 0.0f) << "only RGB documents show a selection";
      continue;
    }
    // Under the layer the selection view keeps what is picked and dims the rest to gray.
    Document below = b.d.clone();
    // Only the pixel layer stays, which gives the backdrop the adjustment works on.
    below.layers.resize(1);
    const std::optional<DocumentComposite> under = document::composite_tiles(below, 0, 1);
    ASSERT_TRUE(under);
    size_t kept = 0, gray = 0;
    for (uint64_t y = 0; y < 48; ++y)
      for (uint64_t x = 0; x < 64; ++x) {
        const RgbaF32 v = view.pixel_at(x, y), u = under->image.pixel_at(x, y);
        // Exact equality shows that picked pixels skip the adjustment's saturation as well as the
        // dimming.
        kept += x < 32 && v.r == u.r && v.g == u.g && v.b == u.b;
        // A zero mask must reject fully, leaving three equal channels.
        if (x >= 32) {
          ASSERT_EQ(v.r, v.g) << x << ", " << y;
          ASSERT_EQ(v.g, v.b) << x << ", " << y;
        }
        // Pixels already gray in the backdrop are left out, so the count proves that the key
        // itself dimmed some colours where the mask is open.
        gray += x < 32 && v.r == v.g && v.g == v.b && !(u.r == u.g && u.g == u.b);
      }
    EXPECT_GT(kept, 0u);
    EXPECT_GT(gray, 0u);
    // The threshold is far above the 2e-4 allowed between GPU and CPU, so the marker must really
    // change the picture.
    EXPECT_GT(gputest::compare(view, plain).max, 0.05f);
  }
}

}  // namespace
