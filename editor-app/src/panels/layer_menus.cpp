// The layer menu, the mask menu, "Duplicate to" and the delete button of the layers panel.
#include "panels/layer_menus.h"

#include <imgui.h>

#include <string>

#include "host/open_document.h"
#include "host/services/documents/document_ops.h"
#include "host/services/tools/tools_service.h"
#include "host/services/commands/commands_service.h"
#include "kit/i18n.h"
#include "kit/widgets.h"
#include "parts/layers_model.h"

namespace layer_menus {

namespace {

// "glyph  label", the look of every menu entry.
std::string entry_text(uint32_t glyph, std::string_view label) { return widgets::utf8(glyph) + "  " + std::string(label); }

// True only in the frame the entry is chosen. Calling it is what draws the item, so conditions
// placed before it with && leave the entry out, while `enabled` greys it.
bool entry(uint32_t glyph, std::string_view label, bool enabled = true) {
  return ImGui::MenuItem(entry_text(glyph, label).c_str(), nullptr, false, enabled);
}

// With a document open, the pointed-at layer becomes the one the command works on unless it is targeted.
void select_if_needed(feature::Context& cx, uint64_t id) {
  if (OpenDocument* tab = cx.ops().active_document()) layers::select_if_needed(*tab, id);
}

// Makes the layer the only selected one and the active one; the paint target follows its kind.
void select_alone(feature::Context& cx, uint64_t id) {
  OpenDocument* tab = cx.ops().active_document();
  if (!tab) return;
  const auto i = tab->session.document.index_of(id);
  // An id the document does not hold leaves both the selection and the active layer as they were.
  if (!i) return;
  tab->session.selected_layers = {id};
  layers::set_active(*tab, *i);
}

}  // namespace

// The commands are given no layer and work on the document's state, so an entry selects the row's
// layer before it executes one; the other order would act on whichever layer was active before.
void layer_menu(feature::Context& cx, const RowFacts& f) {
  const uint8_t lang = cx.lang();
  if (entry(0xE1CA, i18n::tr(lang, "layer.duplicate"))) {
    select_if_needed(cx, f.id);
    cx.commands().execute(cx.window(), Command::LayerDuplicate);
  }
  if (ImGui::BeginMenu(entry_text(0xE1CC, i18n::tr(lang, "layer.dup.to")).c_str())) {
    duplicate_to_menu(cx, f.id);
    ImGui::EndMenu();
  }
  if (f.raw && entry(0xE2CA, cx.commands().label(Command::RawImageLayer))) {
    select_if_needed(cx, f.id);
    // 0 targets the pixels and 1 the mask, as in select_layer_and_invert.
    if (OpenDocument* tab = cx.ops().active_document()) tab->session.paint_target = 0;
    cx.commands().execute(cx.window(), Command::RawImageLayer);
  }
  ImGui::Separator();
  // The label reads the active layer's state, which may not be this row's.
  if (entry(0xE04A, cx.commands().label(Command::Clip), cx.commands().available(Command::Clip) || f.clip_shown)) {
    // Availability was asked before this selection; clip_shown enables the entry from the row's
    // own facts as well.
    select_if_needed(cx, f.id);
    cx.commands().execute(cx.window(), Command::Clip);
  }
  if (entry(0xE25E, i18n::tr(lang, "cmd.group"))) {
    select_if_needed(cx, f.id);
    cx.commands().execute(cx.window(), Command::Group);
  }
  if (f.is_group && entry(0xE256, i18n::tr(lang, "cmd.ungroup"))) {
    select_if_needed(cx, f.id);
    cx.commands().execute(cx.window(), Command::Ungroup);
  }
  if (!f.has_mask && entry(0xE18C, i18n::tr(lang, "layer.add.mask"))) {
    select_if_needed(cx, f.id);
    cx.commands().execute(cx.window(), Command::LayerAddMask);
  }
  // A masked layer without pixels is labelled as a mask invert but also passes false, which leaves
  // its target to apply_paint_target_rule.
  if (!f.raw && (f.has_mask || f.is_pixels) &&
      entry(0xE18E, i18n::tr(lang, f.is_pixels ? "cmd.invert" : "layer.mask.invert")))
    select_layer_and_invert(cx, f.index, false);
  ImGui::Separator();
  if (entry(0xE4A6, i18n::tr(lang, "layer.delete"), cx.commands().available(Command::LayerDelete))) {
    select_if_needed(cx, f.id);
    cx.commands().execute(cx.window(), Command::LayerDelete);
  }
}

void mask_menu(feature::Context& cx, uint64_t layer_id, size_t layer_index) {
  const uint8_t lang = cx.lang();
  if (entry(0xE18E, i18n::tr(lang, "layer.mask.invert"))) select_layer_and_invert(cx, layer_index, true);
  if (entry(0xE18C, i18n::tr(lang, "layer.toggle.mask"))) {
    if (OpenDocument* tab = cx.ops().active_document()) {
      select_alone(cx, layer_id);
      // Set after select_alone, whose set_active chooses a target by the layer's kind and could
      // replace the 1.
      tab->session.paint_target = 1;
    }
    cx.commands().execute(cx.window(), Command::LayerToggleMask);
  }
}

// Prepares the tab in full and runs Invert last, so that the command meets the new active layer,
// paint target and view. An index past the end does nothing, the command included.
void select_layer_and_invert(feature::Context& cx, size_t layer_index, bool mask_target) {
  OpenDocument* tab = cx.ops().active_document();
  if (!tab || layer_index >= tab->session.document.layers.size()) return;
  Session& s = tab->session;
  const Layer& l = s.document.layers[layer_index];
  // A selection that already targets the layer is kept whole; otherwise it shrinks to this layer.
  if (!s.layer_is_targeted(l.id)) s.selected_layers = {l.id};
  layers::set_active(*tab, layer_index);
  cx.tools().scan_panel_open() = false;
  s.paint_target = mask_target ? 1 : 0;
  s.apply_paint_target_rule();
  // Only an alpha channel's view is left for the default one. That changes what is shown before
  // any pixel does, hence the flags set here.
  if (tab->channel_view.kind == ChannelView::Kind::Alpha) {
    tab->channel_view = ChannelView{};
    s.view_changed = true;
    tab->view_dirty[0] = tab->view_dirty[1] = true;
  }
  cx.commands().execute(cx.window(), Command::Invert);
}

// The other documents are gathered first and the items drawn afterwards, so no duplication starts
// while for_each_document is still walking the documents.
void duplicate_to_menu(feature::Context& cx, uint64_t row_layer_id) {
  OpenDocument* active = cx.ops().active_document();
  std::vector<std::pair<size_t, std::string>> others;
  cx.ops().for_each_document([&](OpenDocument& d) {
    if (&d == active) return;
    if (auto i = cx.ops().tab_index(d.id())) others.emplace_back(*i, d.name());
  });
  for (const auto& [tab_index, name] : others) {
    // ImGui hides what follows ## but counts it in the item's id, which keeps two documents of the
    // same name apart.
    if (!ImGui::MenuItem((name + "##dup-to-" + std::to_string(tab_index)).c_str())) continue;
    if (active) {
      Session& s = active->session;
      const Layer* a = s.document.active_layer();
      const auto selected = [&](uint64_t id) {
        return std::find(s.selected_layers.begin(), s.selected_layers.end(), id) != s.selected_layers.end();
      };
      // The selection stands if it holds both the active layer and the row, or if the row is the
      // active layer and lies outside it. With A active and {A, B} selected, choosing from B keeps
      // both, while choosing from C leaves only C.
      const bool keep = a && ((selected(a->id) && selected(row_layer_id)) || (!selected(a->id) && a->id == row_layer_id));
      if (!keep) select_alone(cx, row_layer_id);
    }
    cx.ops().duplicate_layers_to_document(tab_index);
  }
  ImGui::Separator();
  if (entry(0xE236, i18n::tr(cx.lang(), "layer.dup.new.doc"))) {
    if (active) {
      const auto& sel = active->session.selected_layers;
      // Here the active layer is not consulted: a row outside the selection becomes the only one
      // selected, even if it is active.
      if (std::find(sel.begin(), sel.end(), row_layer_id) == sel.end()) select_alone(cx, row_layer_id);
    }
    cx.ops().duplicate_layers_to_document(std::nullopt);
  }
}

// Tests the item submitted last, so it has to follow its target directly. The outline shows
// throughout the drag, but the result is true only when the drag ends over the item.
bool drop_outline(const DragState& drag) {
  if (!drag.ids) return false;
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  const ImVec2 m = ImGui::GetIO().MousePos;
  // Compared by hand, as ImGui's IsItemHovered reports false while another item is held active.
  if (m.x < a.x || m.x > b.x || m.y < a.y || m.y > b.y) return false;
  ImGui::GetWindowDrawList()->AddRect(ImVec2(a.x, a.y), ImVec2(b.x, b.y), widgets::ACCENT, 6.0f, 0, 2.0f);
  return drag.ends;
}

// A click executes the delete at once, whereas a drop is only recorded in drag.drop.
void delete_layer_button(feature::Context& cx, DragState& drag) {
  const uint8_t lang = cx.lang();
  const std::string tip = std::string(i18n::tr(lang, "layer.delete")) + "\n" + std::string(i18n::tr(lang, "layer.delete.drag.tip"));
  if (widgets::icon_button("layer-delete", command::icon(Command::LayerDelete), tip, false,
                           cx.commands().available(Command::LayerDelete), 30.0f))
    cx.commands().execute(cx.window(), Command::LayerDelete);
  // Every layer dragged (group contents counted) may not go: at least one layer stays.
  const OpenDocument* tab = cx.ops().active_document();
  if (!drag.ids || !tab) return;
  const std::vector<Layer>& all = tab->session.document.layers;
  // Returning before drop_outline means that a refused drag gets no outline either.
  if (layers::dragged_layer_count(all, *drag.ids) >= all.size()) return;
  if (drop_outline(drag)) drag.drop = Command::LayerDelete;
}

}  // namespace layer_menus
