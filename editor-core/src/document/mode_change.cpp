// The tests a document-wide mode change runs first: whether some adjustment layer's settings change with it,
// and whether some layer's blending gives another picture in the new mode.
#include "adjust/curves.h"
#include "document/document.h"

bool Document::mode_change_alters_adjustments(Mode to) const {
  for (const Layer& l : layers) {
    const Adjustments* a = l.adjustments();
    if (a && !(adjustments_for_mode(*a, mode, to) == *a)) return true;
  }
  return false;
}

std::optional<BlendMode> Document::mode_change_alters_blending(Mode to) const {
  if (to == mode) return std::nullopt;
  auto shown = [&](const Layer& l) {
    // A layer shows when it and every group around it are visible (a broken parent chain ends the walk).
    const Layer* at = &l;
    for (size_t depth = 0; at && depth <= layers.size(); ++depth) {
      if (!at->visible || !(at->opacity > 0.0f)) return false;
      at = at->parent ? layer_by_id(*at->parent) : nullptr;
    }
    return true;
  };
  for (const Layer& l : layers) {
    if (l.blend == BlendMode::Normal || !shown(l)) continue;
    if (const Group* g = l.group(); g && g->pass_through) continue;
    return l.blend;
  }
  return std::nullopt;
}
