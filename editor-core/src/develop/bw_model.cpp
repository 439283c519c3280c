/*
 * Turns the settings and source data behind a black-and-white development into a 64-bit key, and
 * uses it to reuse or build the fitted model. ModelKey::of collects the inputs, with the settings
 * first passed through develop_for_model_key, and hash packs them into one number. bw_model looks
 * that number up among the kept models and runs the frame, fit and upload steps only on a miss.
 */
#include "develop/bw_model.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "base/fmt_float.h"
#include "base/recent_results.h"
#include "develop/prepared.h"
#include "develop/shot_info.h"
#include "raster/raster_hash.h"

// Works on a copy and overwrites fields with constants, so their values cannot change the key. A
// control that starts to affect the reduced frame must leave this list, or a stale model would be
// reused.
Develop develop_for_model_key(const Develop& s) {
  Develop d = s;
  d.contrast = d.shadows = d.whites = d.blacks = d.texture = d.clarity = 0.0f;
  d.noise_luma = d.noise_color = d.sharpen = d.capture = d.capture_radius = d.vibrance = d.saturation = 0.0f;
  for (auto& c : d.hsl) c = {0.0f, 0.0f, 0.0f};
  d.sharpen_radius = 1.0f;
  d.defringe = Defringe{};
  static constexpr size_t CONTROLS[] = {2, 0, 1, 4, 14};
  d.masks = collect_active_masks(s.masks, CONTROLS);
  return d;
}

ModelKey ModelKey::of(const LinearImage& image, const DecodedRaw& raw, const ShotInfo& shot, const Develop& d, bool haze) {
  ModelKey k;
  k.fingerprint = image.fingerprint();
  k.width = raw.width;
  k.height = raw.height;
  k.develop_text = develop_for_model_key(d).to_text();
  k.shot_text = format_shot_info(shot);
  if (raw.camera_color) {
    // The smallest white level, held within 1 to 1000000: 16383, 15000 and 16000 give 15000, and
    // 0.5 gives 1. Without a camera colour the figure stays 1.
    float m = std::numeric_limits<float>::infinity();
    for (float v : raw.white) m = std::fmin(m, v);
    k.white_figure = std::fmin(std::fmax(m, 1.0f), 1000000.0f);
  }
  // Keeps all three levels, since the minimum above hides a change in the larger ones.
  k.white_text = "[" + fmt_float::debug_f32(raw.white[0]) + ", " + fmt_float::debug_f32(raw.white[1]) + ", " +
                 fmt_float::debug_f32(raw.white[2]) + "]";
  k.haze = haze;
  return k;
}

uint64_t ModelKey::hash() const {
  // Each text ends with 0xFF, a byte UTF-8 never contains, so "ab" then "c" and "a" then "bc" give
  // different bytes.
  std::string b;
  auto u64 = [&](uint64_t v) {
    for (int i = 0; i < 8; ++i) b += static_cast<char>(v >> (8 * i));
  };
  u64(fingerprint);
  u64(width);
  u64(height);
  b += develop_text;
  b += '\xFF';
  b += shot_text;
  b += '\xFF';
  uint32_t wf;
  std::memcpy(&wf, &white_figure, 4);
  for (int i = 0; i < 4; ++i) b += static_cast<char>(wf >> (8 * i));
  b += white_text;
  b += '\xFF';
  b += static_cast<char>(haze ? 1 : 0);
  return raster_detail::siphash13(reinterpret_cast<const uint8_t*>(b.data()), b.size());
}

namespace bw {
namespace {

// The models fitted last (a model holds its map on the device).
RecentResults<std::shared_ptr<const Model>>& models() {
  static RecentResults<std::shared_ptr<const Model>> kept(3);
  return kept;
}

}  // namespace

size_t bw_model_cache_size() {
  return models().size();
}

void clear_bw_models() {
  models().clear();
}

Result<std::optional<std::shared_ptr<const Model>>, gpu::GpuDevelopError> bw_model(const ModelKey& key, const Develop& d,
                                                                                   const ModelSteps& steps) {
  using R = std::optional<std::shared_ptr<const Model>>;
  // Success with no model, returned before any step runs; the dereference of d.bw below relies on
  // this test.
  if (!d.bw || d.scan) return R{};
  const uint64_t h = key.hash();
  auto ctx = steps.context();
  if (!ctx) return fail(ctx.error());
  // A model made on another context is no hit, even under the same hash, because its map belongs
  // to that context.
  if (auto m = models().find(h, [&](const std::shared_ptr<const Model>& kept) { return kept->context == *ctx; }))
    return R{*m};
  auto frame = steps.frame();
  if (!frame) return fail(frame.error());
  const auto texels = fit_model(frame->pixels, frame->width, frame->height, frame->filter, *d.bw);
  auto map = steps.upload(texels, frame->width, frame->height);
  if (!map) return fail(map.error());
  auto model = std::make_shared<const Model>(Model{std::move(*map), *ctx});
  // Reached only after every step has succeeded, so a failure is not kept and the next call tries
  // again.
  models().keep(h, model);
  return R{model};
}

}  // namespace bw
