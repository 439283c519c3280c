/*
 * Runs the two size dialogs from command to result. A command closes an open size dialog and opens
 * a new one filled from the active document; each frame draw loads the saved preferences, lets the
 * grids edit the cells inside the modal, and stores the preferences again. The document stays
 * untouched until an Ok answer, when confirm reads the cells and the saved fill and starts the
 * change. The preferences must therefore be written before confirm runs.
 */
#include "features/size/size_dialog.h"

#include <imgui.h>

#include <string>

#include "features/size/size_logic.h"
#include "features/size/size_widgets.h"
#include "document/document.h"
#include "host/open_document.h"
#include "host/services/documents/document_ops.h"
#include "host/services/tools/tools_service.h"
#include "host/services/commands/commands_service.h"
#include "kit/i18n.h"
#include "kit/modal_host.h"
#include "kit/widgets.h"
#include "settings/settings.h"
#include "shell/window.h"
#include "host/services/window/window_service.h"

namespace {

using size_ui::Answer;

// Both casts rely on SizeUnit and io::Unit numbering their units alike; reordering one of them
// alone would silently change the meaning of the stored unit.
io::Unit io_unit(SizeUnit u) { return static_cast<io::Unit>(u); }
SizeUnit settings_unit(io::Unit u) { return static_cast<SizeUnit>(u); }

void hint(std::string_view s) { widgets::hint_label(s); }

// Tests the item drawn just before the call, so it has to follow the caption or field it explains
// directly.
void tooltip(uint8_t lang, const char* key) {
  if (ImGui::IsItemHovered()) widgets::set_tooltip("%s", std::string(i18n::tr(lang, key)).c_str());
}

void title_and_now(uint8_t lang, const char* title, const size_ui::SizeFrame& now) {
  widgets::text(i18n::tr(lang, title), 16.0f, widgets::LIGHT, true);
  ImGui::Dummy(ImVec2(0, 4));
  hint(i18n::tr_args(lang, "size.now", {now.width, now.height}));
  ImGui::Dummy(ImVec2(0, 12));
}

// Takes the new size as plain numbers, so both kinds of dialog can use it with their own cells.
void change_line(uint8_t lang, const size_ui::SizeFrame& now, uint64_t w, uint64_t h) {
  ImGui::Dummy(ImVec2(0, 12));
  widgets::text(size_ui::change_line(lang, now.width, now.height, w, h), 13.0f, widgets::LIGHT);
  // A number beyond the largest size is limited to it; the user is told rather than left to notice.
  if (const std::optional<std::string> note = size_ui::clamped_note(lang)) widgets::text(*note, 12.0f, widgets::ACCENT);
}

// Three rows of three buttons; a click moves the anchor there.
void anchor_grid(uint8_t& column, uint8_t& row, bool wider, bool taller) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(3, 3));
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      if (c > 0) ImGui::SameLine();
      // Taken before the button is drawn, so a click in this pass cannot alter it. The pushes and
      // the pop below both depend on it.
      const bool here = c == column && r == row;
      const std::optional<uint32_t> glyph = size_ui::anchor_glyph(c, r, column, row, wider, taller);
      ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(here ? widgets::DARK : widgets::LIGHT));
      if (here) {
        ImGui::PushStyleColor(ImGuiCol_Button, ImGui::ColorConvertU32ToFloat4(widgets::ACCENT));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImGui::ColorConvertU32ToFloat4(widgets::ACCENT));
      }
      // The number after ## is the button's index from 0 to 8; row 2, column 1 gives 2 * 3 + 1 =
      // 7. Buttons without a glyph have the same empty caption, and ImGui would take them for one
      // button without it.
      const std::string label =
          (glyph ? widgets::utf8(*glyph) : std::string()) + "##anchor" + std::to_string(r * 3 + c);
      if (ImGui::Button(label.c_str(), ImVec2(28, 28))) column = uint8_t(c), row = uint8_t(r);
      // The anchor's own button pushed three colours, the others one. Popping a different number
      // would leave ImGui's colour stack unbalanced.
      ImGui::PopStyleColor(here ? 3 : 1);
    }
  ImGui::PopStyleVar();
}

void fill_combo(uint8_t lang, Fill& fill) {
  static constexpr const char* KEYS[] = {"canvas.fill.none", "canvas.fill.white", "canvas.fill.black", "colors.main",
                                         "colors.secondary"};
  ImGui::SetNextItemWidth(160.0f);
  // KEYS follows the numbering of Fill. The limit of 4 keeps a stored value beyond the list from
  // reading past the array; such a value shows the last entry and stays unchanged until the user
  // picks one.
  const uint8_t at = std::min<uint8_t>(static_cast<uint8_t>(fill), 4);
  if (ImGui::BeginCombo("##canvas-fill", std::string(i18n::tr(lang, KEYS[at])).c_str())) {
    size_ui::close_list_on_escape();
    for (uint8_t i = 0; i < 5; ++i)
      if (ImGui::Selectable(std::string(i18n::tr(lang, KEYS[i])).c_str(), i == at)) fill = static_cast<Fill>(i);
    ImGui::EndCombo();
  }
}

}  // namespace

std::unique_ptr<SizeDialog> SizeDialog::image(const Document& d) {
  // The note about a limited entry is kept outside the dialog, so one left by an earlier dialog
  // would otherwise show up in this one.
  size_ui::forget_clamped_entry();
  auto dialog = std::make_unique<SizeDialog>();
  dialog->kind = Kind::Image;
  dialog->image_cells.new_width = d.width;
  dialog->image_cells.new_height = d.height;
  // Storing the resolution as a float can shift it slightly. resolution_changed ignores
  // differences below 0.001, so a field nobody touched does not count as a change.
  dialog->image_cells.resolution = static_cast<float>(d.resolution());
  dialog->image_cells.keep_proportions = true;
  return dialog;
}

// Unit and relative mode are not set here because draw loads them from the preferences each frame.
// The anchor keeps its initial column 1 and row 1, the middle.
std::unique_ptr<SizeDialog> SizeDialog::canvas(const Document& d) {
  size_ui::forget_clamped_entry();
  auto dialog = std::make_unique<SizeDialog>();
  dialog->kind = Kind::Canvas;
  dialog->canvas_cells.new_width = d.width;
  dialog->canvas_cells.new_height = d.height;
  return dialog;
}

// Draws one frame and returns true when the dialog is finished: after Ok, after Cancel, or when no
// document is active. In that last case it leaves before the preferences are touched.
bool SizeDialog::draw(feature::Context& cx) {
  OpenDocument* tab = cx.ops().active_document();
  if (!tab) return true;
  const Document& d = tab->session.document;
  const uint8_t lang = cx.lang();
  // Read from the document again each frame, so the current size shown and the conversions follow
  // the document rather than the moment of opening.
  const size_ui::SizeFrame now{d.width, d.height, d.resolution(), lang};
  SizePrefs& prefs = cx.settings().size;
  // The unit and fill chosen here stay chosen even when the dialog is then cancelled.
  image_cells.unit = io_unit(prefs.unit);
  canvas_cells.unit = io_unit(prefs.canvas_unit);
  canvas_cells.relative = prefs.relative;
  // The list edits this copy, which goes back into the preferences once the modal has been drawn.
  Fill fill = prefs.fill;
  Answer answer = Answer::None;
  ModalStyle style;
  style.width = 440.0f;
  // Read before the fields are drawn and handed to ok_cancel_row, which does not take Enter as Ok
  // while text has the focus.
  const bool text_focus = cx.main_window().text_focus();
  // An Escape while one of the lists is open closes that list, not the dialog.
  if (ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) escape_pressed(cx.window().input(), true);
  // Image Size converts with its own resolution, Canvas Size with the document's.
  size_ui::SizeFrame image_now = now;
  image_now.ppi = image_cells.resolution;
  const std::string id(modal_id());
  // The body writes answer, fill and the cells through references, so the code after the call
  // depends on the body having run by then.
  const ModalResponse r = show_modal(id.c_str(), style, cx.main_window().modal_frame(), cx.window().input(), [&] {
    if (kind == Kind::Image) {
      title_and_now(lang, "size.image.title", image_now);
      if (ImGui::BeginTable("##image-size-grid", 3, ImGuiTableFlags_SizingFixedFit)) {
        size_ui::image_size_grid(image_cells, image_now);
        ImGui::EndTable();
      }
      change_line(lang, now, image_cells.new_width, image_cells.new_height);
      hint(size_ui::print_size_line(lang, image_cells.new_width, image_cells.new_height, image_cells.resolution));
    } else {
      title_and_now(lang, "size.canvas.title", now);
      if (ImGui::BeginTable("##canvas-size-grid", 3, ImGuiTableFlags_SizingFixedFit)) {
        size_ui::canvas_size_grid(canvas_cells, now);
        ImGui::EndTable();
      }
      ImGui::Dummy(ImVec2(0, 8));
      if (ImGui::BeginTable("##canvas-anchor-fill", 2, ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        widgets::text(i18n::tr(lang, "canvas.anchor"), 13.0f, widgets::LIGHT);
        tooltip(lang, "canvas.anchor.tip");
        ImGui::TableNextColumn();
        // Only a side that really grows counts as wider or taller; an unchanged side is treated
        // like a shrinking one.
        anchor_grid(anchor_column, anchor_row, canvas_cells.new_width > d.width, canvas_cells.new_height > d.height);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::AlignTextToFramePadding();
        widgets::text(i18n::tr(lang, "canvas.fill"), 13.0f, widgets::LIGHT);
        tooltip(lang, "canvas.fill.tip");
        ImGui::TableNextColumn();
        fill_combo(lang, fill);
        ImGui::EndTable();
      }
      change_line(lang, now, canvas_cells.new_width, canvas_cells.new_height);
      // One smaller side is enough for the hint: going from 800 x 600 to 1000 x 500 still cuts 100
      // rows.
      if (canvas_cells.new_width < d.width || canvas_cells.new_height < d.height) hint(i18n::tr(lang, "canvas.cuts"));
    }
    answer = size_ui::ok_cancel_row(lang, cx.window().input(), text_focus);
  });
  // A button or Enter in the same frame wins over a request to close the modal.
  if (answer == Answer::None && modal_should_close(r)) answer = Answer::Cancel;
  // Has to come before confirm, which takes the fill from the settings and not from the local
  // copy. Only the fields of the dialog's own kind are written, so Image Size leaves the Canvas
  // Size preferences alone.
  if (kind == Kind::Image) {
    prefs.unit = settings_unit(image_cells.unit);
  } else {
    prefs.canvas_unit = settings_unit(canvas_cells.unit);
    prefs.relative = canvas_cells.relative;
    prefs.fill = fill;
  }
  if (answer == Answer::None) return false;
  if (answer == Answer::Ok) confirm(cx);
  return true;
}

// Looks up the active document itself, so it can also be called without draw. Values equal to the
// present ones return early and leave neither a history step nor a commit of pending edits.
void SizeDialog::confirm(feature::Context& cx) const {
  OpenDocument* tab = cx.ops().active_document();
  if (!tab) return;
  const Document& d = tab->session.document;
  // Copied as numbers, so later steps do not depend on the document reference for them.
  const uint64_t cur_w = d.width, cur_h = d.height;
  if (kind == Kind::Image) {
    const uint64_t w = image_cells.new_width, h = image_cells.new_height;
    const float res = image_cells.resolution;
    const bool res_changed = size_ui::resolution_changed(res, d.resolution());
    const bool same_size = w == cur_w && h == cur_h;
    if (same_size && !res_changed) return;
    cx.commands().commit_pending_edits();
    // A new resolution alone needs no resampling: it becomes a history step and a changed number.
    // The history step goes first so that it precedes the change, and the document is looked up
    // again because the calls in between may have affected it.
    if (same_size) {
      cx.commands().push_history("h.image.size");
      if (OpenDocument* t = cx.ops().active_document()) t->session.document.set_resolution(res);
      cx.ops().layer_edited();
      return;
    }
    // The resolution is passed only if it changed; an empty optional stands for no new resolution.
    cx.ops().resize_image(w, h, res_changed ? std::optional<float>(res) : std::nullopt);
    return;
  }
  const uint64_t w = canvas_cells.new_width, h = canvas_cells.new_height;
  if (w == cur_w && h == cur_h) return;
  // Colour and offsets are worked out before pending edits are committed, while d is still known
  // to refer to the document.
  const CanvasFill fill = size_ui::canvas_fill(cx.settings().size.fill, d, cx.tools().main_colour(), cx.tools().secondary_colour());
  const int64_t x = size_ui::anchor_offset(anchor_column, cur_w, w), y = size_ui::anchor_offset(anchor_row, cur_h, h);
  cx.commands().commit_pending_edits();
  cx.ops().resize_canvas(w, h, x, y, fill, std::string(i18n::tr(cx.lang(), "canvas.layer")));
}

void install_size_dialogs(feature::Registry& registry) {
  // Each handler captures its own copy of the command, which decides the kind of dialog when it
  // runs.
  for (const Command c : {Command::ImageSize, Command::CanvasSize})
    registry.add_command({.command = c, .needs_document = true, .run = [c](feature::Context& cx) {
                            OpenDocument* tab = cx.ops().active_document();
                            if (!tab) return;
                            // Closes both kinds, so opening Canvas Size replaces an open Image
                            // Size instead of stacking on it.
                            cx.dialogs().close_all_of<SizeDialog>();
                            const Document& d = tab->session.document;
                            cx.dialogs().open(c == Command::ImageSize ? SizeDialog::image(d) : SizeDialog::canvas(d));
                          }});
}
