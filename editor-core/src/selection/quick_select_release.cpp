/*
 * Turns the label map of a quick selection into outlines: the preview traces the labels as they
 * stand, while the release traces only the changed pixels, blurred first, and merges them by the
 * stroke's direction.
 */
#include "selection/quick_select_release.h"

#include "selection/wand_release.h"

std::vector<Ring> quick_select_preview_rings(const QuickSelect& q) {
  std::vector<float> plane(q.labels().size());
  for (size_t i = 0; i < plane.size(); ++i) plane[i] = q.labels()[i] ? 1.0f : 0.0f;
  return working_rings(plane, q.width(), q.height(), 0.3f, q.scale());
}

SelectionCommit quick_select_release(const QuickSelect& q, const std::optional<Shape>& current) {
  const std::vector<float> blurred = box_blur_3x3(q.changed_plane(), q.width(), q.height());
  return release_rings(working_rings(blurred, q.width(), q.height(), 0.3f, q.scale()), current, q.label() == 0);
}
