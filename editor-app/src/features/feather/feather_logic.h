#pragma once
// What Feather Selection computes, apart from its window: where a feathering starts from the current
// selection, the preview of what is left out, the selection it applies and the grey ramp of its diagram.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "selection/shape.h"
#include "settings/settings.h"

namespace featherui {

// The selection without its outer feather (an inverted feather's inner shape inverted, its side mirrored), and
// that feather's width and side when it had a positive width: feathering again adjusts it.
struct FeatherBase {
  Shape shape;
  std::optional<float> width;
  FeatherSide side = FeatherSide::Centered;
};
FeatherBase feather_base(const Shape& selection);

// Where the window starts on a width x height document.
struct FeatherStart {
  float width = 1.0f;    // document pixels, at most `largest`
  float largest = 50.0f;  // the slider's end: max(50, a quarter of the longer side)
  FeatherSide side = FeatherSide::Centered;
  uint64_t preview_width = 1, preview_height = 1;
  float preview_scale = 1.0f;  // preview pixels per document pixel, at most 1280 on the longer side
};
FeatherStart feather_start(const FeatherBase& base, const FeatherPrefs& prefs, uint64_t width, uint64_t height);

// The preview of one width and side: a red veil over what is left out (8-bit RGBA at the preview size) and the
// outline of the half-selected level in document pixels.
struct FeatherPreview {
  uint64_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
  std::vector<Ring> rings;
};
FeatherPreview feather_preview(std::span<const float> base_coverage, uint64_t preview_width, uint64_t preview_height,
                               float width, float preview_scale, FeatherSide side);

// The selection Apply makes of the base shape: a feather of it from half a pixel on, else the shape alone.
Shape feathered_selection(const Shape& base, float width, FeatherSide side);

// The grey level of bar k (0..95) of the transition diagram for a side.
uint8_t transition_grey(int k, FeatherSide side);

inline FeatherSide side_of(Side s) { return static_cast<FeatherSide>(static_cast<uint8_t>(s) <= 2 ? s : Side::Center); }
inline Side prefs_side(FeatherSide s) { return static_cast<Side>(s); }

}  // namespace featherui
