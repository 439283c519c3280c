#pragma once
// Colour-mode conversion of whole rasters, of layers and of documents: Gray and Lab through the per-pixel
// functions of `mode`, CMYK through the built-in profile, film scans baked into their positive.
#include <optional>
#include <variant>

#include "color/cmyk.h"
#include "color/color.h"
#include "document/document.h"
#include "color/mode.h"
#include "raster/raster.h"
#include "adjust/scan.h"

namespace mode {

// A raster in `m`'s encoding to RGB of the space; tiles whose pixels all convert to themselves are kept.
RasterRgba16 image_to_rgb(const RasterRgba16& raster, Mode m, Space space);
RasterRgbaF32 image_to_rgb(const RasterRgbaF32& raster, Mode m, Space space);
// RGB of the space to `m`'s encoding (Rgb and Cmyk leave every tile as it is).
RasterRgba16 image_from_rgb(const RasterRgba16& raster, Mode m, Space space);
RasterRgbaF32 image_from_rgb(const RasterRgbaF32& raster, Mode m, Space space);

// Takes the layer's film scan out; when it was shown, the pixels become the positive and the raw state goes.
void bake_scan(Layer& layer, Mode m, Space space);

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
color::Vec3 positive(const color::Vec3& lanes, const PreparedScan& prepared, Mode m, Space space);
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
