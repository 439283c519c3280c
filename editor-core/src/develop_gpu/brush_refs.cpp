/*
 * Measures the light under auto-mask brush points on the GPU and keeps the results in a small
 * cache. A call collects the points and hashes them with a key of the lens-corrected frame; on a
 * miss it uploads the reduced photo, runs the lens pass and samples the frame with one kernel into
 * a small texture that is read back. Entry i of the result belongs to the i-th collected point, so
 * code that uses it has to walk masks, parts and strokes in the same order.
 */
#include "develop_gpu/brush_refs.h"

#include <cstring>

#include "base/recent_results.h"
#include "develop/auto_mask.h"
#include "develop/shot_info.h"
#include "develop_gpu/bracket.h"
#include "develop_gpu/lens_step.h"
#include "develop_gpu/reduced_rows.h"
#include "gpu/dev_upload.h"
#include "gpu/done.h"
#include "gpu/param_block.h"
#include "gpu/transfer.h"
#include "raster/raster_hash.h"

namespace develop_gpu {

namespace {

constexpr size_t KEPT = 2;

// The kernel's parameter block, member for member.
struct BrushRefsParams {
  float count, columns, scale;
};

using RefsCache = RecentResults<std::shared_ptr<const BrushRefs>>;

RefsCache& cache() {
  static RefsCache* c = [] {
    // Allocated once and never deleted, so the pointer held by the registered clear callback stays
    // valid for the life of the process.
    auto* made = new RefsCache(KEPT);
    gpu::register_cached_gpu_images(gpu::CachedGpuImages::AutoMaskRefs, [made] { made->clear(); });
    return made;
  }();
  return *c;
}

// Only the lens settings go into an otherwise default Develop, so a change to another setting
// leaves this text, and the frame key made from it, as it was. The fitted ca values are appended
// because they also steer the lens pass.
std::string lens_text(const ShotInfo& shot, const Develop& d, const CaFit& ca) {
  Develop lens;
  lens.lens_id = d.lens_id;
  lens.lens_profile = d.lens_profile;
  lens.lens_distortion = d.lens_distortion;
  lens.lens_vignetting = d.lens_vignetting;
  lens.lens_ca = d.lens_ca;
  lens.distortion = d.distortion;
  lens.ca_red = d.ca_red;
  lens.ca_blue = d.ca_blue;
  lens.ca_auto = d.ca_auto;
  std::string s = format_shot_info(shot) + "\n" + lens.to_text();
  for (const auto* c : {&ca.red, &ca.blue})
    for (float v : *c) s += " " + std::to_string(v);
  return s;
}

// Flat x, y pairs, so the length is twice the number of points. Strokes painted without the auto
// mask are skipped and take no slot.
std::vector<float> auto_points(const Develop& d) {
  std::vector<float> pts;
  for (const rawmask::Mask* m : active_masks(d.masks))
    for (const rawmask::Part& p : m->parts)
      if (p.shape.tag == 2 && p.shape.brush.strokes)
        for (const rawmask::Stroke& s : *p.shape.brush.strokes)
          if (s.automatic)
            for (const rawmask::Point& q : s.points) pts.insert(pts.end(), {q.x, q.y});
  return pts;
}

}  // namespace

gpu::GpuTexture auto_mask_frame(gpu::KernelBatch& batch, gpu::TexturePool& pool, const LinearImage& image,
                                const DecodedRaw& m, const ShotInfo& shot, const Develop& d) {
  const uint64_t w = pool.width, h = pool.height;
  const SharedRows reduced = reduced_linear_rows(image, w, h);
  const std::vector<Rgb>& rows = *reduced;
  gpu::GpuTexture source = pool.take(gpu::TextureFormat::Rgba32Float);
  gpu::upload_rgb_chunked(*batch.context, source, [&](uint64_t y, std::span<float> out) {
    std::memcpy(out.data(), rows.data() + y * w, std::min(out.size(), w * 3) * sizeof(float));
  });
  LensResult lens = lens_pass(batch, pool, std::nullopt, source, shot, d, m.ca, false);
  // When the lens pass leaves the image as it was, the upload itself is the frame. Otherwise the
  // upload goes back to the pool and the caller gets the corrected texture.
  if (lens.image.is_input()) return source;
  pool.give_back(std::move(source));
  return std::move(*lens.image.owned);
}

gpu::Result<std::optional<std::shared_ptr<const BrushRefs>>> brush_refs_pass(const LinearImage& image,
                                                                            const DecodedRaw& m,
                                                                            const ShotInfo& shot,
                                                                            const Develop& d) {
  using Out = std::optional<std::shared_ptr<const BrushRefs>>;
  // Nothing to measure is a success holding none, not an error, and is settled before any GPU
  // work.
  if (d.scan) return Out{};
  const std::vector<float> points = auto_points(d);
  if (points.empty()) return Out{};
  const AutoMaskFrameKey frame = auto_mask_frame_key(image, lens_text(shot, d, m.ca));
  std::vector<uint8_t> bytes;
  // Low byte first, whatever the machine's byte order. The key covers the frame, the point count
  // and the exact bits of each coordinate, so the smallest move of a point measures again.
  auto u64 = [&](uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  u64(frame.key);
  u64(points.size() / 2);
  for (float v : points) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(b >> (8 * i)));
  }
  const uint64_t key = raster_detail::siphash13(bytes.data(), bytes.size());
  if (auto kept = cache().find(key)) return Out{*kept};
  const uint64_t n = points.size() / 2;
  auto made = in_gpu_bracket<std::shared_ptr<const BrushRefs>>(
      [&](const gpu::ContextRef& ctx) -> gpu::Result<std::shared_ptr<const BrushRefs>> {
        gpu::TexturePool pool(ctx, frame.width, frame.height);
        gpu::KernelBatch batch(ctx, 0);
        gpu::GpuTexture light = auto_mask_frame(batch, pool, image, m, shot, d);
        // One texel per point, wrapped at 1024 columns: 1500 points give 1024 columns and 2 rows.
        // The 548 spare texels at the end are read back too, but the copy below stops at n.
        const uint64_t columns = std::min<uint64_t>(n, 1024), rows = (n + columns - 1) / columns;
        gpu::GpuTexture refs = gpu::GpuTexture::create(ctx->device, columns, rows, gpu::TextureFormat::Rgba32Float);
        const BrushRefsParams prm{.count = float(n),
                                  .columns = float(columns),
                                  .scale = float(std::max(frame.width, frame.height))};
        gpu::run_kernel_over(batch, "brush_refs",
                             {gpu::Binding::read(light), gpu::Binding::written(refs),
                              gpu::Binding::buf(gpu::gpu_params_buffer(*ctx, gpu::floats_of(prm))),
                              gpu::Binding::buf(gpu::gpu_params_buffer(*ctx, points))},
                             columns, rows);
        batch.submit();
        auto back = gpu::read_back_band(*ctx, refs, 0, rows, 0, columns, true);
        // Handed back before the read-back is checked, so a failed read releases its textures as
        // well.
        pool.give_back(std::move(light));
        pool.give_back(std::move(refs));
        pool.release_all();
        if (!back) return fail(back.error());
        auto out = std::make_shared<BrushRefs>(n);
        for (uint64_t i = 0; i < n; ++i)
          (*out)[i] = {back->rgb[i * 3], back->rgb[i * 3 + 1], back->rgb[i * 3 + 2]};
        return std::shared_ptr<const BrushRefs>(std::move(out));
      });
  if (!made) return fail(made.error());
  // Reached only on success: a failure is not kept, and the next call tries again.
  cache().keep(key, *made);
  return Out{*made};
}

size_t brush_refs_cached() {
  return cache().size();
}

}  // namespace develop_gpu
