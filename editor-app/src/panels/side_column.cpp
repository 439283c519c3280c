// The side column of the editing view and its layers area.
#include "panels/side_column.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <string>

#include "host/open_document.h"
#include "host/services/background/background_service.h"
#include "host/services/documents/document_ops.h"
#include "host/services/tools/tools_service.h"
#include "host/services/commands/commands_service.h"
#include "kit/i18n.h"
#include "kit/panel_area.h"
#include "kit/widgets.h"
#include "panels/layers_panel.h"
#include "panels/layers_state.h"
#include "settings/settings.h"

namespace side_column {

namespace {

constexpr ImU32 rgb(int r, int g, int b) { return IM_COL32(r, g, b, 255); }

void no_document(feature::Context& cx) {
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(14, 10));
  if (ImGui::BeginChild("##side-empty", ImVec2(0, 0), false, ImGuiWindowFlags_AlwaysUseWindowPadding)) {
    ImGui::Dummy(ImVec2(0, 8));
    widgets::panel_heading(i18n::tr(cx.lang(), "adj.title"));
    widgets::hint_label(i18n::tr(cx.lang(), "empty.title"));
  }
  ImGui::EndChild();
  ImGui::PopStyleVar();
}

// Draws the top edge of the layers area and, unless folded, makes it a drag handle. `height` is
// the area's height as drawn this frame, so a drag starts from what is on screen and not from the
// stored value.
void grip(feature::Context& cx, bool folded, float height, float max_height) {
  const ImVec2 a = ImGui::GetCursorScreenPos();
  const float w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  bool lit = false;
  if (folded) {
    ImGui::Dummy(ImVec2(w, GRIP_H));
  } else {
    ImGui::InvisibleButton("##layers-grip", ImVec2(w, GRIP_H));
    lit = ImGui::IsItemHovered() || ImGui::IsItemActive();
    Settings& s = cx.settings();
    if (lit) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
    // The double-click is tested first so that a move in the same frame cannot overwrite its 0. A
    // drag never stores 0: going 10 points up from 300 gives 310, and results stay at LAYERS_MIN
    // or above. The upper limit is raised to LAYERS_MIN where max_height is smaller, because
    // std::clamp needs ordered bounds.
    if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
      s.layers_h = 0.0f;
    } else if (ImGui::IsItemActive() && ImGui::GetIO().MouseDelta.y != 0.0f) {
      // Dragging up makes the area taller.
      s.layers_h = std::clamp(height - ImGui::GetIO().MouseDelta.y, LAYERS_MIN, std::max(max_height, LAYERS_MIN));
    }
    if (ImGui::IsItemHovered()) {
      widgets::begin_tooltip();
      ImGui::TextUnformatted(std::string(i18n::tr(cx.lang(), "layers.grip.tip")).c_str());
      widgets::end_tooltip();
    }
  }
  dl->AddLine(ImVec2(a.x, a.y + 0.5f), ImVec2(a.x + w, a.y + 0.5f), rgb(74, 74, 74), 1.0f);
  if (!folded) {
    const ImVec2 c(a.x + w * 0.5f, a.y + GRIP_H * 0.5f);
    dl->AddRectFilled(ImVec2(c.x - 18, c.y - 2), ImVec2(c.x + 18, c.y + 2), lit ? rgb(128, 128, 128) : rgb(90, 90, 90),
                      2.0f);
  }
}

}  // namespace

// Draws the two tab titles as text over invisible buttons. Folded, neither is highlighted, and a
// click on either picks its panel and unfolds the area; `folded` was read before the click, so the
// list appears on the next frame.
void layers_tabs(feature::Context& cx, bool folded) {
  LayersPanelState& st = layers_panel::state(cx);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const char* keys[2] = {"layers.title", "channels.title"};
  for (int t = 0; t < 2; ++t) {
    const bool selected = !folded && st.channels_tab == (t == 1);
    const std::string label(i18n::tr(cx.lang(), keys[t]));
    ImFont* f = widgets::font(12.5f, selected);
    const ImVec2 ts = f->CalcTextSizeA(12.5f, FLT_MAX, 0.0f, label.c_str());
    const ImVec2 a = ImGui::GetCursorScreenPos();
    const ImVec2 size(ts.x + 20.0f, 22.0f);
    if (t > 0) ImGui::SameLine(0, 0);
    // Read after SameLine, which moves the cursor up beside the first tab; highlight and text are
    // placed from here.
    const ImVec2 p = ImGui::GetCursorScreenPos();
    (void)a;
    if (ImGui::InvisibleButton(keys[t], size)) {
      st.channels_tab = t == 1;
      cx.settings().layers_folded = false;
    }
    if (selected) dl->AddRectFilled(p, ImVec2(p.x + size.x, p.y + size.y), rgb(58, 58, 58), 5.0f);
    dl->AddText(f, 12.5f, ImVec2(p.x + 10.0f, p.y + (size.y - ts.y) * 0.5f), selected ? widgets::LIGHT : widgets::HINT,
                label.c_str());
  }
}

// The click goes through the LayersPanel command instead of writing layers_folded here; the glyph
// and the tooltip follow the setting as it was before the click.
void fold_button(feature::Context& cx) {
  const bool folded = cx.settings().layers_folded;
  const std::string glyph = widgets::utf8(folded ? 0xE13C : 0xE136);
  ImFont* f = widgets::font(14.0f);
  const ImVec2 ts = f->CalcTextSizeA(14.0f, FLT_MAX, 0.0f, glyph.c_str());
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const ImVec2 size(ts.x + 8.0f, 22.0f);
  if (ImGui::InvisibleButton("##layers-fold", size)) cx.commands().execute(cx.window(), Command::LayersPanel);
  ImGui::GetWindowDrawList()->AddText(f, 14.0f, ImVec2(p.x + 4.0f, p.y + (size.y - ts.y) * 0.5f), widgets::HINT,
                                      glyph.c_str());
  if (ImGui::IsItemHovered()) {
    std::string tip(i18n::tr(cx.lang(), folded ? "layers.unfold" : "layers.fold"));
    tip += " (" + std::string(command::key_name(Key::F7)) + ")";
    widgets::begin_tooltip();
    ImGui::TextUnformatted(tip.c_str());
    widgets::end_tooltip();
  }
}

// Draws the command buttons under the list and ends a layer drag dropped on one of them. On the
// channels tab it draws the registered channel actions instead and leaves a drag alone.
void layer_action_row(feature::Context& cx, layer_menus::DragState& drag) {
  LayersPanelState& st = layers_panel::state(cx);
  if (st.channels_tab) {
    cx.draw_panels("side/channel-actions");
    return;
  }
  const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  const Command row[] = {Command::LayerNewAdjustment, Command::LayerNew, Command::Group, Command::LayerAddMask,
                         Command::LayerDuplicate, Command::LayerUp, Command::LayerDown};
  for (const Command c : row) {
    const std::string label = cx.commands().label(c);
    const std::string tip = c == Command::LayerNew
                                ? i18n::tr_args(cx.lang(), "layer.new.button.tip", {std::string(i18n::tr(cx.lang(), "layer.new"))})
                                : widgets::label_with_shortcut(label, c);
    const std::string id = "layer-action-" + std::to_string(static_cast<int>(c));
    if (widgets::icon_button(id.c_str(), command::icon(c), tip, false, cx.commands().available(c), 30.0f))
      cx.commands().execute(cx.window(), c == Command::LayerNew && ImGui::GetIO().KeyAlt ? Command::LayerNewDialog : c);
    // Of the buttons in this loop only new and duplicate accept a drop, and both record a
    // duplicate.
    if ((c == Command::LayerNew || c == Command::LayerDuplicate) && layer_menus::drop_outline(drag))
      drag.drop = Command::LayerDuplicate;
    ImGui::SameLine(0, 2);
  }
  // The delete button is set against the right edge. Seven buttons of 30 with gaps of 2 take 224
  // points, so in a row narrower than 254 it follows the last button instead of covering it.
  ImGui::SetCursorScreenPos(ImVec2(std::max(right - 30.0f, ImGui::GetCursorScreenPos().x), ImGui::GetCursorScreenPos().y));
  layer_menus::delete_layer_button(cx, drag);
  if (!drag.drop || !st.layer_drag_ids) return;
  // The ids are moved out and the stored drag emptied before the operation runs, so the list drawn
  // later this frame finds no drag and the same drop cannot act twice. drag.ids points into that
  // storage and must not be read after this.
  const std::vector<uint64_t> ids = std::exchange(st.layer_drag_ids, std::nullopt).value();
  if (*drag.drop == Command::LayerDelete) cx.ops().delete_layers(ids);
  else cx.ops().duplicate_layers(ids);
}

// Lays out from both ends: grip and header down from the top, the action row up from the bottom,
// and the list in what is left. Folded, it stops after the header.
void layers_area(feature::Context& cx, bool folded, float min_height, float max_height) {
  LayersPanelState& st = layers_panel::state(cx);
  const ImVec2 a = ImGui::GetCursorScreenPos();
  const float w = ImGui::GetContentRegionAvail().x;
  const float height = ImGui::GetContentRegionAvail().y;
  (void)min_height;
  grip(cx, folded, height, max_height);
  // Header.
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float hy = a.y + GRIP_H;
  dl->AddRectFilled(ImVec2(a.x, hy), ImVec2(a.x + w, hy + HEADER_H), rgb(43, 43, 43));
  dl->AddLine(ImVec2(a.x, hy + HEADER_H - 0.5f), ImVec2(a.x + w, hy + HEADER_H - 0.5f), rgb(56, 56, 56), 1.0f);
  ImGui::SetCursorScreenPos(ImVec2(a.x + 12.0f + 2.0f, hy + 6.0f + 2.0f));
  ImGui::BeginGroup();
  // The backdrop needs the size of the tabs, which is known only after they are drawn, so the tabs
  // go to channel 1 and the backdrop to channel 0 beneath. A draw list cannot be split again while
  // it is split, so nothing between here and the merge may do so.
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  layers_tabs(cx, folded);
  ImGui::EndGroup();
  const ImVec2 ta = ImGui::GetItemRectMin(), tb = ImGui::GetItemRectMax();
  dl->ChannelsSetCurrent(0);
  dl->AddRectFilled(ImVec2(ta.x - 2, ta.y - 2), ImVec2(tb.x + 2, tb.y + 2), rgb(32, 32, 32), 7.0f);
  dl->ChannelsMerge();
  ImGui::SetCursorScreenPos(ImVec2(a.x + w - 12.0f - 24.0f, hy + 8.0f));
  fold_button(cx);
  if (folded) return;

  // The action row first: a drag let go over its buttons ends there, and the list sees no drag.
  const float strip_h = 5.0f + 30.0f + 6.0f;
  const float strip_y = a.y + height - strip_h;
  dl->AddLine(ImVec2(a.x, strip_y + 0.5f), ImVec2(a.x + w, strip_y + 0.5f), rgb(56, 56, 56), 1.0f);
  ImGui::SetCursorScreenPos(ImVec2(a.x + 10.0f, strip_y + 5.0f));
  const ImGuiIO& io = ImGui::GetIO();
  // The toolkit puts the pointer at -FLT_MAX when it has no position; a drag is then not taken as
  // ended.
  const bool pointer_known = io.MousePos.x > -FLT_MAX * 0.5f;
  layer_menus::DragState drag;
  drag.ids = st.layer_drag_ids ? &*st.layer_drag_ids : nullptr;
  drag.ends = pointer_known && !ImGui::IsAnyMouseDown();
  ImGui::PushClipRect(ImVec2(a.x, strip_y), ImVec2(a.x + w, a.y + height), true);
  ImGui::BeginGroup();
  ImGui::PushItemWidth(w - 20.0f);
  layer_action_row(cx, drag);
  ImGui::PopItemWidth();
  ImGui::EndGroup();
  ImGui::PopClipRect();

  // The list frame between the header and the action row.
  const float list_y = hy + HEADER_H;
  ImGui::SetCursorScreenPos(ImVec2(a.x, list_y));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12, 8));
  // At the minimum height of 246 the list gets 246 - 50 - 41 - 2 = 153 points. The floor of 1
  // keeps the child from a zero or negative size, which the toolkit reads as space to fill.
  const float list_h = std::max(strip_y - list_y - 2.0f, 1.0f);
  if (ImGui::BeginChild("##layers-list", ImVec2(w, list_h), false,
                        ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar |
                            ImGuiWindowFlags_NoScrollWithMouse)) {
    // Only BeginChild needed the padding; it is popped before the content so that children inside
    // do not inherit it, and on both branches to keep the stack balanced.
    ImGui::PopStyleVar();
    if (st.channels_tab) cx.draw_panels("side/channels");
    else layers_panel::layers_panel(cx);
  } else {
    ImGui::PopStyleVar();
  }
  ImGui::EndChild();
}

// Chooses what the scrolling part shows for the active layer: a scan layer with its panel open
// gets only the scan section, a raw layer can get its development box above the controls, others
// the controls alone. Each way out after the push must pop the item width.
void side_scroll_content(feature::Context& cx) {
  LayersPanelState& st = layers_panel::state(cx);
  OpenDocument* tab = cx.ops().active_document();
  if (!tab) return;
  const Session& s = tab->session;
  const Layer* a = s.document.active_layer();
  ImGui::PushItemWidth(std::max(ImGui::GetContentRegionAvail().x - 12.0f, 1.0f));
  if (cx.tools().scan_panel_open() && a && a->scan) {
    cx.draw_panels("side/scan-layer");
    ImGui::PopItemWidth();
    return;
  }
  if (a && a->raw && s.paint_target == 0 && cx.registry().has_panels("side/raw-layer")) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float box_w = std::max(ImGui::GetContentRegionAvail().x - 18.0f, 1.0f);
    // The box is drawn behind its content at the height the content took last frame (the panel inside may
    // split the draw list itself, so the box cannot be drawn under it afterwards).
    if (st.raw_box_height > 0.0f) {
      const ImVec2 b(top.x + box_w, top.y + st.raw_box_height);
      dl->AddRectFilled(top, b, rgb(39, 39, 39), 8.0f);
      dl->AddRect(top, b, rgb(66, 66, 66), 8.0f, 0, 1.0f);
    }
    ImGui::SetCursorScreenPos(ImVec2(top.x + 8.0f, top.y + 4.0f));
    ImGui::BeginGroup();
    ImGui::PushItemWidth(box_w - 16.0f);
    cx.draw_panels("side/raw-layer");
    ImGui::PopItemWidth();
    ImGui::EndGroup();
    const float bottom = ImGui::GetItemRectMax().y + 6.0f;
    // Content 200 points tall starts 4 below the top and gets 6 under it, so this stores 210; with
    // the gap of 10 the record below holds 220.
    st.raw_box_height = bottom - top.y;
    ImGui::SetCursorScreenPos(ImVec2(top.x, bottom));
    ImGui::Dummy(ImVec2(box_w, 10.0f));
    st.raw_box_record = LayersPanelState::RawBox{tab->id(), bottom + 10.0f - top.y};
  } else {
    st.raw_box_record.reset();
  }
  cx.draw_panels("side/controls");
  ImGui::PopItemWidth();
}

// Splits the column into the layers area, drawn first at the bottom, and the upper part with
// histogram and scrolling controls. The fold state and the heights are read once before drawing,
// so a click or drag in the area changes the layout on the next frame.
void side_panel_column(feature::Context& cx) {
  LayersPanelState& st = layers_panel::state(cx);
  st.rows.clear();  // filled again by the list when it is drawn this frame
  OpenDocument* tab = cx.ops().active_document();
  if (!tab) {
    layers_panel::keep_thumbnails(cx);
    no_document(cx);
    return;
  }
  // No panel step may land between a background operation's step and its result, nor beside a modal edit.
  const bool disabled = !cx.background().is_free() || tab->edit_in_progress();
  // A drag under way is dropped, so it cannot land once the column is enabled again.
  if (disabled) st.layer_drag_ids.reset();
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const Settings& settings = cx.settings();
  const bool folded = settings.layers_folded;
  // Leaves 220 points for the upper part where it can: 800 gives 580, while 400 would give 180 and
  // so yields 246.
  const float max_h = std::max(avail.y - 220.0f, LAYERS_MIN);
  const float h = layers::layers_area_height(avail.y, folded, settings.layers_h,
                                             layers::area_rows(tab->session.document, st.channels_tab));
  ImGui::BeginDisabled(disabled);

  ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + avail.y - h));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(38 / 255.0f, 38 / 255.0f, 38 / 255.0f, 1.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  if (ImGui::BeginChild("##layers-area", ImVec2(avail.x, h), false,
                        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    layers_area(cx, folded, LAYERS_MIN, max_h);
  } else {
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
  }
  ImGui::EndChild();

  ImGui::SetCursorScreenPos(origin);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(14, 10));
  const bool upper = ImGui::BeginChild("##side-upper", ImVec2(avail.x, std::max(avail.y - h, 1.0f)), false,
                                       ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar |
                                           ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleVar();
  if (upper) {
    const ImVec2 top = ImGui::GetCursorScreenPos();
    cx.draw_panels("side/histogram");
    // The scrolling part starts 98 points down whatever height the histogram panel took.
    ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + HISTOGRAM_H + 6.0f));
    // The controls below a development box that just went keep their place on the screen.
    const Layer* a = tab->session.document.active_layer();
    if (st.raw_box_record && st.raw_box_record->document == tab->id() &&
        (!a || !a->raw || tab->session.paint_target != 0)) {
      // An offset of 500 with a record of 220 becomes 280, one of 100 becomes 0. The new value
      // must be set before BeginChild to act on this frame, and clearing the record makes the
      // shift happen once.
      st.side_scroll_offset = std::max(st.side_scroll_offset - st.raw_box_record->height, 0.0f);
      ImGui::SetNextWindowScroll(ImVec2(-1.0f, st.side_scroll_offset));
      st.raw_box_record.reset();
    }
    const float scroll_h = std::max(ImGui::GetContentRegionAvail().y - 4.0f, 1.0f);
    if (ImGui::BeginChild("##side-scroll", ImVec2(0, scroll_h), false)) {
      side_scroll_content(cx);
      // Kept for the correction above, which needs the offset from before the box went.
      st.side_scroll_offset = ImGui::GetScrollY();
    }
    ImGui::EndChild();
  }
  ImGui::EndChild();
  ImGui::EndDisabled();
}

}  // namespace side_column

void install_side_column(feature::Registry& registry) {
  registry.add_panel({feature::PanelPlace::EditingSide, [](feature::Context& cx) { side_column::side_panel_column(cx); }});
}
