/*
 * Draws the merge dialog in two stages held by one object: first the file browser, then a modal
 * that edits the chosen photos' options in place. MergeDialog::draw handles one frame at a time
 * and passes from the first stage to the second by filling the choice and dropping the browser; it
 * returns true once it has nothing more to show. The modal's body answers with a number, and only
 * 1 hands the choice to merge_start. The command registered at the end opens the dialog and is not
 * available while a merge runs.
 */
#include "features/merge/merge_dialog.h"

#include <imgui.h>

#include <algorithm>
#include <string>
#include <utility>

#include "features/merge/merge_start.h"
#include "host/open_document.h"
#include "kit/i18n.h"
#include "kit/modal_host.h"
#include "kit/save_names.h"
#include "kit/widgets.h"
#include "shell/window.h"
#include "host/services/documents/document_ops.h"
#include "host/services/window/window_service.h"

namespace {

using merge::GhostLevel;
using merge::MergeMode;
using merge::PanoProjection;

constexpr ImU32 ERROR_RED = IM_COL32(224, 108, 92, 255);
constexpr MergeMode MODES[] = {MergeMode::Hdr, MergeMode::Panorama, MergeMode::PanoramaHdr};
// Indexed by the number of the mode itself, not by its place in MODES, so the texts must stand in
// the order of the enum's values.
constexpr const char* ABOUT_KEYS[] = {"merge.hdr.about", "merge.pano.about", "merge.panohdr.about"};
// The drop-down casts an index of this table straight to a GhostLevel, so the order here must be
// that of the enum.
constexpr const char* GHOST_KEYS[] = {"merge.ghost.off", "merge.ghost.low", "merge.ghost.medium", "merge.ghost.high"};
constexpr PanoProjection PROJECTIONS[] = {PanoProjection::Spherical, PanoProjection::Cylindrical,
                                          PanoProjection::Perspective};

std::string tr(uint8_t lang, std::string_view key) { return std::string(i18n::tr(lang, key)); }

// Belongs to the item submitted just before the call, since the hover test asks about the last
// item. The text goes through "%s" so that a percent sign in a translation is not read as a
// format.
void tooltip(uint8_t lang, const std::string& key) {
  if (ImGui::IsItemHovered()) widgets::set_tooltip("%s", tr(lang, key).c_str());
}

// A caption before a drop-down on the same row, with its tooltip.
void caption(uint8_t lang, const char* key) {
  ImGui::AlignTextToFramePadding();
  widgets::text(i18n::tr(lang, key), 13.0f, widgets::LIGHT);
  tooltip(lang, std::string(key) + ".tip");
  ImGui::SameLine();
}

void ghost_choice(MergeChoice& c, uint8_t lang) {
  caption(lang, "merge.ghost");
  // A level past the last name is shown as the last one, which keeps the lookup inside the four
  // keys.
  const size_t at = std::min<size_t>(static_cast<size_t>(c.ghost), 3);
  ImGui::SetNextItemWidth(160.0f);
  if (ImGui::BeginCombo("##merge-ghost", tr(lang, GHOST_KEYS[at]).c_str())) {
    for (size_t i = 0; i < 4; ++i)
      if (ImGui::Selectable(tr(lang, GHOST_KEYS[i]).c_str(), i == at)) c.ghost = static_cast<GhostLevel>(i);
    ImGui::EndCombo();
  }
}

void projection_choice(MergeChoice& c, uint8_t lang) {
  caption(lang, "merge.projection");
  ImGui::SetNextItemWidth(160.0f);
  if (ImGui::BeginCombo("##merge-projection", tr(lang, merge::projection_key(c.projection)).c_str())) {
    for (const PanoProjection p : PROJECTIONS) {
      const std::string key = merge::projection_key(p);
      if (ImGui::Selectable(tr(lang, key).c_str(), p == c.projection)) c.projection = p;
      // Asks about the row just submitted, so each projection in the open list explains itself,
      // apart from the caption's own tooltip.
      tooltip(lang, key + ".tip");
    }
    ImGui::EndCombo();
  }
}

void checkbox(uint8_t lang, const char* key, bool& value) {
  // The part from ## on is not drawn but counts for the ImGui id, so two boxes whose translated
  // texts are equal still stay apart.
  const std::string label = tr(lang, key) + "##" + key;
  ImGui::Checkbox(label.c_str(), &value);
  tooltip(lang, std::string(key) + ".tip");
}

// The width ImGui gives a button sized to its text: a text of 30 pixels with a padding of 4 on
// each side makes 38. The body needs it before the buttons are drawn, to place the row.
float button_width(const std::string& text) {
  return ImGui::CalcTextSize(text.c_str()).x + ImGui::GetStyle().FramePadding.x * 2.0f;
}

}  // namespace

FileBrowserOptions merge_picker_options(uint8_t language) {
  FileBrowserOptions o;
  o.title = tr(language, "merge.pick");
  o.filter_name = tr(language, "merge.filter");
  o.extensions = merge_photos::raw_extensions();
  o.multiple = true;
  // The photos are chosen for the merge, not opened.
  o.confirm_key = "browser.choose";
  return o;
}

uint8_t merge_dialog_body(MergeChoice& c, uint8_t lang) {
  uint8_t answer = 2;
  widgets::text(i18n::tr(lang, "merge.title"), 16.0f, widgets::LIGHT, true);
  ImGui::Dummy(ImVec2(0, 8));
  for (size_t i = 0; i < 3; ++i) {
    if (i > 0) ImGui::SameLine();
    const std::string label = tr(lang, merge::mode_key(MODES[i]));
    const std::string id = label + "##merge-mode" + std::to_string(i);
    // The size is measured on the label without its ## part. Left at the default width, the first
    // Selectable would take the rest of the row and leave no room for the kinds after it.
    if (ImGui::Selectable(id.c_str(), c.mode == MODES[i], 0, ImGui::CalcTextSize(label.c_str()))) c.mode = MODES[i];
  }
  ImGui::Dummy(ImVec2(0, 4));
  widgets::text(i18n::tr(lang, ABOUT_KEYS[static_cast<size_t>(c.mode) % 3]), 12.0f, widgets::HINT, false, true);

  ImGui::Dummy(ImVec2(0, 10));
  const size_t n = c.photos.size();
  widgets::text(i18n::tr_args(lang, n == 1 ? "merge.count.one" : "merge.count", {n}), 11.0f, widgets::DIM);
  const float row = ImGui::GetTextLineHeightWithSpacing();
  // Room for one row per photo, at least one, capped at 130 pixels, after which the list scrolls.
  // With rows of 17 pixels, three photos take 55, while ten would need 174 and get 130.
  ImGui::BeginChild("##merge-photos", ImVec2(0, std::min(130.0f, row * float(std::max<size_t>(n, 1)) + 4.0f)));
  for (const auto& p : c.photos) widgets::text(merge::valid_text(p.filename().string()), 12.5f, widgets::LIGHT);
  ImGui::EndChild();
  if (n < 2) widgets::text(i18n::tr(lang, "merge.too_few"), 12.0f, ERROR_RED);

  ImGui::Dummy(ImVec2(0, 10));
  // Each flag excludes the one mode that lacks those options, so PanoramaHdr sets both and shows
  // all four controls.
  const bool hdr = c.mode != MergeMode::Panorama;
  const bool pano = c.mode != MergeMode::Hdr;
  if (hdr) {
    checkbox(lang, "merge.align", c.align);
    ghost_choice(c, lang);
  }
  if (pano) {
    projection_choice(c, lang);
    checkbox(lang, "merge.crop", c.crop);
  }

  ImGui::Dummy(ImVec2(0, 6));
  widgets::text(i18n::tr(lang, "merge.result"), 11.5f, widgets::HINT, false, true);
  ImGui::Dummy(ImVec2(0, 14));
  const std::string go = tr(lang, "merge.go"), cancel = tr(lang, "cancel");
  const float row_width = button_width(go) + ImGui::GetStyle().ItemSpacing.x + button_width(cancel);
  // Moves the two buttons to the right edge: with 380 pixels free and 150 needed the shift is 230.
  // The lower bound of 0 keeps the row from moving left when the buttons are wider than the space.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, ImGui::GetContentRegionAvail().x - row_width));
  ImGui::BeginDisabled(n < 2);
  // The count is tested beside the disabled state too, so 1 is never answered for fewer than two
  // photos.
  if (widgets::primary_button(go) && n >= 2) answer = 1;
  ImGui::EndDisabled();
  ImGui::SameLine();
  if (ImGui::Button(cancel.c_str())) answer = 0;
  return answer;
}

MergeDialog::MergeDialog(uint8_t language, std::optional<std::filesystem::path> folder) {
  FileBrowserOptions o = merge_picker_options(language);
  o.folder = std::move(folder);
  browser.emplace(std::move(o));
}

bool MergeDialog::draw(feature::Context& cx) {
  const uint8_t lang = cx.lang();
  if (browser) {
    file_browser_ui(*browser, lang);
    if (browser->state() == FileBrowser::State::Open) return false;
    // A browser confirmed with nothing chosen ends the dialog just as Cancel does.
    if (browser->state() == FileBrowser::State::Cancelled || browser->chosen().empty()) return true;
    // Read before the reset below destroys the browser. The command falls back on this folder the
    // next time it opens a dialog.
    cx.state<PickerFolders>().last = browser->folder();
    // The exposures are read and the mode guessed here, so the modal drawn from the next frame on
    // starts with its choice complete.
    choice = merge_photos::choose(browser->chosen());
    browser.reset();
    return false;
  }
  if (!choice) return true;
  uint8_t answer = 2;
  ModalStyle style;
  style.width = 420.0f;
  const ModalResponse r = show_modal("##merge", style, cx.main_window().modal_frame(), cx.window().input(),
                                     [&] { answer = merge_dialog_body(*choice, lang); });
  // A button clicked in the body wins over the modal's own request to close; only without a click
  // does closing count as Cancel.
  if (answer == 2 && modal_should_close(r)) answer = 0;
  if (answer == 2) return false;
  // The job gets its own copy of the photos and options, so the choice may go with the dialog
  // afterwards.
  if (answer == 1) merge_start::start(cx, *choice);
  return true;
}

void install_merge_dialog(feature::Registry& registry) {
  const auto no_merge = [](const feature::Context& cx) { return !merge_start::running(cx); };
  registry.add_command({.command = Command::Merge,
                        .available = no_merge,
                        .run =
                            [](feature::Context& cx) {
                              // Tested here as well, so a run that comes without the availability
                              // having been asked still does nothing.
                              if (merge_start::running(cx)) return;
                              // An earlier merge dialog goes first, so repeating the command
                              // leaves a single one, back at its browser.
                              cx.dialogs().close_all_of<MergeDialog>();
                              // Beside the photo in front, else where the last file was chosen.
                              std::optional<std::filesystem::path> doc;
                              if (const OpenDocument* od = cx.ops().active_document())
                                doc = document_folder(od->session.save.path, od->session.source_path);
                              cx.dialogs().open(std::make_unique<MergeDialog>(
                                  cx.lang(), existing_folder({doc, cx.state<PickerFolders>().last})));
                            },
                        .in_library = no_merge});
}
