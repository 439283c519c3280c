#include "develop_gpu/pass_sequence.h"

#include <cstring>
#include <mutex>
#include <string>

#include "develop/finish_settings.h"
#include "develop/light_params.h"
#include "develop/prepared.h"
#include "develop/shot_info.h"
#include "develop_gpu/counted_texture.h"
#include "develop_gpu/lens_step.h"
#include "develop_gpu/pending_steps.h"
#include "develop_gpu/tone_table.h"
#include "gpu/bw_pass.h"
#include "gpu/detail_passes.h"
#include "gpu/done.h"
#include "gpu/finish_pass.h"
#include "gpu/light_pass.h"
#include "raster/job.h"
#include "raster/raster_hash.h"

namespace develop_gpu {

namespace {

constexpr uint64_t CACHE_BYTES = 134217728;  // one Rgba32Float image of 8,388,608 pixels

struct PreFinishEntry {
  uint64_t key = 0;
  uint64_t context = 0;
  CountedTexture image;
};

struct PreFinishCache {
  std::mutex lock;
  std::optional<PreFinishEntry> entry;
};

PreFinishCache& cache() {
  static PreFinishCache* c = [] {
    auto* made = new PreFinishCache();
    gpu::register_cached_gpu_images(gpu::CachedGpuImages::PassSequenceImage, [made] {
      std::optional<PreFinishEntry> gone;
      {
        std::lock_guard lk(made->lock);
        gone.swap(made->entry);
      }
    });
    return made;
  }();
  return *c;
}

struct Hasher {
  std::vector<uint8_t> bytes;
  void u64(uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void f32(float v) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(b >> (8 * i)));
  }
  void text(std::string_view t) {
    bytes.insert(bytes.end(), t.begin(), t.end());
    bytes.push_back(0xFF);
  }
  uint64_t finish() const { return raster_detail::siphash13(bytes.data(), bytes.size()); }
};

std::string measurements_text(const DecodedRaw& m) {
  std::string s = "clip " + std::to_string(m.white[0]) + " " + std::to_string(m.white[1]) + " " +
                  std::to_string(m.white[2]);
  if (m.blur)
    s += " Blur center " + std::to_string(m.blur->center) + " edge " + std::to_string(m.blur->edge) + " noise " +
         std::to_string(m.blur->noise) + " measured " + (m.blur->measured ? "1" : "0");
  if (m.noise)
    s += " Noise gray " + std::to_string(m.noise->gray) + " floor " + std::to_string(m.noise->floor) + " coarse " +
         std::to_string(m.noise->coarse[0]) + " " + std::to_string(m.noise->coarse[1]) + " " +
         std::to_string(m.noise->coarse[2]);
  return s;
}

// Everything before the finish: the finish's own controls zeroed, the masks of the finish's kinds left out.
Develop neutral_copy(const Develop& d) {
  Develop n = d;
  n.whites = n.blacks = n.vibrance = n.saturation = 0;
  for (auto& band : n.hsl) band = {0, 0, 0};
  static const std::vector<size_t> before_finish = {2, 0, 1, 3, 4, 5, 8, 9, 11, 12, 13, 14};
  n.masks = collect_active_masks(d.masks, before_finish);
  return n;
}

gpu::Result<PassImage> finish(gpu::KernelBatch& batch, gpu::TexturePool& pool, const gpu::GpuTexture& pre,
                              const Develop& d, Space space) {
  // The masks' whites, blacks and saturation come from the masks pass.
  if (masks_use(d, {6, 7, 10})) return fail(not_built("the development masks"));
  const finish::Setup setup = finish::finish_settings(d);
  const std::vector<float> prm = finish::finish_prm(setup, space, false, 0, 0);
  return PassImage::share(gpu::record_finish(batch, pool, pre, prm, nullptr));
}

}  // namespace

uint64_t pre_finish_key(const SequenceInputs& in) {
  Hasher h;
  h.u64(*in.source_key);
  h.text(neutral_copy(*in.develop).to_text());
  h.text(format_shot_info(*in.shot));
  h.f32(in.scale);
  h.text(measurements_text(*in.measurements));
  const bool map = in.analyses && in.analyses->tone_map;
  h.u64(map ? 1 : 0);
  if (map) h.u64(in.analyses->tone_map_identity);
  return h.finish();
}

bool pre_finish_cached() {
  std::lock_guard lk(cache().lock);
  return cache().entry.has_value();
}

gpu::Result<PassImage> pass_sequence(gpu::KernelBatch& batch, gpu::TexturePool& pool, const SequenceInputs& in,
                                     gpu::StageTimes& times) {
  const Develop& d = *in.develop;
  const DecodedRaw& m = *in.measurements;
  const gpu::GpuTexture& source = *in.source;
  const uint64_t context = batch.context->generation;

  if (d.scan) {
    LensResult lens = lens_pass(batch, pool, in.source_key, source, *in.shot, d, m.ca, true);
    times.mark(batch, "lens");
    return std::move(lens.image);
  }

  const bool mono = d.look == Look::Monochrome || d.bw.has_value();
  std::optional<uint64_t> key;
  if (in.source_key) {
    key = pre_finish_key(in);
    CountedTexture hit;
    {
      std::lock_guard lk(cache().lock);
      if (cache().entry && cache().entry->key == *key && cache().entry->context == context)
        hit = cache().entry->image;
    }
    if (hit) {
      // Only the finish's controls changed.
      auto out = finish(batch, pool, *hit, d, in.space);
      hit.reset();
      times.mark(batch, "whites/blacks/color");
      return out;
    }
  }

  // Lens and capture sharpening.
  if (capture_sharpening_needed(d, m, in.scale)) return fail(not_built("capture sharpening"));
  LensResult lens = lens_pass(batch, pool, in.source_key, source, *in.shot, d, m.ca, true);
  times.mark(batch, "lens, capture sharpening");
  auto drop_lens = [&] { lens.image.release(pool); };

  if (early_noise_needed(d, mono)) {
    drop_lens();
    return fail(not_built("early noise reduction"));
  }
  // The masks pass's planes: light, highlights and shadows, texture and clarity, dehaze, finish.
  if (masks_use(d, {0, 1, 2, 3, 4, 5, 8, 9, 13})) {
    drop_lens();
    return fail(not_built("the development masks"));
  }

  // Light.
  const uint64_t fw = pool.full_width ? pool.full_width : pool.width;
  const uint64_t fh = pool.full_height ? pool.full_height : pool.height;
  light::Camera camera{m.camera_color ? &*m.camera_color : nullptr, m.white};
  const light::Params lp = light::light_params(*in.shot, d, camera, {pool.width, pool.height, fw, fh, pool.x0, pool.y0},
                                               false, false, false);
  gpu::LightInputs li;
  li.prm = &lp.prm;
  li.maps = &lp.maps;
  li.grid = &lp.grid;
  gpu::LightResult light = gpu::record_light(batch, pool, lens.image.or_input(source), li);
  drop_lens();
  if (light.stops) pool.give_back(std::move(*light.stops));
  gpu::GpuTexture current = std::move(light.texture);
  times.mark(batch, "light");

  auto failed = [&](gpu::GpuDevelopError e) -> gpu::Result<PassImage> {
    pool.give_back(std::move(current));
    return fail(e);
  };

  if (fringes_needed(d)) return failed(not_built("fringe removal"));

  // The dehaze pass reads the map sequence's haze analysis; none is made until that sequence is built, and the
  // map sequence refuses settings that need one.

  if (in.analyses && in.analyses->bw) {
    const auto* map = static_cast<const gpu::GpuTexture*>(in.analyses->bw->map.get());
    if (map) {
      if (auto out = gpu::record_bw(batch, pool, current, {map, in.analyses->bw->context})) current = std::move(*out);
    }
    times.mark(batch, "black and white");
  }

  // Highlights and shadows.
  auto table = tone_curve_table(d);
  if (!table) return failed(table.error());
  const std::vector<float> slopes = tone_table_slopes(*table);
  if (local_apply_needed(d)) return failed(not_built("highlights and shadows"));
  times.mark(batch, "highlights/shadows");
  batch.submit();

  if (noise_and_sharpen_needed(d)) return failed(not_built("noise reduction and sharpening"));
  batch.submit();
  times.mark(batch, "noise/sharpen");

  if (d.texture != 0 || d.clarity != 0) {
    gpu::PresenceInputs pi;
    pi.texture = d.texture;
    pi.clarity = d.clarity;
    pi.scale = in.scale;
    pi.texture_on = d.texture != 0;
    pi.clarity_on = d.clarity != 0;
    if (auto out = gpu::record_texture_clarity(batch, pool, current, pi, nullptr)) current = std::move(*out);
  }
  times.mark(batch, "texture/clarity");

  auto toned = gpu::record_tone_curve(batch, pool, current, {&*table, &slopes, mono}, nullptr);
  if (!toned) return failed(toned.error());
  gpu::GpuTexture pre = std::move(*toned);
  batch.submit();
  times.mark(batch, "tone curve");

  auto out = finish(batch, pool, pre, d, in.space);
  times.mark(batch, "whites/blacks/color");
  if (!out) {
    pool.give_back(std::move(pre));
    return out;
  }

  const bool fits = pool.width * pool.height * 16 <= CACHE_BYTES;
  if (key && !job::is_cancelled() && fits) {
    std::optional<PreFinishEntry> replaced;
    {
      std::lock_guard lk(cache().lock);
      replaced.swap(cache().entry);
      cache().entry = PreFinishEntry{*key, context, CountedTexture(std::move(pre))};
    }
    if (replaced && replaced->context == context) {
      if (auto t = replaced->image.take_if_sole()) pool.give_back(std::move(*t));
    }
  } else {
    pool.give_back(std::move(pre));
  }
  return out;
}

}  // namespace develop_gpu
