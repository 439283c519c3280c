#include "develop_gpu/develop_part.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "develop/geom_points.h"
#include "develop/lens_answers.h"
#include "develop/prepared.h"
#include "develop_gpu/lens_capture.h"
#include "develop_gpu/lens_step.h"
#include "develop_gpu/limits.h"
#include "develop_gpu/map_step.h"
#include "develop_gpu/pass_sequence.h"
#include "develop_gpu/plan.h"
#include "gpu/dev_upload.h"
#include "gpu/foreground.h"
#include "gpu/stage_times.h"
#include "gpu/submit.h"
#include "raster/job.h"
#include "raster/raster_hash.h"

namespace develop_gpu {

namespace {

using gpu::GpuDevelopError;
constexpr uint64_t BATCH_BUDGET = 8388608;

uint64_t round_up_64(uint64_t v) { return v > UINT64_MAX - 63 ? UINT64_MAX & ~uint64_t(63) : (v + 63) & ~uint64_t(63); }

// The photo's fingerprint and the scale: one region per photo and scale.
uint64_t region_key_of(uint64_t fingerprint, float scale) {
  uint8_t bytes[12];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(fingerprint >> (8 * i));
  uint32_t bits;
  std::memcpy(&bits, &scale, 4);
  for (int i = 0; i < 4; ++i) bytes[8 + i] = static_cast<uint8_t>(bits >> (8 * i));
  return raster_detail::siphash13(bytes, sizeof bytes);
}

// What the part's source texture holds: the region's photo and scale, and where the part lies in the frame.
uint64_t part_source_key(uint64_t region_key, uint64_t frame_width, uint64_t frame_height, const PartRect& p) {
  uint8_t bytes[56];
  const uint64_t words[7] = {region_key, frame_width, frame_height, p.x0, p.y0, p.x1, p.y1};
  for (int w = 0; w < 7; ++w)
    for (int i = 0; i < 8; ++i) bytes[w * 8 + i] = static_cast<uint8_t>(words[w] >> (8 * i));
  return raster_detail::siphash13(bytes, sizeof bytes);
}

bool lost(const gpu::GpuContext& c) { return c.lost && c.lost->load(); }

// Waits for the part's own work. The part answers once it is drawn, not once it is recorded: a canvas handed an
// unfinished part would wait for it in its frame, and a slider drag would stall the window part after part.
void wait_for(const gpu::GpuContext& ctx, uint64_t index) {
  if (ctx.poll_only) return ctx.wait_idle();
  for (;;) {
    const gpu::PollStatus s = ctx.device->poll_wait(index, 2000000);
    if (s != gpu::PollStatus::Timeout && s != gpu::PollStatus::Polled) return;
  }
}

// A part of another size than the last one lets the last one's working textures go from the shared pool, and the
// pool's budget returns to its usual size.
void trim_part_textures(const gpu::GpuContext& ctx, uint64_t width, uint64_t height) {
  std::vector<gpu::GpuTexture> dropped;  // released after both locks
  std::lock_guard sizes(ctx.reserved_textures_mutex);
  auto& list = ctx.reserved_textures;
  if (list.empty()) return;
  const auto largest = std::max_element(list.begin(), list.end(), [](const auto& a, const auto& b) {
    return a.width * a.height < b.width * b.height;
  });
  if (largest->width == width && largest->height == height) return;
  std::vector<gpu::ReservedTexture> taken;
  taken.swap(list);
  std::lock_guard pool(ctx.texture_pool_mutex);
  ctx.texture_pool_budget.store(gpu::DEFAULT_TEXTURE_POOL_BUDGET);
  auto& idle = ctx.texture_pool;
  for (size_t i = 0; i < idle.size();) {
    const gpu::GpuTexture& t = idle[i];
    const bool reserved = std::any_of(taken.begin(), taken.end(), [&](const gpu::ReservedTexture& r) {
      return r.width == t.width && r.height == t.height && r.format == t.format;
    });
    if (!reserved) {
      ++i;
      continue;
    }
    dropped.push_back(std::move(idle[i]));
    idle.erase(idle.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

// The part's working textures stay in the shared pool for the next part of the same size (pans, slider moves),
// counted beyond the pool's usual budget, and remembered so that a part of another size can trim them.
void keep_part_textures(gpu::TexturePool& pool) {
  const gpu::GpuContext& ctx = *pool.context;
  uint64_t bytes = 0;
  std::vector<gpu::ReservedTexture> sizes;
  for (const auto* list : {&pool.planes, &pool.pairs, &pool.quads, &pool.others})
    for (const gpu::GpuTexture& t : *list) {
      bytes += t.bytes();
      sizes.push_back({t.width, t.height, t.format});
    }
  ctx.texture_pool_budget.store(gpu::DEFAULT_TEXTURE_POOL_BUDGET + bytes);
  {
    std::lock_guard lk(ctx.reserved_textures_mutex);
    ctx.reserved_textures = std::move(sizes);
  }
  pool.release_all();
}

}  // namespace

uint64_t part_frame_side(uint64_t side, float scale) {
  const float s = std::fmin(std::fmax(scale, 0.01f), 1.0f);
  return std::max<uint64_t>(1, nearest_size(static_cast<double>(static_cast<float>(side) * s)));
}

PartPlan plan_part(uint64_t W, uint64_t H, const PartRect& v, uint64_t reach) {
  PartPlan p;
  p.visible = {std::min(W, v.x0), std::min(H, v.y0), std::min(W, v.x1), std::min(H, v.y1)};
  const uint64_t vw = p.visible.x1 > p.visible.x0 ? p.visible.x1 - p.visible.x0 : 0;
  const uint64_t vh = p.visible.y1 > p.visible.y0 ? p.visible.y1 - p.visible.y0 : 0;
  const uint64_t wide = reach > (UINT64_MAX - vw) / 2 ? UINT64_MAX : vw + 2 * reach;
  const uint64_t tall = reach > (UINT64_MAX - vh) / 2 ? UINT64_MAX : vh + 2 * reach;
  const uint64_t PW = std::min(W, round_up_64(wide)), PH = std::min(H, round_up_64(tall));
  const uint64_t lx = (PW - vw) / 2, ly = (PH - vh) / 2;
  const uint64_t px0 = std::min(W - PW, p.visible.x0 > lx ? p.visible.x0 - lx : 0);
  const uint64_t py0 = std::min(H - PH, p.visible.y0 > ly ? p.visible.y0 - ly : 0);
  p.part = {px0, py0, px0 + PW, py0 + PH};
  p.region = {p.part.x0 > vw / 8 ? p.part.x0 - vw / 8 : 0, p.part.y0 > vh / 8 ? p.part.y0 - vh / 8 : 0,
              std::min(W, p.part.x1 + vw / 8), std::min(H, p.part.y1 + vh / 8)};
  return p;
}

gpu::Result<std::optional<gpu::SharedTexture>> develop_part(const LinearImage& image, const DecodedRaw& m,
                                                            const ShotInfo& shot, const Develop& develop_in,
                                                            float scale, Space space, const PartRect& visible,
                                                            PartCache& cache) {
  const PreparedDevelop prepared = prepare_develop(develop_in);
  const Develop& d = prepared.get();
  const float s = std::fmin(std::fmax(scale, 0.01f), 1.0f);
  const uint64_t W = part_frame_side(image.width, s), H = part_frame_side(image.height, s);
  // A view beside the photo, or a film scan (its development never runs on the GPU), has no part.
  if (d.scan || image.width == 0 || image.height == 0 || visible.x0 >= std::min(W, visible.x1) ||
      visible.y0 >= std::min(H, visible.y1))
    return std::optional<gpu::SharedTexture>{};

  gpu::StageTimes times = gpu::StageTimes::start();
  uint64_t lens = 0;
  if (lens::lens_changes_image(shot, d, m.ca, W, H)) {
    auto r = lens::lens_reach(shot, d, m.ca, W, H, gpu_correct_frame(d));
    if (!r) return fail(r.error());
    lens = *r;
  }
  const uint64_t reach = band_margin(d, W, H, s, lens + capture_margin(capture_sigma(d, m, s)));
  times.mark_cpu("reach");
  const PartPlan plan = plan_part(W, H, visible, reach);
  const PartRect& v = plan.visible;
  const PartRect& p = plan.part;
  const PartRect& r = plan.region;
  const uint64_t vw = v.x1 - v.x0, vh = v.y1 - v.y0, PW = p.x1 - p.x0, PH = p.y1 - p.y0;
  const uint64_t key = region_key_of(image.fingerprint(), s);

  auto analyses = map_sequence(image, m, shot, d, s);
  if (!analyses) return fail(analyses.error());
  times.mark_cpu("highlights/shadows map");
  if (job::is_cancelled()) return fail(GpuDevelopError::Cancelled);

  // The view waits for this part: the full-size developments give it the device.
  gpu::ForegroundWork foreground;
  gpu::Result<gpu::SharedTexture> result = fail(GpuDevelopError::Failed);
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto ctx_r = gpu::context();
    if (!ctx_r) return fail(ctx_r.error());
    gpu::ContextRef ctx = *ctx_r;
    {
      gpu::ErrorScopes scopes(*ctx);
      const uint64_t side = texture_side(ctx->max_texture_dimension);
      const bool region_serves = cache.has_region && cache.region && cache.region_key == key &&
                                 cache.region_context == ctx->generation && cache.sx0 <= p.x0 &&
                                 cache.sy0 <= p.y0 && cache.sx1 >= p.x1 && cache.sy1 >= p.y1;
      if (std::max(PW, PH) > side || (!region_serves && std::max(r.x1 - r.x0, r.y1 - r.y0) > side)) {
        result = fail(GpuDevelopError::TooLarge);
      } else {
        if (!region_serves) {
          const uint64_t DW = r.x1 - r.x0, DH = r.y1 - r.y0;
          auto region = std::make_shared<gpu::GpuTexture>(
              gpu::GpuTexture::create(ctx->device, DW, DH, gpu::TextureFormat::Rgba32Float));
          if (W == image.width && H == image.height) {
            // At full scale the region's rows are read as they are, without resampling.
            gpu::upload_rgb_chunked(*ctx, *region, [&image, &r](uint64_t y, std::span<float> out) {
              const LinearImage::Rows row = image.rows(r.y0 + y, r.y0 + y + 1);
              const std::span<const Rgb> px = row.pixels();
              const size_t n = std::min<size_t>(out.size() / 3, px.size() > r.x0 ? px.size() - r.x0 : 0);
              std::memcpy(out.data(), px.data() + r.x0, n * sizeof(Rgb));
            });
          } else {
            const std::vector<Rgb> px = image.resampled(W, H, r.x0, r.y0, r.x1, r.y1);
            gpu::upload_rgb_chunked(*ctx, *region, [&px, DW](uint64_t y, std::span<float> out) {
              std::memcpy(out.data(), px.data() + y * DW, std::min(out.size(), size_t(DW) * 3) * sizeof(float));
            });
          }
          cache.region = std::move(region);
          cache.has_region = true;
          cache.region_key = key;
          cache.region_context = ctx->generation;
          cache.sx0 = r.x0;
          cache.sy0 = r.y0;
          cache.sx1 = r.x1;
          cache.sy1 = r.y1;
          times.mark_cpu("light sent up");
        }
        trim_part_textures(*ctx, PW, PH);
        gpu::SharedTexture output = cache.take_output(*ctx, PartCache::Ring::Developed, vw, vh);
        gpu::TexturePool pool(ctx, PW, PH);
        pool.set_frame(W, H, p.x0, p.y0);
        gpu::GpuTexture source = pool.take(gpu::TextureFormat::Rgba32Float);
        gpu::KernelBatch batch(ctx, 1, BATCH_BUDGET);
        batch.encoder.copy_image_to_image(cache.region->texture, static_cast<uint32_t>(p.x0 - cache.sx0),
                                          static_cast<uint32_t>(p.y0 - cache.sy0), source.texture, 0, 0,
                                          static_cast<uint32_t>(PW), static_cast<uint32_t>(PH));
        // Keyed by what the source holds, so the early passes' kept results serve the next change of a later
        // pass's settings (a slider drag reruns only from the first pass it touches).
        SequenceInputs in{&source, part_source_key(key, W, H, p), &shot, &d, &m, s, space, &*analyses};
        auto out = pass_sequence(batch, pool, in, times);
        if (!out) {
          result = fail(out.error());
        } else {
          batch.encoder.copy_image_to_image(out->or_input(source).texture, static_cast<uint32_t>(v.x0 - p.x0),
                                            static_cast<uint32_t>(v.y0 - p.y0), output->texture, 0, 0,
                                            static_cast<uint32_t>(vw), static_cast<uint32_t>(vh));
          out->release(pool);
          result = output;
        }
        const uint64_t submitted = batch.submit();
        pool.give_back(std::move(source));
        keep_part_textures(pool);
        if (result) wait_for(*ctx, submitted);
      }
      if (scopes.pop_and_log() || lost(*ctx)) {
        if (!result || result.error() != GpuDevelopError::TooLarge) result = fail(GpuDevelopError::Failed);
      }
    }
    if (!result && result.error() == GpuDevelopError::Failed && attempt == 0 && lost(*ctx)) continue;
    break;
  }
  if (!result) return fail(result.error());
  if (job::is_cancelled()) return fail(GpuDevelopError::Cancelled);
  times.mark_cpu("developed");
  times.report(vw, vh);
  return std::optional<gpu::SharedTexture>{std::move(*result)};
}

}  // namespace develop_gpu
