/*
 * Picks the mask handle closest to a screen point by walking the masks and their parts, mapping
 * each eligible handle with to_screen and keeping the lowest score.
 */
#include "rawmask/hit.h"

#include <algorithm>
#include <cmath>

#include "rawmask/shapes.h"

namespace rawmask {

std::optional<HandleHit> hit_handle(const std::vector<Mask>& masks, std::optional<size_t> selected,
                                    size_t part_selected, Point screen, const ToScreen& to_screen) {
  std::optional<HandleHit> best;
  float best_score = INFINITY;
  for (size_t m = 0; m < masks.size(); ++m) {
    const std::vector<Part>& parts = masks[m].parts;
    const bool is_selected = selected && *selected == m;
    // An index past the end falls back to the last part.
    const size_t current = parts.empty() ? 0 : std::min(part_selected, parts.size() - 1);
    for (size_t p = 0; p < parts.size(); ++p) {
      if (!is_selected && p > 0) break;
      const bool is_current = is_selected && p == current;
      for (const Handle& h : handles(parts[p].shape)) {
        if (!is_current && h.id != 0) continue;
        if (!std::isfinite(h.at.x) || !std::isfinite(h.at.y)) continue;
        const std::optional<Point> s = to_screen(h.at);
        if (!s || !std::isfinite(s->x) || !std::isfinite(s->y)) continue;
        // The bonus also widens the reach: a current-part handle 11 away scores 9, so it passes
        // HIT_RADIUS and beats another part's centre at 9.5.
        const float score = std::hypot(s->x - screen.x, s->y - screen.y) - (is_current ? CURRENT_PART_BONUS : 0.0f);
        if (score <= HIT_RADIUS && score < best_score) {
          best_score = score;
          best = HandleHit{m, p, h.id};
        }
      }
    }
  }
  return best;
}

}  // namespace rawmask
