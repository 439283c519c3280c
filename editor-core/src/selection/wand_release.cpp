/*
 * Turns the wand's softened pixels into outlines in document coordinates, for the preview and for
 * the final selection. Both paths go through working_rings, but they merge with the existing
 * selection differently: the preview merges coverage values before tracing, while the release
 * traces the new picks alone and combines shapes in release_rings.
 */
#include "selection/wand_release.h"

#include <algorithm>
#include <utility>

#include "selection/trace.h"

std::vector<Ring> working_rings(std::span<const float> coverage, uint64_t w, uint64_t h, float tolerance,
                                float scale) {
  auto traced = trace_contours(coverage, w, h, tolerance);
  if (!traced.ok()) return {};
  std::vector<Ring> rings = std::move(traced).value();
  // The tolerance was applied before this division, so it counts working pixels: at scale 0.5,
  // 0.35 means 0.7 document pixels.
  for (Ring& r : rings)
    for (ShapePoint& p : r) p = {p.x / scale, p.y / scale};
  return rings;
}

SelectionCommit release_rings(std::vector<Ring> rings, const std::optional<Shape>& current, bool subtract) {
  std::optional<Shape> fresh = Shape::from_rings(std::move(rings));
  if (fresh && Shape::is_empty(*fresh)) fresh.reset();
  if (!fresh) return {};
  if (!current) {
    if (subtract) return {};
    return {true, std::move(fresh)};
  }
  // The caller's selection is const, so a clone is handed to combine.
  return {true, Shape::combine(current->clone(), std::move(*fresh), subtract)};
}

std::vector<Ring> wand_preview_rings(const MagicWand& wand, std::span<const float> press_coverage, bool subtract) {
  std::vector<float> plane = soften_wand_mask(wand);
  if (press_coverage.size() >= plane.size()) {
    for (size_t i = 0; i < plane.size(); ++i) {
      // Subtracting a pick of 0.75 from full coverage leaves min(1, 0.25) = 0.25, which falls
      // outside the 0.5 cut.
      const float old = press_coverage[i], fresh = subtract ? 1.0f - plane[i] : plane[i];
      // Where the comparison fails (NaN) the old value stays.
      plane[i] = subtract ? (fresh < old ? fresh : old) : (fresh > old ? fresh : old);
    }
  } else if (subtract) {
    // Nothing selected at the press: subtracting leaves nothing.
    std::fill(plane.begin(), plane.end(), 0.0f);
  }
  return working_rings(plane, wand.width(), wand.height(), 0.35f, wand.scale());
}

SelectionCommit wand_release(const MagicWand& wand, const std::optional<Shape>& current, bool subtract) {
  const std::vector<float> plane = soften_wand_mask(wand);
  return release_rings(working_rings(plane, wand.width(), wand.height(), 0.35f, wand.scale()), current, subtract);
}
