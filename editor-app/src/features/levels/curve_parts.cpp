/*
 * Tests curves for identity, turns them into polylines, bins the values a channel's curve receives
 * and runs the buttons beside the graph. The line is read from the curve's lookup table, while the
 * histogram sends stored photo samples through the levels first, since those come before the
 * curves. The identity test decides whether Reset is enabled. The eyedropper buttons keep their
 * armed state in the shared LevelsInputState, so the levels and curves rows act on the same pick.
 */
#include "features/levels/curve_parts.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "host/feature.h"
#include "features/levels/levels_edits.h"
#include "features/levels/levels_input.h"
#include "kit/i18n.h"
#include "kit/widgets.h"
#include "features/levels/levels_picks.h"

bool curve_is_identity(const Curve& c) {
  const int n = std::min<int>(c.n, 16);
  // The comparisons are negated so that a coordinate that is not a number fails them and the curve
  // counts as changed. An empty curve is not an identity either.
  if (n < 1 || !(c.pts[0].x < 1e-4f) || !(c.pts[n - 1].x > 0.9999f)) return false;
  for (int i = 0; i < n; ++i)
    if (!(std::fabs(c.pts[i].x - c.pts[i].y) < 1e-4f)) return false;
  return true;
}

namespace curvesui {

std::array<ImVec2, 129> curve_line(const Curve& curve, ImVec2 bottom_left, float size) {
  const std::vector<float> table = curve.to_lut();
  std::array<ImVec2, 129> pts;
  for (size_t i = 0; i < 128; ++i) {
    const float x = float(i) / 128.0f;
    // Each step of i moves 8 table entries: i = 64 gives x = 0.5 and entry 512.
    const float y = table[size_t(std::floor(x * 1024.0f))];
    pts[i] = ImVec2(bottom_left.x + x * size, bottom_left.y - y * size);
  }
  // The loop stops at x = 127/128, so the right edge is added here from the table's last entry.
  pts[128] = ImVec2(bottom_left.x + size, bottom_left.y - table[1024] * size);
  return pts;
}

void draw_curve_line(ImDrawList* dl, ImVec2 bottom_left, const Curve& curve, float size, ImU32 colour) {
  if (((colour >> IM_COL32_A_SHIFT) & 0xFF) == 0) return;
  const std::array<ImVec2, 129> pts = curve_line(curve, bottom_left, size);
  dl->AddPolyline(pts.data(), int(pts.size()), colour, ImDrawFlags_None, 1.7f);
}

void curve_input_histogram(const LevelsInput& in, const Levels& levels, int channel, levelsui::LevelsHistograms& out) {
  levelsui::Bins bins{};
  const size_t component = in.mode == Mode::Gray ? 0 : size_t(std::clamp(channel - 1, 0, 2));
  const size_t n = in.samples.size();
  // Every k-th sample is counted to bound the work of a frame: 1,000,000 samples give k = 4. The
  // floor of 1 keeps the loop advancing when there are fewer than 250,000.
  const size_t k = std::max<size_t>(1, n / 250000);
  for (size_t i = 0; i < n; i += k) {
    const float v = in.samples[i][component];
    float t;
    if (in.mode == Mode::Gray) t = apply_level(levels.levels[0], v);
    else if (in.mode == Mode::Lab) t = apply_level(levels.levels[size_t(channel)], v);
    else t = levels_map(levels, size_t(channel), v);
    ++bins[levelsui::level_bin(t)];
  }
  const bool colour = in.mode == Mode::Rgb || in.mode == Mode::Cmyk;
  out.channels.push_back({bins, colour ? levelsui::channel_line_colour(in.mode, channel) : IM_COL32(176, 176, 176, 255)});
}

void curves_reset_button(uint8_t lang, Curves& curves, int channel) {
  Curve& c = curves.curves[size_t(channel)];
  ImGui::BeginDisabled(curve_is_identity(c));
  if (ImGui::Button(std::string(i18n::tr(lang, "curves.reset")).c_str())) c = Curve::identity();
  ImGui::EndDisabled();
}

void curves_pick_row(feature::Context& cx, Mode mode) {
  const uint8_t lang = cx.lang();
  levelsui::levels_pick_row(cx, mode, true);
  const std::string label = widgets::utf8(0xE568) + "  " + std::string(i18n::tr(lang, "curves.pick"));
  // On the same row when it fits the panel's width, else on the next.
  ImGui::SameLine(0, 4);
  const float needed = ImGui::CalcTextSize(label.c_str()).x + ImGui::GetStyle().FramePadding.x * 2.0f + 8.0f;
  if (ImGui::GetContentRegionAvail().x < needed) ImGui::NewLine();
  if (widgets::toggle_button(label, cx.state<LevelsInputState>().picker == 3)) {
    // Picker 3 is the curve point; the same call disarms it when it is already armed.
    toggle_levels_picker(cx, 3);
    cx.state<LevelsInputState>().pick_for_curves = true;
  }
  if (ImGui::IsItemHovered()) {
    const std::string_view tip = i18n::tr(lang, "curves.pick.tip");
    widgets::set_tooltip("%.*s", int(tip.size()), tip.data());
  }
}

}  // namespace curvesui
