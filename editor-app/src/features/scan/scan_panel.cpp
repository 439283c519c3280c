/*
 * Edits the active layer's film conversion through a working copy, once per frame. scan_panel_ui
 * copies the stored settings, draw_controls changes the copy and notes what else was asked for,
 * and carry_out performs those requests and passes the copy to commit_scan. Comparing the copy
 * with the settings the frame began with decides whether anything is written, so an idle frame
 * leaves the document and its history alone. The armed picker is kept outside the panel, in
 * ScanPickState, where the canvas click handler finds it.
 */
#include "features/scan/scan_panel.h"

#include <imgui.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>

#include "host/open_document.h"
#include "kit/i18n.h"
#include "kit/typed_slider.h"
#include "kit/widgets.h"
#include "host/raw_picks.h"
#include "host/services/tools/tools_service.h"
#include "features/scan/correction_text.h"
#include "features/scan/scan_pick_point.h"
#include "scan/films.h"
#include "scan/frame.h"
#include "features/scan/workers/calibration.h"
#include "features/scan/workers/measure.h"
#include "host/services/documents/document_ops.h"
#include "host/services/commands/commands_service.h"
#include "host/services/window/window_service.h"

namespace scanui_panel {

namespace {

// The text is passed as a begin and end pointer because a string_view need not end in a zero byte.
void tooltip_on_hover(std::string_view s) {
  if (!ImGui::IsItemHovered()) return;
  widgets::begin_tooltip();
  ImGui::TextUnformatted(s.data(), s.data() + s.size());
  widgets::end_tooltip();
}

// Calibration needs a known stock: the generic colour and slide stocks have no datasheet of their own.
bool generic(ScanFilm f) { return f == ScanFilm::GenericColor || f == ScanFilm::GenericSlide; }

// The pointer to member lets one loop draw all the corrections, and also identifies the rows to
// leave out for black-and-white film.
struct SliderRow {
  const char* label;
  const char* tip;
  float Scan::*field;
};

constexpr SliderRow SLIDERS[] = {
    {"scan.brightness", "scan.brightness.tip", &Scan::brightness},
    {"scan.contrast", "scan.contrast.tip", &Scan::contrast},
    {"scan.whites", "scan.whites.tip", &Scan::whites},
    {"scan.blacks", "scan.blacks.tip", &Scan::blacks},
    {"scan.warmth", "scan.warmth.tip", &Scan::warmth},
    {"scan.tint", "scan.tint.tip", &Scan::tint},
};

}  // namespace

PanelRequests draw_controls(feature::Context& cx, Scan& work, bool raw_scan_mode) {
  PanelRequests rq;
  const uint8_t lang = cx.lang();
  // Read once, before any control runs. After a medium switch the rest of this frame still lists
  // the old medium's films and sliders, and the next frame shows the new ones.
  const ScanMedium medium = scan_medium(work.film);
  const bool bw = medium == ScanMedium::Bw;
  const auto& pick = cx.state<feature::ScanPickState>().pick;

  widgets::panel_heading(i18n::tr(lang, "scan.group"));
  widgets::hint_label(i18n::tr(lang, "scan.group.tip"));
  ImGui::Dummy(ImVec2(0, 4));

  // Medium.
  constexpr std::pair<ScanMedium, const char*> MEDIA[] = {
      {ScanMedium::Color, "scan.medium.color"}, {ScanMedium::Bw, "scan.medium.bw"}, {ScanMedium::Slide, "scan.medium.slide"}};
  for (size_t i = 0; i < 3; ++i) {
    // The width of the coming button is measured first, so that a button that does not fit starts
    // a new line.
    if (i > 0) widgets::same_line_if_fits(widgets::toggle_button_width(i18n::tr(lang, MEDIA[i].second), medium == MEDIA[i].first));
    ImGui::PushID(static_cast<int>(i));
    // A click on the medium already in use is ignored; otherwise it would replace a chosen stock
    // with the generic one.
    if (widgets::toggle_button(i18n::tr(lang, MEDIA[i].second), medium == MEDIA[i].first) &&
        medium != MEDIA[i].first) {
      work.film = scan::generic_film(MEDIA[i].first);
      rq.remeasure = Remeasure::KeepBase;
    }
    ImGui::PopID();
  }

  // Film.
  ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - 4.0f, 1.0f));
  const std::string_view generic_text = i18n::tr(lang, "scan.film.generic");
  const std::string current = scan::film_label(work.film, generic_text);
  if (ImGui::BeginCombo("##scan-film", current.c_str(), ImGuiComboFlags_HeightLargest)) {
    for (ScanFilm f : scan::films_of(medium)) {
      const bool is_current = f == work.film;
      if (ImGui::Selectable(scan::film_label(f, generic_text).c_str(), is_current) && !is_current) {
        work.film = f;
        rq.remeasure = Remeasure::KeepBase;
      }
    }
    ImGui::EndCombo();
  }
  tooltip_on_hover(i18n::tr(lang, "scan.film.tip"));

  // Lab.
  ImGui::AlignTextToFramePadding();
  const std::string lab_label(i18n::tr(lang, "scan.lab"));
  ImGui::TextUnformatted(lab_label.c_str());
  tooltip_on_hover(i18n::tr(lang, "scan.lab.tip"));
  constexpr std::tuple<ScanLab, const char*, const char*> LABS[] = {
      {ScanLab::Frontier, "scan.lab.frontier", "scan.lab.frontier.tip"},
      {ScanLab::Noritsu, "scan.lab.noritsu", "scan.lab.noritsu.tip"},
      {ScanLab::Neutral, "scan.lab.neutral", "scan.lab.neutral.tip"}};
  for (const auto& [lab, key, tip] : LABS) {
    widgets::same_line_if_fits(widgets::toggle_button_width(i18n::tr(lang, key), work.lab == lab));
    ImGui::PushID(key);
    // The lab is only stored in the working copy. Unlike a change of film it requests no new
    // measurement.
    if (widgets::toggle_button(i18n::tr(lang, key), work.lab == lab)) work.lab = lab;
    tooltip_on_hover(i18n::tr(lang, tip));
    ImGui::PopID();
  }

  // The print corrections; warmth and tint mean nothing on black-and-white film.
  for (const SliderRow& row : SLIDERS) {
    // The skipped fields keep their values, so warmth and tint are still there after switching
    // back to a colour medium.
    if (bw && (row.field == &Scan::warmth || row.field == &Scan::tint)) continue;
    const widgets::TypedSliderSpec spec{-100.0f, 100.0f, 0.0f, 0, correction_text, i18n::tr(lang, row.tip)};
    float& v = work.*(row.field);
    widgets::typed_slider(i18n::tr(lang, row.label), v, spec);
    // This also applies to a value that was already out of range when the frame began: a stored
    // 130 becomes 100, differs from the starting settings and is therefore committed without the
    // user touching the slider.
    v = std::clamp(v, -100.0f, 100.0f);
  }

  ImGui::Dummy(ImVec2(0, 2));
  // The fixed false makes this a plain button that never looks pressed. The corrections are zeroed
  // after the sliders were drawn, so those show zero on the next frame.
  if (widgets::toggle_button(i18n::tr(lang, "scan.auto"), false)) {
    work.brightness = work.contrast = work.warmth = work.tint = work.blacks = work.whites = 0.0f;
    rq.remeasure = Remeasure::MeasureBase;
  }
  tooltip_on_hover(i18n::tr(lang, "scan.auto.tip"));
  if (!bw) {
    ImGui::SameLine();
    // The button looks pressed while its picker is armed. Pressing it then requests the same kind
    // again, which arm_picker takes as a request to disarm.
    if (widgets::toggle_button(i18n::tr(lang, "scan.pick.gray"), pick && pick->kind == feature::ScanPickKind::Gray))
      rq.picker = feature::ScanPickKind::Gray;
    tooltip_on_hover(i18n::tr(lang, "scan.pick.gray.tip"));
  }
  ImGui::SameLine();
  if (widgets::toggle_button(i18n::tr(lang, "scan.pick.base"), pick && pick->kind == feature::ScanPickKind::Border))
    rq.picker = feature::ScanPickKind::Border;
  tooltip_on_hover(i18n::tr(lang, "scan.pick.base.tip"));

  if (raw_scan_mode) {
    widgets::hint_label(i18n::tr(lang, "scan.raw.note"));
  } else {
    // The film base is computed with this flag, as base_at takes it, so the base has to be
    // measured again and cannot be kept.
    if (ImGui::Checkbox(std::string(i18n::tr(lang, "scan.linear")).c_str(), &work.linear))
      rq.remeasure = Remeasure::MeasureBase;
    tooltip_on_hover(i18n::tr(lang, "scan.linear.tip"));
  }
  if (pick) widgets::hint_label(i18n::tr(lang, pick->kind == feature::ScanPickKind::Gray ? "scan.picking.gray"
                                                                                          : "scan.picking.base"));

  if (!bw) {
    ImGui::Dummy(ImVec2(0, 2));
    const bool can_calibrate = !generic(work.film);
    ImGui::BeginDisabled(!can_calibrate);
    if (ImGui::Button(std::string(i18n::tr(lang, "scan.cal")).c_str())) rq.calibration = Calibration::Calibrate;
    ImGui::EndDisabled();
    // ImGui normally reports a disabled item as not hovered. The flag lets the tooltip appear
    // there too, where it starts with the reason the button is off.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
      std::string tip(i18n::tr(lang, "scan.cal.tip"));
      if (!can_calibrate) tip = std::string(i18n::tr(lang, "scan.cal.need.film")) + "\n\n" + tip;
      widgets::begin_tooltip();
      ImGui::TextUnformatted(tip.c_str());
      widgets::end_tooltip();
    }
    // Looked up with the working copy, so a film chosen earlier in this frame already counts. With
    // no frames recorded, neither the state nor the Forget button is shown.
    if (const std::optional<ScannerCal> cal = scanui::scanner_calibration(cx, work); cal && cal->frames > 0) {
      widgets::hint_label(cal->frames == 1 ? std::string(i18n::tr(lang, "scan.cal.one"))
                                           : i18n::tr_args(lang, "scan.cal.state", {std::to_string(cal->frames)}));
      ImGui::SameLine();
      if (ImGui::SmallButton(std::string(i18n::tr(lang, "scan.cal.forget")).c_str()))
        rq.calibration = Calibration::Forget;
      tooltip_on_hover(i18n::tr(lang, "scan.cal.forget.tip"));
    }
  }
  ImGui::Dummy(ImVec2(0, 8));
  return rq;
}

// The gesture check lets the first change of a drag push a history step while later ones only
// update the layer. The step is pushed before the write, when the layer still holds the old
// settings.
bool commit_scan(feature::Context& cx, const Scan& work, const Scan& before, std::string_view label) {
  if (work == before) return false;
  OpenDocument* tab = cx.ops().active_document();
  if (!tab) return false;
  if (cx.tools().begin_gesture_step()) cx.commands().push_history(label);
  if (Layer* l = tab->session.document.active_layer()) l->scan = work;
  cx.ops().layer_edited();
  return true;
}

namespace {

// Arms the requested picker with a fresh frame, or disarms it when it is the one armed.
void arm_picker(feature::Context& cx, feature::ScanPickKind kind) {
  std::optional<feature::ScanPick>& pick = cx.state<feature::ScanPickState>().pick;
  if (pick && pick->kind == kind) {
    pick.reset();
    return;
  }
  // A picker of the other kind is dropped before the frame is requested, so if no frame is
  // available yet, no picker stays armed.
  pick.reset();
  OpenDocument* tab = cx.ops().active_document();
  const Layer* layer = tab ? tab->session.document.active_layer() : nullptr;
  std::optional<ScanFrameImage> frame = layer ? scanui::scan_frame_image(cx) : std::nullopt;
  if (!frame) {
    cx.main_window().toast(std::string(i18n::tr(cx.lang(), "scan.raw.developing")), false);
    return;
  }
  // The pick keeps its own sRGB image together with the document and layer ids. A later click
  // reads its colour from that image, and is ignored if another document or layer has become
  // active.
  pick = feature::ScanPick{scan::frame_to_srgb(frame->raster, frame->mode, frame->space), tab->id(), layer->id, kind};
  // Two armed picks would compete for the same click.
  cx.state<feature::RawPicks>().wb_pick.reset();
}

}  // namespace

void carry_out(feature::Context& cx, const PanelRequests& rq, Scan& work, const Scan& before) {
  if (rq.picker) arm_picker(cx, *rq.picker);
  if (rq.calibration != Calibration::None) {
    // The calibration may alter the working copy. If it succeeds and the copy differs, everything
    // changed in this frame goes into one commit under the calibration's label and no
    // re-measurement follows; otherwise the normal path below still stores the other edits.
    if (scanui::calibrate_scanner(cx, work, rq.calibration == Calibration::Calibrate) && work != before) {
      commit_scan(cx, work, before, "scan.h.cal");
      return;
    }
  }
  // KeepBase reaches auto_scan as false and MeasureBase as true. It runs before the commit so that
  // its results and the control edits are stored together.
  if (rq.remeasure != Remeasure::None) scanui::auto_scan(cx, work, rq.remeasure == Remeasure::MeasureBase);
  commit_scan(cx, work, before, "scan.h.adjust");
}

void scan_panel_ui(feature::Context& cx) {
  OpenDocument* tab = cx.ops().active_document();
  if (!tab) return;
  const Layer* layer = tab->session.document.active_layer();
  if (!layer || !layer->scan) return;
  // A copy, not a reference: the commit compares against it after the layer may have been written.
  const Scan before = *layer->scan;
  Scan work = before;
  const bool raw_scan_mode = layer->raw && layer->raw->in_scan_mode();
  const PanelRequests rq = draw_controls(cx, work, raw_scan_mode);
  carry_out(cx, rq, work, before);
}

void install_scan_panel(feature::Registry& r) {
  r.add_panel({"side/scan-layer", scan_panel_ui});
  install_scan_pick(r);
}

}  // namespace scanui_panel
