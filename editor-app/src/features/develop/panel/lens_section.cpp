/*
 * Draws the lens controls straight onto the caller's working settings, each widget writing its
 * field in the frame it is used. The profile part runs first: it looks up the lens in use, offers
 * the chooser and shows amounts for the corrections that lens has data for. Whether the evaluated
 * profile corrects chromatic aberration is carried down to the last part, where it decides which
 * caption appears under the automatic correction. The chooser's list is rebuilt from the search
 * text on each frame it is open.
 */
#include "features/develop/panel/lens_section.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cfloat>
#include <functional>
#include <optional>

#include "develop/decoded_raw.h"
#include "develop/lensprofile.h"
#include "develop/text_words.h"
#include "kit/decimal_text.h"
#include "kit/i18n.h"
#include "kit/typed_slider.h"
#include "kit/widgets.h"
#include "kit/develop_value_texts.h"

namespace rawui {

namespace {

// Bounds the items built and drawn per frame while the list is open; a longer result ends with a
// line saying there is more.
constexpr size_t SHOWN_LENSES = 150;

void caption(uint8_t lang, std::string_view key) { widgets::text(i18n::tr(lang, key), 11.0f, widgets::DIM); }

// Refers to the item drawn last, so it has to be called right after its widget.
void tooltip(uint8_t lang, std::string_view key) {
  if (!ImGui::IsItemHovered()) return;
  const std::string_view tip = i18n::tr(lang, key);
  widgets::set_tooltip("%.*s", static_cast<int>(tip.size()), tip.data());
}

void slider(uint8_t lang, std::string_view label, std::string_view tip, float& value, float min, float max,
            int decimals, std::function<std::string(float)> format) {
  widgets::TypedSliderSpec spec;
  spec.min = min;
  spec.max = max;
  // The reset value follows from the range: sliders that reach below zero return to 0, while the
  // profile amounts, 0 to 2, return to 1, the profile at its full measured strength.
  spec.default_value = min < 0.0f ? 0.0f : 1.0f;
  spec.decimals = decimals;
  spec.format = [f = std::move(format), lang](float v) { return decimals_in_language(f(v), lang); };
  spec.tooltip = i18n::tr(lang, tip);
  widgets::typed_slider(i18n::tr(lang, label), value, spec);
}

std::string crop_text(float crop) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(crop));
  return buf;
}

// The chooser: the search field, the automatic entry and the lenses that match.
void lens_chooser(uint8_t lang, std::string& search, const lensprofile::Lens* automatic, uint64_t& lens_id) {
  ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x, 320.0f));
  // Typing goes to the search field as soon as the list opens. The check for an active item keeps
  // the focus request from interfering while the mouse is held down on an entry.
  if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
  const std::string hint(i18n::tr(lang, "raw.lens.search"));
  char buf[256];
  std::snprintf(buf, sizeof buf, "%s", search.c_str());
  // The caller's text is replaced only after an edit, so a search too long for the buffer is shown
  // cut but not shortened by merely opening the list.
  if (ImGui::InputTextWithHint("##raw-lens-search", hint.c_str(), buf, sizeof buf)) search = buf;
  std::string auto_label(i18n::tr(lang, "raw.lens.auto"));
  if (automatic) auto_label += " (" + automatic->display_name() + ")";
  // An id of 0 means the automatic match; any other value names a lens chosen by hand.
  if (ImGui::Selectable((auto_label + "##raw-lens-auto").c_str(), lens_id == 0)) lens_id = 0;
  bool more = false;
  for (const LensEntry& e : lens_entries(lang, search, SHOWN_LENSES, more))
    if (ImGui::Selectable(e.label.c_str(), lens_id == e.id)) lens_id = e.id;
  if (more) widgets::text(i18n::tr(lang, "raw.lens.more"), 11.0f, widgets::DIM);
}

}  // namespace

// Words match as parts of the name and in any order, so "macro 100" finds "100mm F2.8 Macro". An
// empty search has no words and matches every name.
bool lens_name_matches(std::string_view search, std::string_view name) {
  const std::string s = text_words::lower(search), n = text_words::lower(name);
  for (std::string_view w : text_words::split_words(s))
    if (n.find(w) == std::string::npos) return false;
  return true;
}

std::vector<LensEntry> lens_entries(uint8_t lang, std::string_view search, size_t limit, bool& more) {
  const lensprofile::LensDb& db = lensprofile::ensure_lens_db();
  std::vector<LensEntry> out;
  more = false;
  for (const auto& [name, index] : lensprofile::ensure_sorted_lens_names()) {
    if (!lens_name_matches(search, name)) continue;
    // Tested only after a name has matched, so `more` means that a further match really exists:
    // exactly 150 matches with a limit of 150 leave it false.
    if (out.size() == limit) {
      more = true;
      break;
    }
    const lensprofile::Lens& lens = db.lenses[index];
    // ImGui hides what follows "##" but still uses it for the item's identity, which is how the
    // index added below separates equal labels.
    std::string label = name + "  \xC2\xB7  " + i18n::tr_args(lang, "raw.lens.crop", {crop_text(lens.crop)});
    // Equal labels (one lens measured twice at one crop) stay separate items.
    label += "##" + std::to_string(index);
    out.push_back({std::move(label), lens.id()});
  }
  return out;
}

// `decoded` may be null; then the automatic correction has no measured values to show, and the
// rest of the section is drawn as usual.
void lens_section(uint8_t lang, Develop& work, const RawLayer& raw, const DecodedRaw* decoded, std::string& search) {
  ImGui::Dummy(ImVec2(0, 4));
  caption(lang, "raw.lens");
  ImGui::Checkbox((std::string(i18n::tr(lang, "raw.lens.profile")) + "##raw-lens-profile").c_str(), &work.lens_profile);
  tooltip(lang, "raw.lens.profile.tip");
  bool profile_ca = false;
  if (work.lens_profile) {
    // A copy with the choice cleared tells what the automatic match would be even while a lens is
    // chosen by hand, so the chooser can name it beside its automatic entry.
    Develop automatic_settings = work;
    automatic_settings.lens_id = 0;
    const std::optional<lensprofile::LensMatch> automatic = lensprofile::lens_profile_for_shot(raw.shot, automatic_settings);
    const std::optional<lensprofile::LensMatch> current = lensprofile::lens_profile_for_shot(raw.shot, work);
    const lensprofile::Lens* lens = current ? current->lens : nullptr;
    std::string label;
    if (lens) {
      label = lens->display_name();
      if (work.lens_id == 0) label += "  \xC2\xB7  " + std::string(i18n::tr(lang, "raw.lens.auto"));
    } else {
      // The words are views into the shot's lens text, so the span from the start of the first to
      // the end of the last is the trimmed name with its inner spacing intact: " 50mm  F1.8 "
      // becomes "50mm  F1.8". The text must outlive these views.
      const std::vector<std::string_view> words = text_words::split_words(raw.shot.lens);
      const std::string_view first = words.empty() ? std::string_view() : words.front();
      // The lens name trimmed of the white space around it.
      const std::string trimmed =
          words.empty() ? std::string()
                        : std::string(first.data(), words.back().data() + words.back().size() - first.data());
      label = trimmed.empty() ? std::string(i18n::tr(lang, "raw.lens.none"))
                              : i18n::tr_args(lang, "raw.lens.none.named", {trimmed});
    }
    widgets::text(label, 12.0f, widgets::LIGHT, false, true);
    ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - 8.0f, 40.0f));
    // Applies to the next window opened, which is the combo's list: at least 320 wide and at most
    // 320 high. It therefore has to stay ahead of BeginCombo.
    ImGui::SetNextWindowSizeConstraints(ImVec2(320.0f, 0.0f), ImVec2(FLT_MAX, 320.0f));
    // The font is popped in the panel's window, after the list: popped inside the open list it would take the
    // list window's texture and leave its text drawn with none.
    ImGui::PushFont(widgets::font(12.0f));
    // The closed box shows a fixed prompt, since the lens in use is already named in the text
    // above it.
    const std::string closed(i18n::tr(lang, "raw.lens.choose"));
    if (ImGui::BeginCombo("##raw-lens", closed.c_str(), ImGuiComboFlags_HeightLargest)) {
      lens_chooser(lang, search, automatic ? automatic->lens : nullptr, work.lens_id);
      ImGui::EndCombo();
    }
    ImGui::PopFont();
    if (lens) {
      const auto percent = [](float v) { return percent_text(v); };
      if (!lens->dist.empty())
        slider(lang, "raw.lens.distortion", "raw.lens.amount.tip", work.lens_distortion, 0, 2, 2, percent);
      if (!lens->vig.empty())
        slider(lang, "raw.lens.vignetting", "raw.lens.amount.tip", work.lens_vignetting, 0, 2, 2, percent);
      if (!lens->tca.empty()) slider(lang, "raw.lens.ca", "raw.lens.amount.tip", work.lens_ca, 0, 2, 2, percent);
      // A lens may have aberration data and still yield none for this shot, so the caption below
      // relies on the profile evaluated at the shot's focal length and aperture. `current` can be
      // dereferenced here because `lens` is set only from a match.
      const lensprofile::Profile p = lensprofile::Profile::evaluate(*lens, current->camera_crop, raw.shot.focal,
                                                                    raw.shot.aperture, raw.width, raw.height);
      profile_ca = p.tca.has_value();
    }
  }
  ImGui::Dummy(ImVec2(0, 2));
  caption(lang, "raw.lens.manual");
  slider(lang, "raw.vignette", "raw.vignette.tip", work.vignette, -1, 1, 2, [](float v) { return percent_signed_text(v); });
  slider(lang, "raw.distortion", "raw.distortion.tip", work.distortion, -1, 1, 2,
         [](float v) { return percent_signed_text(v); });
  ImGui::Dummy(ImVec2(0, 4));
  caption(lang, "raw.ca");
  ImGui::Checkbox((std::string(i18n::tr(lang, "raw.ca.auto")) + "##raw-ca-auto").c_str(), &work.ca_auto);
  tooltip(lang, "raw.ca.auto.tip");
  if (work.ca_auto) {
    // The profile takes precedence in the caption only when it is on, its amount is above zero and
    // it has a correction for this shot. With the amount at 0, the caption falls back to the fit
    // measured from the photo.
    if (work.lens_profile && work.lens_ca > 0.0f && profile_ca) {
      widgets::hint_label(i18n::tr(lang, "raw.ca.profile"));
    } else if (decoded) {
      const CaFit& ca = decoded->ca;
      if (!ca.is_identity())
        widgets::hint_label(i18n::tr_args(
            lang, "raw.ca.measured",
            {scale_percent_text(ca.red[0] + ca.red[1] + ca.red[2], lang),
             scale_percent_text(ca.blue[0] + ca.blue[1] + ca.blue[2], lang)}));
      else
        widgets::hint_label(i18n::tr(lang, "raw.ca.none"));
    }
  }
  const auto signed_zero = [](float v) { return signed_or_zero_text(v); };
  slider(lang, "raw.ca.red", "raw.ca.red.tip", work.ca_red, -100, 100, 0, signed_zero);
  slider(lang, "raw.ca.blue", "raw.ca.blue.tip", work.ca_blue, -100, 100, 0, signed_zero);
}

}  // namespace rawui
