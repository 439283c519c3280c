/*
 * Computes the coverage of one mask of a photo and reads it back into CPU memory. The chosen mask
 * is first isolated in a copy of the settings, then its brush references and, for automatic
 * strokes, a light frame are prepared. The coverage is recorded and submitted on the GPU, and a
 * staging buffer brings the plane back. The returned object carries the key of the request along
 * with either the plane or an error.
 */
#include <algorithm>
#include <cstring>
#include <utility>

#include "develop_gpu/analysis_bodies.h"
#include "develop_gpu/bracket.h"
#include "develop_gpu/brush_refs.h"
#include "develop_gpu/masks.h"
#include "gpu/dispatch.h"

namespace develop_gpu {

namespace {

// The mask alone, on and at full strength with one control set, so that it counts as active and its coverage is
// computed whatever its own controls.
Develop one_mask(const Develop& develop, const rawmask::Mask& mask) {
  // The copy gets a new list holding just this mask, so the list shared with the caller's settings
  // is left as it was. An amount of 1 makes the result the plain coverage, not coverage scaled by
  // the mask's strength.
  Develop d = develop;
  rawmask::Mask m = mask;
  m.on = true;
  m.amount = 1;
  m.local = rawmask::Local{};
  m.local.values[2] = 1;  // exposure
  d.masks.list = std::make_shared<const std::vector<rawmask::Mask>>(std::vector<rawmask::Mask>{std::move(m)});
  return d;
}

// Shape tag 2 marks a brush. Its stroke list may be null, which counts as no strokes.
bool has_auto_stroke(const rawmask::Mask& m) {
  for (const rawmask::Part& p : m.parts)
    if (p.shape.tag == 2 && p.shape.brush.strokes)
      for (const rawmask::Stroke& s : *p.shape.brush.strokes)
        if (s.automatic) return true;
  return false;
}

// An R32Float plane read back whole, rows padded to 256 bytes in the staging buffer.
gpu::Result<std::vector<float>> read_plane(const gpu::GpuContext& ctx, const gpu::GpuTexture& t) {
  const uint64_t w = t.width, h = t.height;
  // Rounds the row size up to a multiple of 256: 100 pixels take 400 bytes and get 512, while 64
  // pixels take 256 and stay at 256. The copy call is given the row length in texels, hence pad /
  // 4.
  const uint64_t pad = (w * 4 + 255) / 256 * 256;
  gpu::Buffer staging = ctx.device->create_buffer(pad * h, gpu::BufferUsage::Readback);
  gpu::Encoder enc(ctx.device);
  enc.copy_image_to_buffer(t.texture, 0, 0, static_cast<uint32_t>(w), static_cast<uint32_t>(h), staging, 0,
                           static_cast<uint32_t>(pad / 4));
  ctx.submit(enc.finish());
  if (gpu::Status s = gpu::map_read_wait(ctx, staging); !s) return fail(s.error());
  if (!staging->host) return fail(gpu::GpuDevelopError::Failed);
  std::vector<float> out(w * h);
  const auto* bytes = static_cast<const uint8_t*>(staging->host);
  // Copies w * 4 bytes from each padded row, so the result is tightly packed with w floats a row.
  for (uint64_t y = 0; y < h; ++y) std::memcpy(out.data() + y * w, bytes + y * pad, w * 4);
  ctx.device->unmap(staging);
  return out;
}

}  // namespace

std::shared_ptr<const MaskCoverage> mask_job_body(const MaskJobInput& input) {
  auto out = std::make_shared<MaskCoverage>();
  // Set before the first return, so that failed and empty results carry the key as well.
  out->key = input.key;
  if (!input.decoded) {
    out->error = gpu::GpuDevelopError::Failed;
    return out;
  }
  const DecodedRaw& decoded = *input.decoded;
  const CoverageSize size = coverage_size(decoded.width, decoded.height);
  out->width = size.width;
  out->height = size.height;
  const auto& list = input.develop.masks.list;
  // The mask was deleted after the job was asked for: nothing is covered.
  if (!list || input.index >= list->size()) {
    out->plane.assign(size.width * size.height, 0.0f);
    return out;
  }
  const Develop d = one_mask(input.develop, (*list)[input.index]);
  const rawmask::Mask& mask = d.masks.list->front();
  const LinearImage image = LinearImage::of(decoded, input.develop.dust);
  std::shared_ptr<const BrushRefs> refs;
  if (!d.scan) {
    auto made = brush_refs_pass(image, decoded, input.shot, d);
    if (!made) {
      out->error = made.error();
      return out;
    }
    if (*made) refs = **made;
  }
  // The light frame costs extra passes and matters to automatic strokes alone. Scans get neither
  // references nor a light frame.
  const bool light = !d.scan && has_auto_stroke(mask);
  auto plane = in_gpu_bracket<std::vector<float>>([&](const gpu::ContextRef& ctx) -> gpu::Result<std::vector<float>> {
    gpu::TexturePool pool(ctx, size.width, size.height);
    gpu::KernelBatch batch(ctx, 0);
    std::optional<gpu::GpuTexture> frame;
    if (light) frame = auto_mask_frame(batch, pool, image, decoded, input.shot, d);
    // The reference start is 0 because `d` holds a single mask, so the references made from it
    // begin with this mask's own points.
    gpu::GpuTexture coverage = mask_coverage(batch, pool, mask, BrushInput{frame ? &*frame : nullptr, refs}, 0);
    // read_plane submits its copy separately, so the passes that write the coverage have to be
    // submitted before it.
    batch.submit();
    auto back = read_plane(*ctx, coverage);
    pool.give_back(std::move(coverage));
    if (frame) pool.give_back(std::move(*frame));
    pool.release_all();
    return back;
  });
  if (!plane) out->error = plane.error();
  else out->plane = std::move(*plane);
  return out;
}

}  // namespace develop_gpu
