/*
 * Lays the strip out from left to right and reads the mouse in the same pass: each tab places an
 * invisible button, then is painted according to that button's hover state. A click only fills in
 * the TabAction that draw returns, so the list is never changed while it is being walked. No state
 * of its own is kept between frames, and the active and unsaved marks arrive with each TabInfo.
 */
#include "panels/tab_bar.h"

#include <imgui.h>

#include <algorithm>

#include "kit/i18n.h"
#include "kit/one_line_label.h"
#include "kit/theme.h"
#include "kit/widgets.h"

namespace tab_bar {

namespace {
constexpr ImU32 TAB_FILL = IM_COL32(38, 38, 38, 255);
constexpr ImU32 TAB_HOVER = IM_COL32(44, 44, 44, 255);
constexpr ImU32 WHITE = IM_COL32(255, 255, 255, 255);
constexpr float SIZE = 12.5f;

void tab_fill(ImDrawList* dl, ImVec2 a, ImVec2 b, ImU32 c) {
  dl->AddRectFilled(a, b, c, 7.0f, ImDrawFlags_RoundCornersTop);
}
}  // namespace

// A name 100 wide gives a tab of 158, one of 30 gives the minimum 110, and one of 300 the maximum
// 230, where the text is cut to 184.
float tab_width(float name_width) { return std::min(230.0f, std::max(110.0f, name_width + 58.0f)); }

TabAction draw(const Rect& r, uint8_t lang, bool library_shown, const std::vector<TabInfo>& tabs) {
  TabAction action;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImFont* f = widgets::font(SIZE);
  // The Library tab.
  const std::string label = widgets::utf8(0xE464) + "  " + std::string(i18n::tr(lang, "lib.title"));
  const ImVec2 ls = f->CalcTextSizeA(SIZE, FLT_MAX, 0, label.c_str());
  const ImVec2 a(r.x0 + 8, r.y0 + 5), b(r.x0 + 8 + ls.x + 28, r.y1);
  ImGui::SetCursorScreenPos(a);
  const bool lib_clicked = ImGui::InvisibleButton("library-tab", ImVec2(b.x - a.x, b.y - a.y));
  const bool lib_hovered = ImGui::IsItemHovered();
  if (library_shown) tab_fill(dl, a, b, TAB_FILL);
  else if (lib_hovered) tab_fill(dl, a, b, TAB_HOVER);
  dl->AddText(f, SIZE, ImVec2(a.x + (b.x - a.x - ls.x) * 0.5f, a.y + (b.y - a.y - ls.y) * 0.5f),
              library_shown ? widgets::LIGHT : widgets::HINT, label.c_str());
  if (lib_hovered)
    widgets::set_tooltip("%s (Ctrl+Shift+L)", i18n::tr(lang, "cmd.lib.toggle").data());
  // Clicking the Library tab while the library is already shown asks for nothing.
  if (lib_clicked && !library_shown) action = {TabAction::Kind::ShowLibrary, 0};
  // The documents.
  float x = b.x + 8;
  for (const TabInfo& t : tabs) {
    // A file name may hold line breaks and any script: one line, with the glyphs it needs baked.
    const std::string title = kit::one_line_label(t.name);
    theme::want_glyphs(title);
    const float nw = f->CalcTextSizeA(SIZE, FLT_MAX, 0, title.c_str()).x;
    const float w = tab_width(nw);
    // Tabs that would start past the right edge are neither drawn nor clickable; one that starts
    // before it keeps its full width.
    if (x > r.x1) break;
    const ImVec2 ta(x, r.y0 + 5), tb(x + w, r.y1);
    const float cy = (ta.y + tb.y) * 0.5f;
    const ImVec2 ca(x + w - 26, cy - 10), cb(x + w - 6, cy + 10);
    ImGui::PushID("tab");
    // The index tells the buttons apart, so two documents with the same name do not share an ID.
    ImGui::PushID(static_cast<int>(t.index));
    ImGui::SetCursorScreenPos(ta);
    const bool clicked = ImGui::InvisibleButton("t", ImVec2(w, tb.y - ta.y));
    const bool hovered = ImGui::IsItemHovered();
    // InvisibleButton answers the left button by default, so the middle click is read separately.
    const bool middle = hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Middle);
    ImGui::PopID();
    ImGui::PopID();
    // The close square is no button of its own: a click belongs to the whole tab, and the
    // pointer's place decides what it means.
    const bool close_hovered = ImGui::IsMouseHoveringRect(ca, cb) && hovered;
    if (t.active) tab_fill(dl, ta, tb, TAB_FILL);
    else if (hovered) tab_fill(dl, ta, tb, TAB_HOVER);
    const std::string name = widgets::elide(title, w - 46, [&](std::string_view s) {
      return f->CalcTextSizeA(SIZE, FLT_MAX, 0, s.data(), s.data() + s.size()).x;
    });
    const ImVec2 ns = f->CalcTextSizeA(SIZE, FLT_MAX, 0, name.c_str());
    dl->AddText(f, SIZE, ImVec2(x + 14, cy - ns.y * 0.5f), t.active ? widgets::LIGHT : widgets::HINT, name.c_str());
    const bool glyph = t.active || hovered;
    if (close_hovered) dl->AddRectFilled(ca, cb, widgets::HOVER, 4.0f);
    if (glyph) {
      const std::string g = widgets::utf8(0xE4F6);
      const ImVec2 gs = f->CalcTextSizeA(12.0f, FLT_MAX, 0, g.c_str());
      dl->AddText(f, 12.0f, ImVec2((ca.x + cb.x - gs.x) * 0.5f, cy - gs.y * 0.5f),
                  close_hovered ? WHITE : widgets::DIM, g.c_str());
    }
    // The dot sits left of the cross while that shows, takes its place when it does not, and
    // disappears while the cross is hovered.
    if (t.unsaved) {
      if (glyph && !close_hovered) dl->AddCircleFilled(ImVec2(x + w - 32, cy), 3.0f, widgets::ACCENT);
      else if (!glyph) dl->AddCircleFilled(ImVec2((ca.x + cb.x) * 0.5f, cy), 3.5f, widgets::ACCENT);
    }
    if (hovered)
      widgets::set_tooltip("%s", t.unsaved ? (title + "\n" + std::string(i18n::tr(lang, "tab.edited"))).c_str()
                                        : title.c_str());
    // Close is tested first because a click on the cross also counts as a click on the tab.
    if ((clicked && close_hovered) || middle) action = {TabAction::Kind::Close, t.index};
    else if (clicked) action = {TabAction::Kind::Activate, t.index};
    x += w + 2;
  }
  return action;
}

}  // namespace tab_bar
