// A view composite of a document of many layers made in bounded steps: each call sends at most its upload
// step of new layer images and walks at most its share of layers, and the finished image is the one-shot
// composite's to the bit. A view whose images exceed the memory limit fails before anything is uploaded.
#include <algorithm>

#include "composite/layer_images.h"
#include "composite/view_composite.h"
#include "document/composite_cpu.h"
#include "doc_builder.h"
#include "gpu/transfer.h"
#include "gpu_test_util.h"

namespace {

using namespace gputest;

// 96 x 80 (two parts of 64 across): 300 layers in mixed modes, with clipped runs, a masked layer, a group and
// an adjustment layer, so that a step boundary in the wrong place would change the picture.
DocBuilder many_layers() {
  DocBuilder b(96, 80);
  const BlendMode modes[] = {BlendMode::Normal, BlendMode::Multiply, BlendMode::Screen, BlendMode::Overlay};
  for (int i = 0; i < 300; ++i) {
    b.pixels(modes[i % 4], 0.5f + 0.1f * float(i % 5), i == 0);
    if (i % 7 == 3) b.d.layers.back().clipped = true;
    if (i % 50 == 10) b.mask_last();
    if (i == 120) b.group(6, false, BlendMode::Normal, 0.8f);
    if (i == 200) {
      Adjustments a;
      a.contrast = 0.3f;
      b.adjustment(a, BlendMode::Normal, 0.7f);
    }
  }
  return b;
}

struct Stepped {
  RasterRgbaF32 image;
  uint64_t calls = 0;
  size_t most_new_images = 0;  // pixel and mask images made by one call
};

RasterRgbaF32 read_top(const gpu::ContextRef& ctx, const gpu::ViewOutput& o) {
  gpu::Result<RasterRgbaF32> img =
      gpu::read_back_texture_rect(*ctx, *o.top, PixelRect{0, 0, o.top->width, o.top->height});
  EXPECT_TRUE(img.ok());
  return img ? std::move(*img) : RasterRgbaF32{};
}

// Begins and runs one step per call until the output, counting what each call added to the device.
Stepped run_stepped(const gpu::ContextRef& ctx, gpu::LayerTextureCache& cache, const Document& d, uint64_t n) {
  Stepped s;
  auto images = [&] { return cache.pixels.size() + cache.masks.size(); };
  size_t before = images();
  gpu::Result<gpu::ViewComposite> vc = gpu::ViewComposite::begin(cache, d, n);
  EXPECT_TRUE(vc.ok());
  if (!vc) return s;
  s.most_new_images = images() - before;
  for (s.calls = 1; s.calls < 10000; ++s.calls) {
    before = images();
    gpu::Result<std::optional<gpu::ViewOutput>> r = vc->run(cache, 1);
    EXPECT_TRUE(r.ok());
    if (!r) return s;
    s.most_new_images = std::max(s.most_new_images, images() > before ? images() - before : 0);
    if (*r) {
      s.image = read_top(ctx, **r);
      return s;
    }
  }
  ADD_FAILURE() << "the composite never finished";
  return s;
}

RasterRgbaF32 one_shot(const gpu::ContextRef& ctx, const Document& d, uint64_t n) {
  gpu::LayerTextureCache cache;
  cache.part_size = 256;
  gpu::Result<gpu::ViewComposite> vc = gpu::ViewComposite::begin(cache, d, n);
  EXPECT_TRUE(vc.ok());
  if (!vc) return {};
  EXPECT_TRUE(vc->pending_uploads.empty());
  gpu::Result<std::optional<gpu::ViewOutput>> r = vc->run(cache, UINT64_MAX);
  EXPECT_TRUE(r.ok() && *r);
  return r && *r ? read_top(ctx, **r) : RasterRgbaF32{};
}

TEST(ViewSteps, ManyLayersFinishInBoundedStepsWithTheOneShotPixels) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const DocBuilder b = many_layers();
  const Document& d = b.d;
  const uint64_t layer_bytes = 96 * 80 * bytes_per_texel(gpu::upload_format_rgba(*ctx));
  std::optional<DocumentComposite> cpu = document::composite_tiles(d, 0, d.layers.size());
  ASSERT_TRUE(cpu.has_value());
  // Split under the top layer (the canvas's choice with the top layer active), and with no base at all.
  for (uint64_t n : {uint64_t(d.layers.size() - 1), uint64_t(0)}) {
    const RasterRgbaF32 whole = one_shot(ctx, d, n);
    EXPECT_LE(compare(whole, cpu->image).max, 4 * TOL) << n;
    gpu::LayerTextureCache cache;
    cache.part_size = 256;
    cache.walk_step_layers = 16;
    cache.upload_step = 5 * (layer_bytes + gpu::IMAGE_UPLOAD_COST);
    const Stepped s = run_stepped(ctx, cache, d, n);
    EXPECT_EQ(compare(s.image, whole).max, 0.0f) << "split " << n;
    // Five images a call at most (a masked layer brings two), and more than 300 / 16 walk steps.
    EXPECT_LE(s.most_new_images, 6u) << n;
    EXPECT_GE(s.calls, 300u / 5 + 300u / 16) << n;
    EXPECT_EQ(cache.pixels.size() + cache.pixel_tracks.size(), 300u) << n;
  }
}

TEST(ViewSteps, AnEditAfterASteppedCompositeRedoesOnlyWhatChanged) {
  GPU_CONTEXT_OR_SKIP(ctx);
  DocBuilder b = many_layers();
  const uint64_t n = b.d.layers.size() - 1;
  gpu::LayerTextureCache cache;
  cache.part_size = 256;
  cache.walk_step_layers = 32;
  cache.upload_step = 8 * gpu::IMAGE_UPLOAD_COST;
  run_stepped(ctx, cache, b.d, n);
  // The top layer changes: no layer image is sent again but its own, and the picture is the one-shot one.
  b.d.layers.back().pixels()->pixel_mut(5, 5) = Rgba16{65535, 0, 0, 65535};
  const Stepped s = run_stepped(ctx, cache, b.d, n);
  EXPECT_LE(s.most_new_images, 1u);
  EXPECT_LE(s.calls, 3u);
  EXPECT_EQ(compare(s.image, one_shot(ctx, b.d, n)).max, 0.0f);
}

TEST(ViewSteps, ImagesOverTheMemoryLimitFailBeforeAnyUpload) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const DocBuilder b = many_layers();
  gpu::LayerTextureCache cache;
  const uint64_t need = gpu::view_image_bytes(*ctx, b.d, 0);
  EXPECT_GE(need, 300u * 96 * 80 * bytes_per_texel(gpu::upload_format_rgba(*ctx)));
  cache.memory_limit = need - 1;
  gpu::Result<gpu::ViewComposite> vc = gpu::ViewComposite::begin(cache, b.d, 0);
  ASSERT_FALSE(vc.ok());
  EXPECT_EQ(vc.error(), gpu::GpuDevelopError::TooLarge);
  EXPECT_TRUE(cache.pixels.empty() && cache.masks.empty());
  cache.memory_limit = need;
  EXPECT_TRUE(gpu::ViewComposite::begin(cache, b.d, 0).ok());
}

}  // namespace
