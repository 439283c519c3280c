/*
 * Draws the black-and-white section of the develop panel and writes each edit straight into the
 * working settings. A type comes from the combo box or from a thumbnail and replaces the settings
 * with that type's preset; the rows after it then edit them and take their defaults from a preset
 * built anew on each call. Without such settings only a note appears. The thumbnails come from a
 * background job, and their textures are kept in the context's state under the job's key. The
 * label, slider and drag helpers also serve the mixer, and those that read ImGui's last item must
 * directly follow it.
 */
#include "features/develop/bw/bw_panel.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "develop/analysis_slot.h"
#include "develop/tone_table.h"
#include "document/analysis_start.h"
#include "host/feature.h"
#include "host/services/documents/document_ops.h"
#include "host/open_document.h"
#include "host/services/develop/raw_jobs.h"
#include "features/develop/shared/raw_view_state.h"
#include "kit/decimal_text.h"
#include "kit/i18n.h"
#include "kit/typed_slider.h"
#include "kit/widgets.h"
#include "kit/develop_value_texts.h"
#include "shell/repaint.h"
#include "shell/ui_renderer.h"
#include "shell/window.h"

namespace bwui {

namespace {

constexpr float ICON = 22.0f;

std::string key_of(std::string_view prefix, std::string_view name, std::string_view suffix = {}) {
  return std::string(prefix) + std::string(name) + std::string(suffix);
}

// Belongs to the item submitted just before. Disabled items count too, so a refused choice can
// explain itself. The text goes through "%.*s" because a view need not end in a null and a percent
// sign in it must not be read as a format.
void tooltip(uint8_t lang, std::string_view key) {
  if (key.empty() || !ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
  const std::string_view t = i18n::tr(lang, key);
  widgets::set_tooltip("%.*s", static_cast<int>(t.size()), t.data());
}

// The type row: label, the type's combo box and the previews' toggle at the right end. The picked type, if any.
std::optional<BwKind> type_row(uint8_t lang, const Bw* bw, bool& previews_shown) {
  const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
  labelled(lang, "raw.bw.kind", "raw.bw.kind.tip");
  ImGui::SameLine();
  // The combo box gets what is left after the label, less the toggle, one spacing and 4 pixels.
  const float width = right - ICON - ImGui::GetStyle().ItemSpacing.x - ImGui::GetCursorPosX() - 4.0f;
  const std::string shown(bw ? i18n::tr(lang, key_of("raw.bw.kind.", KIND_NAMES[static_cast<size_t>(bw->kind) % 11]))
                             : i18n::tr(lang, "raw.bw.kind.legacy"));
  std::optional<BwKind> picked;
  ImGui::SetNextItemWidth(std::max(width, 40.0f));
  if (ImGui::BeginCombo("##bw-kind", shown.c_str())) {
    for (size_t k = 0; k < KIND_NAMES.size(); ++k) {
      const std::string name(i18n::tr(lang, key_of("raw.bw.kind.", KIND_NAMES[k])));
      ImGui::PushID(static_cast<int>(k));
      if (ImGui::Selectable(name.c_str(), bw && static_cast<size_t>(bw->kind) == k)) picked = static_cast<BwKind>(k);
      tooltip(lang, key_of("raw.bw.kind.", KIND_NAMES[k], ".tip"));
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  ImGui::SameLine();
  ImGui::SetCursorPosX(right - ICON);
  if (widgets::icon_button("bw-kinds-view", widgets::utf8(0xE464), i18n::tr(lang, "raw.bw.kinds.tip"), previews_shown,
                           true, ICON))
    previews_shown = !previews_shown;
  return picked;
}

// The size of the active layer's pixels, the previews' target: 0 x 0 when the layer holds none.
std::pair<uint64_t, uint64_t> layer_size(const feature::Context& cx) {
  // Each step may come back empty: no document, no active layer, or a layer without pixels.
  const OpenDocument* doc = cx.ops().active_document();
  const Layer* l = doc ? doc->session.document.active_layer() : nullptr;
  const RasterRgba16* px = l ? l->pixels() : nullptr;
  return px ? std::pair{px->width, px->height} : std::pair<uint64_t, uint64_t>{0, 0};
}

// Null entries stand for previews that gave no texture and are skipped. The list is emptied
// afterwards so that no released id is drawn or released twice.
void drop_textures(BwPreviewTextures& t) {
  if (t.remove)
    for (ImTextureID id : t.textures)
      if (id) t.remove(id);
  t.textures.clear();
}

// The previews of the eleven types: asks the job "black and white types" for the layer's stored development and
// shows its thumbnails once they belong to this photo and development. The picked type, if any.
std::optional<BwKind> type_previews(feature::Context& cx, const RawLayer& raw, const Bw* bw) {
  const uint8_t lang = cx.lang();
  BwPreviewTextures& tex = cx.state<BwPreviewTextures>();
  // Set up once and then kept in the state. Both callbacks hold a plain pointer to the window's
  // renderer, which therefore has to outlive them.
  if (!tex.make) {
    UiRenderer* renderer = &cx.window().renderer();
    tex.make = [renderer](int w, int h, const uint8_t* rgba) {
      return renderer->create_texture(w, h, rgba, TextureFilter::Linear);
    };
    tex.remove = [renderer](ImTextureID id) { renderer->destroy_texture(id); };
  }
  const auto [width, height] = layer_size(cx);
  std::shared_ptr<const BwTypePreviews> result;
  if (DevelopJobs* jobs = cx.state<feature::RawJobs>().jobs.get())
    result = start_bw_types_job(*jobs, raw, width, height, JobNotify{[] { post_repaint(); }});
  // The result may be absent or belong to an earlier development. Only an equal key for this layer
  // and its size makes it current, and a layer of 0 x 0 doesn't qualify.
  const bool current = result && width > 0 && height > 0 &&
                       result->key == bw_types_job_key(AnalysisSource::of(raw).identity, raw, width, height);
  // Textures are built once for each key, not on every frame, and the former set is released
  // first.
  if (current && (tex.textures.empty() || tex.key != result->key)) {
    drop_textures(tex);
    // Four bytes a pixel: 90 x 60 needs 21600. A preview of another length gets a null entry,
    // which holds its place so that the later thumbnails still match their types.
    const size_t bytes = static_cast<size_t>(result->width * result->height * 4);
    for (const std::vector<uint8_t>& p : result->previews)
      tex.textures.push_back(p.size() == bytes && bytes > 0 ? tex.make(static_cast<int>(result->width),
                                                                       static_cast<int>(result->height), p.data())
                                                            : nullptr);
    tex.key = result->key;
    ++tex.builds;
  }
  const ImGuiStyle& style = ImGui::GetStyle();
  std::optional<float> aspect;
  if (current) aspect = static_cast<float>(result->height) / static_cast<float>(std::max<uint64_t>(result->width, 1));
  const auto [cw, ch] = preview_cell(ImGui::GetContentRegionAvail().x, style.ItemSpacing.x, aspect);
  std::optional<BwKind> picked;
  // 99 is no index of a type, so without settings no cell gets the accent frame.
  const uint64_t shown_kind = bw ? static_cast<uint64_t>(bw->kind) : 99;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImGui::PushID("bw-previews");
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(style.ItemSpacing.x, 6.0f));
  for (size_t k = 0; k < KIND_NAMES.size(); ++k) {
    // Three cells to a row: cells 0, 3, 6 and 9 start a new one.
    if (k % 3 != 0) ImGui::SameLine();
    ImGui::PushID(static_cast<int>(k));
    // The group makes image and caption one item, so that SameLine puts the next cell beside both.
    ImGui::BeginGroup();
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    if (ImGui::InvisibleButton("##cell", ImVec2(cw, ch))) picked = static_cast<BwKind>(k);
    const bool hovered = ImGui::IsItemHovered();
    const ImVec2 p1(p0.x + cw, p0.y + ch);
    const ImTextureID t = k < tex.textures.size() ? tex.textures[k] : nullptr;
    if (!t) {
      dl->AddRectFilled(p0, p1, IM_COL32(30, 30, 30, 255), 2.0f);
      // The spinner is placed by moving the cursor to the middle of the cell; without the way back
      // the caption would follow the spinner instead of the cell.
      const ImVec2 back = ImGui::GetCursorScreenPos();
      ImGui::SetCursorScreenPos(ImVec2((p0.x + p1.x) / 2 - 6.0f, (p0.y + p1.y) / 2 - 6.0f));
      widgets::spinner(12.0f, widgets::HINT);
      ImGui::SetCursorScreenPos(back);
    } else {
      dl->AddImage(t, p0, p1);
    }
    if (k == shown_kind)
      dl->AddRect(ImVec2(p0.x - 1, p0.y - 1), ImVec2(p1.x + 1, p1.y + 1), widgets::ACCENT, 2.0f, 0, 2.0f);
    else if (hovered)
      dl->AddRect(ImVec2(p0.x - 1, p0.y - 1), ImVec2(p1.x + 1, p1.y + 1), widgets::HINT, 2.0f, 0, 1.0f);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + cw);
    widgets::text(i18n::tr(lang, key_of("raw.bw.kind.", KIND_NAMES[k])), 10.5f,
                  k == shown_kind ? widgets::LIGHT : widgets::HINT);
    ImGui::PopTextWrapPos();
    tooltip(lang, key_of("raw.bw.kind.", KIND_NAMES[k], ".tip"));
    ImGui::EndGroup();
    ImGui::PopID();
  }
  ImGui::PopStyleVar();
  ImGui::PopID();
  // Nothing else need cause a frame while the job runs, so a repaint is asked for until there are
  // thumbnails to show.
  if (!current || tex.textures.empty()) cx.window().request_repaint_after(0.1);
  return picked;
}

}  // namespace

std::string bw_film_name(uint8_t lang, Emulsion emulsion) {
  static constexpr std::array<std::string_view, 4> GENERAL = {"pan", "ortho", "eye", "sensor"};
  static constexpr std::array<std::string_view, 10> FILMS = {
      "Kodak T-MAX 100",      "Kodak Tri-X 400",      "Kodak T-MAX 400",   "Kodak T-MAX P3200",
      "Eastman Double-X 5222", "Fujifilm Acros 100 II", "Ilford HP5 Plus",   "Ilford FP4 Plus",
      "Ilford Delta 3200",     "Ilford XP2 Super"};
  // Values 0 to 3 are general kinds with translated names, 4 to 13 are films whose names stay the
  // same in every language: 6 gives FILMS[2]. Larger values end at the last film. Both lists must
  // keep the order of Emulsion.
  const size_t e = std::min<size_t>(static_cast<size_t>(emulsion), 13);
  if (e >= 4) return std::string(FILMS[e - 4]);
  return std::string(i18n::tr(lang, key_of("raw.bw.emulsion.", GENERAL[e])));
}

// Size of one of three cells beside two gaps; the aspect is height over width, 2/3 while unknown.
// With 320 available and a spacing of 6 the width is (320 - 8 - 12) / 3 = 100. A portrait aspect
// of 1.5 would give a height of 150 and is held at 120.
std::pair<float, float> preview_cell(float available, float spacing, std::optional<float> aspect) {
  const float a = aspect.value_or(2.0f / 3.0f);
  const float w = std::max((available - 8.0f - 2.0f * spacing) / 3.0f, 40.0f);
  float h = std::min(w * a, 1.2f * w);
  if (std::isnan(h)) h = w * a;
  return {w, h};
}

// Turns a CIE lightness of 0 to 100 into an 8-bit sRGB gray, by way of the linear luminance.
// Lightness 50 gives a luminance of about 0.184, which encodes to 0.466 and so to 119. NaN becomes
// black, and values outside the range end at 0 or 255.
uint8_t lightness_gray(float l) {
  float y = l > 8.0f ? std::pow((l + 16.0f) / 116.0f, 3.0f) : l * 27.0f / 24389.0f;
  y = std::clamp(std::isnan(y) ? 0.0f : y, 0.0f, 1.0f);
  const float e = y <= 0.0031308f ? 12.92f * y : 1.055f * std::pow(y, 1.0f / 2.4f) - 0.055f;
  return static_cast<uint8_t>(std::lround(std::clamp(e, 0.0f, 1.0f) * 255.0f));
}

std::string plain_percent_text(float v) {
  const long r = std::lround(v);
  return std::to_string(r == 0 ? 0 : r) + " %";
}

void section_caption(uint8_t lang, std::string_view key) { widgets::text(i18n::tr(lang, key), 11.0f, widgets::DIM); }

void labelled(uint8_t lang, std::string_view key, std::string_view tip) {
  widgets::text(i18n::tr(lang, key), ImGui::GetFontSize(), widgets::LIGHT);
  tooltip(lang, tip);
}

// Edits the value in place and returns whether it changed. The number's text is adapted to the
// language after the format has made it. The optional flag is set on each call, to true while the
// slider is hovered or held.
bool bw_slider(uint8_t lang, float& value, const SliderText& s, bool* hovered_or_active) {
  widgets::TypedSliderSpec spec;
  spec.min = s.min;
  spec.max = s.max;
  spec.default_value = s.def;
  spec.decimals = s.decimals;
  spec.format = [f = s.format, lang](float v) { return decimals_in_language(f(v), lang); };
  if (!s.tip.empty()) spec.tooltip = i18n::tr(lang, s.tip);
  const widgets::TypedSliderResponse r = widgets::typed_slider(i18n::tr(lang, s.label), value, spec);
  if (hovered_or_active) *hovered_or_active = r.hovered || r.active;
  return r.changed;
}

// Splits the last item's press into a drag or a click, with one flag kept between frames under the
// item's id + 1. Call it once a frame, directly after the item: a second call would find the flag
// set and miss the start. A press alone reports nothing; the first movement past the threshold
// sets started and dragging together, later frames only dragging, and the release sets stopped.
DragPhase drag_phase() {
  ImGuiStorage* memory = ImGui::GetStateStorage();
  const ImGuiID id = ImGui::GetItemID() + 1;
  bool was = memory->GetBool(id, false);
  DragPhase p;
  if (ImGui::IsItemActive()) {
    if (!was && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
      p.started = true;
      was = true;
    }
    p.dragging = was;
  }
  if (ImGui::IsItemDeactivated()) {
    // A release without a drag is a click only if the mouse is still over the item; let go
    // elsewhere, it reports nothing.
    if (was) p.stopped = true;
    else p.clicked = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    was = false;
  }
  memory->SetBool(id, was);
  return p;
}

void emulsion_filter_rows(uint8_t lang, Bw& bw, const Bw& preset) {
  static constexpr std::array<std::string_view, 4> GENERAL = {"pan", "ortho", "eye", "sensor"};
  static constexpr std::array<std::string_view, 6> FILTERS = {"none", "yellow", "orange", "red", "green", "blue"};
  labelled(lang, "raw.bw.emulsion", "raw.bw.emulsion.tip");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - 8.0f, 40.0f));
  if (ImGui::BeginCombo("##bw-emulsion", bw_film_name(lang, bw.emulsion).c_str())) {
    for (size_t e = 0; e < 14; ++e) {
      // The films begin at 4, so the line and caption go in just before the first of them.
      if (e == 4) {
        ImGui::Separator();
        section_caption(lang, "raw.bw.films");
      }
      ImGui::PushID(static_cast<int>(e));
      if (ImGui::Selectable(bw_film_name(lang, static_cast<Emulsion>(e)).c_str(),
                            static_cast<size_t>(bw.emulsion) == e))
        bw.emulsion = static_cast<Emulsion>(e);
      if (e < 4) tooltip(lang, key_of("raw.bw.emulsion.", GENERAL[e], ".tip"));
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  // An orthochromatic film does not see red: a red filter in front of it would print black.
  if (bw.emulsion == Emulsion::Ortho && bw.filter == BwFilter::Red) bw.filter = BwFilter::None;
  labelled(lang, "raw.bw.filter", "raw.bw.filter.tip");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - 8.0f, 40.0f));
  // Read after the correction above, so the combo box already shows the filter that is really set.
  const size_t current = std::min<size_t>(static_cast<size_t>(bw.filter), 5);
  if (ImGui::BeginCombo("##bw-filter", std::string(i18n::tr(lang, key_of("raw.bw.filter.", FILTERS[current]))).c_str())) {
    for (size_t f = 0; f < FILTERS.size(); ++f) {
      // Index 3 is red in FILTERS, whose order must match BwFilter because the index is cast to
      // it.
      const bool refused = f == 3 && bw.emulsion == Emulsion::Ortho;
      ImGui::PushID(static_cast<int>(f));
      ImGui::BeginDisabled(refused);
      if (ImGui::Selectable(std::string(i18n::tr(lang, key_of("raw.bw.filter.", FILTERS[f]))).c_str(), f == current) &&
          !refused)
        bw.filter = static_cast<BwFilter>(f);
      ImGui::EndDisabled();
      // The view points into a temporary string, which lives until this statement ends; don't
      // store it in a variable first.
      tooltip(lang, refused ? std::string_view("raw.bw.filter.ortho") : std::string_view(key_of("raw.bw.filter.", FILTERS[f], ".tip")));
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  // The type's own strength is the default only together with the type's own filter; for another
  // filter it is 100.
  const float def = bw.filter == preset.filter ? preset.filter_strength : 100.0f;
  ImGui::BeginDisabled(bw.filter == BwFilter::None);
  bw_slider(lang, bw.filter_strength,
            {"raw.bw.filter.strength", "raw.bw.filter.strength.tip", 0, 100, def, 0, plain_percent_text});
  ImGui::EndDisabled();
}

void paper_group(uint8_t lang, Bw& bw) {
  section_caption(lang, "raw.bw.paper");
  const float type = develop::type_grade(bw.kind);
  // A copy for the slider, so that merely drawing it doesn't give the settings a grade of their
  // own. With a type grade of 2, moving to 2.5 stores 2.5 and moving back to 2 clears it.
  float shown = bw.grade.value_or(type);
  if (bw_slider(lang, shown,
                {"raw.bw.grade", bw.split ? "raw.bw.grade.split.tip" : "raw.bw.grade.tip", -1, 5, type, 1,
                 rawui::paper_grade_text})) {
    // A grade left at the type's own stays absent, so that a later type moves it with the type.
    if (std::fabs(shown - type) >= 0.0001f) bw.grade = shown;
    else bw.grade.reset();
  }
  bool split = bw.split.has_value();
  const std::string label(i18n::tr(lang, "raw.bw.split"));
  // Ticking starts both halves at 0; unticking discards their values, so a later tick starts from
  // 0 again.
  if (ImGui::Checkbox(label.c_str(), &split)) {
    if (split) bw.split = std::pair{0.0f, 0.0f};
    else bw.split.reset();
  }
  tooltip(lang, "raw.bw.split.tip");
  // Tested again after the checkbox, which may have just made or cleared the pair.
  if (bw.split) {
    bw_slider(lang, bw.split->first, {"raw.bw.split.soft", "raw.bw.split.soft.tip", -2, 2, 0, 2, rawui::ev_text});
    bw_slider(lang, bw.split->second, {"raw.bw.split.hard", "raw.bw.split.hard.tip", -2, 2, 0, 2, rawui::ev_text});
  }
}

// Runs once for each drawn frame; the layer is only read, and the edits go to work.
void bw_panel(feature::Context& cx, const RawLayer& raw, Develop& work) {
  const uint8_t lang = cx.lang();
  feature::RawViewState& view = cx.state<feature::RawViewState>();
  ImGui::PushID("raw-bw");
  section_caption(lang, "raw.bw");
  std::optional<BwKind> picked = type_row(lang, work.bw ? &*work.bw : nullptr, view.bw_types_view);
  if (view.bw_types_view && raw.source_can_decode()) {
    // A click on a thumbnail takes precedence over a choice in the combo box.
    if (std::optional<BwKind> p = type_previews(cx, raw, work.bw ? &*work.bw : nullptr)) picked = p;
    ImGui::Dummy(ImVec2(0, 4));
  }
  if (picked) {
    // The whole set is replaced, so earlier changes to mixer, paper and the rest are lost, even
    // when the type picked is the present one. A monochrome look goes back to the standard one;
    // other looks stay.
    work.bw = Bw::for_kind(*picked);
    if (work.look == Look::Monochrome) work.look = Look::Standard;
  }
  if (!work.bw) {
    widgets::hint_label(i18n::tr(lang, "raw.bw.legacy.note"));
    // The early return needs its own PopID, or ImGui's id stack would be left unbalanced.
    ImGui::PopID();
    return;
  }
  // Taken only after a pick has been applied and the settings are known to exist. The preset
  // beside it follows the present type and supplies the defaults for the rows below.
  Bw& bw = *work.bw;
  const Bw preset = Bw::for_kind(bw.kind);
  // A mono shot skips the emulsion, filter and mixer rows; the paper, zones and toning remain.
  if (!raw.shot.mono) {
    emulsion_filter_rows(lang, bw, preset);
    ImGui::Dummy(ImVec2(0, 2));
    mixer_block(cx, bw, preset);
  }
  ImGui::Dummy(ImVec2(0, 4));
  paper_group(lang, bw);
  bw_paper_tone_slider(lang, bw);
  ImGui::Dummy(ImVec2(0, 4));
  bw_zones_section(cx, bw);
  ImGui::Dummy(ImVec2(0, 4));
  bw_toning_section(lang, bw);
  ImGui::PopID();
}

}  // namespace bwui
