#pragma once
// What the content-aware fill works out apart from its window: the sampling area from the hole and the strokes,
// the image the fill copies from, the preview of the fill on the reduced copy and the green of the area.
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "document/document.h"
#include "fill/sampling.h"

namespace fillui {

// The status messages the window shows, by index; the same as the fill's refusals.
inline constexpr uint8_t STATUS_NO_SELECTION = 0, STATUS_NO_SOURCE = 1, STATUS_PIXELS_ONLY = 2, STATUS_FAILED = 3;
const char* status_key(uint8_t status);

// What a preview answers for: the sample choice and the stroke counter.
struct Inputs {
  bool all_layers = false;
  uint64_t counter = 0;
  bool operator==(const Inputs&) const = default;
};

// The automatic band around the hole with the strokes (document pixels) painted over it, at the reduced copy's
// scale: strokes add to it, strokes with Alt take away.
RasterU16 sampling_area(const RasterU16& hole, const std::vector<fill::SamplingStroke>& strokes, float scale);

// The image the fill copies from: the active layer's pixels as floats, or with `all_layers` the composite of all
// layers. None when the active layer holds no pixels (or no composite can be made).
std::optional<RasterRgbaF32> fill_image(const Document& reduced, bool all_layers);

// A preview's work: the picture the preview is shown on (the composite at opening), the image to fill, the hole
// and the sampling area, all at the reduced copy's size.
struct PreviewJob {
  RasterRgbaF32 composite;
  RasterRgbaF32 image;
  RasterU16 hole;
  RasterU16 area;
};
// The picture with the fill in place, or the index of a status message.
using PreviewAnswer = std::variant<RasterRgbaF32, uint8_t>;
PreviewAnswer run_fill_preview(const PreviewJob& job);

// The area's green, one RGBA pixel per plane sample: (40, 200, 90, 90) where the area is, clear elsewhere.
std::vector<uint8_t> area_rgba(const RasterU16& area);

}  // namespace fillui
