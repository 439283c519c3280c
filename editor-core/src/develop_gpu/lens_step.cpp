/*
 * Resamples an image through the lens geometry, in two settings. lens_pass records into a caller's
 * batch and pool, and first tries to skip the work: when the geometry does nothing it passes the
 * input on, and when a kept image has the same content key and size it shares that.
 * gpu_correct_frame instead returns a self-contained function that uploads, corrects and reads
 * back a small frame with its own pool and batch.
 */
#include "develop_gpu/lens_step.h"

#include <cstring>

#include "develop/lens_geometry.h"
#include "gpu/dev_upload.h"
#include "gpu/kept_images.h"
#include "gpu/lens_pass.h"
#include "gpu/submit.h"
#include "gpu/transfer.h"

namespace develop_gpu {

LensResult lens_pass(gpu::KernelBatch& batch, gpu::TexturePool& pool, std::optional<uint64_t> key,
                     const gpu::GpuTexture& source, const ShotInfo& shot, const Develop& develop, const CaFit& measured,
                     bool keep, bool luma) {
  const uint64_t fw = pool.full_width ? pool.full_width : pool.width;
  const uint64_t fh = pool.full_height ? pool.full_height : pool.height;
  // Positions are the whole frame's, so a band's geometry is the whole frame's geometry.
  const lens::Geometry g = lens::lens_geometry(shot, develop, measured, fw, fh);
  // The incoming key passes through unchanged, because the image is still the source; lens_key in
  // the capture step relies on this.
  if (lens::does_nothing(g, develop)) return {key, PassImage::input()};
  std::optional<uint64_t> content;
  if (key) {
    content = lens::geometry_key(*key, g, develop);
    // A kept image of another size is ignored and the pass is recorded again. A hit returns no
    // luminance plane even when luma was asked for, so callers must cope without it.
    if (gpu::SharedTexture kept = gpu::find_kept_gpu_image(*batch.context, *content))
      if (kept->width == pool.width && kept->height == pool.height) return {content, PassImage::share(kept)};
  }
  const lens::Kernel k = lens::lens_kernel_params(g, develop.distortion, lens::manual_scale(develop.ca_red),
                                                  lens::manual_scale(develop.ca_blue),
                                                  {pool.width, pool.height, fw, fh, pool.x0, pool.y0});
  std::optional<gpu::GpuTexture> plane;
  if (luma) plane = pool.take(gpu::TextureFormat::R32Float);
  gpu::GpuTexture out = gpu::record_lens(batch, pool, source, k.prm, k.tab, plane ? &*plane : nullptr);
  // content is set only when key is, which makes the *key below valid. The image is shared because
  // the kept images and the caller both hold it; with keep off the caller owns it alone, still
  // with its content key.
  if (content && keep) {
    auto shared = std::make_shared<gpu::GpuTexture>(std::move(out));
    gpu::keep_gpu_image(*batch.context, *content, gpu::kept_slot_key("lens", pool.source.value_or(*key)), shared);
    return {content, PassImage::share(std::move(shared)), std::move(plane)};
  }
  return {content, PassImage::own(std::move(out)), std::move(plane)};
}

lens::CorrectFrame gpu_correct_frame(const Develop& develop) {
  // develop is captured by copy, since the returned function can outlive the caller's reference.
  return [develop](const std::vector<Rgb>& rows, uint64_t w, uint64_t h,
                   const lens::Geometry& g) -> gpu::Result<std::vector<Rgb>> {
    auto ctx_r = gpu::context();
    if (!ctx_r) return fail(ctx_r.error());
    gpu::ContextRef ctx = *ctx_r;
    // Starts as a failure, so a readback that gives nothing needs no branch of its own.
    gpu::Result<std::vector<Rgb>> result = fail(gpu::GpuDevelopError::Failed);
    {
      gpu::ErrorScopes scopes(*ctx);
      gpu::TexturePool pool(ctx, w, h);
      gpu::GpuTexture src = pool.take(gpu::TextureFormat::Rgba32Float);
      gpu::upload_rgb_chunked(*ctx, src, [&](uint64_t y, std::span<float> out) {
        std::memcpy(out.data(), rows.data() + y * w, w * sizeof(Rgb));
      });
      // The frame is its own whole: full size equals piece size and the offset is 0, 0.
      const lens::Kernel k = lens::lens_kernel_params(g, develop.distortion, lens::manual_scale(develop.ca_red),
                                                      lens::manual_scale(develop.ca_blue), {w, h, w, h, 0, 0});
      gpu::KernelBatch batch(ctx, 0);
      gpu::GpuTexture out = gpu::record_lens(batch, pool, src, k.prm, k.tab);
      batch.submit();
      auto back = gpu::read_back_band(*ctx, out, 0, h, 0, w, true);
      pool.give_back(std::move(out));
      pool.give_back(std::move(src));
      pool.release_all();
      if (back) {
        std::vector<Rgb> px(w * h);
        std::memcpy(px.data(), back->rgb.data(), std::min(px.size() * sizeof(Rgb), back->rgb.size() * sizeof(float)));
        result = std::move(px);
      }
      // Checked last, after the pool is released, so an error caught by the scopes or a lost
      // device replaces pixels that were already read back.
      if (scopes.pop_and_log() || (ctx->lost && ctx->lost->load())) result = fail(gpu::GpuDevelopError::Failed);
    }
    return result;
  };
}

}  // namespace develop_gpu
