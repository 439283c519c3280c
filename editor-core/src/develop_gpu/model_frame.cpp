/*
 * Develops a small copy of a photo on the GPU for fitting the black-and-white model, and keeps the
 * results for reuse. model_job_driver first looks the frame up by key; on a miss it reduces the
 * photo on the CPU, records the lens, mask and light passes in one batch, reads the result back,
 * dehazes it on the CPU and stores it. model_steps wraps that driver in callbacks, beside one that
 * reports the current GPU context and one that uploads a fitted map. The cache is shared by the
 * whole process and is emptied through the GPU image registry.
 */
#include "develop_gpu/model_frame.h"

#include <cmath>
#include <cstring>

#include "base/recent_results.h"
#include "develop/light_params.h"
#include "develop/prepared.h"
#include "develop_gpu/bracket.h"
#include "develop_gpu/brush_refs.h"
#include "develop_gpu/lens_step.h"
#include "develop_gpu/reduced_rows.h"
#include "gpu/dev_upload.h"
#include "gpu/done.h"
#include "gpu/light_pass.h"
#include "gpu/transfer.h"

namespace develop_gpu {

namespace {

constexpr size_t KEPT = 3;

// The pixel data is shared and const, so copying an entry copies only pointers. The filter is null
// when no mask plane for it was made.
struct CachedFrame {
  uint64_t width = 0, height = 0;
  std::shared_ptr<const std::vector<std::array<float, 3>>> pixels;
  std::shared_ptr<const std::vector<float>> filter;
};

using FrameCache = RecentResults<CachedFrame>;

FrameCache& cache() {
  // Made on first use and never destroyed, so the raw pointer held by the registered clear
  // callback stays valid until the process ends. The static initializer runs once, which also
  // registers the callbacks only once.
  static FrameCache* c = [] {
    auto* made = new FrameCache(KEPT);
    gpu::register_cached_gpu_images(gpu::CachedGpuImages::ModelFrames, [made] { made->clear(); });
    // The fitted models hold their maps on the GPU; they go with the frames.
    gpu::register_cached_gpu_images(gpu::CachedGpuImages::BwImages, [] { bw::clear_bw_models(); });
    return made;
  }();
  return *c;
}

// Copies the pixels out, so a caller may change its frame without touching the cached one.
bw::ModelFrame answer(const CachedFrame& e) {
  bw::ModelFrame f;
  f.width = e.width;
  f.height = e.height;
  f.pixels = *e.pixels;
  if (e.filter) f.filter = *e.filter;
  return f;
}

// Each of the model's grids read bilinearly at the pixel's place in a w x h frame.
std::array<haze::Coef, 5> model_at(const haze::Model& m, uint64_t x, uint64_t y, uint64_t w, uint64_t h) {
  // Starts as zeros: an empty model returns them unchanged, and a plane with fewer cells than the
  // grid keeps zero coefficients.
  std::array<haze::Coef, 5> out{};
  const auto planes = m.planes();
  if (m.width == 0 || m.height == 0) return out;
  // Pixel centres are mapped onto cell centres. With w = 1024 and 64 cells, x = 100 gives 100.5 *
  // 64 / 1024 - 0.5 = 5.78, a blend of cells 5 and 6 with weight 0.78 on the latter; x = 0 gives
  // -0.47 and is clamped to 0.
  const float px = std::clamp((static_cast<float>(x) + 0.5f) * m.width / w - 0.5f, 0.0f, float(m.width - 1));
  const float py = std::clamp((static_cast<float>(y) + 0.5f) * m.height / h - 0.5f, 0.0f, float(m.height - 1));
  const uint64_t x0 = static_cast<uint64_t>(px), y0 = static_cast<uint64_t>(py);
  // In the last column or row both neighbours are the same cell, so the reads stay inside the
  // grid.
  const uint64_t x1 = std::min(x0 + 1, m.width - 1), y1 = std::min(y0 + 1, m.height - 1);
  const float fx = px - x0, fy = py - y0;
  for (size_t p = 0; p < 5; ++p) {
    const auto& g = *planes[p];
    if (g.size() < m.width * m.height) continue;
    for (int c = 0; c < 4; ++c) {
      const float top = g[y0 * m.width + x0][c] + (g[y0 * m.width + x1][c] - g[y0 * m.width + x0][c]) * fx;
      const float bottom = g[y1 * m.width + x0][c] + (g[y1 * m.width + x1][c] - g[y1 * m.width + x0][c]) * fx;
      out[p][c] = top + (bottom - top) * fy;
    }
  }
  return out;
}

}  // namespace

// Works in two stages: a power-of-two divisor brings the longer side to 2048 or less, then a
// factor brings it to 1024 or less. A 6000 x 4000 photo takes k = 4, giving 1500 x 1000, then 1024
// x 683. The factor is capped at 1, so small photos are not enlarged, and no side falls below 1.
std::pair<uint64_t, uint64_t> model_frame_size(uint64_t w0, uint64_t h0) {
  const uint64_t m = std::max(w0, h0);
  uint64_t k = 1;
  while ((m + k - 1) / k > 2048) k *= 2;
  const uint64_t a = std::max<uint64_t>(1, (w0 + k - 1) / k), b = std::max<uint64_t>(1, (h0 + k - 1) / k);
  const float f = std::min(1.0f, 1024.0f / static_cast<float>(std::max(a, b)));
  const auto side = [f](uint64_t v) {
    return std::max<uint64_t>(1, static_cast<uint64_t>(std::round(static_cast<float>(v) * f)));
  };
  return {side(a), side(b)};
}

gpu::Result<bw::ModelFrame> model_job_driver(const LinearImage& image, const DecodedRaw& m, const ShotInfo& shot,
                                             const Develop& develop, std::shared_ptr<const BrushRefs> refs,
                                             const haze::Model* haze) {
  // Plain names, not a structured binding: the lambdas below capture them.
  const std::pair<uint64_t, uint64_t> size = model_frame_size(image.width, image.height);
  const uint64_t w = size.first, h = size.second;
  // The passes and the dehazing below read this form of the settings, not the caller's.
  const Develop settings = develop_for_model_key(develop);
  // Only the presence of a haze model enters the key, not its values.
  const uint64_t key = ModelKey::of(image, m, shot, develop, haze != nullptr).hash();
  if (auto kept = cache().find(key)) return answer(*kept);
  // The same divisor as in model_frame_size. The two must stay in step, because w and h were
  // derived from this intermediate size.
  uint64_t k = 1;
  while ((std::max(image.width, image.height) + k - 1) / k > 2048) k *= 2;
  const uint64_t a = std::max<uint64_t>(1, (image.width + k - 1) / k);
  const uint64_t b = std::max<uint64_t>(1, (image.height + k - 1) / k);
  const SharedRows reduced = reduced_linear_rows(image, a, b);
  // The second stage runs only when the sizes differ: a 1000 x 800 photo goes through as it is,
  // while 2000 x 1500 is shrunk to 1024 x 768.
  const std::vector<Rgb> rows = a != w || b != h ? haze::shrink_area(*reduced, a, b, w, h) : *reduced;

  struct Read {
    std::vector<float> rgb;
    std::optional<std::vector<float>> filter;
  };
  auto read = in_gpu_bracket<Read>([&](const gpu::ContextRef& ctx) -> gpu::Result<Read> {
    gpu::TexturePool pool(ctx, w, h);
    gpu::KernelBatch batch(ctx, 0);
    gpu::GpuTexture source = pool.take(gpu::TextureFormat::Rgba32Float);
    // The copy treats an Rgb as three packed floats and stops at the end of the row, even if the
    // upload buffer is longer.
    gpu::upload_rgb_chunked(*ctx, source, [&](uint64_t y, std::span<float> out) {
      std::memcpy(out.data(), rows.data() + y * w, std::min(out.size(), w * 3) * sizeof(float));
    });
    LensResult lens = lens_pass(batch, pool, std::nullopt, source, shot, settings, m.ca, false);
    const gpu::GpuTexture& lensed = lens.image.or_input(source);
    // The first two planes feed the light pass. The third holds the filter control alone, in its
    // first channel, which is why it is later read from red.
    const KindGroup groups[] = {{2, 0, 1, 3}, {4, 5, 8, 9}, {14, NO_KIND, NO_KIND, NO_KIND}};
    auto planes = local_planes(batch, pool, settings.masks, groups, {&lensed, refs});
    const light::Camera camera{m.camera_color ? &*m.camera_color : nullptr, m.white};
    // Has to follow local_planes, since the parameters depend on which of the planes exist.
    const light::Params lp = light::light_params(shot, settings, camera, light::Frame::whole(w, h), false,
                                                 planes[0].has_value(), planes[1].has_value());
    gpu::LightInputs li{&lp.prm, &lp.maps, &lp.grid, planes[0] ? &*planes[0] : nullptr,
                        planes[1] ? &*planes[1] : nullptr, false};
    gpu::LightResult light = gpu::record_light(batch, pool, lensed, li);
    batch.submit();
    Read r;
    auto back = gpu::read_back_band(*ctx, light.texture, 0, h, 0, w, true);
    // A failed read is noted here instead of returned at once, so that the textures below still go
    // back to the pool. It also skips the second read.
    gpu::Status status;
    if (back) r.rgb = std::move(back->rgb);
    else status = fail(back.error());
    if (planes[2] && status) {
      auto f = gpu::read_back_band(*ctx, *planes[2], 0, h, 0, w, true);
      if (f) {
        r.filter.emplace(w * h);
        for (uint64_t i = 0; i < w * h; ++i) (*r.filter)[i] = f->rgb[i * 3];
      } else {
        status = fail(f.error());
      }
    }
    pool.give_back(std::move(light.texture));
    if (light.stops) pool.give_back(std::move(*light.stops));
    for (auto& p : planes)
      if (p) pool.give_back(std::move(*p));
    lens.image.release(pool);
    pool.give_back(std::move(source));
    pool.release_all();
    if (!status) return fail(status.error());
    return r;
  });
  if (!read) return fail(read.error());
  // The vector starts zeroed and the copy is bounded by both sizes, so a short read back would
  // leave black pixels.
  auto pixels = std::make_shared<std::vector<std::array<float, 3>>>(w * h);
  std::memcpy(pixels->data(), read->rgb.data(), std::min(read->rgb.size(), w * h * 3) * sizeof(float));
  if (haze && settings.dehaze != 0) {
    // A setting of 50 becomes 0.5, and anything beyond 100 either way is held at 1 or -1.
    const float amount = std::clamp(settings.dehaze / 100.0f, -1.0f, 1.0f);
    for (uint64_t y = 0; y < h; ++y)
      for (uint64_t x = 0; x < w; ++x)
        (*pixels)[y * w + x] = haze::dehaze_pixel((*pixels)[y * w + x], amount, model_at(*haze, x, y, w, h));
  }
  CachedFrame entry{w, h, std::move(pixels), nullptr};
  if (read->filter) entry.filter = std::make_shared<const std::vector<float>>(std::move(*read->filter));
  // Reached only after every read has succeeded, so a failed frame is not kept and the next call
  // tries again.
  cache().keep(key, entry);
  return answer(entry);
}

size_t model_frames_cached() {
  return cache().size();
}

bw::ModelSteps model_steps(const LinearImage& image, const DecodedRaw& m, const ShotInfo& shot,
                           const Develop& develop, std::shared_ptr<const BrushRefs> refs, const haze::Model* haze) {
  // The frame step captures image, m, shot and develop by reference and haze as a plain pointer,
  // so all of them must outlive the returned steps. Only refs is kept alive by the capture.
  bw::ModelSteps s;
  // The generation number tells which context a map belongs to; develop_piece refuses a model
  // whose number differs from its own context's.
  s.context = []() -> Result<uint64_t, gpu::GpuDevelopError> {
    auto ctx = gpu::context();
    if (!ctx) return fail(ctx.error());
    return (*ctx)->generation;
  };
  s.frame = [&image, &m, &shot, &develop, refs, haze]() {
    return model_job_driver(image, m, shot, develop, refs, haze);
  };
  s.upload = [](const std::vector<std::array<float, 4>>& texels, uint64_t w,
                uint64_t h) -> Result<std::shared_ptr<void>, gpu::GpuDevelopError> {
    return in_gpu_bracket<std::shared_ptr<void>>([&](const gpu::ContextRef& ctx) -> gpu::Result<std::shared_ptr<void>> {
      auto t = std::make_shared<gpu::GpuTexture>(
          gpu::GpuTexture::create(ctx->device, w, h, gpu::TextureFormat::Rgba32Float));
      // A row takes 16 bytes per texel, four floats, so w = 256 gives a stride of 4096. The size
      // check keeps the write from reading past the end of texels.
      if (w * h > 0 && texels.size() >= w * h) ctx->device->write_image(t->texture, 0, 0, uint32_t(w), uint32_t(h),
                                                                       texels.data(), uint32_t(w * 16));
      ctx->wait_idle();
      // The untyped pointer keeps the deleter of the GpuTexture, so the texture is still destroyed
      // properly. Readers must cast it back to exactly that type.
      return std::shared_ptr<void>(t);
    });
  };
  return s;
}

}  // namespace develop_gpu
