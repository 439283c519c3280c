/*
 * Turns the measured samples into 256-bin counts and draws them as a filled shape with lines over
 * it. The caller compares a key with the one stored in the result and bins again only when they
 * differ. Every input that changes the counts therefore has to be part of the key. The clipped
 * shares follow the same pattern with a key of their own.
 */
#include "features/levels/levels_histogram.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "adjust/adjust_fields.h"
#include "kit/overlay_draw.h"
#include "raster/raster_hash.h"

using overlay::premul;

namespace levelsui {

namespace {

uint64_t hash_text(const std::string& s) {
  return raster_detail::siphash13(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

bool colour_mode(Mode m) { return m == Mode::Rgb || m == Mode::Cmyk; }

// These fills are close to the colours of channel_line_colour scaled to alpha 115, for example 96
// × 115 / 255 ≈ 43. Change the two tables together, or a channel's fill and line stop matching.
ImU32 single_fill(Mode mode, int channel) {
  if (mode == Mode::Rgb) {
    if (channel == 1) return premul(104, 43, 41, 115);
    if (channel == 2) return premul(50, 90, 54, 115);
    if (channel == 3) return premul(43, 68, 108, 115);
  }
  if (mode == Mode::Cmyk) {
    if (channel == 1) return premul(28, 90, 101, 115);
    if (channel == 2) return premul(101, 36, 79, 115);
    if (channel == 3) return premul(104, 95, 26, 115);
  }
  return premul(79, 79, 79, 115);
}

}  // namespace

size_t level_bin(float v) {
  // Infinity has to be handled apart from the clamp: plus infinity lands in bin 255, while minus
  // infinity and NaN land in bin 0. A value of 0.5 gives 127.5 + 0.5 and so bin 128.
  const float c = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : (v > 0 ? 1.0f : 0.0f);
  return static_cast<size_t>(std::floor(c * 255.0f + 0.5f));
}

ImU32 channel_line_colour(Mode mode, int channel) {
  if (mode == Mode::Rgb) {
    if (channel == 1) return IM_COL32(232, 96, 92, 255);
    if (channel == 2) return IM_COL32(110, 200, 120, 255);
    if (channel == 3) return IM_COL32(96, 150, 240, 255);
  }
  if (mode == Mode::Cmyk) {
    if (channel == 1) return IM_COL32(63, 200, 224, 255);
    if (channel == 2) return IM_COL32(224, 79, 176, 255);
    if (channel == 3) return IM_COL32(232, 212, 58, 255);
  }
  return IM_COL32(176, 176, 176, 255);
}

uint64_t histograms_key(uint64_t input_key, int channel, const Levels& levels) {
  std::string s = std::to_string(input_key) + ';' + std::to_string(channel) + ';';
  // Only the master channel's histogram is binned through the levels. The other channels show raw
  // components, so moving their sliders leaves the key, and the cached bins, as they are.
  if (channel == 0) fields::append_key_text(s, levels);
  s += '\xff';
  return hash_text(s);
}

LevelsHistograms bin_levels_histograms(const LevelsInput& in, const Levels& levels, int channel) {
  LevelsHistograms h;
  h.key = histograms_key(in.key, channel, levels);
  // The empty result already carries its key, so it counts as current and is not asked for again
  // every frame.
  if (in.mode == Mode::Cmyk && channel == 4) return h;
  const size_t n = in.samples.size();
  // A full 900 × 900 grid has 810,000 samples, so k is 3 and 270,000 are binned. Below 500,000
  // samples k is 1 and none is skipped.
  const size_t k = std::max<size_t>(1, n / 250000);
  Bins main{};
  if (channel == 0 && colour_mode(in.mode)) {
    std::array<Bins, 3> lines{};
    for (size_t i = 0; i < n; i += k) {
      float v[3];
      for (size_t c = 0; c < 3; ++c) {
        // Only the component's own level is applied. The master level is left out because the
        // histogram shows what that level receives.
        v[c] = apply_level(levels.levels[c + 1], in.samples[i][c]);
        ++lines[c][level_bin(v[c])];
      }
      const float tone = in.mode == Mode::Cmyk ? (v[0] + v[1] + v[2]) / 3.0f
                                               : 0.2126f * v[0] + 0.7152f * v[1] + 0.0722f * v[2];
      ++main[level_bin(tone)];
    }
    h.main = main;
    h.main_colour = premul(38, 38, 38, 38);
    for (int c = 0; c < 3; ++c) h.channels.push_back({lines[size_t(c)], channel_line_colour(in.mode, c + 1)});
    return h;
  }
  // Channels 1 to 3 map to components 0 to 2; the minimum keeps channel 4 inside the
  // three-component sample.
  const size_t component = channel == 0 ? 0 : size_t(std::min(channel - 1, 2));
  for (size_t i = 0; i < n; i += k) ++main[level_bin(in.samples[i][component])];
  h.main = main;
  h.main_colour = single_fill(in.mode, channel);
  return h;
}

void draw_levels_histogram(ImDrawList* dl, ImVec2 min, ImVec2 size, const LevelsHistograms& h) {
  // Starting at 1 keeps the division in y_of valid when all counts are zero.
  uint32_t m = 1;
  auto scale = [&](const Bins& b) {
    // The end bins gather the clipped tones and could flatten everything else, so they do not set
    // the scale; y_of caps them at full height. With m = 400, a count of 100 reaches half the
    // height, and 5,000 in bin 0 just fills it.
    for (size_t j = 1; j < 255; ++j) m = std::max(m, b[j]);
  };
  if (h.main) scale(*h.main);
  for (const auto& [bins, colour] : h.channels) scale(bins);
  const float bottom = min.y + size.y;
  auto x_of = [&](size_t j) { return min.x + float(j) / 255.0f * size.x; };
  auto y_of = [&](uint32_t count) {
    return bottom - size.y * std::sqrt(std::min(float(count) / float(m), 1.0f));
  };
  if (h.main) {
    const Bins& b = *h.main;
    for (size_t j = 0; j < 255; ++j) {
      const ImVec2 a(x_of(j), y_of(b[j])), c(x_of(j + 1), y_of(b[j + 1]));
      dl->AddQuadFilled(ImVec2(a.x, bottom), a, c, ImVec2(c.x, bottom), h.main_colour);
    }
  }
  for (const auto& [bins, colour] : h.channels) {
    std::array<ImVec2, 256> pts;
    for (size_t j = 0; j < 256; ++j) pts[j] = ImVec2(x_of(j), y_of(bins[j]));
    // Only the alpha is replaced, 255 becoming 217; the colour bits pass through unchanged.
    const ImU32 faded = (colour & ~IM_COL32_A_MASK) | (ImU32(std::lround(((colour >> IM_COL32_A_SHIFT) & 0xFF) * 0.85))
                                                      << IM_COL32_A_SHIFT);
    dl->AddPolyline(pts.data(), int(pts.size()), faded, ImDrawFlags_None, 1.0f);
  }
}

// The key names no channel because the shares are counted over all the levels together, so
// switching channel keeps them.
uint64_t clip_key(uint64_t input_key, const Levels& levels) {
  std::string s = std::to_string(input_key) + ';';
  fields::append_key_text(s, levels);
  s += '\xff';
  return hash_text(s);
}

ClipShares clip_shares(const LevelsInput& in, const Levels& levels) {
  const curves::ClipFractions f = curves::levels_clip_counts(levels, in.samples, in.mode);
  return {clip_key(in.key, levels), f.dark, f.light};
}

}  // namespace levelsui
