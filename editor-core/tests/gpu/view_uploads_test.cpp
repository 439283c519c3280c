// Where a view composite's layer images live: base layers leave the device once the base image holds them and
// come back for an edit, upload on demand sends layers part by part, and the process-wide upload cache hands
// over images already made.
#include <algorithm>

#include "composite/gpu_composite.h"
#include "composite/upload_cache.h"
#include "composite/view_composite.h"
#include "document/composite_cpu.h"
#include "doc_builder.h"
#include "gpu/transfer.h"
#include "gpu_test_util.h"

namespace {

using namespace gputest;

// 600 x 300 in parts of 256: 3 x 2 parts; two base layers (one masked) under three top layers.
DocBuilder upload_document() {
  DocBuilder b(600, 300);
  b.pixels(BlendMode::Normal, 1.0f, true);
  b.pixels(BlendMode::Multiply, 0.8f);
  b.mask_last();
  b.pixels(BlendMode::Screen, 0.7f);
  b.mask_last();
  b.pixels(BlendMode::Overlay, 0.9f);
  Adjustments a;
  a.contrast = 0.2f;
  b.adjustment(a, BlendMode::Normal, 0.8f);
  return b;
}

RasterRgbaF32 cpu_composite(const Document& d) {
  std::optional<DocumentComposite> c = document::composite_tiles(d, 0, d.layers.size());
  EXPECT_TRUE(c.has_value());
  return c ? std::move(c->image) : RasterRgbaF32{};
}

// Begins and runs to the end; the top image read back (empty on failure).
RasterRgbaF32 compose(const gpu::ContextRef& ctx, gpu::LayerTextureCache& cache, const Document& d, uint64_t n,
                      uint64_t budget = UINT64_MAX) {
  gpu::Result<gpu::ViewComposite> vc = gpu::ViewComposite::begin(cache, d, n);
  EXPECT_TRUE(vc.ok());
  if (!vc) return {};
  for (int runs = 0; runs < 100; ++runs) {
    gpu::Result<std::optional<gpu::ViewOutput>> r = vc->run(cache, budget);
    EXPECT_TRUE(r.ok());
    if (!r) return {};
    if (*r) {
      gpu::Result<RasterRgbaF32> img =
          gpu::read_back_texture_rect(*ctx, *(**r).top, PixelRect{0, 0, (**r).top->width, (**r).top->height});
      EXPECT_TRUE(img.ok());
      return img ? std::move(*img) : RasterRgbaF32{};
    }
  }
  ADD_FAILURE() << "the composite never finished";
  return {};
}

template <class E>
bool holds(const std::vector<E>& list, uint64_t key) {
  return std::any_of(list.begin(), list.end(), [key](const E& e) { return e.key == key; });
}

TEST(ViewUploads, BaseImagesLeaveAfterFourQuietCompositesAndReturnForAnEdit) {
  GPU_CONTEXT_OR_SKIP(ctx);
  DocBuilder b = upload_document();
  gpu::LayerTextureCache cache;
  cache.part_size = 256;
  const uint64_t base0 = b.d.layers[0].id, base1 = b.d.layers[1].id, top = b.d.layers[2].id;
  EXPECT_LE(compare(compose(ctx, cache, b.d, 2), cpu_composite(b.d)).max, TOL);
  EXPECT_TRUE(holds(cache.pixels, base0) && holds(cache.pixels, base1) && holds(cache.masks, base1));

  // Top edits only: the base stays composited, so after four quiet composites its layers leave the device and
  // are only tracked.
  float opacity = 0.7f;
  for (int i = 0; i < 4; ++i) {
    opacity -= 0.05f;
    b.d.layers[2].opacity = opacity;
    EXPECT_LE(compare(compose(ctx, cache, b.d, 2), cpu_composite(b.d)).max, TOL) << i;
  }
  EXPECT_FALSE(holds(cache.pixels, base0) || holds(cache.pixels, base1) || holds(cache.masks, base1));
  EXPECT_TRUE(holds(cache.pixel_tracks, base0) && holds(cache.pixel_tracks, base1) &&
              holds(cache.mask_tracks, base1));
  EXPECT_TRUE(holds(cache.pixels, top) && holds(cache.masks, top));

  // An edit of a tracked base layer is seen through its tiles, its image comes back and the result is right.
  b.d.layers[1].pixels()->pixel_mut(520, 280) = Rgba16{60000, 100, 100, 65535};
  b.d.layers[1].mask->pixel_mut(10, 10) = 65535;
  EXPECT_LE(compare(compose(ctx, cache, b.d, 2), cpu_composite(b.d)).max, TOL);
  EXPECT_TRUE(holds(cache.pixels, base0) && holds(cache.pixels, base1) && holds(cache.masks, base1));
  EXPECT_FALSE(holds(cache.pixel_tracks, base1));
}

TEST(ViewUploads, UploadOnDemandSendsLayersPartByPart) {
  GPU_CONTEXT_OR_SKIP(ctx);
  DocBuilder b = upload_document();
  for (uint64_t split : {0u, 2u}) {
    gpu::LayerTextureCache cache;
    cache.part_size = 256;
    cache.upload_on_demand = true;
    EXPECT_LE(compare(compose(ctx, cache, b.d, split, 2), cpu_composite(b.d)).max, TOL) << split;
    // No whole layer went to the device, and the part uploads were given back with the exhausted queue.
    EXPECT_TRUE(cache.pixels.empty() && cache.masks.empty()) << split;
    EXPECT_TRUE(cache.part_pixels.empty() && cache.part_masks.empty()) << split;
    EXPECT_EQ(cache.pixel_tracks.size(), 4u) << split;

    // An edit is found through the tracked tiles and recomposited part by part.
    b.d.layers[3].pixels()->pixel_mut(300, 100) = Rgba16{1, 65535, 2, 65535};
    EXPECT_LE(compare(compose(ctx, cache, b.d, split, 1), cpu_composite(b.d)).max, TOL) << split;
  }
}

TEST(ViewUploads, TheUploadCacheHandsOverImagesAndLetsGoOfStaleOnes) {
  GPU_CONTEXT_OR_SKIP(ctx);
  gpu::upload_cache::clear();
  DocBuilder b = upload_document();
  const RasterRgba16& px = *b.d.layers[3].pixels();
  // An image already uploaded from the layer's tiles, as a document reader would leave it.
  std::vector<gpu::TileTextureEntry<Rgba16>> made;
  gpu::upload_raster_texture(*ctx, made, 99, px, 1);
  ASSERT_EQ(made.size(), 1u);
  const gpu::GpuTexture* image = made[0].texture.get();
  gpu::upload_cache::put({px.tiles, ctx, made[0].texture, {}});
  made.clear();
  // An entry whose tiles nothing else holds any more is let go at the next view composite.
  {
    RasterRgba16 gone = RasterRgba16::filled_rgba16(300, 300, Rgba16{1, 2, 3, 4});
    std::vector<gpu::TileTextureEntry<Rgba16>> other;
    gpu::upload_raster_texture(*ctx, other, 98, gone, 1);
    gpu::upload_cache::put({gone.tiles, ctx, other[0].texture, {}});
  }
  EXPECT_EQ(gpu::upload_cache::size(), 2u);

  gpu::LayerTextureCache cache;
  cache.part_size = 256;
  EXPECT_LE(compare(compose(ctx, cache, b.d, 2), cpu_composite(b.d)).max, TOL);
  EXPECT_EQ(gpu::upload_cache::size(), 0u);
  const auto it = std::find_if(cache.pixels.begin(), cache.pixels.end(),
                               [&](const auto& e) { return e.key == b.d.layers[3].id; });
  ASSERT_NE(it, cache.pixels.end());
  EXPECT_EQ(it->texture.get(), image);

  // With upload on demand only entries of the document's own layers stay.
  RasterRgba16 stranger = RasterRgba16::filled_rgba16(600, 300, Rgba16{5, 5, 5, 5});
  std::vector<gpu::TileTextureEntry<Rgba16>> mine, theirs;
  gpu::upload_raster_texture(*ctx, mine, 1, *b.d.layers[0].pixels(), 1);
  gpu::upload_raster_texture(*ctx, theirs, 2, stranger, 1);
  gpu::upload_cache::put({b.d.layers[0].pixels()->tiles, ctx, mine[0].texture, {}});
  gpu::upload_cache::put({stranger.tiles, ctx, theirs[0].texture, {}});
  gpu::LayerTextureCache on_demand;
  on_demand.upload_on_demand = true;
  EXPECT_LE(compare(compose(ctx, on_demand, b.d, 0), cpu_composite(b.d)).max, TOL);
  EXPECT_EQ(gpu::upload_cache::size(), 1u);
  gpu::upload_cache::clear();
}

}  // namespace
