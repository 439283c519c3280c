#include "develop_gpu/pending_steps.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/core_log.h"
#include "develop/prepared.h"

namespace develop_gpu {

bool masks_use(const Develop& d, std::initializer_list<size_t> kinds) {
  const std::vector<size_t> k(kinds);
  const rawmask::Masks active = collect_active_masks(d.masks, k);
  return active.list && !active.list->empty();
}

std::optional<float> capture_sigma(const Develop& d, const DecodedRaw& raw, float scale) {
  if (!raw.blur || d.scan || !(d.capture > 0)) return std::nullopt;
  float a = d.capture_radius > 0 ? d.capture_radius : raw.blur->center;
  float b = d.capture_radius > 0 ? d.capture_radius : raw.blur->edge;
  if (std::fabs(b - a) < 0.15f) a = b = (a + b) / 2;
  // std::fmax ignores a NaN operand.
  const float sigma = std::fmax(a * scale, b * scale);
  if (!(sigma >= 0.35f)) return std::nullopt;
  return sigma;
}

bool capture_sharpening_needed(const Develop& d, const DecodedRaw& raw, float scale) {
  return capture_sigma(d, raw, scale).has_value();
}

bool early_noise_needed(const Develop& d, bool mono) {
  return d.process >= 4 && !mono && (d.noise_luma > 0 || d.noise_color > 0);
}

bool noise_and_sharpen_needed(const Develop& d) {
  return d.noise_luma > 0 || d.noise_color > 0 || d.sharpen > 0 || masks_use(d, {11, 12});
}

bool fringes_needed(const Develop& d) {
  return d.defringe.purple.amount > 0 || d.defringe.green.amount > 0 || d.defringe.view;
}

bool local_apply_needed(const Develop& d) {
  return d.highlights != 0 || d.shadows != 0 || masks_use(d, {4, 5});
}

bool tone_map_needed(const Develop& d) { return d.highlights != 0 || d.shadows != 0 || masks_use(d, {4, 5}); }

bool haze_needed(const Develop& d) { return d.dehaze != 0 || masks_use(d, {13}); }

gpu::GpuDevelopError not_built(std::string_view step) {
  core_log("GPU: " + std::string(step) + " is not built");
  return gpu::GpuDevelopError::Failed;
}

}  // namespace develop_gpu
