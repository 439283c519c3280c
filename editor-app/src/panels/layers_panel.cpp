// The layers panel's body: blend mode and opacity of the active layer, thumbnails, rows and drops.
#include "panels/layers_panel.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "host/services/documents/document_ops.h"
#include "host/services/view/view_service.h"
#include "parts/layer_row_frame.h"
#include "host/open_document.h"
#include "host/services/tools/tools_service.h"
#include "host/services/commands/commands_service.h"
#include "kit/i18n.h"
#include "kit/one_line_label.h"
#include "kit/theme.h"
#include "kit/typed_slider.h"
#include "kit/widgets.h"
#include "kit/blend_lists.h"
#include "panels/layer_menus.h"
#include "panels/layers_state.h"
#include "shell/window.h"

namespace layers_panel {

using layers::LayerDropTarget;

// Draws the layers panel anew each frame and applies what the user does in it. layers_panel puts
// the blend and opacity controls first, brings the thumbnail textures up to date, then draws the
// scrolling rows. Each row draws itself, handles its own input and returns its screen rectangle;
// layers_panel_list gathers these and uses them to place a drag that lasts over many frames.
// Rename, drag and thumbnails live between frames in LayersPanelState. Changes of visibility,
// blend mode and order push a history step before touching the document and call layer_edited
// after.
LayersPanelState& state(feature::Context& cx) { return cx.state<LayersPanelState>(); }

namespace {

constexpr ImU32 rgb(int r, int g, int b, int a = 255) { return IM_COL32(r, g, b, a); }

// A glyph or text centred on a point.
void centred(ImDrawList* dl, ImVec2 c, float size, ImU32 colour, const std::string& s, bool semibold = false) {
  ImFont* f = widgets::font(size, semibold);
  const ImVec2 ts = f->CalcTextSizeA(size, FLT_MAX, 0.0f, s.c_str());
  // Floored to whole pixels, since text placed between pixels looks blurred.
  dl->AddText(f, size, ImVec2(std::floor(c.x - ts.x * 0.5f), std::floor(c.y - ts.y * 0.5f)), colour, s.c_str());
}

// A text left-aligned at x and vertically centred on y, cut at the clip rectangle's edges glyph by glyph.
void left_centred(ImDrawList* dl, float x, float y, float size, ImU32 colour, const std::string& s, bool semibold,
                  const ImVec4& clip) {
  // Names come from files: a line break would split the row, another script needs its glyphs baked.
  const std::string line = kit::one_line_label(s);
  theme::want_glyphs(line);
  ImFont* f = widgets::font(size, semibold);
  const ImVec2 ts = f->CalcTextSizeA(size, FLT_MAX, 0.0f, line.c_str());
  dl->AddText(f, size, ImVec2(x, std::floor(y - ts.y * 0.5f)), colour, line.c_str(), nullptr, 0.0f, &clip);
}

bool inside(ImVec2 p, ImVec2 a, ImVec2 b) { return p.x >= a.x && p.x <= b.x && p.y >= a.y && p.y <= b.y; }

void tooltip(std::string_view s) {
  widgets::begin_tooltip();
  ImGui::TextUnformatted(s.data(), s.data() + s.size());
  widgets::end_tooltip();
}

// Text trimmed of blanks at both ends.
std::string trimmed(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  // A text of blanks alone ends with a == b and gives an empty string, which rename_field takes as
  // no new name.
  size_t a = 0, b = s.size();
  while (a < b && blank(s[a])) ++a;
  while (b > a && blank(s[b - 1])) --b;
  return std::string(s.substr(a, b - a));
}

// The rename field's buffer: the text cut at a character boundary to fit.
constexpr size_t RENAME_BYTES = 1024;
void fill_buffer(char (&buf)[RENAME_BYTES], const std::string& text) {
  // The loop below steps back only when the text is really cut. If byte 1023 of a 1030-byte text
  // is the second byte of a two-byte letter, n goes from 1023 to 1022 and the whole letter is left
  // out.
  size_t n = std::min(text.size(), RENAME_BYTES - 1);
  while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  std::memcpy(buf, text.data(), n);
  buf[n] = 0;
}

// Draws the rename field in the name area; applies or cancels as the user leaves it.
void rename_field(feature::Context& cx, LayersPanelState& st, const Layer& layer, ImVec2 a, ImVec2 b) {
  ImGui::SetCursorScreenPos(a);
  // ImGui reads a negative width as a distance from the right edge, so a name area squeezed to
  // nothing still asks for 1 px.
  ImGui::SetNextItemWidth(std::max(b.x - a.x, 1.0f));
  const bool first = st.rename_focus_pending;
  if (first) {
    // Must come before the field, as it gives the focus to the next item.
    ImGui::SetKeyboardFocusHere();
    st.rename_focus_pending = false;
  }
  char buf[RENAME_BYTES];
  // The buffer lasts one frame: it is filled from the state here and written back after the field
  // has run.
  fill_buffer(buf, st.rename_edit->text);
  ImGui::InputText("##rename", buf, sizeof buf, ImGuiInputTextFlags_AutoSelectAll);
  st.rename_edit->text = buf;
  // On its first frame the field may not have the focus yet, so the tests for leaving it start on
  // the next one.
  if (first) return;
  // Tested before the deactivation below, because Escape also deactivates the field and the text
  // would otherwise be applied.
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) {
    st.rename_edit.reset();
    return;
  }
  if (!ImGui::IsItemDeactivated()) return;
  // The exchange closes the rename whatever comes of it, also when the name is empty or unchanged.
  // The old value lives until the end of the statement, long enough for trimmed to copy out of it.
  const std::string name = trimmed(std::exchange(st.rename_edit, std::nullopt)->text);
  if (name.empty() || name == layer.name) return;
  // Copied first: layer refers into the document, which the calls below may change.
  const uint64_t id = layer.id;
  cx.commands().push_history("h.rename");
  cx.ops().rename_layer(id, name);
}

}  // namespace

void draw_layer_thumbnail(feature::Context& cx, ImVec2 min, ImVec2 max, uint64_t layer_id, bool is_mask,
                          bool is_adjustment) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // An adjustment layer has no pixels to show and gets a glyph. Its mask is a picture like any
  // other and takes the path below.
  if (is_adjustment && !is_mask) {
    dl->AddRectFilled(min, max, rgb(58, 58, 58), 4.0f);
    centred(dl, ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f), 18.0f, widgets::ACCENT, widgets::utf8(0xE434));
    return;
  }
  // Drawn before the lookups, so a layer whose texture is not made yet shows a dark square.
  dl->AddRectFilled(min, max, rgb(36, 36, 36), 3.0f);
  const OpenDocument* tab = cx.ops().active_document();
  if (!tab) return;
  const LayersPanelState& st = state(cx);
  const auto doc = st.thumbnails.find(tab->id());
  if (doc == st.thumbnails.end()) return;
  const auto it = doc->second.textures.find({layer_id, is_mask});
  if (it == doc->second.textures.end() || !it->second.texture || it->second.width <= 0 || it->second.height <= 0)
    return;
  const float w = float(it->second.width), h = float(it->second.height);
  float s = (max.x - min.x) / w;
  const float sy = (max.y - min.y) / h;
  if (std::isnan(s)) s = sy;
  // The smaller scale fits the whole picture in. A 76 x 38 texture in a 38 px square has scales
  // 0.5 and 1, so it is drawn 38 x 19 with 9.5 px free above and below.
  s = std::min(s, sy);
  const ImVec2 c((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
  const ImVec2 a(c.x - w * s * 0.5f, c.y - h * s * 0.5f), b(c.x + w * s * 0.5f, c.y + h * s * 0.5f);
  // A checkerboard of 5 px cells shows through transparent pixels, the last cells cut at the
  // picture's edge. Mask pictures are opaque and need none.
  if (!is_mask)
    for (int i = 0; a.y + 5.0f * float(i) < b.y; ++i)
      for (int j = 0; a.x + 5.0f * float(j) < b.x; ++j) {
        const ImVec2 q0(a.x + 5.0f * float(j), a.y + 5.0f * float(i));
        const ImVec2 q1(std::min(q0.x + 5.0f, b.x), std::min(q0.y + 5.0f, b.y));
        dl->AddRectFilled(q0, q1, (i + j) % 2 ? rgb(230, 230, 230) : rgb(187, 187, 187));
      }
  dl->AddImage(it->second.texture, a, b, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE);
  dl->AddRect(ImVec2(a.x - 0.5f, a.y - 0.5f), ImVec2(b.x + 0.5f, b.y + 0.5f), rgb(0, 0, 0, 120), 0.0f, 0, 1.0f);
}

// The rectangles worked out while drawing are the ones tested later for tooltips and clicks, so
// what is seen and what reacts stay together. To ImGui the row is a single button; eye, caret,
// thumbnails and name are told apart by position alone. `parents` must belong to the document's
// present layer list.
std::optional<LayerDropTarget> layers_panel_rows(feature::Context& cx, size_t index, float row_height,
                                                 std::span<const std::optional<size_t>> parents) {
  OpenDocument* tab = cx.ops().active_document();
  if (!tab || index >= tab->session.document.layers.size()) return std::nullopt;
  LayersPanelState& st = state(cx);
  Session& s = tab->session;
  const std::vector<Layer>& all = s.document.layers;
  const Layer& layer = all[index];
  const uint64_t id = layer.id;
  const uint8_t lang = cx.lang();
  const ImGuiIO& io = ImGui::GetIO();

  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const float h = row_height;
  // A row scrolled out of sight takes its place and nothing else: long lists cost what they show.
  const bool renaming_here = st.rename_edit && st.rename_edit->layer == id;
  // Rows out of sight are still run in full while they hold the rename field or while a popup is
  // open: both vanish in ImGui as soon as a frame does not submit them.
  if (!ImGui::IsRectVisible(ImVec2(width, h)) && !renaming_here && !ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId)) {
    ImGui::Dummy(ImVec2(width, h));
    return LayerDropTarget{p0.x, p0.y, p0.x + width, p0.y + h, id, layer.is_group(), layers::open_group(all, index)};
  }
  // The layer's id and not its index, so that a pressed button or an open menu stays with its
  // layer when the order changes.
  ImGui::PushID(("layer-" + std::to_string(id)).c_str());
  const bool renaming = st.rename_edit && st.rename_edit->layer == id && st.rename_edit->document == tab->id();
  // The overlap flag lets the rename field, drawn later on top of the row, take the mouse.
  const bool clicked = ImGui::InvisibleButton("##row", ImVec2(width, h), ImGuiButtonFlags_AllowItemOverlap);
  if (renaming) ImGui::SetItemAllowOverlap();
  const bool hovered = ImGui::IsItemHovered();
  const bool row_active = ImGui::IsItemActive();
  // The button reacts to the left mouse button only, so the right one is read from the mouse
  // itself.
  const bool right_clicked = hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right);
  const bool double_clicked = hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
  const ImVec2 p1(p0.x + width, p0.y + h);
  const float x0 = p0.x, y0 = p0.y, x1 = p1.x, y1 = p1.y, cy = (y0 + y1) * 0.5f;
  const size_t d = layers::layer_depth(all, parents, index);
  const bool is_active = index == s.document.active;
  // While this holds, the row gets neither the fill of a selected layer nor the frame around its
  // thumbnail.
  const bool scan_here = cx.tools().scan_panel_open() && is_active && layer.scan.has_value();
  const bool targeted = s.layer_is_targeted(id);
  const bool clip = layers::clip_shown(all, index);
  const Group* group = layer.group();
  ImDrawList* dl = ImGui::GetWindowDrawList();

  // Layout and drawing, in the order the parts stack.
  if (targeted && !scan_here) dl->AddRectFilled(p0, p1, rgb(60, 60, 60), 6.0f);
  else if (hovered) dl->AddRectFilled(p0, p1, rgb(53, 53, 53), 6.0f);
  if (d > 0) {
    const float x = x0 + 24.0f + 14.0f * float(d);
    dl->AddLine(ImVec2(x, y0 + 2.0f), ImVec2(x, y1 - 2.0f), rgb(66, 66, 66), 1.0f);
  }
  const ImVec2 eye_a(x0 + 4.0f, cy - 12.0f), eye_b(x0 + 28.0f, cy + 12.0f);
  centred(dl, ImVec2(x0 + 16.0f, cy), 15.0f, layer.visible ? widgets::LIGHT : widgets::DIM,
          widgets::utf8(layer.visible ? 0xE220 : 0xE224));
  // Each level indents by 14 px: at depth 2 the guide line stands at x0 + 52 and the row's
  // contents start at x0 + 60.
  float X = x0 + 32.0f + 14.0f * float(d);
  // A part that is not drawn keeps a rectangle at x = -FLT_MAX, which no real pointer position is
  // inside. The tooltip code relies on this when it reads `group` and `layer.raw` without testing
  // them.
  ImVec2 caret_a(-FLT_MAX, 0), caret_b(-FLT_MAX, 0);
  if (group) {
    caret_a = ImVec2(X - 1.0f, cy - 12.0f);
    caret_b = ImVec2(X + 15.0f, cy + 12.0f);
    centred(dl, ImVec2(X + 7.0f, cy), 13.0f, widgets::HINT, widgets::utf8(group->collapsed ? 0xE13A : 0xE136));
    X += 16.0f;
  }
  ImVec2 clip_a(-FLT_MAX, 0), clip_b(-FLT_MAX, 0);
  if (clip) {
    clip_a = ImVec2(X, cy - 12.0f);
    clip_b = ImVec2(X + 14.0f, cy + 12.0f);
    centred(dl, ImVec2(X + 7.0f, cy), 13.0f, widgets::HINT, widgets::utf8(0xE04A));
    X += 16.0f;
  }
  // Leaves 6 px above and below: a 50 px row has 38 px thumbnails.
  const float side = h - 12.0f;
  const ImVec2 thumb_a(X, y0 + 6.0f), thumb_b(X + side, y0 + 6.0f + side);
  if (group) {
    dl->AddRectFilled(thumb_a, thumb_b, rgb(58, 58, 58), 4.0f);
    centred(dl, ImVec2(X + side * 0.5f, thumb_a.y + side * 0.5f), 20.0f, widgets::LIGHT,
            widgets::utf8(group->collapsed ? 0xE25A : 0xE256));
  } else {
    draw_layer_thumbnail(cx, thumb_a, thumb_b, id, false, layer.is_adjust());
  }
  // The frame tells where painting goes: paint_target 0 frames the pixels, 1 frames the mask
  // further down.
  if (is_active && !scan_here && layer.is_pixels() && s.paint_target == 0)
    dl->AddRect(ImVec2(thumb_a.x - 2, thumb_a.y - 2), ImVec2(thumb_b.x + 2, thumb_b.y + 2), widgets::ACCENT, 4.0f, 0,
                1.5f);
  ImVec2 raw_a(-FLT_MAX, 0), raw_b(-FLT_MAX, 0);
  if (layer.raw) {
    // A 38 px thumbnail gives a badge of about 16 px. It hangs 2 px over the corner and has a
    // tooltip but no click of its own: a press on it counts for the thumbnail or the row beneath.
    const float bs = std::clamp(0.42f * side, 12.0f, 17.0f);
    raw_b = ImVec2(thumb_b.x + 2.0f, thumb_b.y + 2.0f);
    raw_a = ImVec2(raw_b.x - bs, raw_b.y - bs);
    dl->AddRectFilled(raw_a, raw_b, rgb(0, 0, 0, 200), 4.0f);
    dl->AddRect(ImVec2(raw_a.x + 0.5f, raw_a.y + 0.5f), ImVec2(raw_b.x - 0.5f, raw_b.y - 0.5f), rgb(40, 40, 40, 40),
                4.0f, 0, 1.0f);
    centred(dl, ImVec2((raw_a.x + raw_b.x) * 0.5f, (raw_a.y + raw_b.y) * 0.5f), bs - 4.0f,
            layer.raw->source_can_decode() ? widgets::LIGHT : widgets::ACCENT, widgets::utf8(0xE00A));
  }
  ImVec2 mask_a(-FLT_MAX, 0), mask_b(-FLT_MAX, 0);
  float name_x = thumb_b.x + 10.0f;
  if (layer.mask) {
    mask_a = ImVec2(thumb_b.x + 6.0f, thumb_a.y);
    mask_b = ImVec2(mask_a.x + side, thumb_b.y);
    draw_layer_thumbnail(cx, mask_a, mask_b, id, true, false);
    if (!layer.mask_enabled) {
      dl->AddLine(mask_a, mask_b, rgb(220, 70, 60), 2.0f);
      dl->AddLine(ImVec2(mask_b.x, mask_a.y), ImVec2(mask_a.x, mask_b.y), rgb(220, 70, 60), 2.0f);
    }
    if (is_active && s.paint_target == 1)
      dl->AddRect(ImVec2(mask_a.x - 2, mask_a.y - 2), ImVec2(mask_b.x + 2, mask_b.y + 2), widgets::ACCENT, 4.0f, 0,
                  1.5f);
    name_x = mask_b.x + 10.0f;
  }
  const float name_x1 = x1 - 6.0f;
  if (renaming) {
    rename_field(cx, st, layer, ImVec2(name_x, y0 + 12.0f), ImVec2(name_x1, y1 - 12.0f));
  } else if (name_x1 > name_x) {
    const ImVec4 clip(name_x, y0, name_x1, y1);
    // With a subtitle the name moves up 8 px to make room for the second line; without one it
    // stays centred.
    const std::string sub = layers::layer_subtitle(layer, lang);
    const bool dimmed = layers::layer_dimmed(all, parents, index);
    left_centred(dl, name_x, sub.empty() ? cy : cy - 8.0f, 13.0f, dimmed ? widgets::HINT : widgets::LIGHT, layer.name,
                 true, clip);
    if (!sub.empty()) left_centred(dl, name_x, cy + 9.0f, 11.5f, widgets::HINT, sub, false, clip);
  }

  // Tooltips by the part under the pointer.
  const ImVec2 m = io.MousePos;
  // No tooltips during a drag, where they would cover the drop marker.
  if (hovered && !st.layer_drag_ids) {
    if (inside(m, eye_a, eye_b)) tooltip(i18n::tr(lang, "layer.visibility"));
    else if (inside(m, caret_a, caret_b)) tooltip(i18n::tr(lang, group->collapsed ? "group.expand" : "group.collapse"));
    else if (inside(m, clip_a, clip_b)) tooltip(i18n::tr(lang, "layer.clipped.tip"));
    else if (inside(m, raw_a, raw_b))
      tooltip(i18n::tr(lang, layer.raw->source_can_decode() ? "layer.raw.tip" : "layer.raw.missing.tip"));
    else if (inside(m, mask_a, mask_b))
      tooltip(i18n::tr(lang, layer.mask_enabled ? "layer.target.mask" : "layer.mask.off"));
    else if (!renaming) tooltip(i18n::tr(lang, "layer.rename"));
  }

  // Input: the first part that applies ends the row's handling.
  const ImVec2 press = io.MouseClickedPos[0];
  // A drag let go over its own row also looks like a click to the button. The flag blocks it:
  // layers_panel_list clears it only after the rows of the release frame are drawn.
  const bool click = clicked && !st.drag_in_gesture;
  const layers::ClickKeys keys{io.KeyShift, io.KeyCtrl};
  bool& scan_open = cx.tools().scan_panel_open();
  // Copied before any input is handled, so the menu below does not read the layer after an edit.
  const layer_menus::RowFacts facts{index,          id,          static_cast<bool>(layer.raw), clip,
                                    group != nullptr, layer.mask.has_value(), layer.is_adjust(), layer.is_pixels()};
  if (click && inside(press, eye_a, eye_b)) {
    cx.commands().push_history("h.visibility");
    if (Layer* l = s.document.layer_by_id(id)) l->visible = !l->visible;
    cx.ops().layer_edited();
  } else if (click && group && inside(press, caret_a, caret_b)) {
    // Unlike the eye, folding a group pushes no history step and does not call layer_edited.
    if (Layer* l = s.document.layer_by_id(id))
      if (auto* g = std::get_if<Group>(&l->kind)) g->collapsed = !g->collapsed;
  } else if (layer.mask && (click || right_clicked) &&
             inside(click ? press : m, mask_a, mask_b)) {
    // The right button is taken here too; otherwise it would fall through to the layer menu at the
    // end of the chain.
    if (right_clicked) {
      ImGui::OpenPopup("mask-menu");
    } else if (keys.shift) {
      // The command is given no layer, so this one is first made the only selected and the active
      // one, with its mask as the target.
      s.selected_layers = {id};
      layers::set_active(*tab, index);
      s.paint_target = 1;
      cx.commands().execute(cx.window(), Command::LayerToggleMask);
    } else {
      layers::select_layer_row(*tab, id, index, true, keys, scan_open);
    }
  } else if (click && inside(press, thumb_a, thumb_b)) {
    layers::select_layer_row(*tab, id, index, false, keys, scan_open);
  } else if (double_clicked && m.x >= name_x && m.x <= name_x1) {
    // A double click is seen on the second press, before the button reports its click on release,
    // so the click branches above have not caught it.
    st.rename_edit = LayersPanelState::Rename{tab->id(), id, layer.name};
    st.rename_focus_pending = true;
  } else if (click) {
    // The rest of the row passes on the present target: someone painting on a mask stays on masks
    // when changing layers this way.
    layers::select_layer_row(*tab, id, index, s.paint_target == 1, keys, scan_open);
  } else if (row_active && ImGui::IsMouseDragging(ImGuiMouseButton_Left) && !st.drag_in_gesture) {
    // Dragging a selected row takes the whole selection along; a row outside it goes alone and
    // leaves the selection as it is.
    st.layer_drag_ids = targeted ? s.targeted_layer_ids() : std::vector<uint64_t>{id};
    st.drag_in_gesture = true;
  } else if (right_clicked) {
    ImGui::OpenPopup("layer-menu");
  }
  // Both popups must begin before PopID: they were opened under this row's ID and would not be
  // found outside it.
  if (ImGui::BeginPopup("layer-menu")) {
    layer_menus::layer_menu(cx, facts);
    ImGui::EndPopup();
  }
  if (ImGui::BeginPopup("mask-menu")) {
    layer_menus::mask_menu(cx, id, index);
    ImGui::EndPopup();
  }
  // The rename field moves the cursor. Setting it to the bottom edge and submitting an empty item
  // starts the next row 2 px below, as after a row out of sight.
  ImGui::SetCursorScreenPos(ImVec2(x0, y1));
  ImGui::Dummy(ImVec2(0, 0));
  ImGui::PopID();
  // The document may have changed above: the record is made from what was drawn.
  return LayerDropTarget{x0, y0, x1, y1, id, group != nullptr, layers::open_group(all, index)};
}

// Draws the rows first, then the marker of a running drag, then carries out the drop. The order
// matters, because the drop place is worked out from the rectangles the rows have just returned.
void layers_panel_list(feature::Context& cx, float row_height) {
  LayersPanelState& st = state(cx);
  st.rows.clear();
  OpenDocument* tab = cx.ops().active_document();
  // A rename started in another document is dropped here, without being applied.
  if (st.rename_edit && (!tab || st.rename_edit->document != tab->id())) st.rename_edit.reset();
  // Rows follow each other 52 px apart: 50 px rows and a 2 px gap.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 2.0f));
  if (tab) {
    // The rows are drawn from a copy of the order: a click may change the document while they are drawn.
    const auto parents = layers::parent_indices(tab->session.document.layers);
    const std::vector<size_t> order = layers::visible_layer_rows(tab->session.document.layers, parents);
    for (size_t i : order) {
      // `order` and `parents` describe the list as it was before the loop. When a row's input adds
      // or removes layers they no longer fit, so the loop stops and the next frame draws the new
      // list.
      if (i >= tab->session.document.layers.size() || parents.size() != tab->session.document.layers.size()) break;
      if (auto r = layers_panel_rows(cx, i, row_height, parents)) st.rows.push_back(*r);
      // Checked again, because the row just drawn may have removed layers.
      if (i < tab->session.document.layers.size()) {
        // The rows features keep under the layer's own (a film conversion's).
        feature::LayerRowFrame& under = cx.state<feature::LayerRowFrame>();
        // Set for the length of the draw_panels call and emptied after it, so that no row's index
        // stays behind in the shared state.
        under = {i, parents};
        cx.draw_panels("layers/under-row");
        under = {};
      }
    }
  }
  ImGui::PopStyleVar();
  const ImVec2 free_a = ImGui::GetCursorScreenPos();
  // The free space below the rows is at least 4 px high, also when the list fills the panel.
  const float free_h = std::max(ImGui::GetContentRegionAvail().y - 2.0f, 4.0f);
  ImGui::Dummy(ImVec2(std::max(ImGui::GetContentRegionAvail().x, 1.0f), free_h));

  const ImGuiIO& io = ImGui::GetIO();
  // Must stay below the rows, which still need the flag on the frame of the release.
  if (!ImGui::IsAnyMouseDown()) st.drag_in_gesture = false;
  if (!st.layer_drag_ids) return;
  // ImGui gives -FLT_MAX for a mouse it cannot place; comparing with half of it avoids testing
  // floats for equality.
  const bool pointer_known = io.MousePos.x > -FLT_MAX * 0.5f && io.MousePos.y > -FLT_MAX * 0.5f;
  ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  const ImGuiWindow* win = ImGui::GetCurrentWindow();
  const bool in_list = pointer_known && win->ClipRect.Contains(io.MousePos);
  std::optional<layers::DropPlace> place;
  if (tab)
    place = layers::drop_place(st.rows, io.MousePos.y, free_a.y, in_list, tab->session.document.layers,
                               *st.layer_drag_ids);
  if (place) {
    // `record` is an index into this frame's st.rows, so the rows must not change before this
    // point.
    const LayerDropTarget& r = st.rows[place->record];
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (place->placement == Placement::Into)
      dl->AddRect(ImVec2(r.x0 + 1, r.y0 + 1), ImVec2(r.x1 - 1, r.y1 - 1), widgets::ACCENT, 6.0f, 0, 2.0f);
    else {
      const float y = place->placement == Placement::Above ? r.y0 : r.y1;
      dl->AddLine(ImVec2(r.x0 + 4, y), ImVec2(r.x1 - 4, y), widgets::ACCENT, 2.0f);
    }
  }
  // With the pointer unknown the drag is kept even if the button is up, and ends once a position
  // is known again.
  if (ImGui::IsAnyMouseDown() || !pointer_known) return;
  // Takes the ids and ends the drag before the place is tested, so letting go outside a valid
  // place cancels it.
  const std::vector<uint64_t> ids = std::exchange(st.layer_drag_ids, std::nullopt).value();
  if (!place || !tab) return;
  Session& s = tab->session;
  // The active layer is stored as an index, which the move may leave pointing at another layer.
  // Its id is remembered and looked up again: if layer 1 is active and ends up at 3, 3 becomes
  // active.
  const std::optional<uint64_t> active_id =
      s.document.active_layer() ? std::optional(s.document.active_layer()->id) : std::nullopt;
  cx.commands().push_history("h.layer.move");
  s.document.move_layers(ids, place->placement, place->target);
  if (active_id)
    if (auto i = s.document.index_of(*active_id)) layers::set_active(*tab, *i);
  cx.ops().layer_edited();
}

namespace {

const Layer* active_layer(feature::Context& cx) {
  const OpenDocument* tab = cx.ops().active_document();
  return tab ? tab->session.document.active_layer() : nullptr;
}

}  // namespace

namespace {

// "35 %"; a value that is no number as a dash.
std::string opacity_text(float v) {
  if (!std::isfinite(v)) return "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.0f %%", double(v));
  return buf;
}

}  // namespace

// Each control works on a local copy of its value and writes it to the layer only after a change.
// The layer is looked up again for each write, as pushing history comes in between.
void blend_and_opacity(feature::Context& cx) {
  const uint8_t lang = cx.lang();
  OpenDocument* tab = cx.ops().active_document();
  const Layer* a = active_layer(cx);
  const Group* g = a ? a->group() : nullptr;
  // Pass through is a flag of the group and not a blend mode, but the list shows both, so it gets
  // a value of its own here.
  uint8_t selection = a ? (g && g->pass_through ? blend_lists::PASS_THROUGH : static_cast<uint8_t>(a->blend)) : 0;
  // 2 stands for a layer that is no group; 0 and 1 are a group's flag. Only groups are offered
  // pass through.
  const uint8_t group_state = g ? uint8_t(g->pass_through) : 2;
  const uint8_t before = selection;
  ImGui::Dummy(ImVec2(0, 2));
  widgets::text(i18n::tr(lang, "layer.blend"), 13.0f, widgets::HINT);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(-FLT_MIN);
  ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(FLT_MAX, 440.0f));
  if (ImGui::BeginCombo("##blend", std::string(i18n::tr(lang, blend_lists::selection_key(selection))).c_str())) {
    if (group_state < 2) {
      blend_lists::blend_mode_choice(lang, selection, blend_lists::PASS_THROUGH);
      if (ImGui::IsItemHovered()) tooltip(i18n::tr(lang, "blend.pass_through.tip"));
    }
    // Without a document the list counts as RGB; in other modes the colour-only entries are passed
    // false.
    const bool rgb_document = !tab || tab->session.document.mode == Mode::Rgb;
    for (int8_t line : blend_lists::LINES) {
      if (line == blend_lists::SEPARATOR) {
        ImGui::Separator();
        continue;
      }
      const auto mode = static_cast<uint8_t>(line);
      blend_lists::blend_mode_choice(lang, selection, mode, rgb_document || !blend_lists::colour_only(mode));
    }
    ImGui::EndCombo();
  }
  // Picking the entry already chosen leaves the value alone and pushes no history step.
  if (selection != before) {
    cx.commands().push_history("h.blend");
    if (tab)
      if (Layer* l = tab->session.document.active_layer()) {
        // Choosing an ordinary mode switches pass through off. Choosing pass through leaves
        // `blend` as it was, so the group's earlier mode is not lost.
        if (auto* lg = std::get_if<Group>(&l->kind)) lg->pass_through = selection == blend_lists::PASS_THROUGH;
        if (selection != blend_lists::PASS_THROUGH && selection < BLEND_MODE_COUNT)
          l->blend = static_cast<BlendMode>(selection);
      }
    cx.ops().layer_edited();
  }

  // Fetched again, because the blend change above may have made the pointer stale.
  a = active_layer(cx);
  // Layers store opacity from 0 to 1 and the slider shows 0 to 100: 35 is written back as 0.35.
  // Without a layer it shows 100.
  float value = a ? a->opacity * 100.0f : 100.0f;
  const widgets::TypedSliderSpec spec{0.0f, 100.0f, 100.0f, 0, opacity_text, i18n::tr(lang, "layer.opacity.tip")};
  // A value that is no number (read from a file) is no change: it would otherwise push a step every frame.
  if (widgets::typed_slider(i18n::tr(lang, "layer.opacity"), value, spec).changed && !std::isnan(value)) {
    // A slider drag changes the value on many frames; a step is pushed only on those where
    // begin_gesture_step returns true.
    if (cx.tools().begin_gesture_step()) cx.commands().push_history("h.opacity");
    if (tab)
      if (Layer* l = tab->session.document.active_layer()) l->opacity = std::clamp(value, 0.0f, 100.0f) / 100.0f;
    cx.ops().layer_edited();
  }
  ImGui::Dummy(ImVec2(0, 4));
}

// The time a frame may spend making layer thumbnails.
constexpr std::chrono::milliseconds THUMBNAILS_PER_FRAME{8};

void keep_thumbnails(feature::Context& cx) {
  LayersPanelState& st = state(cx);
  layers::TextureHooks hooks = st.hooks;
  // Hooks already set in the state win over the renderer's. With neither, they stay empty, which
  // the thumbnail code tests for before each call.
  if (!hooks.create)
    if (UiRenderer* r = cx.window().renderer_if_any()) hooks = layers::renderer_hooks(*r);
  std::set<uint64_t> open;
  cx.ops().for_each_document([&](OpenDocument& d) { open.insert(d.id()); });
  // Stands before the early returns, so the textures of closed documents are released even when no
  // document is left open.
  for (auto it = st.thumbnails.begin(); it != st.thumbnails.end();) {
    if (open.count(it->first)) {
      ++it;
      continue;
    }
    layers::release_thumbnails(it->second, hooks);
    it = st.thumbnails.erase(it);
  }
  OpenDocument* tab = cx.ops().active_document();
  if (!tab) return;
  Session& s = tab->session;
  // The pictures are made from the reduced copy, so that is brought up to date first.
  s.sync_reduced();
  const auto found = st.thumbnails.find(tab->id());
  const bool missing = found == st.thumbnails.end();
  // Three reasons to go on: something changed, the document has no thumbnails yet, or the last
  // refresh ran out of time.
  if (!s.panels_changed && !missing && !found->second.pending) return;
  // A new photo's picture (tens of milliseconds) comes a frame after the photo itself.
  if (missing && cx.view().first_view_showing()) {
    cx.window().request_repaint();
    return;
  }
  // No refresh while a button is held: painting and slider drags stay smooth; the repaint brings it after.
  if (ImGui::IsAnyMouseDown()) {
    cx.window().request_repaint_after(0.2);
    return;
  }
  // Cleared only when a refresh really follows. The returns above leave it set, so a change made
  // while a button is held is picked up later.
  s.panels_changed = false;
  // A few milliseconds of pictures a frame: thousands of new layers fill in over frames, the window answering.
  layers::DocumentThumbnails& thumbs = st.thumbnails[tab->id()];
  // Only time limits the work, not the number of pictures; one that takes longer than 8 ms is
  // still finished.
  const layers::RefreshLimit limit{SIZE_MAX, std::chrono::steady_clock::now() + THUMBNAILS_PER_FRAME};
  st.uploads += layers::refresh_thumbnails(thumbs, s.reduced.document, hooks, limit);
  if (thumbs.pending) cx.window().request_repaint();
}

void layers_panel(feature::Context& cx) {
  blend_and_opacity(cx);
  // Must run before the rows: they put texture handles in the draw list, and a texture destroyed
  // after that would still be drawn this frame.
  keep_thumbnails(cx);
  const float h = std::max(ImGui::GetContentRegionAvail().y, 0.0f);
  // ImGui takes a height of 0 as all the space left, so at least 1 px is asked for. EndChild is
  // called even when BeginChild returns false, as ImGui requires.
  if (ImGui::BeginChild("##layer-rows", ImVec2(0, std::max(h, 1.0f)), false)) layers_panel_list(cx, ROW_HEIGHT);
  ImGui::EndChild();
}

}  // namespace layers_panel
