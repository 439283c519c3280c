/*
 * Joins the lens pass and capture sharpening into one step. Before any pass runs,
 * lens_capture_step works out the key the sharpened image would have, and a kept image under it
 * ends the step at once. Otherwise the lens pass runs, and its output, or the source if the lens
 * changed nothing, is sharpened. The result holds both images until its release hands them back.
 */
#include "develop_gpu/lens_capture.h"

#include <cmath>

#include "develop/lens_geometry.h"
#include "develop/lensprofile.h"
#include "gpu/capture_step.h"
#include "raster/job.h"

namespace develop_gpu {

// A radius set by hand replaces both measured blurs. Measured values closer than 0.15 are averaged
// first: 0.7 and 0.8 both become 0.75, so scale 0.5 gives 0.375 and sharpening runs, while scale
// 0.4 gives 0.3 and it does not.
std::optional<float> capture_sigma(const Develop& d, const DecodedRaw& raw, float scale) {
  if (!raw.blur || d.scan || !(d.capture > 0)) return std::nullopt;
  float a = d.capture_radius > 0 ? d.capture_radius : raw.blur->center;
  float b = d.capture_radius > 0 ? d.capture_radius : raw.blur->edge;
  if (std::fabs(b - a) < 0.15f) a = b = (a + b) / 2;
  // std::fmax ignores a NaN operand.
  const float sigma = std::fmax(a * scale, b * scale);
  // Written as a negation so that a NaN sigma, left when both operands are NaN, also gives none.
  if (!(sigma >= 0.35f)) return std::nullopt;
  return sigma;
}

std::optional<gpu::CaptureParams> capture_settings(const Develop& d, const DecodedRaw& m, float scale,
                                                   const gpu::TexturePool& pool) {
  std::optional<gpu::CaptureBlur> blur;
  if (m.blur) blur = gpu::CaptureBlur{m.blur->center, m.blur->edge, m.blur->noise, m.blur->measured};
  return gpu::capture_params(d.capture, d.capture_radius, d.scan, blur, scale, pool);
}

namespace {

// The lens key the lens pass would give, worked out without running it.
uint64_t lens_key(uint64_t source_key, const gpu::TexturePool& pool, const ShotInfo& shot, const Develop& d,
                  const DecodedRaw& m) {
  // A full size of 0 means the pool is the whole frame. This and the does-nothing case must mirror
  // lens_pass, or the key looked up early would differ from the one the result is kept under.
  const uint64_t fw = pool.full_width ? pool.full_width : pool.width;
  const uint64_t fh = pool.full_height ? pool.full_height : pool.height;
  const lens::Geometry g = lens::lens_geometry(shot, d, m.ca, fw, fh);
  return lens::does_nothing(g, d) ? source_key : lens::geometry_key(source_key, g, d);
}

gpu::SharedTexture kept_capture(const gpu::KernelBatch& batch, const gpu::TexturePool& pool, uint64_t key) {
  gpu::SharedTexture kept = gpu::find_capture(*batch.context, key);
  if (kept && kept->width == pool.alloc_width && kept->height == pool.alloc_height) return kept;
  return nullptr;
}

}  // namespace

LensCaptureResult lens_capture_step(gpu::KernelBatch& batch, gpu::TexturePool& pool,
                                    std::optional<uint64_t> source_key, const gpu::GpuTexture& source,
                                    const ShotInfo& shot, const Develop& d, const DecodedRaw& m, float scale) {
  const std::optional<gpu::CaptureParams> p = capture_settings(d, m, scale, pool);
  // A kept sharpened image of the same lens and capture settings spares the lens pass too.
  if (p && source_key) {
    const uint64_t key = lensprofile::chain_key(lens_key(*source_key, pool, shot, d, m), gpu::capture_key_text(*p));
    if (gpu::SharedTexture kept = kept_capture(batch, pool, key))
      return {key, PassImage::input(), PassImage::share(std::move(kept))};
  }
  // With sharpening next the lens pass writes its luminance plane too, which spares a pass over the whole image.
  LensResult lens = lens_pass(batch, pool, source_key, source, shot, d, m.ca, true, p.has_value());
  LensCaptureResult r{lens.key, std::move(lens.image), PassImage::input()};
  if (!p) return r;
  std::optional<uint64_t> key;
  // Without a source key the lens result has no key either, so the sharpened image stays unkeyed.
  if (r.key) key = lensprofile::chain_key(*r.key, gpu::capture_key_text(*p));
  gpu::CaptureResult c = gpu::capture_after_lens(batch, pool, r.lens.or_input(source), *p, key, source_key, r.key,
                                                 [] { return job::is_cancelled(); }, std::move(lens.luma));
  // When no shared image comes back, c.texture is dereferenced unchecked, so capture_after_lens
  // must fill one of the two.
  r.sharpened = c.shared ? PassImage::share(std::move(c.shared)) : PassImage::own(std::move(*c.texture));
  r.key = key;
  return r;
}

}  // namespace develop_gpu
