/*
 * Sends a grid of coordinates, stored as RGB pixels, through the lens pass as if it were a photo,
 * and reads back a grid of the same size. The returned function captures nothing: its pool and
 * batch are made anew for each call, inside the bracket.
 */
#include "develop_gpu/pick_lens.h"

#include <cstring>
#include <utility>

#include "develop_gpu/bracket.h"
#include "develop_gpu/lens_step.h"
#include "gpu/dev_upload.h"
#include "gpu/transfer.h"

namespace develop_gpu {

LensCorrect pick_lens_correct() {
  return [](const std::vector<Rgb>& grid, uint64_t w, uint64_t h, const RawLayer& layer,
            const DecodedRaw& raw) -> Result<std::vector<Rgb>, gpu::GpuDevelopError> {
    // The upload copies w pixels from each of h rows, so a shorter grid would be read past its
    // end.
    if (w == 0 || h == 0 || grid.size() < w * h) return fail(gpu::GpuDevelopError::Failed);
    return in_gpu_bracket<std::vector<Rgb>>([&](const gpu::ContextRef& ctx) -> gpu::Result<std::vector<Rgb>> {
      gpu::TexturePool pool(ctx, w, h);
      gpu::KernelBatch batch(ctx, 0);
      gpu::GpuTexture source = pool.take(gpu::TextureFormat::Rgba32Float);
      gpu::upload_rgb_chunked(*ctx, source, [&](uint64_t y, std::span<float> out) {
        std::memcpy(out.data(), grid.data() + y * w, std::min(out.size(), w * 3) * sizeof(float));
      });
      LensResult lens = lens_pass(batch, pool, std::nullopt, source, layer.shot, layer.develop, raw.ca, false);
      batch.submit();
      // The pass must be submitted before this read. When it changed nothing, the source itself is
      // read, so both textures go back to the pool only afterwards.
      auto back = gpu::read_back_band(*ctx, lens.image.or_input(source), 0, h, 0, w, true);
      lens.image.release(pool);
      pool.give_back(std::move(source));
      pool.release_all();
      if (!back) return fail(back.error());
      std::vector<Rgb> out(w * h);
      std::memcpy(out.data(), back->rgb.data(), std::min(out.size() * sizeof(Rgb), back->rgb.size() * sizeof(float)));
      return out;
    });
  };
}

}  // namespace develop_gpu
