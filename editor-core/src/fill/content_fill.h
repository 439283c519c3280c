#pragma once
// Content-aware fill of a document: the work rectangle around the hole, the source (the active layer or the
// composite of all layers), the synthesis, and the blend of its colours into a copy of the target that shares
// every tile without a hole pixel.
#include <cstdint>
#include <optional>
#include <vector>

#include "base/result.h"
#include "document/composite.h"
#include "inpaint/synthesize.h"
#include "raster/raster.h"

namespace fill {

// The fill's refusal codes, each with the text key the caller shows.
enum class FillError : uint8_t { NoSelection = 0, NoSource = 1, PixelsOnly = 2, Failed = 3 };
const char* fill_error_key(FillError e);

// Pixels above this many make the rectangle shrink to a margin around the hole itself.
inline constexpr uint64_t WORK_AREA_LIMIT = 8'000'000;

// The union of the hole's and the sampling plane's bounds grown by 5 and clipped, or, when that holds more than
// WORK_AREA_LIMIT pixels, the hole's box grown by the margin that makes it that large (at least 5). Nothing for
// an empty hole.
std::optional<PixelRect> fill_work_area(const RasterU16& hole, const RasterU16& sample);

// The hole and sample flags of a work rectangle, row by row: the hole's coverage (0..1), hole pixels (coverage
// above 0.001) and the pixels that may be copied from (outside the hole, sample 32768 or more; none when the
// sample plane is of another size).
struct WorkFlags {
  std::vector<float> coverage;
  std::vector<uint8_t> hole, sample;
};
WorkFlags work_flags(const RasterU16& hole, const RasterU16& sample, PixelRect r);
// The synthesis' refusal as the fill's.
FillError synthesis_refusal(inpaint::SynthesisError e);

// What the synthesis would refuse for the rectangle, read from the two planes alone: NoSelection without a
// hole pixel, NoSource without a 7 x 7 window of pixels that may be copied from; nothing when it can run. A fill
// that is bound to be refused (a Select All leaves nothing to copy from) ends here before any pixel is gathered;
// it holds a few rows of the planes at a time.
std::optional<FillError> refusal_from_planes(const RasterU16& hole, const RasterU16& sample, PixelRect r);

// hole: coverage 0..65535 (above 0.001 fills); sample: 32768 or more may be copied from. Both of the
// document's size. Returns the target's new pixels: a new layer's raster (new_layer) or the active layer's.
// The compositor is used only with all_layers. Memory that cannot be had ends the fill as Failed.
Result<RasterRgba16, FillError> content_aware_fill(const Document& document, const RasterU16& hole,
                                                   const RasterU16& sample, bool all_layers, bool new_layer,
                                                   const DocumentCompositor& composite);

}  // namespace fill
