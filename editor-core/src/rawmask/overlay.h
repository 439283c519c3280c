#pragma once
// The red overlay of a development mask: where the mask acts, at most 768 pixels on the longer side of the
// document, each pixel premultiplied red (235, 45, 45) at up to 150/255 by the mask's coverage (its amount not
// applied). Pixels whose place falls outside the developed frame are clear.
#include <array>
#include <cstdint>
#include <vector>

#include "develop/analysis_jobs.h"
#include "develop/develop.h"
#include "develop/rawlayer.h"

namespace rawmask {

inline constexpr uint8_t OVERLAY_RGB[3] = {235, 45, 45};
inline constexpr float OVERLAY_MAX_ALPHA = 150.0f;

struct OverlaySize {
  uint64_t width = 1, height = 1;
  double scale = 1.0;  // overlay pixels per layer pixel
};
inline constexpr double OVERLAY_SIDE = 768.0;
// While a gesture reshapes the mask, the overlay follows it at this side and is made at full side once it ends.
inline constexpr double OVERLAY_GESTURE_SIDE = 256.0;
OverlaySize overlay_size(uint64_t doc_width, uint64_t doc_height, double side = OVERLAY_SIDE);

// Whether the mask's coverage comes from the job's map (it has a brush part) rather than from its shapes.
bool overlay_needs_map(const Mask& mask);

// One overlay pixel, premultiplied RGBA: index i of an overlay of `columns` columns at `scale`. The map, when
// given, is the mask's coverage from the job "mask", sampled bilinearly; else the shapes are evaluated.
std::array<uint8_t, 4> mask_overlay_pixel(uint64_t i, uint64_t columns, double scale, const RawLayer& raw,
                                          const Mask& mask, const MaskCoverage* map);

// The whole overlay, rows top first, in parallel.
std::vector<uint8_t> make_mask_overlay(const OverlaySize& size, const RawLayer& raw, const Mask& mask,
                                       const MaskCoverage* map);

}  // namespace rawmask
