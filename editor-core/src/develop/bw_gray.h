#pragma once
// Black and white: the mixer curve over the hue circle and the print zones, the gray a colour becomes through an
// emulsion, a filter and the mixer, and the smooth affine model of a reduced frame that reproduces those grays.
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "color/space.h"
#include "develop/develop.h"

// The luminance weights of linear ProPhoto RGB, the development's working space.
inline constexpr std::array<float, 3> LUMA = {0.28804f, 0.711874f, 0.000086f};
inline constexpr float BW_LEAST = 0.015625f;
inline constexpr float BW_MOST = 16.0f;

namespace bw {

inline constexpr std::array<float, 8> MIX_HUES = {29, 57, 105, 142, 195, 262, 295, 330};

struct HuePoint {
  float hue = 0, value = 0;
  bool free = false;
  uint64_t index = 0;
};

// The eight families and the usable free points, sorted by hue (stable).
std::vector<HuePoint> hue_points(const Bw& bw);
float mix_weight_at_hue(const Bw& bw, float hue);
float control_share_at_hue(const Bw& bw, bool free, uint64_t index, float hue);
float reach_weight(float reach, float relative_chroma);
// The reach as the chroma range its weight rises over, for loops that weigh many colours with one reach.
struct ReachRange {
  float floor = 0, scale = 0.13f;
};
ReachRange reach_range(float reach);
inline float reach_weight(const ReachRange& r, float relative_chroma) {
  const float t = std::fmin(std::fmax((relative_chroma - r.floor) / (r.scale - r.floor), 0.0f), 1.0f);
  return t * t * (3.0f - 2.0f * t);
}
// The print curve through the eleven zones: strictly increasing by at least 1, within 0..100.
std::array<float, 11> zone_curve(const Bw& bw);
// The input 0..100 at which the zone curve reaches `level`: what the canvas's zone picker reads at a point.
float zone_input_for(const std::array<float, 11>& curve, float level);
// The values zone n may be dragged between; none for a zone that does not exist.
std::optional<std::pair<float, float>> zone_drag_limits(const Bw& bw, uint32_t n);

using Weights = std::array<float, 3>;
// Rows: emulsion 0..13; columns: filter none, yellow, orange, red, green, blue.
extern const std::array<std::array<Weights, 6>, 14> EMULSION_RESPONSES;

struct GrayParams {
  std::vector<HuePoint> mix_points;
  float reach_floor = 0, reach_scale = 0.13f;
  float skin_amount = 0, skin_hue = 0;
  Weights weights{}, red_weights{}, blue_weights{}, plain_weights{};
  static GrayParams of(const Bw& bw);
};

float pixel_gray(const GrayParams& p, const std::array<float, 3>& pixel, const color::Mat3& rgb_to_lms, const Weights& w);
std::vector<float> grays(const GrayParams& p, const color::Mat3& m, std::span<const std::array<float, 3>> frame);
std::vector<float> grays_masked(const GrayParams& p, const color::Mat3& m, std::span<const std::array<float, 3>> frame,
                                std::span<const float> filter);

// The model's texels (a_R, a_G, a_B, b) of a frame: a colour guided filter of radius 2 fitted to the grays.
std::vector<std::array<float, 4>> fit_model(std::span<const std::array<float, 3>> frame, uint64_t width, uint64_t height,
                                            const std::optional<std::vector<float>>& filter, const Bw& bw);

}  // namespace bw
