#pragma once
// The magic wand: grows the connected region around a pick whose colours resemble the colours under the
// tool's disc, best first over the eight neighbours, and softens the picked pixels into coverage. One wand
// lives for one click-and-drag; every pick adds to its selected pixels.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/result.h"
#include "selection/working_image.h"

// 1.7 * sqrt(0.35 dR^2 + 0.45 dG^2 + 0.2 dB^2) of two premultiplied colours.
float colour_distance(const PremultipliedRgb& a, const PremultipliedRgb& b);

// The colour steps the noise level is measured on: pixel (x, y) against (x + 1, y) for every third row and
// every third column, row by row.
class WandPairDistances {
 public:
  WandPairDistances(std::span<const PremultipliedRgb> image, uint64_t w, uint64_t h);
  std::optional<float> next();

 private:
  std::span<const PremultipliedRgb> image_;
  uint64_t w_, h_, x_ = 0, y_ = 0;
};

class MagicWand {
 public:
  // From the averaged working image and the document-to-working scale; refuses an image shorter than w * h,
  // one of 2^32 pixels or more, and a scale that is not finite and positive.
  static Result<MagicWand, ToolInputError> build(RgbTriples image, uint64_t w, uint64_t h, float scale);

  // One pick at the document point (x, y) with the disc's radius in document pixels.
  void select_at(float x, float y, float radius);

  uint64_t width() const { return w_; }
  uint64_t height() const { return h_; }
  float scale() const { return scale_; }
  float noise() const { return noise_; }
  const std::vector<uint8_t>& selected() const { return selected_; }
  // Cost of the last pick; +infinity where it did not reach.
  const std::vector<float>& cost() const { return cost_; }

 private:
  MagicWand() = default;

  RgbTriples image_;
  std::vector<float> cost_;
  std::vector<uint8_t> selected_;
  uint64_t w_ = 0, h_ = 0;
  float scale_ = 1.0f;
  float noise_ = 0.01f;
};

// The noise level of a working image: 1.5 times the median pair distance, within 0.004..0.06; 0.01 when the
// image is narrower than 2 pixels or yields no pair.
float wand_noise_level(std::span<const PremultipliedRgb> image, uint64_t w, uint64_t h);

// 3 x 3 dilation (or erosion) of a byte mask, rows then columns; a neighbour outside the image is the pixel
// itself. Empty when the mask is shorter than w * h.
std::vector<uint8_t> morph_3x3(std::span<const uint8_t> mask, uint64_t w, uint64_t h, bool dilate);

// The wand's picked pixels as coverage 0..1: a 3 x 3 closing and two 3-tap blurs.
std::vector<float> soften_wand_mask(const MagicWand& wand);
