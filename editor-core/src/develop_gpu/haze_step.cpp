/*
 * Finds or builds a photo's haze analysis. haze_model_for_frame strips the settings to what the
 * haze frame depends on, hashes them with the photo's identity into a key and looks in a
 * process-wide cache. On a miss it shrinks the photo, develops the small frame on the GPU, reads
 * it back, fits the model to those pixels and uploads the model's planes in a second GPU bracket.
 * Cached entries hold textures, so they count only while their context generation is current.
 */
#include "develop_gpu/haze_step.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "base/recent_results.h"
#include "develop/light_params.h"
#include "develop/shot_info.h"
#include "develop_gpu/bracket.h"
#include "develop_gpu/lens_step.h"
#include "develop_gpu/masks.h"
#include "develop_gpu/model_frame.h"
#include "develop_gpu/reduced_rows.h"
#include "gpu/dev_keys.h"
#include "gpu/dev_upload.h"
#include "gpu/done.h"
#include "gpu/light_pass.h"
#include "gpu/map_cache.h"
#include "gpu/transfer.h"

namespace develop_gpu {

namespace {

constexpr size_t KEPT = 3;
constexpr size_t TEMPERATURE = 0, TINT = 1, EXPOSURE = 2, HIGHLIGHTS = 4;

using HazeCache = RecentResults<std::shared_ptr<const HazeAnalysis>>;

// Allocated once and never deleted, so the pointer held by the registered clear callback stays
// valid until the process ends. The static initializer also limits the registration to one.
HazeCache& cache() {
  static HazeCache* c = [] {
    auto* made = new HazeCache(KEPT);
    gpu::register_cached_gpu_images(gpu::CachedGpuImages::HazeFrames, [made] { made->clear(); });
    return made;
  }();
  return *c;
}

// Tells whether a mask changes the haze frame through one of four light values. A mask that merely
// dehazes fails here though it makes needs_haze true, so its amount stays out of the key. The
// negated comparison also drops a NaN amount.
bool sets_haze_light(const rawmask::Mask& m) {
  if (!m.on || !(m.amount > 0.0f) || m.parts.empty()) return false;
  for (size_t k : {EXPOSURE, TEMPERATURE, TINT, HIGHLIGHTS})
    if (m.local.values[k] != 0.0f) return true;
  return false;
}

// Writes the shortest digits that read back as the same float and adds ".0" to whole numbers: 1
// gives "1.0", 2.5 stays "2.5", and 1e+20 is left alone because of its e. The text is hashed into
// the haze key, so another format would change the keys.
void append_shortest(std::string& out, float v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
  out += s;
  if (std::isfinite(v) && s.find_first_of(".e") == std::string_view::npos) out += ".0";
}

// The photo developed through the lens, masks and light at w x h, read back as RGB rows.
gpu::Result<std::vector<float>> haze_frame(const std::vector<Rgb>& rows, uint64_t w, uint64_t h, const DecodedRaw& m,
                                           const ShotInfo& shot, const Develop& settings,
                                           const std::shared_ptr<const BrushRefs>& refs) {
  return in_gpu_bracket<std::vector<float>>([&](const gpu::ContextRef& ctx) -> gpu::Result<std::vector<float>> {
    gpu::TexturePool pool(ctx, w, h);
    gpu::KernelBatch batch(ctx, 0);
    gpu::GpuTexture source = pool.take(gpu::TextureFormat::Rgba32Float);
    gpu::upload_rgb_chunked(*ctx, source, [&](uint64_t y, std::span<float> out) {
      std::memcpy(out.data(), rows.data() + y * w, std::min(out.size(), w * 3) * sizeof(float));
    });
    // Without a key and with keep off, the small frame's lens output is neither looked up among
    // the kept images nor added to them.
    LensResult lens = lens_pass(batch, pool, std::nullopt, source, shot, settings, m.ca, false);
    const gpu::GpuTexture& lensed = lens.image.or_input(source);
    const KindGroup groups[] = {{2, 0, 1, 3}, {4, 5, 8, 9}};
    auto planes = local_planes(batch, pool, settings.masks, groups, {&lensed, refs});
    const light::Camera camera{m.camera_color ? &*m.camera_color : nullptr, m.white};
    // Either mask plane can be absent. The parameters are told which exist and the inputs below
    // carry null for a missing one; the two have to agree.
    const light::Params lp = light::light_params(shot, settings, camera, light::Frame::whole(w, h), false,
                                                 planes[0].has_value(), planes[1].has_value());
    gpu::LightInputs li{&lp.prm, &lp.maps, &lp.grid, planes[0] ? &*planes[0] : nullptr,
                        planes[1] ? &*planes[1] : nullptr, false};
    gpu::LightResult light = gpu::record_light(batch, pool, lensed, li);
    batch.submit();
    // The textures go back to the pool after this read, which still needs them, but before its
    // error check, so a failed read returns them too.
    auto back = gpu::read_back_band(*ctx, light.texture, 0, h, 0, w, true);
    pool.give_back(std::move(light.texture));
    if (light.stops) pool.give_back(std::move(*light.stops));
    for (auto& p : planes)
      if (p) pool.give_back(std::move(*p));
    lens.image.release(pool);
    pool.give_back(std::move(source));
    pool.release_all();
    if (!back) return fail(back.error());
    return std::move(back->rgb);
  });
}

}  // namespace

bool needs_haze(const Develop& d) {
  if (d.scan) return false;
  if (d.dehaze != 0.0f) return true;
  static constexpr uint8_t DEHAZE[] = {13};
  return masks_use_any_kind(d.masks, DEHAZE);
}

// Resets what the haze frame should not depend on. The result both develops the frame and goes
// into the key, so changing a reset setting, such as clarity, reuses the model.
Develop haze_settings(const Develop& d) {
  Develop n = d;
  n.contrast = n.shadows = n.whites = n.blacks = n.texture = n.clarity = n.dehaze = 0.0f;
  n.noise_luma = n.noise_color = n.sharpen = n.capture = n.capture_radius = 0.0f;
  n.vibrance = n.saturation = 0.0f;
  for (auto& band : n.hsl) band = {0.0f, 0.0f, 0.0f};
  n.sharpen_radius = 1.0f;
  n.defringe = Defringe{};
  n.defringe.purple.amount = n.defringe.green.amount = 0.0f;
  n.defringe.view = false;
  n.bw.reset();
  if (d.masks.list) {
    auto kept = std::make_shared<std::vector<rawmask::Mask>>();
    for (const rawmask::Mask& mask : *d.masks.list)
      if (sets_haze_light(mask)) kept->push_back(mask);
    // Null rather than an empty list, so a photo whose masks all drop out is set up like one
    // without masks.
    n.masks.list = kept->empty() ? nullptr : std::shared_ptr<const std::vector<rawmask::Mask>>(std::move(kept));
  }
  return n;
}

std::pair<uint64_t, uint64_t> haze_frame_size(uint64_t width, uint64_t height) {
  // The black-and-white model's frame is made the same way.
  return model_frame_size(width, height);
}

std::string clip_list_text(const std::array<float, 3>& levels) {
  std::string s = "[";
  for (size_t i = 0; i < 3; ++i) {
    if (i) s += ", ";
    append_shortest(s, levels[i]);
  }
  return s + "]";
}

uint64_t haze_key(uint64_t fingerprint, uint64_t width, uint64_t height, const Develop& settings,
                  std::string_view shot_text, float clip_level, std::string_view clip_list) {
  return gpu::KeyHasher()
      .u64(fingerprint)
      .u64(width)
      .u64(height)
      .text(settings.to_text())
      .text(shot_text)
      .f32(clip_level)
      .text(clip_list)
      .finish();
}

gpu::Result<std::optional<std::shared_ptr<const HazeAnalysis>>> haze_model_for_frame(
    const LinearImage& image, const DecodedRaw& m, const ShotInfo& shot, const Develop& develop,
    std::shared_ptr<const BrushRefs> refs) {
  using Found = std::optional<std::shared_ptr<const HazeAnalysis>>;
  if (!needs_haze(develop)) return Found{};
  const std::pair<uint64_t, uint64_t> size = haze_frame_size(image.width, image.height);
  const uint64_t w = size.first, h = size.second;
  const Develop settings = haze_settings(develop);
  const float clip = gpu::map_clip_level(m.camera_color ? std::optional(m.white) : std::nullopt);
  const uint64_t key = haze_key(image.fingerprint(), image.width, image.height, settings, format_shot_info(shot),
                                clip, clip_list_text(m.white));
  auto ctx = gpu::context();
  if (!ctx) return fail(ctx.error());
  // An entry made on an earlier context is passed over, since its plane textures belong to that
  // context.
  if (auto hit = cache().find(key, [&](const std::shared_ptr<const HazeAnalysis>& a) {
        return a->context == (*ctx)->generation;
      }))
    return Found{std::move(*hit)};

  // The photo's stored reduced copy nearest above the frame, shrunk by area.
  uint64_t f = 1;
  while ((std::max(image.width, image.height) + f - 1) / f > 2048) f *= 2;
  // Sides round up and stay at least 1. For 6000 x 4000, f goes 1, 2, 4 as the long side reads
  // 6000, 3000, 1500, so the copy is 1500 x 1000.
  const uint64_t w1 = std::max<uint64_t>(1, (image.width + f - 1) / f);
  const uint64_t h1 = std::max<uint64_t>(1, (image.height + f - 1) / f);
  const SharedRows reduced = reduced_linear_rows(image, w1, h1);
  const std::vector<Rgb> rows = w1 != w || h1 != h ? haze::shrink_area(*reduced, w1, h1, w, h) : *reduced;

  auto read = haze_frame(rows, w, h, m, shot, settings, refs);
  if (!read) return fail(read.error());
  std::vector<haze::Rgb> pixels(w * h);
  // Copied as raw floats, so haze::Rgb must be three packed floats. The smaller size bounds the
  // copy, so a short readback is not read past its end.
  std::memcpy(pixels.data(), read->data(), std::min(read->size(), w * h * 3) * sizeof(float));
  auto model = haze::Model::fit(pixels, w, h);
  // This outcome is not cached, so the next call for the same photo develops the frame again.
  if (!model) return Found{};
  auto shared_model = std::make_shared<const haze::Model>(std::move(*model));

  auto made = in_gpu_bracket<std::shared_ptr<const HazeAnalysis>>(
      [&](const gpu::ContextRef& c) -> gpu::Result<std::shared_ptr<const HazeAnalysis>> {
        auto a = std::make_shared<HazeAnalysis>();
        a->model = shared_model;
        // Stamped from the context that creates the planes, not the one fetched for the lookup,
        // because later lookups compare this number.
        a->context = c->generation;
        for (const std::vector<haze::Coef>* plane : shared_model->planes()) {
          a->planes.push_back(gpu::GpuTexture::create(c->device, w, h, gpu::TextureFormat::Rgba32Float));
          // A plane shorter than the frame is not written, yet its texture is still pushed, which
          // keeps view()'s fixed indices right. A row is four 4-byte floats per pixel, so 300
          // pixels take 4800 bytes.
          if (plane->size() >= w * h)
            c->device->write_image(a->planes.back().texture, 0, 0, uint32_t(w), uint32_t(h), plane->data(),
                                   uint32_t(w * 16));
        }
        c->wait_idle();
        return std::shared_ptr<const HazeAnalysis>(std::move(a));
      });
  if (!made) return fail(made.error());
  cache().keep(key, *made);
  return Found{std::move(*made)};
}

size_t haze_cache_size() {
  return cache().size();
}

}  // namespace develop_gpu
