#pragma once
// Colour-mode conversion of layers and documents: film scans baked into their positive, adjustment settings
// adapted, pixels through the raster conversions of `mode` and `cmyk`. Layer::bake_scan and Layer::convert_mode
// are defined beside these.
#include <optional>
#include <utility>
#include <variant>

#include "adjust/scan.h"
#include "color/cmyk.h"
#include "color/mode_convert.h"
#include "document/document.h"

namespace mode {

// Every layer of the document, each in the fixed order (scan baked on a mode change, adjustment settings
// adapted, pixels to RGB, across spaces, then into the target mode), then the document's mode and space.
void convert_document(Document& document, Mode to_mode, Space to_space);

// A document composite in its own mode: the colour composite and, for CMYK, the composite of the K planes.
struct Composite {
  RasterRgbaF32 colour;
  std::optional<RasterRgbaF32> k;
};

// The whole document as RGB of its space. `composite` gives std::variant<Composite, E>; its failure is
// handed back unchanged.
template <class CompositeFn>
auto composite_as_rgb(const Document& document, CompositeFn&& composite)
    -> std::variant<RasterRgbaF32, std::variant_alternative_t<1, decltype(composite(document))>>;

}  // namespace mode

namespace document {
// The positive a scanned pixel shows: lanes in the document's mode encoding in, the same encoding out.
Vec3 positive(const Vec3& lanes, const PreparedScan& prepared, Mode m, Space space);
}  // namespace document

// ---------------------------------------------------------------------------------------------------------------

namespace mode {

template <class CompositeFn>
auto composite_as_rgb(const Document& document, CompositeFn&& composite)
    -> std::variant<RasterRgbaF32, std::variant_alternative_t<1, decltype(composite(document))>> {
  using Result = std::variant<RasterRgbaF32, std::variant_alternative_t<1, decltype(composite(document))>>;
  auto made = composite(document);
  if (made.index() == 1) return Result(std::in_place_index<1>, std::move(std::get<1>(made)));
  const Composite& c = std::get<0>(made);
  if (document.mode == Mode::Cmyk) {
    // The K composite counts only at the colour composite's size.
    const RasterRgbaF32* k = c.k && c.k->same_size(c.colour) ? &*c.k : nullptr;
    return Result(std::in_place_index<0>, cmyk::image_to_rgb(c.colour, k, document.space));
  }
  return Result(std::in_place_index<0>, image_to_rgb(c.colour, document.mode, document.space));
}

}  // namespace mode
