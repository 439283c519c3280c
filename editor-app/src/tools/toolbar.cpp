/*
 * Draws the column of tool buttons and, for a button that stands for a family of tools, a pop-up
 * with its members. One pass over the buttons handles clicks, holds and right clicks and settles
 * which family is open; the pop-up is drawn after that pass. The open index and the pop-up's last
 * rectangle live in the window's ImGui state storage, so they carry over between frames. Choosing
 * a tool goes through the command service, while the marquee shape is written straight to the
 * settings.
 */
#include "tools/toolbar.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "kit/i18n.h"
#include "kit/modal_host.h"
#include "kit/widgets.h"
#include "settings/settings.h"
#include "shell/window.h"
#include "tools/toolbar_table.h"
#include "host/services/tools/tools_service.h"
#include "host/services/documents/document_ops.h"
#include "host/services/commands/commands_service.h"

namespace toolbar {

namespace {

constexpr float HOLD_SECONDS = 0.35f;
constexpr ImU32 ROW_ACTIVE = IM_COL32(66, 66, 66, 255);
constexpr ImGuiWindowFlags POPUP_FLAGS = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;

// The right and bottom edges are excluded, so a rectangle of all zeros contains no point; the
// pop-up's press test relies on that before a rectangle is stored.
bool in_rect(ImVec2 p, ImVec2 a, ImVec2 b) { return p.x >= a.x && p.y >= a.y && p.x < b.x && p.y < b.y; }

// A member chosen from the pop-up or by the button's own click: its command when the tool changes, its shape.
void choose(feature::Context& cx, const Variant& v) {
  // The shape is set even when the tool stays the same: going from rectangle to ellipse within one
  // tool runs no command and only changes the setting.
  if (cx.tools().tool() != v.tool) cx.commands().execute(cx.window(), v.command);
  if (v.shape != ANY_SHAPE) cx.settings().marquee_ellipse = v.shape == 1;
}

// The rows of a family's pop-up; true when a member was chosen.
bool variants_popup(feature::Context& cx, const Button& b) {
  const uint8_t lang = cx.lang();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 2.0f));
  // The key comes from the family's command, so the rows show the same one.
  const std::string key = single_key_name(b.command);
  bool chosen = false;
  for (size_t i = 0; i < b.variants.size(); ++i) {
    const Variant& v = b.variants[i];
    const bool active = variant_active(v, cx.tools().tool(), cx.settings().marquee_ellipse);
    const std::string label = widgets::utf8(variant_icon(v)) + "   " + variant_label(lang, v.label_key, v.shape);
    // The rows share the id "##variant", so the index is what tells them apart.
    ImGui::PushID(static_cast<int>(i));
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float w = 210.0f;
    const bool clicked = ImGui::InvisibleButton("##variant", ImVec2(w, 28.0f));
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 q(p.x + w, p.y + 28.0f);
    if (active) dl->AddRectFilled(p, q, ROW_ACTIVE, 4.0f);
    else if (hovered) dl->AddRectFilled(p, q, widgets::HOVER, 4.0f);
    // Centres the text in the 28 px row: a 14 px font starts 7 px down.
    const float ty = p.y + (28.0f - ImGui::GetFontSize()) * 0.5f;
    dl->AddText(ImVec2(p.x + 8.0f, ty), active ? IM_COL32_WHITE : widgets::LIGHT, label.c_str());
    if (!key.empty()) {
      const float kw = ImGui::CalcTextSize(key.c_str()).x;
      dl->AddText(ImVec2(q.x - 8.0f - kw, ty), widgets::HINT, key.c_str());
    }
    if (hovered) {
      const std::string tip(i18n::tr(lang, v.tip_key));
      widgets::set_tooltip("%s", tip.c_str());
    }
    if (clicked) {
      choose(cx, v);
      // The loop runs on instead of returning, so the remaining rows are still drawn and the style
      // pushed above is popped.
      chosen = true;
    }
  }
  ImGui::PopStyleVar();
  return chosen;
}

}  // namespace

void toolbar(feature::Context& cx, float height) {
  const std::span<const Button> all = buttons(cx.registry().tools());
  const float s = button_size(height, all.size());
  const bool document = cx.ops().active_document() != nullptr;
  Settings& st = cx.settings();
  const uint8_t lang = cx.lang();
  const ImGuiIO& io = ImGui::GetIO();
  // Storage and ids belong to the current window, so they are taken here, before the pop-up begins
  // a window of its own.
  ImGuiStorage* mem = ImGui::GetStateStorage();
  // Which family's pop-up is open (index + 1, 0 for none) and where it was drawn last frame: one at a time.
  const ImGuiID open_key = ImGui::GetID("variants-open");
  const ImGuiID rect_key = ImGui::GetID("variants-rect");
  // Without a document the open index is cleared, so a pop-up does not come back when a document
  // is opened later.
  int open = document ? mem->GetInt(open_key, 0) : 0;
  if (!document) mem->SetInt(open_key, 0);

  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 3.0f));
  const float avail = ImGui::GetContentRegionAvail().x;
  // Centres the buttons: 44 px available and a 32 px button give an indent of 6; a button wider
  // than the space starts at 0.
  const float x0 = ImGui::GetCursorPosX() + std::max(0.0f, (avail - s) * 0.5f);
  ImVec2 open_anchor(0, 0), open_min(0, 0), open_max(0, 0);
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].rule_before) {
      ImGui::Dummy(ImVec2(1.0f, 2.0f));
      ImGui::Separator();
      ImGui::Dummy(ImVec2(1.0f, 2.0f));
    }
    const Button& b = all[i];
    const bool ellipse = st.marquee_ellipse;
    // Tool and shape are read again for each button because a click handled earlier in this loop
    // may have changed them.
    const ToolId tool = cx.tools().tool();
    const bool selected = button_selected(b, tool, ellipse);
    const Command shown = shown_command(b, tool, ellipse);
    // The open pop-up's own button shows no tooltip over it.
    const bool popup_here = open == static_cast<int>(i) + 1;
    const std::string tip = popup_here ? std::string() : button_tooltip(lang, b, tool, ellipse, cx.commands().label(shown));
    const std::string id = "tool-" + std::to_string(i);
    ImGui::SetCursorPosX(x0);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const ImVec2 q(p.x + s, p.y + s);
    const bool clicked = widgets::icon_button(id.c_str(), widgets::utf8(shown_icon(b, tool, ellipse)), tip, selected,
                                              document, s);
    const bool hovered = document && ImGui::IsItemHovered();
    const bool held = document && ImGui::IsItemActive();
    if (!b.variants.empty()) {
      ImDrawList* dl = ImGui::GetWindowDrawList();
      const ImU32 colour = !document ? widgets::DIM : selected ? widgets::ACCENT : widgets::HINT;
      dl->AddTriangleFilled(ImVec2(q.x - 3, q.y - 8), ImVec2(q.x - 3, q.y - 3), ImVec2(q.x - 8, q.y - 3), colour);
    }
    // The button and its dimmed corner mark are already drawn; input handling below needs a
    // document.
    if (!document) continue;
    if (b.variants.empty()) {
      if (clicked) cx.commands().execute(cx.window(), b.command);
      continue;
    }
    const int mine = static_cast<int>(i) + 1;
    // Remembers, per button, that a hold opened the pop-up, so that the release ending the hold is
    // not taken as a click.
    const ImGuiID held_key = ImGui::GetID((id + "/held-open").c_str());
    if (held) {
      if (io.MouseDownDuration[0] >= HOLD_SECONDS) {
        if (open != mine) {
          open = mine;
          mem->SetBool(held_key, true);
        }
      } else if (open != mine) {
        // A mouse held still sends no events, so a frame is requested every 0.06 s until the hold
        // time has passed; otherwise the pop-up might not open until the mouse moved.
        cx.window().request_repaint_after(0.06);
      }
    }
    const bool secondary = hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right);
    if (clicked) {
      // Must be tested first: the release after a hold also reports a click, and the branches
      // below would close the pop-up just opened.
      if (mem->GetBool(held_key)) {
        mem->SetBool(held_key, false);
      } else if (in_rect(io.MouseClickedPos[0], ImVec2(q.x - 11, q.y - 11), q) || secondary) {
        open = open == mine ? 0 : mine;
      } else {
        if (open == mine) open = 0;
        // The family's first member is chosen only when shown_variant finds none for the current
        // tool and that member's tool is not active. Otherwise a plain click does no more than
        // close the open pop-up.
        if (!shown_variant(b, tool, ellipse) && tool != b.variants[0].tool) {
          const Variant& first = b.variants[0];
          cx.commands().execute(cx.window(), first.command);
          if (first.shape != ANY_SHAPE) st.marquee_ellipse = first.shape == 1;
        }
      }
    } else if (secondary) {
      open = mine;
    }
    // Tested after the input handling, so a pop-up opened in this frame already has its anchor. If
    // the pop-up moves to a later button, that button overwrites the anchor set by the earlier
    // one.
    if (open == mine) {
      open_anchor = ImVec2(q.x + 4.0f, p.y);
      open_min = p;
      open_max = q;
    }
  }
  ImGui::PopStyleVar();

  if (open > 0) {
    const Button& b = all[static_cast<size_t>(open - 1)];
    // Closing rules: Escape, or a press outside both the pop-up (as drawn last frame) and its button.
    const ImVec4 last = mem->GetInt(rect_key + 1, 0) ? ImVec4(mem->GetFloat(rect_key + 2), mem->GetFloat(rect_key + 3),
                                                               mem->GetFloat(rect_key + 4), mem->GetFloat(rect_key + 5))
                                                      : ImVec4(0, 0, 0, 0);
    bool press_outside = false;
    for (int button = 0; button < 3; ++button)
      if (io.MouseClicked[button]) {
        const ImVec2 m = io.MousePos;
        const bool in_popup = in_rect(m, ImVec2(last.x, last.y), ImVec2(last.z, last.w));
        // The button's own rectangle is exempt because a right click opens the pop-up in the very
        // frame of its press; without this it would close again at once.
        if (!in_popup && !in_rect(m, open_min, open_max)) press_outside = true;
      }
    // Escape comes from the frame's key presses: a press and release between two frames is still seen.
    if (escape_pressed(cx.window().input(), true) || press_outside) {
      open = 0;
      mem->SetInt(rect_key + 1, 0);
    } else {
      ImGui::SetNextWindowPos(open_anchor);
      const std::string wid = "##tool-variants-" + std::to_string(open);
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(6, 6));
      ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::GetStyleColorVec4(ImGuiCol_PopupBg));
      bool chosen = false;
      if (ImGui::Begin(wid.c_str(), nullptr, POPUP_FLAGS)) {
        // The flags keep the pop-up from taking focus when it appears, so it is raised explicitly
        // to be drawn above the other windows.
        ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
        chosen = variants_popup(cx, b);
      }
      // End is required even when Begin returns false; the pops then undo the colour and padding
      // pushed before it.
      ImGui::End();
      ImGui::PopStyleColor();
      ImGui::PopStyleVar();
      // The window sizes itself to its content, so its rectangle is read back after drawing and
      // kept for the next frame's press test.
      if (ImGuiWindow* w = ImGui::FindWindowByName(wid.c_str())) {
        mem->SetInt(rect_key + 1, 1);
        mem->SetFloat(rect_key + 2, w->Pos.x);
        mem->SetFloat(rect_key + 3, w->Pos.y);
        mem->SetFloat(rect_key + 4, w->Pos.x + w->Size.x);
        mem->SetFloat(rect_key + 5, w->Pos.y + w->Size.y);
      }
      if (chosen) open = 0;
    }
  }
  // Written once at the end, after clicks, closing rules and a choice in the pop-up have had their
  // say.
  mem->SetInt(open_key, open);
}

}  // namespace toolbar
