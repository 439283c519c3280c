#pragma once
// The whole-image work of the decode follow-up: the three decode-time measurements run together, and the pixel
// passes that scale, convert and pack the decoded image.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

#include "develop/analysis_types.h"
#include "develop/camcolor.h"

struct DecodeAnalyses {
  CaFit ca;
  Blur blur;
  Noise noise;
  // Wall times of the branches, for the decode's log: the aberration estimate, and blur then noise beside it.
  float ca_ms = 0, blur_ms = 0, noise_ms = 0;
  bool noise_after_ca = false;  // a large photo's noise measure ran after the aberration estimate, not beside it
};

DecodeAnalyses decode_analyses(std::span<const std::array<float, 3>> pixels, uint64_t width, uint64_t height,
                               const std::array<float, 3>& white, const std::optional<camcolor::Transform>& transform,
                               const std::array<float, 3>& ca_white, bool skip_ca, float step = 0.0f);
// The aberration branch alone (identity when skipped, too small or short of pixels). `step` as ca::measure's.
CaFit ca_estimate(std::span<const std::array<float, 3>> pixels, uint64_t width, uint64_t height,
                  const std::array<float, 3>& ca_white, bool skip_ca, float step = 0.0f);
// Factor by which the aberration estimate reduces a photo: max(ceil(sqrt(w h / 26e6)), 1) in f32.
uint64_t ca_reduction(uint64_t width, uint64_t height);

void scale_pixels(std::span<std::array<float, 3>> pixels, float factor);
void apply_matrix(std::span<std::array<float, 3>> pixels, const color::Mat3& m);
// The largest sample, or +infinity when any sample is negative, infinite or not a number: the packing's scale
// follows from it, so the pixels are packed once.
float packing_max(std::span<const std::array<float, 3>> pixels);
// Each sample v / scale to the nearest integer (halves away from zero), limited to 0..65535.
void to_u16(std::span<const std::array<float, 3>> pixels, float scale, std::span<std::array<uint16_t, 3>> out);
// The same packing, giving the pixels' pages back to the system as they are packed (they read as zeros after):
// the float pixels and their packing are never both held whole, 0.6 GB less at 100 MP.
void to_u16_giving_back(std::span<std::array<float, 3>> pixels, float scale, std::span<std::array<uint16_t, 3>> out);
