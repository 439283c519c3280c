/*
 * Reduces a development's settings to what the highlights and shadows map depends on. All three
 * functions walk the mask list, which may be null, and apply the same test for an active mask, so
 * they agree on which masks count. The input is left untouched: the neutral settings are a copy
 * with a mask list of its own.
 */
#include "develop/map_settings.h"

#include <algorithm>
#include <array>
#include <memory>

namespace develop {

namespace {

constexpr size_t HIGHLIGHTS = 4, SHADOWS = 5;
// The local kinds the map's own passes read: temperature, tint, exposure, contrast, highlights, shadows, dehaze,
// filter.
constexpr std::array<size_t, 8> MAP_KINDS = {0, 1, 2, 3, 4, 5, 13, 14};

bool active(const rawmask::Mask& m) {
  return m.on && m.amount > 0.0f && !m.parts.empty() && !rawmask::Local::is_neutral(m.local);
}

}  // namespace

bool needs_tone_map(const Develop& d) {
  if (d.scan) return false;
  if (d.highlights > 0.0f || d.shadows > 0.0f) return true;
  if (!d.masks.list) return false;
  // A mask counts with either sign, unlike the photo's own controls, which count only above 0.
  for (const rawmask::Mask& m : *d.masks.list)
    if (active(m) && (m.local.values[HIGHLIGHTS] != 0.0f || m.local.values[SHADOWS] != 0.0f)) return true;
  return false;
}

Develop map_neutral_settings(const Develop& d) {
  Develop n = d;
  n.whites = n.blacks = n.texture = n.clarity = 0.0f;
  n.noise_luma = n.noise_color = n.sharpen = 0.0f;
  n.capture = n.capture_radius = 0.0f;
  n.vibrance = n.saturation = 0.0f;
  for (auto& band : n.hsl) band = {0.0f, 0.0f, 0.0f};
  n.sharpen_radius = 1.0f;
  n.defringe = Defringe{};
  if (d.masks.list) {
    auto kept = std::make_shared<std::vector<rawmask::Mask>>();
    for (const rawmask::Mask& m : *d.masks.list) {
      if (!active(m)) continue;
      rawmask::Mask only = m;
      only.local.values.fill(0.0f);
      for (size_t k : MAP_KINDS) only.local.values[k] = m.local.values[k];
      // Clearing the other kinds may leave nothing, so neutrality is tested again on the reduced
      // copy.
      if (!rawmask::Local::is_neutral(only.local)) kept->push_back(std::move(only));
    }
    // An empty list becomes null, the same as having no masks.
    n.masks.list = kept->empty() ? nullptr : std::shared_ptr<const std::vector<rawmask::Mask>>(std::move(kept));
  }
  return n;
}

MaskToneRanges mask_tone_ranges(const Develop& d) {
  // Negative and positive amounts are summed apart, so opposite masks don't cancel. Highlights of
  // 50 and -20 at full amount give -0.95 to 0.38; the negative scale makes the positive sum the
  // low end.
  float h_neg = 0, h_pos = 0, s_neg = 0, s_pos = 0;
  if (d.masks.list)
    for (const rawmask::Mask& m : *d.masks.list) {
      if (!active(m)) continue;
      const float a = std::min(m.amount, 1.0f);
      const float h = m.local.values[HIGHLIGHTS], s = m.local.values[SHADOWS];
      (h < 0 ? h_neg : h_pos) += a * h;
      (s < 0 ? s_neg : s_pos) += a * s;
    }
  // The masks' local scales: -0.019 for highlights (a positive local value pulls the highlights down), 0.033 for
  // shadows.
  return {-0.019f * h_pos, -0.019f * h_neg, 0.033f * s_neg, 0.033f * s_pos};
}

}  // namespace develop
