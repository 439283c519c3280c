/*
 * Runs the gradient editor popup: presets, a bar with draggable stops and midpoints, and the
 * fields of the selected stop. Each frame draws the bar and handles from the current settings,
 * then applies the pointer to those settings, so a drag shows in the handles one frame later.
 * GradientPanelState carries the selection and the running drag between frames. A press picks a
 * midpoint or a stop, movement edits it, and the release sorts the list or treats the press as a
 * click.
 */
#include "features/gradient/gradient_popup.h"

#include <algorithm>
#include <cmath>

#include "kit/i18n.h"
#include "features/gradient/gradient_preview.h"
#include "host/services/tools/tools_service.h"

namespace {

constexpr ImU32 ACCENT = IM_COL32(240, 166, 58, 255);
constexpr ImU32 HANDLE_LINE = IM_COL32(0, 0, 0, 200);

// Negative values and NaN give 0, values above 1 give 255, and the rest is cut down, not rounded:
// 0.5 gives 127.
uint8_t byte_of(float v) {
  if (!(v > 0.0f)) return 0;
  return static_cast<uint8_t>(std::min(v, 1.0f) * 255.0f);
}

float stop_x(ImVec2 bar_min, ImVec2 bar_max, float p) { return bar_min.x + (bar_max.x - bar_min.x) * p; }

// Index of the stop closest to x in screen units, or none when all are 7 or more away. The strict
// comparison keeps the earlier stop when two are equally near.
template <class Stops>
std::optional<size_t> nearest_on_row(const Stops& stops, ImVec2 bar_min, ImVec2 bar_max, float x) {
  std::optional<size_t> best;
  float best_d = 7.0f;
  for (size_t i = 0; i < stops.size(); ++i) {
    const float d = std::fabs(x - stop_x(bar_min, bar_max, stops[i][0]));
    if (d < best_d) {
      best = i;
      best_d = d;
    }
  }
  return best;
}

// Sorts by position and returns the first index holding moved's position. The sort is stable, so
// stops at one position keep their order. Callers must pass a copy as moved, since a reference
// into the list would change while it is sorted.
template <class Stop>
std::optional<size_t> sort_and_find_any(std::vector<Stop>& stops, const Stop& moved) {
  std::stable_sort(stops.begin(), stops.end(), [](const Stop& a, const Stop& b) { return a[0] < b[0]; });
  for (size_t i = 0; i < stops.size(); ++i)
    if (stops[i][0] == moved[0]) return i;
  return std::nullopt;
}

void closed_polygon(ImDrawList* dl, const ImVec2 (&pts)[5], ImU32 fill, bool selected) {
  dl->AddConvexPolyFilled(pts, 5, fill);
  dl->AddPolyline(pts, 5, selected ? ACCENT : HANDLE_LINE, ImDrawFlags_Closed, selected ? 2.0f : 1.0f);
}

void diamond(ImDrawList* dl, ImVec2 c) {
  const ImVec2 pts[4] = {{c.x, c.y - 4}, {c.x + 4, c.y}, {c.x, c.y + 4}, {c.x - 4, c.y}};
  dl->AddConvexPolyFilled(pts, 4, IM_COL32(230, 230, 230, 255));
  dl->AddPolyline(pts, 4, HANDLE_LINE, ImDrawFlags_Closed, 1.0f);
}

// The midpoint diamond's x of segment j of a list (stop j to stop j + 1).
template <class Stops>
float midpoint_x(const Stops& stops, size_t j, ImVec2 bar_min, ImVec2 bar_max) {
  // The midpoint is the last element of both stop types, so back() serves colour and opacity lists
  // alike. It is a fraction of the segment: stops at 0.2 and 0.6 with midpoint 0.5 put the diamond
  // at 0.4.
  const float p = stops[j][0], q = stops[j + 1][0], m = stops[j].back();
  return stop_x(bar_min, bar_max, p + (q - p) * m);
}

// Shows only the diamonds on either side of the selected stop, and none when the selection is in
// the other list. These are the same segments midpoint_hit tests.
template <class Stops>
void draw_midpoints(ImDrawList* dl, const Stops& stops, const StopRef& sel, StopKind kind, ImVec2 bar_min,
                    ImVec2 bar_max, float y) {
  if (sel.kind != kind) return;
  for (size_t i = 0; i + 1 < stops.size(); ++i)
    if (sel.index == i || sel.index == i + 1) diamond(dl, ImVec2(midpoint_x(stops, i, bar_min, bar_max), y));
}

// The first segment next to the selected stop whose midpoint diamond is under the point.
template <class Stops>
std::optional<size_t> midpoint_hit(const Stops& stops, size_t s, ImVec2 bar_min, ImVec2 bar_max, float row_y,
                                   float x, float y) {
  if (!(std::fabs(y - row_y) < 9.0f)) return std::nullopt;
  // Tries the segment before the selected stop, then the one after. The index is unsigned, so stop
  // 0 must start at 0 instead of subtracting; the last stop has no segment after it and the size
  // check drops that one.
  for (size_t j = s > 0 ? s - 1 : 0; j <= s; ++j)
    if (j + 1 < stops.size() && std::fabs(x - midpoint_x(stops, j, bar_min, bar_max)) < 5.0f) return j;
  return std::nullopt;
}

// The inverse of midpoint_x: between stops at 0.2 and 0.6, a pointer at t 0.3 stores 0.25. The
// clamp keeps the diamond off both stops, and a segment too narrow to divide by is left as it is.
template <class Stops>
void drag_midpoint(Stops& stops, size_t j, float t) {
  if (j >= stops.size()) return;
  const float p = stops[j][0];
  const float q = j + 1 < stops.size() ? stops[j + 1][0] : 1.0f;
  if (q - p > 0.0001f) stops[j].back() = std::clamp((t - p) / (q - p), 0.05f, 0.95f);
}

// A stop dragged away from its row past 30 points leaves the list (never below two stops); else it follows t.
template <class Stops>
bool drag_stop(Stops& stops, size_t i, float t, bool away) {
  // Returns true only when the stop was erased, after which the caller must drop its index. The
  // list is not sorted here: a stop dragged past a neighbour keeps its index until the release.
  if (i >= stops.size()) return false;
  if (away && stops.size() > 2) {
    stops.erase(stops.begin() + static_cast<std::ptrdiff_t>(i));
    return true;
  }
  stops[i][0] = t;
  return false;
}

// Text added through the draw list takes no layout space, so the Dummy moves the cursor below it.
void heading(std::string_view text) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), 11.5f, p, IM_COL32(156, 156, 156, 255), text.data(),
                                      text.data() + text.size());
  ImGui::Dummy(ImVec2(1.0f, 14.0f));
}

}  // namespace

std::optional<size_t> sort_and_find(std::vector<ColorStopValues>& stops, const ColorStopValues& moved) {
  return sort_and_find_any(stops, moved);
}
std::optional<size_t> sort_and_find(std::vector<AlphaStopValues>& stops, const AlphaStopValues& moved) {
  return sort_and_find_any(stops, moved);
}

// Takes the colour row first, then the opacity row, each within 9 of its y. A miss returns a
// default StopRef, which callers recognise by its kind.
StopRef gradient_stop_hit(float colour_row_y, const std::vector<ColorStopValues>& colours,
                          const std::vector<AlphaStopValues>& alphas, ImVec2 bar_min, ImVec2 bar_max,
                          float opacity_row_y, float x, float y) {
  if (std::fabs(y - colour_row_y) < 9.0f)
    if (std::optional<size_t> i = nearest_on_row(colours, bar_min, bar_max, x)) return {StopKind::Colour, *i};
  if (std::fabs(y - opacity_row_y) < 9.0f)
    if (std::optional<size_t> i = nearest_on_row(alphas, bar_min, bar_max, x)) return {StopKind::Opacity, *i};
  return {};
}

// The order of steps matters: the bar is drawn, the press is handled, then the drag, then the
// release, and the field rows come last so that they see the selection and stops this frame has
// left.
void gradient_popup(feature::Context& cx, ImVec2 area) {
  GradientSettings& s = cx.settings().gradient;
  GradientPanelState& st = cx.state<GradientPanelState>();
  const float* main = cx.tools().main_colour();
  const float* second = cx.tools().secondary_colour();
  const float width = std::max(area.x, 380.0f);
  ImGui::Dummy(ImVec2(width, 0.0f));
  heading(i18n::tr(cx.lang(), "gradient.presets"));
  gradient_presets_section(cx);
  gradient_preset_save_row(cx);
  ImGui::Dummy(ImVec2(1.0f, 6.0f));
  // Built after the preset rows, so that a change they make to the settings shows in this frame.
  // The bar, the handles and the colour of an added stop all come from this one value.
  const Gradient g = to_gradient(s, main, second);

  // The bar area reacts to presses and drags; the bar sits inside it with room for the handle rows.
  const ImVec2 a0 = ImGui::GetCursorScreenPos();
  const float bar_w = std::max(ImGui::GetContentRegionAvail().x, 360.0f);
  ImGui::InvisibleButton("##gradient-stops", ImVec2(bar_w, 64.0f));
  const bool activated = ImGui::IsItemActivated(), active = ImGui::IsItemActive();
  // The 64 high area leaves a 28 high bar at offsets 18 to 46, with the colour row centred at 54
  // and the opacity row at 10. The 8 at each side keeps handles of the end stops, 6 wide each way,
  // inside the area.
  const ImVec2 bmin(a0.x + 8.0f, a0.y + 18.0f), bmax(a0.x + bar_w - 8.0f, a0.y + 64.0f - 18.0f);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PushClipRect(ImVec2(bmin.x - 2, bmin.y - 2), ImVec2(bmax.x + 2, bmax.y + 2), true);
  gradient_bar(dl, bmin, bmax, g);
  dl->PopClipRect();
  const float yb = bmax.y + 8.0f, yt = bmin.y - 8.0f;
  // A copy, so that drawing and the midpoint test use the selection from the start of the frame
  // even after st.selected changes below.
  const StopRef sel = st.selected;

  // What the handles show: the custom lists, or the stops of the gradient the swatches make.
  std::vector<ColorStopValues> colours = s.colors;
  std::vector<AlphaStopValues> alphas = s.alphas;
  // These local lists serve drawing and hit tests; edits go to s.colors and s.alphas, after
  // make_custom.
  if (s.source != GradientSource::Custom) {
    colours.clear();
    alphas.clear();
    for (const ColorStop& c : g.color_stops) colours.push_back({c.position, c.color[0], c.color[1], c.color[2], c.midpoint});
    for (const OpacityStop& o : g.opacity_stops) alphas.push_back({o.position, o.opacity, o.midpoint});
  }
  for (size_t i = 0; i < colours.size(); ++i) {
    const float x = stop_x(bmin, bmax, colours[i][0]);
    const ImVec2 pts[5] = {{x, yb - 6}, {x + 6, yb - 1}, {x + 6, yb + 7}, {x - 6, yb + 7}, {x - 6, yb - 1}};
    closed_polygon(dl, pts, IM_COL32(byte_of(colours[i][1]), byte_of(colours[i][2]), byte_of(colours[i][3]), 255),
                   sel == StopRef{StopKind::Colour, i});
  }
  draw_midpoints(dl, colours, sel, StopKind::Colour, bmin, bmax, yb + 2.0f);
  for (size_t i = 0; i < alphas.size(); ++i) {
    const float x = stop_x(bmin, bmax, alphas[i][0]);
    const ImVec2 pts[5] = {{x, yt + 6}, {x + 6, yt + 1}, {x + 6, yt - 7}, {x - 6, yt - 7}, {x - 6, yt + 1}};
    const uint8_t v = byte_of(alphas[i][1]);
    closed_polygon(dl, pts, IM_COL32(v, v, v, 255), sel == StopRef{StopKind::Opacity, i});
  }
  draw_midpoints(dl, alphas, sel, StopKind::Opacity, bmin, bmax, yt - 2.0f);

  const ImVec2 mouse = ImGui::GetIO().MousePos;
  // ImGui reports a far-off position when there is no mouse. Such a position must not start a drag
  // or add a stop.
  const bool known = std::isfinite(mouse.x) && std::isfinite(mouse.y) && ImGui::IsMousePosValid(&mouse);
  const float t = std::clamp((mouse.x - bmin.x) / std::max(bmax.x - bmin.x, 1.0f), 0.0f, 1.0f);
  if (activated && known) {
    st.bar_pressed = true;
    st.bar_dragged = false;
    std::optional<size_t> mid;
    // Midpoints are tried before stops, so a diamond close to its stop can still be grabbed. A
    // gradient made from the swatches offers none until it has become custom.
    if (sel.kind == StopKind::Colour && s.source == GradientSource::Custom)
      mid = midpoint_hit(colours, sel.index, bmin, bmax, yb, mouse.x, mouse.y);
    else if (sel.kind == StopKind::Opacity && s.source == GradientSource::Custom)
      mid = midpoint_hit(alphas, sel.index, bmin, bmax, yt, mouse.x, mouse.y);
    if (mid) {
      // Must come before the drag, which indexes the stored lists.
      make_custom(s, main, second);
      st.midpoint_drag = {sel.kind, *mid};
    } else if (StopRef hit = gradient_stop_hit(yb, colours, alphas, bmin, bmax, yt, mouse.x, mouse.y);
               hit.kind != StopKind::None) {
      make_custom(s, main, second);
      st.selected = st.stop_drag = hit;
    }
  }
  // ImGui reports dragging only past its movement threshold, so a slightly shaky click stays a
  // click. The flag is kept until release, so moving back to the start does not turn the drag into
  // a click.
  if (active && known && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) st.bar_dragged = true;
  if (active && known && st.bar_dragged) {
    if (st.midpoint_drag.kind == StopKind::Colour) drag_midpoint(s.colors, st.midpoint_drag.index, t);
    if (st.midpoint_drag.kind == StopKind::Opacity) drag_midpoint(s.alphas, st.midpoint_drag.index, t);
    bool removed = false;
    // The row lies below the bar, so pulling a colour stop down removes it; opacity stops lie
    // above and go upwards.
    if (st.stop_drag.kind == StopKind::Colour) removed = drag_stop(s.colors, st.stop_drag.index, t, mouse.y > yb + 30.0f);
    if (st.stop_drag.kind == StopKind::Opacity)
      removed = drag_stop(s.alphas, st.stop_drag.index, t, mouse.y < yt - 30.0f);
    // Another stop may now have the erased index. Clearing both references stops the drag from
    // moving that one and leaves the release nothing to sort.
    if (removed) st.stop_drag = st.selected = {};
  }
  // Tests the mouse button and not the item, so a press that began on the bar also ends when the
  // button is let go elsewhere.
  if (st.bar_pressed && !ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
    // The button is up: a stop drag ends with the list in order and the dragged stop still selected.
    if (st.stop_drag.kind == StopKind::Colour && st.stop_drag.index < s.colors.size()) {
      const ColorStopValues moved = s.colors[st.stop_drag.index];
      const std::optional<size_t> i = sort_and_find(s.colors, moved);
      st.selected = i ? StopRef{StopKind::Colour, *i} : StopRef{};
    } else if (st.stop_drag.kind == StopKind::Opacity && st.stop_drag.index < s.alphas.size()) {
      const AlphaStopValues moved = s.alphas[st.stop_drag.index];
      const std::optional<size_t> i = sort_and_find(s.alphas, moved);
      st.selected = i ? StopRef{StopKind::Opacity, *i} : StopRef{};
    }
    // Read before the flags are reset below.
    const bool click = !st.bar_dragged && known;
    st.stop_drag = st.midpoint_drag = {};
    st.bar_pressed = st.bar_dragged = false;
    if (click) {
      // A click on a stop selects it; elsewhere it adds a stop with the gradient's colour there.
      const StopRef hit = gradient_stop_hit(yb, s.source == GradientSource::Custom ? s.colors : colours,
                                            s.source == GradientSource::Custom ? s.alphas : alphas, bmin, bmax, yt,
                                            mouse.x, mouse.y);
      if (hit.kind != StopKind::None) {
        st.selected = hit;
      } else {
        // Sampled from the gradient as drawn, before the new stop joins the list, so adding it at
        // t keeps the colour seen there.
        const std::array<float, 4> c = g.color_at(t);
        make_custom(s, main, second);
        // The middle of the bar divides the two kinds: at or above it the click adds an opacity
        // stop, below it a colour stop. Only the matching part of the sampled colour is used.
        if (mouse.y <= (bmin.y + bmax.y) * 0.5f) {
          const AlphaStopValues added{t, c[3], 0.5f};
          s.alphas.push_back(added);
          const std::optional<size_t> i = sort_and_find(s.alphas, added);
          st.selected = i ? StopRef{StopKind::Opacity, *i} : StopRef{};
        } else {
          // A new stop starts with its midpoint at 0.5, halfway to the next stop.
          const ColorStopValues added{t, c[0], c[1], c[2], 0.5f};
          s.colors.push_back(added);
          const std::optional<size_t> i = sort_and_find(s.colors, added);
          st.selected = i ? StopRef{StopKind::Colour, *i} : StopRef{};
        }
      }
    }
  }
  ImGui::Dummy(ImVec2(1.0f, 4.0f));
  gradient_stop_fields(cx);
  ImGui::Dummy(ImVec2(1.0f, 4.0f));
  gradient_dither_options(cx);
  gradient_mixing_row(cx);
}
