/*
 * Builds a temporary merged view, has it composite the rectangle, and moves its raster out instead
 * of copying it.
 */
#include "document/region_copy.h"

#include "document/merged_view.h"

std::optional<RasterRgba16> copy_region_raster(const Document& document, PixelRect rect,
                                               const DocumentCompositor& composite) {
  MergedView view(document);
  if (!view.ensure_rect(rect.x0, rect.y0, rect.x1, rect.y1, composite)) return std::nullopt;
  return std::move(view.merged);
}
