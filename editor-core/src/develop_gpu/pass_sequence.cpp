#include "develop_gpu/pass_sequence.h"

#include <cstring>
#include <mutex>
#include <string>

#include "color/gamut.h"
#include "develop/camcolor.h"
#include "develop/finish_settings.h"
#include "develop/light_params.h"
#include "develop/prepared.h"
#include "develop/shot_info.h"
#include "develop/tone_table.h"
#include "develop_gpu/counted_texture.h"
#include "develop_gpu/haze_step.h"
#include "develop_gpu/lens_capture.h"
#include "develop_gpu/lens_step.h"
#include "develop_gpu/masks.h"
#include "develop_gpu/tone_table.h"
#include "gpu/bw_pass.h"
#include "gpu/dehaze_pass.h"
#include "gpu/detail_passes.h"
#include "gpu/done.h"
#include "gpu/finish_pass.h"
#include "gpu/fringe_pass.h"
#include "gpu/hs_apply.h"
#include "gpu/light_pass.h"
#include "gpu/map_cache.h"
#include "gpu/noise_step.h"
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

// The shot luminance depends only on the image before the masks and the light pass and on the camera's colour
// data, so a change of the light or a later pass finds it again. One plane per size: a view's part and the
// reduced frame develop side by side after each change, and a pan keeps the part's size.
constexpr size_t SHOT_PLANES_KEPT = 2;

struct ShotEntry {
  uint64_t key = 0;
  uint64_t context = 0;
  gpu::SharedTexture plane;
};

struct PreFinishCache {
  std::mutex lock;
  std::optional<PreFinishEntry> entry;
  std::vector<ShotEntry> shots;  // newest first
};

PreFinishCache& cache() {
  static PreFinishCache* c = [] {
    auto* made = new PreFinishCache();
    gpu::register_cached_gpu_images(gpu::CachedGpuImages::PassSequenceImage, [made] {
      std::optional<PreFinishEntry> gone;
      std::vector<ShotEntry> shots;
      {
        std::lock_guard lk(made->lock);
        gone.swap(made->entry);
        shots.swap(made->shots);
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

PassImage finish(gpu::KernelBatch& batch, gpu::TexturePool& pool, const gpu::GpuTexture& pre, const Develop& d,
                 Space space, std::optional<gpu::GpuTexture>& plane) {
  const finish::Setup setup = finish::finish_settings(d);
  const std::vector<float> prm = finish::finish_prm(setup, space, plane.has_value(), 0, 0);
  PassImage out = PassImage::share(gpu::record_finish(batch, pool, pre, prm, plane ? &*plane : nullptr));
  if (plane) pool.give_back(std::move(*plane));
  plane.reset();
  return out;
}

void give_back(gpu::TexturePool& pool, std::optional<gpu::GpuTexture>& t) {
  if (t) pool.give_back(std::move(*t));
  t.reset();
}

BrushInput brush_input(const gpu::GpuTexture* light, const DevelopAnalyses* analyses) {
  return {light, analyses ? analyses->brush_refs : nullptr};
}

bool auto_strokes(const Develop& d, std::initializer_list<size_t> kinds) {
  const std::vector<size_t> k(kinds);
  const rawmask::Masks active = collect_active_masks(d.masks, k);
  if (!active.list) return false;
  for (const rawmask::Mask& m : *active.list)
    for (const rawmask::Part& p : m.parts)
      if (p.shape.tag == 2 && p.shape.brush.strokes)
        for (const rawmask::Stroke& s : *p.shape.brush.strokes)
          if (s.automatic) return true;
  return false;
}

gpu::NoiseSettings noise_settings(const Develop& d) {
  return {d.noise_luma, d.noise_color, d.sharpen, d.sharpen_radius};
}

gpu::NoiseMeasure noise_measure(const DecodedRaw& m) {
  return m.noise ? gpu::NoiseMeasure{m.noise->gray, m.noise->floor, m.noise->coarse} : gpu::NoiseMeasure{};
}

// The camera's transform for the white balance as shot, which the noise was measured under; none without
// camera colour data.
std::optional<gpu::ShotColor> shot_color(const DecodedRaw& m) {
  if (!m.camera_color) return std::nullopt;
  const camcolor::Transform t = develop_camera_transform(*m.camera_color, camcolor::RequestedWhite::shot());
  return gpu::ShotColor{t.gains, t.lin, t.root};
}

// The early noise reduction after the lens and capture step, on the image it made; input when it does not run.
// The key of what it gives goes to `key` (the lens and capture step's key when it does not run).
PassImage early_noise(gpu::KernelBatch& batch, gpu::TexturePool& pool, const SequenceInputs& in,
                      const LensCaptureResult& lens, bool early, std::optional<uint64_t>* key = nullptr) {
  if (key) *key = lens.key;
  if (!early) return PassImage::input();
  gpu::EarlyNoiseResult r = gpu::early_noise_step(
      batch, pool, lens.key, in.source_key, lens.image(*in.source), noise_settings(*in.develop),
      noise_measure(*in.measurements), shot_color(*in.measurements), in.scale, [] { return job::is_cancelled(); });
  if (key) *key = r.key;
  return r.shared ? PassImage::share(std::move(r.shared)) : PassImage::own(std::move(*r.texture));
}

uint64_t shot_plane_key(uint64_t image_key, const std::optional<gpu::ShotColor>& shot, uint64_t w, uint64_t h) {
  Hasher k;
  k.text("shot");
  k.u64(image_key);
  k.u64(w);
  k.u64(h);
  if (shot) {
    for (float v : shot->gains) k.f32(v);
    for (float v : shot->linear) k.f32(v);
    for (float v : shot->roots) k.f32(v);
  }
  return k.finish();
}

// The shot luminance of the image, into a working texture of the pool: a copy of the kept plane when the image
// and the colour data are those of a kept one. A plane made anew is copied for keeping; `keep` holds it until
// the work that fills it is submitted.
gpu::GpuTexture shot_plane(gpu::KernelBatch& batch, gpu::TexturePool& pool, const gpu::GpuTexture& image,
                           const std::optional<gpu::ShotColor>& shot, std::optional<uint64_t> image_key,
                           std::optional<ShotEntry>& keep) {
  const uint64_t context = batch.context->generation;
  const uint64_t w = pool.alloc_width, h = pool.alloc_height;
  std::optional<uint64_t> key;
  if (image_key) key = shot_plane_key(*image_key, shot, w, h);
  gpu::SharedTexture kept, spare;
  if (key) {
    std::lock_guard lk(cache().lock);
    auto& list = cache().shots;
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (it->context != context || it->plane->width != w || it->plane->height != h) continue;
      if (it->key == *key) {
        kept = it->plane;
      } else if (it->plane.use_count() == 1) {
        // The plane of this size that the new one will replace, taken out so nobody finds it while it is
        // written.
        spare = std::move(it->plane);
        list.erase(it);
      }
      break;
    }
  }
  gpu::GpuTexture out = pool.take(gpu::TextureFormat::R32Float);
  if (kept) {
    batch.encoder.copy_image_to_image(kept->texture, 0, 0, out.texture, 0, 0, static_cast<uint32_t>(w),
                                      static_cast<uint32_t>(h));
    return out;
  }
  pool.give_back(std::move(out));
  out = gpu::shot_luminance(batch, pool, image, shot);
  if (!key) return out;
  if (!spare) spare = std::make_shared<gpu::GpuTexture>(
                  gpu::GpuTexture::create(batch.context->device, w, h, gpu::TextureFormat::R32Float));
  batch.encoder.copy_image_to_image(out.texture, 0, 0, spare->texture, 0, 0, static_cast<uint32_t>(w),
                                    static_cast<uint32_t>(h));
  keep = ShotEntry{*key, context, std::move(spare)};
  return out;
}

// Offers a plane made by this development, once the work that fills it is submitted: the plane of the same
// size it replaces, and the oldest beyond the count, go.
void keep_shot_plane(std::optional<ShotEntry>& made) {
  if (!made) return;
  std::vector<ShotEntry> gone;
  {
    std::lock_guard lk(cache().lock);
    auto& list = cache().shots;
    for (auto it = list.begin(); it != list.end();) {
      const bool same = it->plane->width == made->plane->width && it->plane->height == made->plane->height;
      if (same || it->key == made->key || it->context != made->context) {
        gone.push_back(std::move(*it));
        it = list.erase(it);
      } else {
        ++it;
      }
    }
    list.insert(list.begin(), std::move(*made));
    while (list.size() > SHOT_PLANES_KEPT) {
      gone.push_back(std::move(list.back()));
      list.pop_back();
    }
  }
  made.reset();
}

}  // namespace

uint64_t pre_finish_key(const SequenceInputs& in) {
  Hasher h;
  h.u64(*in.source_key);
  h.text(neutral_copy(*in.develop).to_text());
  // The settings' text leaves the fringe view out (it is never stored), yet the view paints the fringes.
  h.u64(in.develop->defringe.view ? 1 : 0);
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
  const bool early = d.process >= 4 && !mono && (d.noise_luma > 0 || d.noise_color > 0);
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
      // Only the finish's controls changed. Auto-masked brushes of the finish's kinds follow the lens's light.
      LensCaptureResult guide{std::nullopt, PassImage::input(), PassImage::input()};
      PassImage cleaned;
      if (auto_strokes(d, {6, 7, 10})) {
        guide = lens_capture_step(batch, pool, in.source_key, source, *in.shot, d, m, in.scale);
        cleaned = early_noise(batch, pool, in, guide, early);
      }
      const KindGroup finish_group[] = {{6, 7, 10, NO_KIND}};
      auto planes = local_planes(batch, pool, d.masks, finish_group,
                                 brush_input(&cleaned.or_input(guide.image(source)), in.analyses));
      PassImage out = finish(batch, pool, *hit, d, in.space, planes[0]);
      cleaned.release(pool);
      guide.release(pool);
      hit.reset();
      times.mark(batch, "whites/blacks/color");
      return out;
    }
  }

  // Lens and capture sharpening.
  LensCaptureResult lens = lens_capture_step(batch, pool, in.source_key, source, *in.shot, d, m, in.scale);
  times.mark(batch, "lens, capture sharpening");
  auto cancelled = [] { return job::is_cancelled(); };

  // Early noise reduction on linear light, before the light pass.
  std::optional<uint64_t> lensed_key;
  PassImage early_image = early_noise(batch, pool, in, lens, early, &lensed_key);
  if (early) times.mark(batch, "noise");
  auto drop_lens = [&] {
    early_image.release(pool);
    lens.release(pool);
  };
  const gpu::GpuTexture& lensed = early_image.or_input(lens.image(source));

  // The shot luminance the noise and sharpening pass reads.
  std::optional<gpu::GpuTexture> shot_plane;
  std::optional<ShotEntry> shot_made;
  if (early ? d.noise_luma > 0 && d.sharpen > 0 : d.noise_luma > 0 || d.noise_color > 0.5f)
    shot_plane = develop_gpu::shot_plane(batch, pool, lensed, shot_color(m), lensed_key, shot_made);

  // Masks: the light, the finish, highlights and shadows with texture and clarity, dehaze.
  const KindGroup groups[] = {{2, 0, 1, 3}, {6, 7, 10, NO_KIND}, {4, 5, 8, 9}, {13, NO_KIND, NO_KIND, NO_KIND}};
  auto planes = local_planes(batch, pool, d.masks, groups, brush_input(&lensed, in.analyses));
  auto drop_planes = [&] {
    for (auto& p : planes) give_back(pool, p);
  };

  // The tone map the highlights and shadows pass reads, if any. The way to white near clipping runs with or
  // without a map; with none, and no step between the light and that pass, the light pass makes it on its own
  // colour in the same arithmetic, and that pass, a whole read and write of the frame, is left out.
  const gpu::ToneMap* map = nullptr;
  if (in.analyses && in.analyses->tone_map) {
    const auto* made = static_cast<const gpu::ToneMap*>(in.analyses->tone_map.get());
    if (made->context == context) map = made;
  }
  const float clipping = gpu::map_clip_level(m.camera_color ? std::optional(m.white) : std::nullopt);
  const bool fringes = d.defringe.purple.amount > 0 || d.defringe.green.amount > 0 || d.defringe.view;
  const bool near_in_light = (!map || !map->map || !map->shift) && !fringes && clipping > 0.0f &&
                             !(in.analyses && (in.analyses->haze || in.analyses->bw));

  // Light.
  const uint64_t fw = pool.full_width ? pool.full_width : pool.width;
  const uint64_t fh = pool.full_height ? pool.full_height : pool.height;
  light::Camera camera{m.camera_color ? &*m.camera_color : nullptr, m.white};
  const light::Params lp = light::light_params(*in.shot, d, camera, {pool.width, pool.height, fw, fh, pool.x0, pool.y0},
                                               false, planes[0].has_value(), planes[2].has_value());
  gpu::LightInputs li;
  li.prm = &lp.prm;
  li.maps = &lp.maps;
  li.grid = &lp.grid;
  li.local = planes[0] ? &*planes[0] : nullptr;
  li.area = planes[2] ? &*planes[2] : nullptr;
  li.near_clip = near_in_light ? clipping : 0.0f;
  gpu::LightResult light = gpu::record_light(batch, pool, lensed, li);
  drop_lens();
  if (light.stops) pool.give_back(std::move(*light.stops));
  gpu::GpuTexture current = std::move(light.texture);
  times.mark(batch, "light");

  auto failed = [&](gpu::GpuDevelopError e) -> gpu::Result<PassImage> {
    pool.give_back(std::move(current));
    give_back(pool, shot_plane);
    drop_planes();
    return fail(e);
  };

  if (fringes) {
    const Defringe& f = d.defringe;
    const gpu::FringeSettings fs{{f.purple.amount, f.purple.hue, f.purple.range},
                                 {f.green.amount, f.green.hue, f.green.range},
                                 f.reach,
                                 f.view};
    // The light pass's output is linear ProPhoto.
    const color::OklabSpace& lab = color::oklab_space_data(Space::ProPhoto);
    current = gpu::record_fringes(batch, pool, current, fs, in.scale, lab.rgb_to_lms, lab.lms_to_rgb);
    times.mark(batch, "fringes");
  }

  if (in.analyses && in.analyses->haze) {
    if (auto out = gpu::record_dehaze(batch, pool, current, in.analyses->haze->view(), d.dehaze,
                                      planes[3] ? &*planes[3] : nullptr))
      current = std::move(*out);
    times.mark(batch, "dehaze");
  }
  give_back(pool, planes[3]);

  if (in.analyses && in.analyses->bw) {
    const auto* map = static_cast<const gpu::GpuTexture*>(in.analyses->bw->map.get());
    if (map) {
      if (auto out = gpu::record_bw(batch, pool, current, {map, in.analyses->bw->context})) current = std::move(*out);
    }
    times.mark(batch, "black and white");
  }

  // Highlights and shadows.
  const std::vector<float> table = develop::tone_curve_table(d);
  const std::vector<float> slopes = tone_table_slopes(table);
  // Without a map or anything between, the light pass has made the way to white near clipping already.
  if (!near_in_light)
    current = gpu::record_local_apply(batch, pool, current, map, clipping, planes[0] ? &*planes[0] : nullptr,
                                      planes[2] ? &*planes[2] : nullptr);
  times.mark(batch, "highlights/shadows");
  batch.submit();
  if (!job::is_cancelled()) keep_shot_plane(shot_made);

  // After early noise reduction only the luminance is left to clean here.
  gpu::NoiseSettings late = noise_settings(d);
  if (early) late.noise_color = 0;
  current = gpu::noise_and_sharpen(batch, pool, std::move(current), late, in.scale, std::move(shot_plane),
                                   noise_measure(m), !early, false, cancelled);
  shot_plane.reset();
  batch.submit();
  times.mark(batch, "noise/sharpen");

  static constexpr uint8_t TEXTURE[] = {8}, CLARITY[] = {9};
  const bool mask_texture = planes[2] && masks_use_any_kind(d.masks, TEXTURE);
  const bool mask_clarity = planes[2] && masks_use_any_kind(d.masks, CLARITY);
  if (d.texture != 0 || d.clarity != 0 || mask_texture || mask_clarity) {
    gpu::PresenceInputs pi;
    pi.texture = d.texture;
    pi.clarity = d.clarity;
    pi.scale = in.scale;
    pi.texture_on = d.texture != 0 || mask_texture;
    pi.clarity_on = d.clarity != 0 || mask_clarity;
    pi.masks = mask_texture || mask_clarity;
    if (auto out = gpu::record_texture_clarity(batch, pool, current, pi, pi.masks ? &*planes[2] : nullptr))
      current = std::move(*out);
  }
  times.mark(batch, "texture/clarity");

  auto toned = gpu::record_tone_curve(batch, pool, current, {&table, &slopes, mono}, planes[0] ? &*planes[0] : nullptr);
  if (!toned) return failed(toned.error());
  gpu::GpuTexture pre = std::move(*toned);
  give_back(pool, planes[0]);
  give_back(pool, planes[2]);
  batch.submit();
  times.mark(batch, "tone curve");

  PassImage out = finish(batch, pool, pre, d, in.space, planes[1]);
  times.mark(batch, "whites/blacks/color");

  const bool fits = pool.width * pool.height * 16 <= CACHE_BYTES;
  if (key && !job::is_cancelled() && fits) {
    std::optional<PreFinishEntry> replaced;
    {
      std::lock_guard lk(cache().lock);
      replaced.swap(cache().entry);
      cache().entry = PreFinishEntry{*key, context, CountedTexture(std::move(pre))};
    }
    // Only an image of the pool's size serves it again; one of another size (a part before a pan or a zoom)
    // goes, so it does not linger among the idle textures.
    if (replaced && replaced->context == context) {
      if (auto t = replaced->image.take_if_sole(); t && t->width == pool.width && t->height == pool.height)
        pool.give_back(std::move(*t));
    }
  } else {
    pool.give_back(std::move(pre));
  }
  return out;
}

}  // namespace develop_gpu
