// View composites against the CPU composite: parts run a few at a time, edits recomposite only what they touch,
// windows that pan keep their pixels, Gray/Lab/CMYK shown as RGB, stale composites and lost devices.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "composite/gpu_composite.h"
#include "composite/view_composite.h"
#include "document/composite_cpu.h"
#include "doc_builder.h"
#include "gpu/transfer.h"
#include "gpu_test_util.h"
#include "gpu_testing.h"

namespace {

using namespace gputest;

// 700 x 500 in parts of 256: 3 x 2 parts. Two base layers, then a masked screen layer, an adjustment and a
// group of two.
DocBuilder view_document(Mode mode = Mode::Rgb) {
  DocBuilder b(700, 500, mode);
  b.pixels(BlendMode::Normal, 1.0f, true);
  b.pixels(BlendMode::Multiply, 0.8f);
  b.pixels(BlendMode::Screen, 0.7f);
  b.mask_last();
  Adjustments a;
  a.contrast = 0.3f;
  a.saturation = -0.2f;
  b.adjustment(a, BlendMode::Normal, 0.9f);
  b.pixels(BlendMode::Overlay, 1.0f);
  b.pixels(BlendMode::Difference, 0.6f);
  b.group(2, false, BlendMode::Normal, 0.75f);
  return b;
}

RasterRgbaF32 read(const gpu::SharedTexture& t, const gpu::ContextRef& ctx) {
  gpu::Result<RasterRgbaF32> r = gpu::read_back_texture_rect(*ctx, *t, PixelRect{0, 0, t->width, t->height});
  EXPECT_TRUE(r.ok());
  return r ? std::move(*r) : RasterRgbaF32{};
}

// The window [x0, x1) x [y0, y1) of a document-sized raster.
RasterRgbaF32 window_of(const RasterRgbaF32& r, PixelRect w) {
  RasterRgbaF32 out = RasterRgbaF32::filled_rgba_f32(w.x1 - w.x0, w.y1 - w.y0, RgbaF32{});
  for (uint64_t y = w.y0; y < w.y1; ++y)
    for (uint64_t x = w.x0; x < w.x1; ++x) out.pixel_mut(x - w.x0, y - w.y0) = r.pixel_at(x, y);
  return out;
}

RasterRgbaF32 cpu_composite(const Document& d) {
  std::optional<DocumentComposite> c = document::composite_tiles(d, 0, d.layers.size());
  EXPECT_TRUE(c.has_value());
  return c ? std::move(c->image) : RasterRgbaF32{};
}

// Begins and runs to the end with the budget; returns the output and how many runs it took.
std::pair<std::optional<gpu::ViewOutput>, int> compose(gpu::LayerTextureCache& cache, const Document& d, uint64_t n,
                                                       uint64_t budget, std::vector<gpu::ViewPart>* queue = nullptr) {
  gpu::Result<gpu::ViewComposite> vc = gpu::ViewComposite::begin(cache, d, n);
  EXPECT_TRUE(vc.ok()) << (vc ? "" : gpu::to_string(vc.error()));
  if (!vc) return {std::nullopt, 0};
  if (queue) *queue = vc->tiles.queue;
  for (int runs = 1; runs < 100; ++runs) {
    gpu::Result<std::optional<gpu::ViewOutput>> r = vc->run(cache, budget);
    EXPECT_TRUE(r.ok());
    if (!r) return {std::nullopt, runs};
    if (*r) return {std::move(**r), runs};
    if (vc->tiles.position >= vc->tiles.queue.size()) return {std::nullopt, runs};  // deferred parts
  }
  return {std::nullopt, 100};
}

std::vector<uint64_t> parts_of(const std::vector<gpu::ViewPart>& q, uint8_t kind) {
  std::vector<uint64_t> out;
  for (const gpu::ViewPart& p : q)
    if (p.kind == kind) out.push_back(p.index);
  return out;
}

TEST(ViewComposite, PartsRunByBudgetAndAgreeWithTheCpuComposite) {
  GPU_CONTEXT_OR_SKIP(ctx);
  DocBuilder b = view_document();
  const RasterRgbaF32 cpu = cpu_composite(b.d);
  struct Case {
    uint64_t split;
    uint64_t budget;
    int runs;  // 6 base parts (split >= 2) and 6 top parts
  };
  for (const Case& c : {Case{2, 1, 12}, Case{2, 0, 12}, Case{4, 5, 3}, Case{1, 1, 6}, Case{0, UINT64_MAX, 1}}) {
    gpu::LayerTextureCache cache;
    cache.part_size = 256;
    std::vector<gpu::ViewPart> queue;
    auto [out, runs] = compose(cache, b.d, c.split, c.budget, &queue);
    ASSERT_TRUE(out) << c.split;
    EXPECT_EQ(runs, c.runs) << c.split << " " << c.budget;
    EXPECT_EQ(parts_of(queue, gpu::ViewPart::Base).size(), c.split >= 2 ? 6u : 0u);
    EXPECT_EQ(out->x0, 0u);
    EXPECT_EQ(out->width, 700u);
    EXPECT_EQ(out->display, out->top);  // RGB shows its top image
    const Diff d = compare(read(out->top, ctx), cpu);
    EXPECT_LE(d.max, TOL) << "split " << c.split << " at " << d.x << ", " << d.y << " channel " << d.c;
  }
}

TEST(ViewComposite, EditsRecompositeOnlyThePartsTheyTouch) {
  GPU_CONTEXT_OR_SKIP(ctx);
  DocBuilder b = view_document();
  gpu::LayerTextureCache cache;
  cache.part_size = 256;
  ASSERT_TRUE(compose(cache, b.d, 2, UINT64_MAX).first);

  struct Case {
    const char* what;
    std::function<void(Document&)> edit;
    std::vector<uint64_t> base, top;
  };
  const Case cases[] = {
      {"nothing", [](Document&) {}, {}, {}},
      {"same opacity bits", [](Document& d) { d.layers[2].opacity = 0.7f; }, {}, {}},
      // One pixel of tile (1, 1) of a top layer: the part holding that tile.
      {"top pixel", [](Document& d) { d.layers[4].pixels()->pixel_mut(300, 300) = Rgba16{1, 2, 3, 65535}; },
       {}, {4}},
      // A base pixel: its base part and the top part above it.
      {"base pixel", [](Document& d) { d.layers[1].pixels()->pixel_mut(600, 20) = Rgba16{9, 9, 9, 65535}; },
       {2}, {2}},
      // A top layer's blend mode: every top part, the base kept.
      {"top blend", [](Document& d) { d.layers[2].blend = BlendMode::Darken; }, {}, {0, 1, 2, 3, 4, 5}},
      // A base layer's opacity: everything.
      {"base opacity", [](Document& d) { d.layers[1].opacity = 0.5f; }, {0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5}},
      // Showing a layer's selection: everything, the adjustment now showing what it selects (all of it).
      {"selection shown", [](Document& d) { d.shown_selection = d.layers[3].id; }, {0, 1, 2, 3, 4, 5},
       {0, 1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    c.edit(b.d);
    std::vector<gpu::ViewPart> queue;
    auto [out, runs] = compose(cache, b.d, 2, UINT64_MAX, &queue);
    ASSERT_TRUE(out) << c.what;
    EXPECT_EQ(parts_of(queue, gpu::ViewPart::Base), c.base) << c.what;
    EXPECT_EQ(parts_of(queue, gpu::ViewPart::Top), c.top) << c.what;
    EXPECT_LE(compare(read(out->top, ctx), cpu_composite(b.d)).max, TOL) << c.what;
  }
  // A change of the split rebuilds everything.
  std::vector<gpu::ViewPart> queue;
  ASSERT_TRUE(compose(cache, b.d, 3, UINT64_MAX, &queue).first);
  EXPECT_EQ(queue.size(), 12u);
}

TEST(ViewComposite, AWindowAroundTheViewKeepsItsPixelsWhenPanning) {
  GPU_CONTEXT_OR_SKIP(ctx);
  DocBuilder b = view_document();
  const RasterRgbaF32 cpu = cpu_composite(b.d);
  gpu::LayerTextureCache cache;
  cache.part_size = 256;
  ASSERT_TRUE(compose(cache, b.d, 0, UINT64_MAX).first);

  // The view shrinks to part 0: the window keeps its pixels, nothing inside it is redone, and the parts outside
  // it are queued but set aside, so the run ends without an output.
  cache.view_rect = PixelRect{10, 10, 200, 200};
  gpu::Result<gpu::ViewComposite> vc = gpu::ViewComposite::begin(cache, b.d, 0);
  ASSERT_TRUE(vc);
  EXPECT_EQ(parts_of(vc->tiles.queue, gpu::ViewPart::Top), (std::vector<uint64_t>{1, 2, 3, 4, 5}));
  gpu::Result<std::optional<gpu::ViewOutput>> r = vc->run(cache, UINT64_MAX);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->has_value());
  EXPECT_EQ(vc->tiles.deferred.size(), 5u);
  ASSERT_TRUE(cache.state);
  EXPECT_EQ(cache.state->top_window, (PixelRect{0, 0, 256, 256}));
  EXPECT_LE(compare(read(cache.state->top, ctx), window_of(cpu, PixelRect{0, 0, 256, 256})).max, TOL);

  // Pan right by one part: no overlap, part 1 is composited, the others wait.
  cache.view_rect = PixelRect{300, 10, 500, 200};
  vc = gpu::ViewComposite::begin(cache, b.d, 0);
  ASSERT_TRUE(vc);
  EXPECT_EQ(cache.state->top_window, (PixelRect{256, 0, 512, 256}));
  r = vc->run(cache, UINT64_MAX);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->has_value());
  EXPECT_LE(compare(read(cache.state->top, ctx), window_of(cpu, PixelRect{256, 0, 512, 256})).max, TOL);

  // Widen the view over parts 0 and 1: part 1's pixels are kept, only part 0 is redone.
  cache.view_rect = PixelRect{100, 10, 500, 200};
  vc = gpu::ViewComposite::begin(cache, b.d, 0);
  ASSERT_TRUE(vc);
  std::vector<uint64_t> in_window;
  for (const gpu::ViewPart& p : vc->tiles.queue)
    if (p.index == 0 || p.index == 1) in_window.push_back(p.index);
  EXPECT_EQ(in_window, (std::vector<uint64_t>{0}));
  r = vc->run(cache, UINT64_MAX);
  ASSERT_TRUE(r);
  EXPECT_LE(compare(read(cache.state->top, ctx), window_of(cpu, PixelRect{0, 0, 512, 256})).max, TOL);

  // A view entirely outside the document composites the whole document.
  cache.view_rect = PixelRect{5000, 5000, 6000, 6000};
  auto [out, runs] = compose(cache, b.d, 0, UINT64_MAX);
  ASSERT_TRUE(out);
  EXPECT_LE(compare(read(out->top, ctx), cpu).max, TOL);
}

TEST(ViewComposite, GrayLabAndCmykAreShownAsRgb) {
  GPU_CONTEXT_OR_SKIP(ctx);
  for (Mode m : {Mode::Gray, Mode::Lab, Mode::Cmyk}) {
    DocBuilder b = view_document(m);
    if (m == Mode::Cmyk)
      for (Layer& l : b.d.layers)
        if (l.is_pixels()) l.k_plane = pattern(700, 500, 77 + uint32_t(l.id));
    gpu::Result<RasterRgbaF32> shown = gpu::composite_for_display(b.d);
    ASSERT_TRUE(shown);
    gpu::LayerTextureCache cache;
    cache.part_size = 256;
    auto [out, runs] = compose(cache, b.d, 2, 3);
    ASSERT_TRUE(out) << int(m);
    ASSERT_NE(out->display, out->top);
    EXPECT_EQ(out->top_k != nullptr, m == Mode::Cmyk);
    EXPECT_LE(compare(read(out->display, ctx), *shown).max, 1e-6f) << int(m);
    // The top image keeps the document's own mode.
    EXPECT_LE(compare(read(out->top, ctx), cpu_composite(b.d)).max, TOL) << int(m);
  }
}

TEST(ViewComposite, AnImageTheScreenHoldsIsNeverWrittenAgain) {
  GPU_CONTEXT_OR_SKIP(ctx);
  DocBuilder b = view_document(Mode::Gray);
  gpu::LayerTextureCache cache;
  cache.part_size = 256;
  auto [first, runs] = compose(cache, b.d, 0, UINT64_MAX);
  ASSERT_TRUE(first);
  const RasterRgbaF32 before = read(first->display, ctx);
  b.d.layers[0].pixels()->pixel_mut(5, 5) = Rgba16{65535, 0, 0, 65535};
  auto [second, runs2] = compose(cache, b.d, 0, UINT64_MAX);
  ASSERT_TRUE(second);
  EXPECT_NE(second->display, first->display);
  EXPECT_NE(second->top, first->top);
  EXPECT_EQ(compare(read(first->display, ctx), before).max, 0.0f);
  // The new image has the old content where nothing changed and the edit where it did.
  const RasterRgbaF32 after = read(second->display, ctx);
  EXPECT_EQ(after.pixel_at(600, 400), before.pixel_at(600, 400));
  EXPECT_NE(after.pixel_at(5, 5), before.pixel_at(5, 5));
}

TEST(ViewComposite, StaleMismatchedAndLostComposites) {
  GPU_CONTEXT_OR_SKIP(ctx);
  auto& log = LogCapture::get();
  DocBuilder b = view_document();
  gpu::LayerTextureCache cache;
  cache.part_size = 256;
  // A newer begin on the same cache makes the first composite stale.
  gpu::Result<gpu::ViewComposite> a = gpu::ViewComposite::begin(cache, b.d, 2);
  gpu::Result<gpu::ViewComposite> c = gpu::ViewComposite::begin(cache, b.d, 2);
  ASSERT_TRUE(a && c);
  gpu::Result<std::optional<gpu::ViewOutput>> r = a->run(cache, UINT64_MAX);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), gpu::GpuDevelopError::Failed);
  EXPECT_TRUE(c->run(cache, UINT64_MAX).ok());
  // Images of another size: Failed with its line. An enabled mask counts, a disabled one not.
  Document bad = b.d.clone();
  bad.layers[2].mask = mask_pattern(10, 10, 1);
  log.clear();
  gpu::Result<gpu::ViewComposite> m = gpu::ViewComposite::begin(cache, bad, 2);
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error(), gpu::GpuDevelopError::Failed);
  EXPECT_EQ(log.count("GPU: a composite with images of another size than the document's"), 1);
  bad.layers[2].mask_enabled = false;
  EXPECT_TRUE(gpu::ViewComposite::begin(cache, bad, 2).ok());
  // An empty document is too large for a view.
  DocBuilder none(0, 0);
  gpu::Result<gpu::ViewComposite> e = gpu::ViewComposite::begin(cache, none.d, 0);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error(), gpu::GpuDevelopError::TooLarge);

  // The device lost while a part runs: the retry finds the composite made on the old context and fails; the
  // next begin starts afresh on the new context and composites everything.
  gpu::Result<gpu::ViewComposite> v = gpu::ViewComposite::begin(cache, b.d, 2);
  ASSERT_TRUE(v);
  ctx.reset();
  int seen = 0;
  gpu::testing::set_part_hook([&](const gpu::GpuContext& c2, PixelRect) {
    if (seen++ == 0) gpu::testing::lose_device(c2);
  });
  r = v->run(cache, UINT64_MAX);
  gpu::testing::set_part_hook(nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), gpu::GpuDevelopError::Failed);
  std::vector<gpu::ViewPart> queue;
  auto [out, runs] = compose(cache, b.d, 2, UINT64_MAX, &queue);
  ASSERT_TRUE(out);
  EXPECT_EQ(queue.size(), 12u);
  EXPECT_LE(compare(read(out->top, out->context), cpu_composite(b.d)).max, TOL);
}

// Whether two images hold the same bits, texel for texel.
bool same_bits(const gpu::SharedTexture& a, const gpu::SharedTexture& b, const gpu::ContextRef& ctx) {
  const RasterRgbaF32 ra = read(a, ctx), rb = read(b, ctx);
  if (!ra.same_size(rb)) return false;
  for (uint64_t y = 0; y < ra.height; ++y)
    for (uint64_t x = 0; x < ra.width; ++x)
      if (std::memcmp(&ra.pixel_at(x, y), &rb.pixel_at(x, y), sizeof(RgbaF32)) != 0) return false;
  return true;
}

// A document composited in one part of its own size, its image becoming the view image, shows the same bits as
// the same document composited in parts copied into the view image: at an odd size, with 16-bit extremes and
// every alpha, a base split, the RGB form of other modes and the K lane; and again after an edit while the
// screen holds the first output, which stays as it was.
TEST(ViewComposite, OneWholePartShowsTheSameBitsAsParts) {
  GPU_CONTEXT_OR_SKIP(ctx);
  struct Case {
    Mode mode;
    uint64_t split;
  };
  for (const Case c : {Case{Mode::Rgb, 0}, Case{Mode::Rgb, 2}, Case{Mode::Lab, 2}, Case{Mode::Cmyk, 2}}) {
    SCOPED_TRACE("mode " + std::to_string(int(c.mode)) + " split " + std::to_string(c.split));
    DocBuilder b = view_document(c.mode);
    b.d.layers[0].pixels()->pixel_mut(0, 0) = Rgba16{65535, 0, 65535, 65535};
    b.d.layers[0].pixels()->pixel_mut(699, 499) = Rgba16{0, 65535, 0, 1};
    if (c.mode == Mode::Cmyk)
      for (Layer& l : b.d.layers)
        if (l.is_pixels()) l.k_plane = pattern(700, 500, 91 + uint32_t(l.id));
    gpu::LayerTextureCache whole;
    whole.whole_part = true;
    std::vector<gpu::ViewPart> queue;
    auto [one, runs] = compose(whole, b.d, c.split, UINT64_MAX, &queue);
    ASSERT_TRUE(one);
    EXPECT_EQ(parts_of(queue, gpu::ViewPart::Top).size(), 1u);
    EXPECT_EQ(parts_of(queue, gpu::ViewPart::Base).size(), c.split >= 2 ? 1u : 0u);
    gpu::LayerTextureCache parts;
    parts.part_size = 256;
    auto [many, runs2] = compose(parts, b.d, c.split, UINT64_MAX);
    ASSERT_TRUE(many);
    EXPECT_TRUE(same_bits(one->top, many->top, ctx));
    EXPECT_TRUE(same_bits(one->display, many->display, ctx));
    EXPECT_EQ(one->top_k != nullptr, c.mode == Mode::Cmyk);
    if (one->top_k && many->top_k) {
      EXPECT_TRUE(same_bits(one->top_k, many->top_k, ctx));
    }

    const RasterRgbaF32 held = read(one->display, ctx);
    b.d.layers[4].pixels()->pixel_mut(350, 250) = Rgba16{65535, 65535, 0, 65535};  // inside the group
    auto [edited, runs3] = compose(whole, b.d, c.split, UINT64_MAX);
    ASSERT_TRUE(edited);
    EXPECT_NE(edited->display, one->display);
    gpu::LayerTextureCache fresh;
    fresh.part_size = 256;
    auto [reference, runs4] = compose(fresh, b.d, c.split, UINT64_MAX);
    ASSERT_TRUE(reference);
    EXPECT_TRUE(same_bits(edited->top, reference->top, ctx));
    EXPECT_TRUE(same_bits(edited->display, reference->display, ctx));
    EXPECT_EQ(compare(read(one->display, ctx), held).max, 0.0f) << "the held output was written";
  }
}

TEST(ViewComposite, PartSizeFromMarginsAlignmentAndTheTextureLimit) {
  struct Case {
    std::optional<uint64_t> explicit_size;
    uint64_t margin, alignment, maxdim, want;
  };
  const Case cases[] = {
      {300, 0, 256, 8192, 256},          // an explicit size rounds down to the alignment
      {100, 0, 256, 8192, 256},          // and is at least the alignment
      {{}, 0, 256, 8192, 2048},
      {{}, 230, 256, 8192, 2048},        // 2508 - 460 = 2048 meets the 2048 bound
      {{}, 300, 256, 8192, 1792},        // 2508 - 600 = 1908, rounded down
      {{}, 0, 256, 2048, 1792},          // 2048 - 256
      {{}, 0, 512, 1024, 512},           // 1024 - 512
      {{}, 5000, 256, 8192, 256},        // nothing left: the alignment
  };
  for (const Case& c : cases)
    EXPECT_EQ(gpu::view_part_size(c.explicit_size, c.margin, c.alignment, c.maxdim), c.want)
        << c.margin << " " << c.maxdim;
}

}  // namespace
