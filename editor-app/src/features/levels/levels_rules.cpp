/*
 * Holds the arithmetic behind the levels sliders, with no drawing and no state of its own. A press
 * picks a triangle by pixel distance, drags then move a value of the working copy, and
 * clamped_level brings the result into its ranges. midtones_value and the midtones drag are
 * inverses of each other, so the triangle stays under the pointer.
 */
#include "features/levels/levels_rules.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace levelsui {

namespace {

constexpr float MIN_GAP = 2.0f / 255.0f;
constexpr float MAX_BLACK = 253.0f / 255.0f;

float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

}  // namespace

float StripScale::value(float px) const { return std::clamp((px - left) / std::max(span, 1e-6f), 0.0f, 1.0f); }

bool level_changed(const Level& l) {
  const Level n{};
  // Written as a negated less-than so that NaN, for which comparisons are false, counts as
  // different.
  auto differs = [](float a, float b) { return !(std::fabs(a - b) < 1e-5f); };
  return differs(l.black, n.black) || differs(l.white, n.white) || differs(l.gamma, n.gamma) ||
         differs(l.out_black, n.out_black) || differs(l.out_white, n.out_white);
}

float midtones_value(const Level& l) { return l.black + (l.white - l.black) * std::exp2(-l.gamma); }

InputTriangle input_triangle(const StripScale& s, const Level& l, float px) {
  const float db = std::min(std::fabs(px - s.x(l.black)), FLT_MAX);
  // Half a pixel is added against midtones: at 3 px from black and 2.6 px from midtones, 3.1
  // exceeds 3 and black wins.
  const float dg = std::fabs(px - s.x(midtones_value(l))) + 0.5f;
  const float dw = std::fabs(px - s.x(l.white));
  if (std::min(db, dg) > dw) return InputTriangle::White;
  if (db > dg) return InputTriangle::Midtones;
  return InputTriangle::Black;
}

OutputTriangle output_triangle(const StripScale& s, const Level& l, float px) {
  return std::fabs(px - s.x(l.out_white)) < std::fabs(px - s.x(l.out_black)) ? OutputTriangle::White
                                                                               : OutputTriangle::Black;
}

void drag_input(Level& l, InputTriangle which, float t) {
  switch (which) {
    case InputTriangle::Black: l.black = std::min(t, l.white - MIN_GAP); break;
    case InputTriangle::White: l.white = std::max(t, l.black + MIN_GAP); break;
    case InputTriangle::Midtones: {
      // The place between black and white becomes gamma = -log2(u): a quarter of the way gives 2.
      // Keeping u off 0 and 1 avoids an infinite logarithm.
      const float u = std::clamp((t - l.black) / std::max(l.white - l.black, 1e-6f), 0.0001f, 0.9999f);
      l.gamma = std::clamp(std::log(u) / -std::log(2.0f), 0.1f, 9.99f);
      break;
    }
  }
}

void drag_output(Level& l, OutputTriangle which, float t) {
  (which == OutputTriangle::Black ? l.out_black : l.out_white) = t;
}

void reset_input(Level& l, InputTriangle which) {
  if (which == InputTriangle::Black) l.black = 0.0f;
  if (which == InputTriangle::Midtones) l.gamma = 1.0f;
  if (which == InputTriangle::White) l.white = 1.0f;
}

void reset_output(Level& l, OutputTriangle which) {
  (which == OutputTriangle::Black ? l.out_black : l.out_white) = which == OutputTriangle::Black ? 0.0f : 1.0f;
}

LevelsClipView clip_view(const InputTriangle* dragged, bool alt) {
  if (!dragged || !alt) return LevelsClipView::None;
  if (*dragged == InputTriangle::Black) return LevelsClipView::Blacks;
  if (*dragged == InputTriangle::White) return LevelsClipView::Whites;
  return LevelsClipView::None;
}

Level clamped_level(const Level& copy) {
  Level l;
  l.black = std::clamp(finite_or(copy.black, 0.0f), 0.0f, MAX_BLACK);
  // Black is settled first because the lower bound of white is built on it.
  l.white = std::clamp(finite_or(copy.white, 1.0f), l.black + MIN_GAP, 1.0f);
  l.gamma = std::clamp(finite_or(copy.gamma, 1.0f), 0.1f, 9.99f);
  l.out_black = std::clamp(finite_or(copy.out_black, 0.0f), 0.0f, 1.0f);
  l.out_white = std::clamp(finite_or(copy.out_white, 1.0f), 0.0f, 1.0f);
  return l;
}

}  // namespace levelsui
