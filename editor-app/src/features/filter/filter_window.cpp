/*
 * Draws the dialog's window for one frame and writes the user's changes straight into the
 * operation, the preview switch and the movement of the 100 % view. The body depends on what the
 * operation holds: the controls of one filter kind, or the rows of Apply Image. Sliders edit a
 * shown number, such as a percentage or a logarithmic position, and convert it back to the stored
 * value only when it was changed. No pixels are filtered here; the outcome of the frame goes back
 * as a verdict.
 */
#include "features/filter/filter_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "features/filter/filter_dialog.h"
#include "filters/defringe_settings.h"
#include "kit/blend_lists.h"
#include "kit/decimal_text.h"
#include "kit/i18n.h"
#include "kit/number_text.h"
#include "kit/theme.h"
#include "kit/typed_slider.h"
#include "kit/widgets.h"

namespace filterui {

namespace {

// These match the 460 x 290 points in loupe_region; if only one of the two places changed, the
// picture would no longer fit its area.
constexpr float CONTENT_WIDTH = 460.0f;
constexpr float LOUPE_HEIGHT = 290.0f;

std::string tr(uint8_t lang, std::string_view key) { return std::string(i18n::tr(lang, key)); }

std::string whole(float v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.0f", double(v));
  return b;
}

std::optional<float> typed(std::string_view text) { return widgets::parse_number_text(text); }

// A slider over a shown value that is the stored one times `factor`, written back divided by it.
bool scaled_slider(uint8_t lang, std::string_view key, float& stored, float factor, float min, float max, float def,
                   const char* unit_format, std::string_view tip_key) {
  // A stored 1.5 with factor 100 is shown as 150. On a range of 1 to 500, a typed 900 is clamped
  // to 500 and stored as 5.
  float shown = stored * factor;
  // The limits and the default are in shown units. The default stands in for display only: the
  // stored value stays as it is until the slider changes.
  if (!std::isfinite(shown)) shown = def;
  const std::string tip = tip_key.empty() ? std::string() : tr(lang, tip_key);
  widgets::TypedSliderSpec spec;
  spec.min = min;
  spec.max = max;
  spec.default_value = def;
  spec.decimals = 0;
  spec.format = [unit_format](float v) {
    const i18n::Arg arg(whole(v));
    return i18n::fill_placeholders(unit_format, std::span<const i18n::Arg>(&arg, 1));
  };
  spec.tooltip = tip;
  spec.parser = [min, max](std::string_view t) -> std::optional<float> {
    const std::optional<float> v = typed(t);
    if (!v) return std::nullopt;
    return std::clamp(*v, min, max);
  };
  const widgets::TypedSliderResponse r = widgets::typed_slider(tr(lang, key), shown, spec);
  if (!r.changed || !std::isfinite(shown)) return false;
  stored = std::clamp(shown, min, max) / factor;
  return true;
}

void hint_wrapped(std::string_view s) {
  // ImGui takes the wrap position in window coordinates, not as a width, so the cursor's x has to
  // be added.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + CONTENT_WIDTH);
  widgets::hint_label(s);
  ImGui::PopTextWrapPos();
}

void dialog_row_label(std::string_view s) {
  widgets::text(s, 12.5f, theme::TEXT_HINT);
  // Controls start at x 96, and the combo boxes subtract the same 96 from their width.
  ImGui::SameLine(96.0f);
}

void filter_controls(const WindowInputs& in, FilterParams& f) {
  const uint8_t lang = in.lang;
  // What a slot of p means depends on the kind: p[0] is the radius for Gaussian, the angle for
  // Motion and the amount for Unsharp and Noise. A kind with no case here draws nothing.
  switch (static_cast<FilterKind>(f.kind)) {
    case FilterKind::Gaussian:
      log_slider(lang, "filter.radius", f.p[0], 0.1f, 250.0f, "filter.gaussian.radius.tip");
      break;
    case FilterKind::Motion:
      scaled_slider(lang, "filter.angle", f.p[0], 1.0f, -90.0f, 90.0f, 0.0f, "{}°", "filter.angle.tip");
      log_slider(lang, "filter.distance", f.p[1], 1.0f, 2000.0f, "filter.distance.tip");
      break;
    case FilterKind::HighPass:
      log_slider(lang, "filter.radius", f.p[0], 0.1f, 500.0f, "filter.highpass.radius.tip");
      break;
    case FilterKind::Unsharp:
      scaled_slider(lang, "filter.amount", f.p[0], 100.0f, 1.0f, 500.0f, 100.0f, "{} %", "filter.unsharp.amount.tip");
      log_slider(lang, "filter.radius", f.p[1], 0.1f, 250.0f, "filter.unsharp.radius.tip");
      // The threshold is stored as a fraction of 255: a shown 51 is a stored 0.2.
      scaled_slider(lang, "filter.threshold", f.p[2], 255.0f, 0.0f, 255.0f, 0.0f, "{}", "filter.threshold.tip");
      break;
    case FilterKind::Noise: {
      scaled_slider(lang, "filter.amount", f.p[0], 100.0f, 0.0f, 100.0f, 0.0f, "{} %", "filter.noise.amount.tip");
      if (ImGui::RadioButton((tr(lang, "filter.uniform") + "##noise-uniform").c_str(), f.noise_gaussian == 0))
        f.noise_gaussian = 0;
      ImGui::SameLine();
      if (ImGui::RadioButton((tr(lang, "filter.gaussian.dist") + "##noise-gaussian").c_str(), f.noise_gaussian != 0))
        f.noise_gaussian = 1;
      ImGui::Checkbox((tr(lang, "filter.mono") + "##noise-mono").c_str(), &f.mono);
      if (ImGui::IsItemHovered()) widgets::set_tooltip("%s", tr(lang, "filter.mono.tip").c_str());
      break;
    }
    case FilterKind::Median:
      scaled_slider(lang, "filter.radius", f.p[0], 1.0f, 1.0f, 100.0f, 1.0f, "{} px", "filter.median.radius.tip");
      break;
    case FilterKind::Minimum:
      scaled_slider(lang, "filter.radius", f.p[0], 1.0f, 1.0f, 100.0f, 1.0f, "{} px", "filter.minimum.radius.tip");
      break;
    case FilterKind::Maximum:
      scaled_slider(lang, "filter.radius", f.p[0], 1.0f, 1.0f, 100.0f, 1.0f, "{} px", "filter.maximum.radius.tip");
      break;
    case FilterKind::Defringe: {
      if (!in.fringe_controls) break;
      ::Defringe d;
      // The values are copied out and back slot by slot, so both lists must keep the same order:
      // p[1] to p[3] for purple, p[4] to p[6] for green, p[7] for the reach. p[0] is not touched.
      d.purple = {f.p[1], f.p[2], f.p[3]};
      d.green = {f.p[4], f.p[5], f.p[6]};
      d.reach = f.p[7];
      d.view = f.defringe_toggle;
      in.fringe_controls(d);
      f.p[1] = d.purple.amount;
      f.p[2] = d.purple.hue;
      f.p[3] = d.purple.range;
      f.p[4] = d.green.amount;
      f.p[5] = d.green.hue;
      f.p[6] = d.green.range;
      f.p[7] = d.reach;
      f.defringe_toggle = d.view;
      break;
    }
  }
}

// Modes 26 and 27 have their own texts here, the others come from the shared list. Higher numbers
// are capped, so 40 is looked up as 25.
const char* blend_key(uint8_t blend) {
  if (blend == 26) return "apply.add";
  if (blend == 27) return "apply.subtract";
  return blend_lists::selection_key(std::min<uint8_t>(blend, 25));
}

void apply_image_controls(const WindowInputs& in, ApplyImageSettings& a) {
  const uint8_t lang = in.lang;
  const float combo_width = CONTENT_WIDTH - 96.0f;
  // Source: the open documents.
  dialog_row_label(tr(lang, "apply.source"));
  std::string title;
  for (const auto& [id, name] : in.documents)
    if (id == a.source_doc) title = name;
  ImGui::SetNextItemWidth(combo_width);
  if (ImGui::BeginCombo("##apply-source", title.c_str())) {
    for (const auto& [id, name] : in.documents)
      if (ImGui::Selectable((name + "##doc" + std::to_string(id)).c_str(), id == a.source_doc) && id != a.source_doc) {
        a.source_doc = id;
        // A layer id belongs to its own document, so a new source goes back to Merged. Picking the
        // same document again leaves the layer choice alone.
        a.source = ApplySourceKind::Merged;
        a.layer_id = 0;
      }
    ImGui::EndCombo();
  }
  // Layer: Merged, then the pixel layers of the source.
  const auto layers = in.layers_of ? in.layers_of(a.source_doc) : decltype(in.layers_of(0)){};
  std::string shown = tr(lang, "apply.merged");
  if (a.source == ApplySourceKind::Layer)
    for (const auto& [id, name] : layers)
      if (id == a.layer_id) shown = name;
  dialog_row_label(tr(lang, "apply.layer"));
  ImGui::SetNextItemWidth(combo_width);
  if (ImGui::BeginCombo("##apply-layer", shown.c_str())) {
    // The layer id keeps its old value here; source_key puts 0 in its place for Merged, so the
    // cached source is not affected.
    if (ImGui::Selectable((tr(lang, "apply.merged") + "##merged").c_str(), a.source == ApplySourceKind::Merged))
      a.source = ApplySourceKind::Merged;
    for (const auto& [id, name] : layers)
      if (ImGui::Selectable((name + "##layer" + std::to_string(id)).c_str(),
                            a.source == ApplySourceKind::Layer && a.layer_id == id)) {
        a.source = ApplySourceKind::Layer;
        a.layer_id = id;
      }
    ImGui::EndCombo();
  }
  // Channel.
  dialog_row_label(tr(lang, "apply.channel"));
  static constexpr const char* CHANNELS[] = {"apply.rgb", "apply.red", "apply.green", "apply.blue", "apply.alpha"};
  // The place in the list is the stored channel number, 0 for RGB up to 4 for alpha, so reordering
  // the texts would change what a.channel selects.
  for (uint8_t c = 0; c < 5; ++c) {
    if (c) ImGui::SameLine();
    const std::string label = tr(lang, CHANNELS[c]) + "##channel" + std::to_string(c);
    // Measures the visible text only, without the part after ##. With no width given, a Selectable
    // would stretch over the rest of the row.
    const ImVec2 size = ImGui::CalcTextSize(label.c_str(), nullptr, true);
    if (ImGui::Selectable(label.c_str(), a.channel == c, 0, size)) a.channel = c;
  }
  dialog_row_label("");
  ImGui::Checkbox((tr(lang, "apply.invert") + "##apply-invert").c_str(), &a.invert);
  ImGui::Dummy({0.0f, 4.0f});
  // Blending: the layer modes in their groups, then Add and Subtract.
  dialog_row_label(tr(lang, "apply.blend"));
  ImGui::SetNextItemWidth(combo_width);
  if (ImGui::BeginCombo("##apply-blend", tr(lang, blend_key(a.blend)).c_str())) {
    for (const int8_t line : blend_lists::LINES) {
      // The separator marker has to be caught before the cast, as it is not a blend mode.
      if (line == blend_lists::SEPARATOR) {
        ImGui::Separator();
        continue;
      }
      const uint8_t mode = static_cast<uint8_t>(line);
      if (ImGui::Selectable((tr(lang, blend_key(mode)) + "##blend" + std::to_string(mode)).c_str(), a.blend == mode))
        a.blend = mode;
    }
    ImGui::Separator();
    for (const auto& [mode, tip] : {std::pair<uint8_t, const char*>{26, "apply.add.tip"}, {27, "apply.subtract.tip"}}) {
      if (ImGui::Selectable((tr(lang, blend_key(mode)) + "##blend" + std::to_string(mode)).c_str(), a.blend == mode))
        a.blend = mode;
      if (ImGui::IsItemHovered()) widgets::set_tooltip("%s", tr(lang, tip).c_str());
    }
    ImGui::EndCombo();
  }
  scaled_slider(lang, "layer.opacity", a.opacity, 100.0f, 0.0f, 100.0f, 100.0f, "{} %", "");
  // These two sliders show for Add and Subtract only; their values stay in the settings while
  // another blend hides them.
  if (a.blend == 26 || a.blend == 27) {
    float scale = std::isfinite(a.scale) ? a.scale : 1.0f;
    widgets::TypedSliderSpec spec;
    spec.min = 1.0f;
    spec.max = 2.0f;
    spec.default_value = 1.0f;
    spec.decimals = 3;
    spec.format = [lang](float v) {
      char b[32];
      std::snprintf(b, sizeof b, "%.3f", double(v));
      return decimals_in_language(b, lang);
    };
    const std::string tip = tr(lang, "apply.scale.tip");
    spec.tooltip = tip;
    spec.parser = [](std::string_view t) -> std::optional<float> {
      const std::optional<float> v = typed(t);
      if (!v) return std::nullopt;
      return std::clamp(*v, 1.0f, 2.0f);
    };
    if (widgets::typed_slider(tr(lang, "apply.scale"), scale, spec).changed && std::isfinite(scale))
      a.scale = std::clamp(scale, 1.0f, 2.0f);
    scaled_slider(lang, "apply.offset", a.offset, 255.0f, -255.0f, 255.0f, 0.0f, "{}", "apply.offset.tip");
  }
  if (!in.target_mask)
    ImGui::Checkbox((tr(lang, "apply.preserve") + "##apply-preserve").c_str(), &a.preserve_transparency);
}

// The 100 % view: the picture centred at one image pixel a physical pixel; a drag moves the centre.
void loupe_area(const WindowInputs& in, float& move_x, float& move_y) {
  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  const ImVec2 p1{p0.x + CONTENT_WIDTH, p0.y + LOUPE_HEIGHT};
  ImGui::InvisibleButton("##filter-loupe", {CONTENT_WIDTH, LOUPE_HEIGHT});
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(p0, p1, IM_COL32(28, 28, 28, 255), 6.0f);
  if (in.loupe && in.loupe->texture) {
    const float ppp = in.pixels_per_point;
    // Image pixels become points: 690 pixels at 1.5 a point are 460 points, so one image pixel
    // covers one physical pixel.
    const float w = float(in.loupe->width) / ppp, h = float(in.loupe->height) / ppp;
    // The corner is rounded to a whole physical pixel: 100.3 points at 1.5 are 150.45 pixels,
    // rounded to 150, which is 100 points. Off the pixel grid, a picture sampled by nearest pixel
    // could lose or double rows.
    const ImVec2 a{std::round((p0.x + (CONTENT_WIDTH - w) * 0.5f) * ppp) / ppp,
                   std::round((p0.y + (LOUPE_HEIGHT - h) * 0.5f) * ppp) / ppp};
    dl->AddImage(in.loupe->texture, a, {a.x + w, a.y + h});
    dl->AddText(ImGui::GetFont(), 11.5f, {p0.x + 8.0f, p1.y - 8.0f - 11.5f}, IM_COL32(170, 170, 170, 170), "100 %");
  }
  if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0.0f)) {
    const ImVec2 d = ImGui::GetIO().MouseDelta;
    // Subtracted, because the photo follows the pointer: dragging 10 points right at 1.5 pixels a
    // point moves the centre 15 image pixels left. The movement is added to what the variables
    // already hold.
    move_x -= d.x * in.pixels_per_point;
    move_y -= d.y * in.pixels_per_point;
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  } else if (ImGui::IsItemHovered()) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    widgets::set_tooltip("%s", tr(in.lang, "filter.loupe.tip").c_str());
  }
}

Verdict footer(uint8_t lang, bool& preview) {
  Verdict v = Verdict::None;
  ImGui::Checkbox((tr(lang, "filter.preview") + "##filter-preview").c_str(), &preview);
  if (ImGui::IsItemHovered()) widgets::tooltip_below(tr(lang, "filter.preview.tip"));
  const std::string ok = tr(lang, "filter.ok"), cancel = tr(lang, "cancel");
  const ImGuiStyle& st = ImGui::GetStyle();
  // Right alignment needs the width before the buttons are drawn: both texts, the padding on
  // either side of each, the gap between them and 8 to spare.
  const float buttons = ImGui::CalcTextSize(ok.c_str()).x + ImGui::CalcTextSize(cancel.c_str()).x +
                        4.0f * st.FramePadding.x + st.ItemSpacing.x + 8.0f;
  ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - buttons));
  if (widgets::primary_button(ok)) v = Verdict::Apply;
  ImGui::SameLine();
  if (ImGui::Button((cancel + "##filter-cancel").c_str())) v = Verdict::Cancel;
  return v;
}

}  // namespace

// The minimum must be above zero and below the maximum for the logarithms to work. On 0.1 to 250,
// a typed 5 gives log(50) / log(2500), which is 0.5.
std::optional<float> log_slider_position(std::string_view text, float min, float max) {
  const std::optional<float> px = typed(text);
  if (!px) return std::nullopt;
  return std::log(std::clamp(*px, min, max) / min) / std::log(max / min);
}

// The inverse of log_slider_position, rounded to whole pixels from 10 up and to one decimal below.
// Position 0.5 on 0.1 to 250 gives 5; a length of 12.4 becomes 12, and 3.14 becomes 3.1.
float log_slider_value(float t, float min, float max) {
  const float x = min * std::exp(std::clamp(t, 0.0f, 1.0f) * std::log(max / min));
  return x >= 10.0f ? std::round(x) : std::round(x * 10.0f) / 10.0f;
}

std::string log_slider_format(float x) {
  char b[32];
  if (x < 10.0f)
    std::snprintf(b, sizeof b, "%.1f px", double(x));
  else
    std::snprintf(b, sizeof b, "%.0f px", double(x));
  return b;
}

std::string format_two_decimals_comma(float value) {
  char b[32];
  std::snprintf(b, sizeof b, "%.2f", double(value));
  std::string s = b;
  std::replace(s.begin(), s.end(), '.', ',');
  return s;
}

bool log_slider(uint8_t lang, std::string_view label_key, float& value, float min, float max,
                std::string_view tip_key) {
  const float l = std::log(max / min);
  // A NaN or infinite length is replaced by the minimum and others are clamped, so the logarithm
  // gets a positive number and the position stays within 0 to 1.
  const float v = std::isfinite(value) ? std::clamp(value, min, max) : min;
  float t = std::log(v / min) / l;
  widgets::TypedSliderSpec spec;
  spec.min = 0.0f;
  spec.max = 1.0f;
  spec.default_value = 0.0f;
  spec.decimals = 3;
  spec.format = [min, l, lang](float pos) {
    return decimals_in_language(log_slider_format(min * std::exp(pos * l)), lang);
  };
  const std::string tip = tr(lang, tip_key);
  spec.tooltip = tip;
  // A typed length is taken in pixels and becomes the position that gives it.
  spec.parser = [min, max](std::string_view text) { return log_slider_position(text, min, max); };
  // Leaving here keeps the value exactly as stored; it is rounded only on a change.
  if (!widgets::typed_slider(tr(lang, label_key), t, spec).changed || !std::isfinite(t)) return false;
  value = log_slider_value(t, min, max);
  return true;
}

Verdict draw_filter_window(const WindowInputs& in, FilterOp& op, bool& preview, float& move_x, float& move_y) {
  const uint8_t lang = in.lang;
  const auto [x0, y0, x1, y1] = in.canvas;
  if (x1 > x0 && y1 > y0) {
    // The pivot of 1, 0 puts the window's top right corner at this point, 16 points in from the
    // canvas corner.
    ImGui::SetNextWindowPos({x1 - 16.0f, y0 + 16.0f}, ImGuiCond_Always, {1.0f, 0.0f});
  } else {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // Without a canvas area, the window's right edge goes to the middle of the main viewport.
    ImGui::SetNextWindowPos({vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y}, ImGuiCond_Always, {1.0f, 0.0f});
  }
  // As tall as its content, but never past the canvas area's bottom: the rest scrolls.
  const float room = y1 > y0 ? y1 - y0 - 32.0f : ImGui::GetMainViewport()->Size.y - 32.0f;
  // The scrollbar's width is reserved even when none shows, so its appearance does not narrow the
  // content; 36 is the padding of 18 on both sides.
  const float width = CONTENT_WIDTH + 36.0f + ImGui::GetStyle().ScrollbarSize;
  // Equal minimum and maximum widths fix the width. The height limit is at least 120: a canvas 100
  // high leaves a room of 68, and 120 is used.
  ImGui::SetNextWindowSizeConstraints({width, 0.0f}, {width, std::max(room, 120.0f)});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {18.0f, 18.0f});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 12.0f);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                 ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize;
  Verdict verdict = Verdict::None;
  if (ImGui::Begin("##filter-dialog", nullptr, flags)) {
    const FilterParams* f = op.filter();
    const std::string title = tr(lang, f ? kind_name_key(f->kind) : "apply.image");
    widgets::text(title, 15.0f, theme::TEXT_LIGHT, true);
    std::string target = tr(lang, "filter.applies.to") + " " +
                         i18n::tr_args(lang, in.target_mask ? "opt.mask.of" : "opt.pixels.of", {in.layer_name});
    if (in.has_selection) target += " \u00b7 " + tr(lang, "filter.in.selection");
    hint_wrapped(target);
    ImGui::Dummy({0.0f, 8.0f});
    loupe_area(in, move_x, move_y);
    ImGui::Dummy({0.0f, 8.0f});
    // The hint's key is the title's key with .tip added, so a new filter kind needs both texts.
    hint_wrapped(tr(lang, std::string(f ? kind_name_key(f->kind) : "apply.image") + ".tip"));
    ImGui::Dummy({0.0f, 6.0f});
    ImGui::PushItemWidth(CONTENT_WIDTH);
    if (FilterParams* fp = std::get_if<FilterParams>(&op.v))
      filter_controls(in, *fp);
    else
      apply_image_controls(in, std::get<ApplyImageSettings>(op.v));
    ImGui::PopItemWidth();
    ImGui::Dummy({0.0f, 10.0f});
    verdict = footer(lang, preview);
  }
  // ImGui wants End after each Begin, even one that returned false, and the two style variables
  // pushed above must be popped as well, so both calls stand outside the if.
  ImGui::End();
  ImGui::PopStyleVar(2);
  return verdict;
}

}  // namespace filterui
