/*
 * Runs the matting pass and writes its planes into copies of the caller's rasters, leaving the
 * inputs as they were. Both public overloads forward to one template, which writes alpha through
 * refined_coverage and, when there are colours and a layer, the colours into a copy of that layer.
 * A failed step or a stopped job gives an empty optional, so a caller never receives a
 * half-written result.
 */
#include "selection/refine_apply.h"

#include "raster/job.h"

namespace {

template <class Px>
std::optional<RefineApplied> apply_impl(const Raster<Px>& picture, const RasterU16& coverage,
                                        const RasterRgba16* layer, std::span<const RefineStroke> strokes,
                                        const RefineSettings& settings) {
  // Tested before the pass, so a layer of the wrong size costs no matting work.
  if (layer && !layer->same_size(coverage)) return std::nullopt;
  std::optional<RefineResult> res = refine_edge_matting(picture, coverage, strokes, settings);
  if (!res || job::is_cancelled()) return std::nullopt;
  std::optional<RasterU16> plane = refined_coverage(coverage, *res);
  if (!plane) return std::nullopt;
  RefineApplied out{std::move(*plane), std::nullopt};
  if (res->colours && layer) {
    RasterRgba16 px = *layer;
    // The last argument gives the buffer's origin and row length: a result over columns 100 to 400
    // has rows of 300 entries.
    if (!rgb_rows_to_tiles_par(px, res->rect(), *res->colours, {res->x0, res->y0, res->x1 - res->x0}))
      return std::nullopt;
    out.pixels = std::move(px);
  }
  // A stop that came while the copies were written discards them too.
  if (job::is_cancelled()) return std::nullopt;
  return out;
}

}  // namespace

std::optional<RasterU16> refined_coverage(const RasterU16& coverage, const RefineResult& result) {
  RasterU16 plane = coverage;
  if (!alpha_rows_to_plane_par(plane, result.rect(), result.alpha, {result.x0, result.y0, result.x1 - result.x0}))
    return std::nullopt;
  return plane;
}

std::optional<RefineApplied> apply_refine_edge(const RasterRgbaF32& picture, const RasterU16& coverage,
                                               const RasterRgba16* layer, std::span<const RefineStroke> strokes,
                                               const RefineSettings& settings) {
  return apply_impl(picture, coverage, layer, strokes, settings);
}

std::optional<RefineApplied> apply_refine_edge(const RasterRgba16& picture, const RasterU16& coverage,
                                               const RasterRgba16* layer, std::span<const RefineStroke> strokes,
                                               const RefineSettings& settings) {
  return apply_impl(picture, coverage, layer, strokes, settings);
}
