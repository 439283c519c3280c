/*
 * Draws the warp mesh over a colour disc and lets the mouse or sliders shift its points. Hue is
 * the angle and chroma the distance from the centre, with chroma 0.25 at the rim; warper_offset
 * maps a point to the screen and warper_drag maps the pointer back, so their scales must stay in
 * step. A press picks a point with warper_hit, and its number stays in the toolkit's storage until
 * the button is released. The selected point is held by the caller and outlives the drag, so the
 * controls beside the disc can go on editing it.
 */
#include "features/grade/panel/warper_tab.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "adjust/grade_maps.h"

#include "color/display.h"
#include "kit/frame_helpers.h"
#include "kit/i18n.h"
#include "kit/slider_texts.h"
#include "kit/widgets.h"
#include "features/grade/panel/grade_colours.h"
#include "features/grade/panel/grade_sliders.h"

namespace {

// Radians in one degree: multiply to get radians, divide to get degrees.
constexpr float DEG = 0.017453292519943f;
// Home chromas by ring. At 4 times the chroma they lie at 0.24, 0.52 and 0.88 of the disc's
// radius.
constexpr float HOME[3] = {0.06f, 0.13f, 0.22f};

// An exact comparison suits here because the resets write plain zeros.
bool at_rest(const std::array<float, 3>& v) { return v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f; }

std::string warp_degrees(float v) { return widgets::signed_whole_text(v) + "\xC2\xB0"; }

// The disc: 9 rings by 73 spokes of OKLab colours at 90 % of the chroma their place stands for, dimmed.
void colour_disc(ImDrawList* dl, ImVec2 c, float radius) {
  const ImVec2 uv = ImGui::GetDrawListSharedData()->TexUvWhitePixel;
  constexpr int RINGS = 9, AROUND = 73;
  // The reserved counts must equal what the loops below write: 8 * 72 * 6 = 3456 indices and 9 *
  // 73 = 657 vertices.
  dl->PrimReserve((RINGS - 1) * (AROUND - 1) * 6, RINGS * AROUND);
  // Read after PrimReserve, which may restart the vertex numbering, and before PrimWriteVtx moves
  // the counter on.
  const ImDrawIdx base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
  for (int i = 0; i < RINGS; ++i)
    for (int j = 0; j < AROUND; ++j) {
      // 73 spokes at 5 degrees run from 0 to 360, so the last repeats the first and the index loop
      // needs no wrap-around.
      const float h = static_cast<float>(j) * 5.0f;
      const float r = radius * static_cast<float>(i) / 8.0f;
      const float chroma = 0.9f * 0.25f * static_cast<float>(i) / 8.0f;
      const color::Vec3 rgb = color::oklch_to_srgb(0.72f, chroma, h);
      int ch[3];
      for (int k = 0; k < 3; ++k) ch[k] = static_cast<int>(0.9f * std::clamp(rgb[k], 0.0f, 1.0f) * 255.0f + 0.5f);
      // Screen y grows downwards, so the sine is subtracted and hues run counterclockwise.
      dl->PrimWriteVtx(ImVec2(c.x + r * std::cos(h * DEG), c.y - r * std::sin(h * DEG)), uv,
                       IM_COL32(ch[0], ch[1], ch[2], 230));
    }
  for (int i = 0; i + 1 < RINGS; ++i)
    for (int j = 0; j + 1 < AROUND; ++j) {
      // Vertices lie ring by ring: v(1, 2) is base + 75.
      const auto v = [&](int a, int b) { return static_cast<ImDrawIdx>(base + a * AROUND + b); };
      dl->PrimWriteIdx(v(i, j));
      dl->PrimWriteIdx(v(i + 1, j));
      dl->PrimWriteIdx(v(i + 1, j + 1));
      dl->PrimWriteIdx(v(i, j));
      dl->PrimWriteIdx(v(i + 1, j + 1));
      dl->PrimWriteIdx(v(i, j + 1));
    }
}

void controls(uint8_t lang, Grade& g, std::optional<WarpPoint>& selected) {
  widgets::text(i18n::tr(lang, "grade.tab.warper"), 12.5f, widgets::LIGHT, true);
  widgets::hint_label(i18n::tr(lang, "grade.warper.hint"));
  ImGui::Dummy(ImVec2(0, 6.0f));
  if (selected) {
    // The point's three shifts: hue in degrees, chroma relative to its home, luminance.
    auto& v = g.warp[selected->first][selected->second];
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(40, 14));
    // The swatch shows the home colour, so it does not change while the point is moved.
    ImGui::GetWindowDrawList()->AddRectFilled(
        p, ImVec2(p.x + 40, p.y + 14),
        oklch_colour(0.72f, HOME[selected->second], 30.0f * static_cast<float>(selected->first)), 3.0f);
    // The limits of the hue and chroma sliders match the clamps in warper_drag, so a dragged value
    // fits its slider.
    grade_slider(lang, "grade.warper.hue", v[0], -90, 90, 0, 0, warp_degrees, "");
    grade_slider(lang, "grade.warper.chroma", v[1], -1, 1, 0, 2, widgets::signed_hundredths_text, "");
    grade_slider(lang, "grade.warper.lum", v[2], -1, 1, 0, 2, widgets::signed_hundredths_text, "grade.warper.lum.tip");
    // Keeps the point selected, while the full reset below also clears the selection.
    if (ImGui::Button(std::string(i18n::tr(lang, "grade.warper.reset.point")).c_str())) v = {0, 0, 0};
    ImGui::SameLine();
  }
  if (ImGui::Button(std::string(i18n::tr(lang, "grade.warper.reset")).c_str())) {
    g.warp = WarpMesh{};
    selected.reset();
  }
}

}  // namespace

float warper_home_chroma(uint8_t ring) { return HOME[std::min<uint8_t>(ring, 2)]; }

// For point {3, 1} at rest and radius 100, hue 90 and chroma 0.13 give about (0, -52), straight
// above the centre. A chroma shift of -1 puts the point on the centre, and the lower bound of 0
// keeps it from coming out on the opposite side.
std::pair<float, float> warper_offset(const WarpMesh& warp, WarpPoint p, float radius) {
  const auto& v = warp[p.first][p.second];
  const float hue = 30.0f * static_cast<float>(p.first) + v[0];
  const float chroma = warper_home_chroma(p.second) * std::max(0.0f, 1.0f + v[1]);
  return {4.0f * chroma * radius * std::cos(hue * DEG), -4.0f * chroma * radius * std::sin(hue * DEG)};
}

std::optional<WarpPoint> warper_hit(const WarpMesh& warp, float radius, float dx, float dy) {
  std::optional<WarpPoint> best;
  // Starts as the reach in pixels and then holds the nearest distance so far, so one strict test
  // serves for both.
  float best_d = 12.0f;
  for (uint8_t k = 0; k < 12; ++k)
    for (uint8_t r = 0; r < 3; ++r) {
      const auto [x, y] = warper_offset(warp, {k, r}, radius);
      const float d = std::hypot(x - dx, y - dy);
      if (d < best_d) {
        best_d = d;
        best = WarpPoint{k, r};
      }
    }
  return best;
}

void warper_drag(WarpMesh& warp, WarpPoint p, float radius, float dx, float dy) {
  auto& v = warp[p.first][p.second];
  // The sign of dy is turned to undo the downward screen axis, as in warper_offset.
  const float a = grade::wrap_degrees(std::atan2(-dy, dx) / DEG);
  float shift = grade::wrap_degrees(a - 30.0f * static_cast<float>(p.first));
  // Takes the short way round: for sector 0 a pointer at 350 degrees gives -10, not 350.
  if (shift > 180.0f) shift -= 360.0f;
  v[0] = std::clamp(shift, -90.0f, 90.0f);
  // The inverse of the drawing scale. With radius 100 and a pointer 40 px out, the chroma is 0.1,
  // which on ring 1 gives 0.1 / 0.13 - 1, about -0.23. The 0.3 cap matters for ring 2 only, where
  // it limits the shift to about 0.36; the inner rings reach the clamp at 1 first.
  const float chroma = std::min(0.25f * std::hypot(dx, dy) / radius, 0.3f);
  v[1] = std::clamp(chroma / warper_home_chroma(p.second) - 1.0f, -1.0f, 1.0f);
}

void grade_warper_tab(uint8_t lang, Grade& g, std::optional<WarpPoint>& selected) {
  const float s = std::clamp(ImGui::GetContentRegionAvail().y - 4.0f, 96.0f, 300.0f);
  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  ImGui::InvisibleButton("##warper", ImVec2(s, s));
  const bool hovered = ImGui::IsItemHovered(), active = ImGui::IsItemActive();
  const bool started = ImGui::IsItemActivated();
  const ImGuiID target_id = ImGui::GetID("##warper-target");
  const ImVec2 c(p0.x + s / 2.0f, p0.y + s / 2.0f);
  const float radius = s / 2.0f - 6.0f;
  const ImGuiIO& io = ImGui::GetIO();
  ImGuiStorage* st = ImGui::GetStateStorage();

  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PushClipRect(ImVec2(p0.x - 4, p0.y - 4), ImVec2(p0.x + s + 4, p0.y + s + 4), true);
  colour_disc(dl, c, radius);
  // Reads the mesh at each call, so the handles drawn after the input follow a drag in the same
  // frame.
  auto at = [&](uint8_t k, uint8_t r) {
    const auto [x, y] = warper_offset(g.warp, {k, r}, radius);
    return ImVec2(c.x + x, c.y + y);
  };
  for (uint8_t r = 0; r < 3; ++r) {
    ImVec2 ring[12];
    for (uint8_t k = 0; k < 12; ++k) ring[k] = at(k, r);
    dl->AddPolyline(ring, 12, IM_COL32(110, 110, 110, 110), ImDrawFlags_Closed, 1.0f);
  }
  for (uint8_t k = 0; k < 12; ++k) {
    const ImVec2 spoke[4] = {c, at(k, 0), at(k, 1), at(k, 2)};
    dl->AddPolyline(spoke, 4, IM_COL32(70, 70, 70, 70), 0, 1.0f);
  }

  if (started) {
    const std::optional<WarpPoint> hit =
        warper_hit(g.warp, radius, io.MouseClickedPos[0].x - c.x, io.MouseClickedPos[0].y - c.y);
    // A press that misses every point keeps the selection but stores 0, so moving on from there
    // drags nothing.
    if (hit) selected = hit;
    // Packs the point as a number from 1 to 36, with 0 for none: {2, 1} becomes 8, and below 7 / 3
    // and 7 % 3 give 2 and 1 again.
    st->SetInt(target_id, hit ? hit->first * 3 + hit->second + 1 : 0);
  }
  if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
    if (const std::optional<WarpPoint> hit = warper_hit(g.warp, radius, io.MousePos.x - c.x, io.MousePos.y - c.y))
      g.warp[hit->first][hit->second] = {0, 0, 0};
  const int target = st->GetInt(target_id, 0);
  // The drag puts the point right under the pointer. Skipping the press frame and frames without
  // movement keeps a plain click from shifting it, and lets a double click's reset stand while the
  // button is held still.
  if (active && target > 0 && !started && (io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f)) {
    const WarpPoint p{static_cast<uint8_t>((target - 1) / 3), static_cast<uint8_t>((target - 1) % 3)};
    warper_drag(g.warp, p, radius, io.MousePos.x - c.x, io.MousePos.y - c.y);
  }
  if (!active) st->SetInt(target_id, 0);

  for (uint8_t k = 0; k < 12; ++k)
    for (uint8_t r = 0; r < 3; ++r) {
      const bool sel = selected && selected->first == k && selected->second == r;
      const bool rest = at_rest(g.warp[k][r]);
      const ImVec2 p = at(k, r);
      dl->AddCircleFilled(p, sel ? 5.5f : 3.5f, rest ? IM_COL32(150, 150, 150, 150) : IM_COL32_WHITE);
      dl->AddCircle(p, sel ? 5.5f : 3.5f, sel ? widgets::ACCENT : IM_COL32(0, 0, 0, 160), 0, 1.0f);
    }
  dl->PopClipRect();

  ImGui::SameLine(0.0f, 12.0f);
  ImGui::BeginChild("##warper-controls", ImVec2(230.0f, 0), false, ImGuiWindowFlags_NoScrollbar);
  controls(lang, g, selected);
  ImGui::EndChild();
}
