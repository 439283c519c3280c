// The mixer of the black-and-white panel: the row with its two photo toggles, the hue curve with the families
// and free points, the family sliders, the free points, reach and skin.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "develop/bw_gray.h"
#include "host/feature.h"
#include "features/develop/shared/raw_view_state.h"
#include "kit/hue_colour.h"
#include "kit/i18n.h"
#include "kit/widgets.h"
#include "kit/develop_value_texts.h"
#include "features/develop/bw/bw_panel.h"

namespace bwui {

namespace {

constexpr float ICON = 22.0f;
constexpr ImU32 DARK_FILL = IM_COL32(30, 30, 30, 255);

ImU32 colour_of(float hue) {
  const auto c = widgets::oklch_hue_color(hue);
  return IM_COL32(c[0], c[1], c[2], 255);
}

// Distance between two hues on the circle, from 0 to 180 degrees. The double fmod brings a
// negative difference into 0 to 360 first: for 350 and 10 the difference is 340, and the shorter
// way round is 20.
float circular(float a, float b) {
  const float d = std::fmod(std::fmod(a - b, 360.0f) + 360.0f, 360.0f);
  return std::min(d, 360.0f - d);
}

// A quad with a colour at each corner (a, b the first edge, c, d the opposite one).
void quad(ImDrawList* dl, ImVec2 a, ImVec2 b, ImVec2 c, ImVec2 d, ImU32 ca, ImU32 cb, ImU32 cc, ImU32 cd) {
  const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
  dl->PrimReserve(6, 4);
  // The base index is read after PrimReserve, which may restart the index count, and before
  // PrimWriteVtx, which advances it.
  const ImDrawIdx i = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
  for (ImDrawIdx k : {0, 1, 2, 0, 2, 3}) dl->PrimWriteIdx(static_cast<ImDrawIdx>(i + k));
  dl->PrimWriteVtx(a, uv, ca);
  dl->PrimWriteVtx(b, uv, cb);
  dl->PrimWriteVtx(c, uv, cc);
  dl->PrimWriteVtx(d, uv, cd);
}

// The curve's drag, kept in the interface's memory under the curve: 0 none, 1 + family, 100 + free point.
int encode(std::optional<CurveHit> h) { return !h ? 0 : h->free ? 100 + static_cast<int>(h->index) : 1 + static_cast<int>(h->index); }
// Families take 1 to 99 and free points 100 and up, so 4 is family 3 and 102 is free point 2.
// Zero, the default for a curve without memory, means no drag.
std::optional<CurveHit> decode(int v) {
  if (v <= 0) return std::nullopt;
  if (v >= 100) return CurveHit{true, static_cast<uint64_t>(v - 100)};
  return CurveHit{false, static_cast<uint64_t>(v - 1)};
}

// The result points into the given vector, so that vector must outlive it; don't pass a temporary.
// The flag and the index are compared together because a family and a free point can share an
// index.
const bw::HuePoint* find_point(const std::vector<bw::HuePoint>& points, CurveHit h) {
  for (const bw::HuePoint& p : points)
    if (p.free == h.free && p.index == h.index) return &p;
  return nullptr;
}

// The curve's input of this frame; the highlighted point, if any.
std::optional<CurveHit> curve_input(Bw& bw, const Bw& preset, const CurvePlot& plot, ImVec2 a0, ImVec2 a1) {
  const ImGuiIO& io = ImGui::GetIO();
  // Reads the state of the last submitted item, so the curve's button must come directly before
  // this function.
  const DragPhase phase = drag_phase();
  ImGuiStorage* memory = ImGui::GetStateStorage();
  // drag_phase keeps its own flag under the item's id + 1; this offset has to stay different.
  const ImGuiID drag_id = ImGui::GetItemID() + 2;
  std::optional<CurveHit> drag = decode(memory->GetInt(drag_id, 0));
  // The list of points may have become shorter since the last frame, and the stored index would
  // then reach past its end.
  if (drag && drag->free && drag->index >= bw.points.size()) drag.reset();
  const ImVec2 mouse = io.MousePos;
  // ImGui reports a missing mouse as a huge negative position that is still finite, so the finite
  // test alone would let it through.
  const bool known = std::isfinite(mouse.x) && std::isfinite(mouse.y) && mouse.x > -1e30f;
  const bool hovered = ImGui::IsItemHovered();
  if (hovered && known && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
    if (std::optional<CurveHit> h = bw_curve_point_at(plot, bw, mouse)) {
      if (h->free) {
        bw.points.erase(bw.points.begin() + static_cast<std::ptrdiff_t>(h->index));
        drag.reset();
      } else {
        bw.mix[h->index] = preset.mix[h->index];
      }
    }
  } else if (phase.started) {
    // A drag is reported only once the mouse has moved past ImGui's threshold. Testing the place
    // of the press grabs the point that was under it, not whatever the mouse has reached since.
    const ImVec2 press = io.MouseClickedPos[0];
    drag = bw_curve_point_at(plot, bw, press);
    const bool inside = press.x >= plot.x0 - 4 && press.x <= plot.x1 + 4 && press.y >= plot.y0 - 4 &&
                        press.y <= plot.y1 + 4;
    const float hue = plot.hue_at(press.x);
    // A press on an empty part of the plot makes a new point there, if there is room and no other
    // point within 1 degree. The new point is last in the list and becomes the drag's target, so
    // the same gesture goes on moving it.
    if (!drag && inside && bw.points.size() < MOST_FREE_POINTS && hue_is_free(bw, hue)) {
      bw.points.emplace_back(hue, plot.value_at(press.y));
      drag = CurveHit{true, bw.points.size() - 1};
    }
  } else if (phase.clicked && known) {
    // A click without a drag also adds a point, but its weight is read from the curve at that hue
    // and rounded; the height of the click plays no part.
    const float hue = plot.hue_at(mouse.x);
    if (!bw_curve_point_at(plot, bw, mouse) && bw.points.size() < MOST_FREE_POINTS && hue_is_free(bw, hue))
      bw.points.emplace_back(hue, std::round(bw::mix_weight_at_hue(bw, hue)));
  }
  // Not an else branch: a drag that started above moves its point in the same frame.
  if (phase.dragging && drag && known) {
    const float v = plot.value_at(mouse.y);
    // A family has a fixed hue, so only its weight follows the mouse.
    if (!drag->free) {
      bw.mix[drag->index] = v;
    } else if (mouse.x >= a0.x - 24 && mouse.x <= a1.x + 24 && mouse.y >= a0.y - 24 && mouse.y <= a1.y + 24) {
      // Hues are kept to a tenth of a degree: 123.46 becomes 123.5.
      const float hue = std::round(plot.hue_at(mouse.x) * 10.0f) / 10.0f;
      auto& p = bw.points[drag->index];
      // Next to another point the hue stays where it was while the weight still follows. The
      // dragged point is left out of the test, or it would block its own small moves.
      if (hue_is_free(bw, hue, drag)) p.first = hue;
      p.second = v;
    } else {
      // Pulled out of the curve: the free point goes.
      bw.points.erase(bw.points.begin() + static_cast<std::ptrdiff_t>(drag->index));
      // With the drag forgotten, the rest of this gesture does nothing: the button is still held,
      // but drag_phase won't report a second start.
      drag.reset();
    }
  }
  if (phase.stopped) drag.reset();
  memory->SetInt(drag_id, encode(drag));
  if (drag) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);
    return drag;
  }
  if (hovered && known)
    if (std::optional<CurveHit> h = bw_curve_point_at(plot, bw, mouse)) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      return h;
    }
  return std::nullopt;
}

void draw_curve(ImDrawList* dl, const Bw& bw, const CurvePlot& plot, ImVec2 a0, ImVec2 a1,
                std::optional<CurveHit> lit, const feature::BwPhotoHue& photo_hue, uint64_t now, uint8_t lang) {
  // The 6 pixel margin keeps the markers at the edges whole; the largest has a radius of 5.5.
  dl->PushClipRect(ImVec2(a0.x - 6, a0.y - 6), ImVec2(a1.x + 6, a1.y + 6), true);
  dl->AddRectFilled(ImVec2(plot.x0, plot.y0), ImVec2(plot.x1, plot.y1), DARK_FILL, 4.0f);
  const float cy = plot.cy(), amp = plot.amplitude();
  // Half the amplitude either side of the middle marks the weights +50 and -50.
  dl->AddLine(ImVec2(a0.x, cy - amp / 2), ImVec2(a1.x, cy - amp / 2), IM_COL32(44, 44, 44, 255), 1.0f);
  dl->AddLine(ImVec2(a0.x, cy + amp / 2), ImVec2(a1.x, cy + amp / 2), IM_COL32(44, 44, 44, 255), 1.0f);
  dl->AddLine(ImVec2(a0.x, cy), ImVec2(a1.x, cy), IM_COL32(68, 68, 68, 255), 1.0f);
  const float width = a1.x - a0.x;
  // One sample at least every 2 pixels: a width of 300 gives 150 segments and 151 samples. The
  // minimum of 1 keeps the division by n valid.
  const int n = std::max(1, static_cast<int>(std::ceil(width / 2.0f)));
  std::vector<ImVec2> line(static_cast<size_t>(n) + 1);
  std::vector<ImU32> hue_colour(line.size());
  for (int i = 0; i <= n; ++i) {
    const float x = a0.x + static_cast<float>(i) * width / static_cast<float>(n);
    const float hue = plot.hue_at(x);
    line[static_cast<size_t>(i)] = ImVec2(x, plot.y_of(bw::mix_weight_at_hue(bw, hue)));
    hue_colour[static_cast<size_t>(i)] = colour_of(hue);
  }
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    // The fill at 30 % over the plot; the toolkit blends straight alpha.
    const ImU32 c0 = (hue_colour[i] & 0x00FFFFFFu) | (77u << 24), c1 = (hue_colour[i + 1] & 0x00FFFFFFu) | (77u << 24);
    // The first quad fills between the zero line and the curve, the second draws the opaque hue
    // strip in the lowest 7 pixels, below the plot. Neighbouring samples share their corner
    // colours, so the hues run on without steps.
    quad(dl, ImVec2(line[i].x, cy), ImVec2(line[i + 1].x, cy), line[i + 1], line[i], c0, c1, c1, c0);
    quad(dl, ImVec2(line[i].x, a1.y - 7), ImVec2(line[i + 1].x, a1.y - 7), ImVec2(line[i + 1].x, a1.y),
         ImVec2(line[i].x, a1.y), hue_colour[i], hue_colour[i + 1], hue_colour[i + 1], hue_colour[i]);
  }
  dl->AddPolyline(line.data(), static_cast<int>(line.size()), widgets::LIGHT, 0, 1.6f);
  if (photo_hue.current(now) && std::isfinite(photo_hue.hue)) {
    const float x = plot.x_of(photo_hue.hue);
    dl->AddLine(ImVec2(x, a0.y), ImVec2(x, a1.y), IM_COL32(70, 70, 70, 70), 1.0f);
    const ImVec2 c(x, plot.y_of(bw::mix_weight_at_hue(bw, photo_hue.hue)));
    dl->AddCircleFilled(c, 4.0f, DARK_FILL);
    dl->AddCircle(c, 4.0f, widgets::ACCENT, 0, 1.5f);
  }
  const std::vector<bw::HuePoint> points = bw::hue_points(bw);
  for (const bw::HuePoint& p : points) {
    const bool on = lit && lit->free == p.free && lit->index == p.index;
    const ImVec2 c(plot.x_of(p.hue), plot.y_of(p.value));
    if (p.free) {
      const float r = on ? 4.5f : 3.5f;
      dl->AddRectFilled(ImVec2(c.x - r, c.y - r), ImVec2(c.x + r, c.y + r), DARK_FILL, 1.0f);
      dl->AddRect(ImVec2(c.x - r, c.y - r), ImVec2(c.x + r, c.y + r), on ? widgets::ACCENT : widgets::LIGHT, 1.0f, 0,
                  1.5f);
    } else {
      const float r = on ? 5.5f : 4.5f;
      dl->AddCircleFilled(c, r, colour_of(p.hue));
      dl->AddCircle(c, r, on ? widgets::ACCENT : DARK_FILL, 0, 1.5f);
    }
  }
  // A highlighted point shows its own value and takes precedence over the mouse; otherwise the
  // curve is read at the mouse's hue, and outside the plot there is no text.
  std::string readout;
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  const auto hue_text = [](float hue, float value) {
    return std::to_string(std::lround(hue)) + "\u00B0  " + rawui::minus_signed_text(std::round(value));
  };
  if (lit) {
    if (const bw::HuePoint* p = find_point(points, *lit))
      readout = p->free ? hue_text(p->hue, p->value)
                        : std::string(i18n::tr(lang, "raw.band." + std::string(FAMILY_NAMES[p->index % 8]))) + "  " +
                              rawui::minus_signed_text(p->value);
  } else if (mouse.x >= plot.x0 && mouse.x <= plot.x1 && mouse.y >= plot.y0 && mouse.y <= plot.y1) {
    const float hue = plot.hue_at(mouse.x);
    readout = hue_text(hue, bw::mix_weight_at_hue(bw, hue));
  }
  if (!readout.empty())
    dl->AddText(widgets::font(11.0f), 11.0f, ImVec2(a0.x + 6, a0.y + 4), widgets::HINT, readout.c_str());
  dl->PopClipRect();
}

}  // namespace

// Stops at 359.9 because 360 would be the same hue as 0. The plot must have a width above zero.
float CurvePlot::hue_at(float x) const { return std::clamp((x - x0) / (x1 - x0) * 360.0f, 0.0f, 359.9f); }

// Screen y grows downwards, hence the middle minus y. A quarter of the way, half the amplitude
// above the middle, gives 50; beyond the plot the weight stays at -100 or 100.
float CurvePlot::value_at(float y) const {
  return std::round(std::clamp((cy() - y) / amplitude() * 100.0f, -100.0f, 100.0f));
}

// The 10 pixels taken off the bottom leave room for the hue strip, with a gap of 3 above it.
CurvePlot curve_plot(ImVec2 a0, ImVec2 a1) { return {a0.x, a1.x, a0.y, a1.y - 10.0f}; }

// The nearest point less than 9 pixels away wins; at equal distance the earlier one in hue_points
// stays.
std::optional<CurveHit> bw_curve_point_at(const CurvePlot& plot, const Bw& bw, ImVec2 pos) {
  std::optional<CurveHit> best;
  float best_d = 9.0f;
  for (const bw::HuePoint& p : bw::hue_points(bw)) {
    const float d = std::hypot(pos.x - plot.x_of(p.hue), pos.y - plot.y_of(p.value));
    if (d < best_d) {
      best_d = d;
      best = CurveHit{p.free, p.index};
    }
  }
  return best;
}

// Whether a hue is at least 1 degree from the families and free points, measured round the circle:
// 359.5 and 0.2 are 0.7 apart and clash.
bool hue_is_free(const Bw& bw, float hue, std::optional<CurveHit> except) {
  for (const bw::HuePoint& p : bw::hue_points(bw)) {
    if (except && p.free == except->free && p.index == except->index) continue;
    if (circular(p.hue, hue) < 1.0f) return false;
  }
  return true;
}

void mixer_block(feature::Context& cx, Bw& bw, const Bw& preset) {
  const uint8_t lang = cx.lang();
  feature::RawViewState& view = cx.state<feature::RawViewState>();
  // The right edge is measured before the label moves the cursor; both toggles are placed back
  // from it.
  const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
  labelled(lang, "raw.bw.mixer", "raw.bw.mixer.tip");
  ImGui::SameLine();
  ImGui::SetCursorPosX(right - 2 * ICON - ImGui::GetStyle().ItemSpacing.x);
  if (widgets::icon_button("bw-mix-photo", widgets::utf8(0xE47C), i18n::tr(lang, "raw.bw.photo.tip"),
                           view.bw_mix_on_photo, true, ICON))
    view.toggle_bw_mix_on_photo();
  ImGui::SameLine();
  ImGui::SetCursorPosX(right - ICON);
  if (widgets::icon_button("bw-families", widgets::utf8(0xE220), i18n::tr(lang, "raw.bw.families.tip"),
                           view.bw_families_view, true, ICON))
    view.toggle_bw_families_view();

  const ImVec2 a0 = ImGui::GetCursorScreenPos();
  // The minimum width also keeps the plot's x range from becoming zero, by which hue_at divides.
  const ImVec2 size(std::max(ImGui::GetContentRegionAvail().x - 8.0f, 120.0f), 104.0f);
  const ImVec2 a1(a0.x + size.x, a0.y + size.y);
  ImGui::InvisibleButton("##bw-curve", size);
  const CurvePlot plot = curve_plot(a0, a1);
  // Input runs before drawing, so the curve shows this frame's edit. It submits no item of its
  // own, so the hover test below still means the curve's button.
  const std::optional<CurveHit> lit = curve_input(bw, preset, plot, a0, a1);
  if (ImGui::IsItemHovered()) {
    const std::string_view t = i18n::tr(lang, "raw.bw.curve.tip");
    widgets::set_tooltip("%.*s", static_cast<int>(t.size()), t.data());
  }
  const uint64_t now = static_cast<uint64_t>(ImGui::GetFrameCount());
  draw_curve(ImGui::GetWindowDrawList(), bw, plot, a0, a1, lit, view.bw_photo_hue, now, lang);

  feature::BwMixHover hover;
  // The first value is 1 for a free point and 0 for a family. A family slider pointed at below
  // replaces this entry.
  if (lit) hover = {lit->free ? 1 : 0, lit->index, now};
  for (size_t i = 0; i < FAMILY_NAMES.size(); ++i) {
    bool pointed = false;
    ImGui::PushID(static_cast<int>(i));
    bw_slider(lang, bw.mix[i],
              {"raw.band." + std::string(FAMILY_NAMES[i]), "", -100, 100, preset.mix[i], 0, rawui::minus_signed_text},
              &pointed);
    ImGui::PopID();
    if (pointed) hover = {0, i, now};
  }
  bw_points_row(lang, bw);
  bw_slider(lang, bw.reach, {"raw.bw.reach", "raw.bw.reach.tip", -100, 100, 0, 0, rawui::minus_signed_text});
  bw_slider(lang, bw.skin, {"raw.bw.skin", "raw.bw.skin.tip", 0, 100, 0, 0, plain_percent_text});
  // Stamped even when nothing is pointed at, so the view gets a fresh entry on each call.
  hover.frame = now;
  view.bw_mix_hover = hover;
}

}  // namespace bwui
