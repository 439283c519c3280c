/*
 * Sharpens the lens output into a pooled texture when there is no key, or into a shared texture
 * when there is one. capture_after_lens files the shared one with the context's kept images, and
 * find_capture looks it up there by the same key.
 */
#include "gpu/capture_step.h"

#include "gpu/kept_images.h"
#include "gpu/kernels.h"

namespace gpu {

std::string capture_key_text(const CaptureParams& p) {
  return "capture Blur { center: " + float_text(p.sigma_center) + ", edge: " + float_text(p.sigma_edge) +
         ", noise: " + float_text(p.noise) + ", measured: " + (p.measured ? "true" : "false") + " } " +
         float_text(p.amount) + " (" + std::to_string(p.frame_w) + ", " + std::to_string(p.frame_h) + ")";
}

SharedTexture find_capture(const GpuContext& ctx, uint64_t capture_key) {
  return find_kept_gpu_image(ctx, capture_key);
}

CaptureResult capture_after_lens(KernelBatch& batch, TexturePool& pool, const GpuTexture& lens_output,
                                 const CaptureParams& p, std::optional<uint64_t> capture_key,
                                 std::optional<uint64_t> source_key, std::optional<uint64_t> lens_key,
                                 const std::function<bool()>& cancelled, std::optional<GpuTexture> luma) {
  CaptureResult r;
  if (!capture_key) {
    r.texture = pool.take(TextureFormat::Rgba32Float);
    capture_sharpen(batch, pool, lens_output, *r.texture, p, cancelled, std::move(luma));
    return r;
  }
  r.shared = std::make_shared<GpuTexture>(
      GpuTexture::create(batch.context->device, pool.alloc_width, pool.alloc_height, TextureFormat::Rgba32Float));
  capture_sharpen(batch, pool, lens_output, *r.shared, p, cancelled, std::move(luma));
  // A cancelled run may stop after fewer iterations, and such an image must not serve later under
  // the full key. The caller still gets it.
  if (!(cancelled && cancelled())) {
    // The capture key itself is the last resort. With no pool source, source key 7 and lens key 9,
    // the slot is made from 7.
    const uint64_t identity = pool.source ? *pool.source : source_key ? *source_key : lens_key.value_or(*capture_key);
    keep_gpu_image(*batch.context, *capture_key, kept_slot_key("capture", identity), r.shared);
  }
  return r;
}

}  // namespace gpu
