/*
 * Lets the user describe a layer before it exists, then builds it in the active document. The
 * window owns the field state, and body edits it in place each frame and reports OK, Cancel or
 * nothing yet. Only OK reaches the document: pending edits are committed, history is pushed, and
 * add_layer_from turns the fields into a layer. The neutral sample serves both the label of the
 * check box and the fill, so the two agree.
 */
#include "dialogs/new_layer_dialog.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "document/document.h"
#include "host/open_document.h"
#include "host/services/documents/document_ops.h"
#include "host/services/commands/commands_service.h"
#include "kit/blend_lists.h"
#include "kit/i18n.h"
#include "kit/modal_host.h"
#include "kit/widgets.h"
#include "shell/window.h"
#include "host/services/window/window_service.h"

namespace new_layer {

namespace {

// The neutral value of a mode: 0 black .. 1 white.
std::optional<float> neutral_of(uint8_t blend) {
  // The value is one that blending maps back to the layer below: Multiply by 1 gives x * 1 = x,
  // and Screen with 0 gives x. Modes without such a single grey fall to the default.
  switch (static_cast<BlendMode>(blend)) {
    case BlendMode::Darken:
    case BlendMode::Multiply:
    case BlendMode::ColorBurn:
    case BlendMode::LinearBurn:
    case BlendMode::Divide: return 1.0f;
    case BlendMode::Lighten:
    case BlendMode::Screen:
    case BlendMode::ColorDodge:
    case BlendMode::LinearDodge:
    case BlendMode::Difference:
    case BlendMode::Exclusion:
    case BlendMode::Subtract: return 0.0f;
    case BlendMode::Overlay:
    case BlendMode::SoftLight:
    case BlendMode::HardLight:
    case BlendMode::VividLight:
    case BlendMode::LinearLight:
    case BlendMode::PinLight: return 0.5f;
    default: return std::nullopt;
  }
}

// Strips ASCII blanks only, so the bytes of multi-byte UTF-8 characters are never cut. A string of
// nothing but blanks makes a meet b and gives an empty result.
std::string trimmed(const std::string& s) {
  const auto blank = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  size_t a = 0, b = s.size();
  while (a < b && blank(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && blank(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

void tooltip(std::string_view text) {
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    widgets::set_tooltip("%.*s", int(text.size()), text.data());
}

}  // namespace

std::optional<uint16_t> neutral_sample(uint8_t blend) {
  const std::optional<float> v = neutral_of(blend);
  if (!v) return std::nullopt;
  // Adding 0.5 rounds to nearest, and the clamp keeps white in range: 1.0 gives 65535.5, limited
  // to 65535, while 0.5 gives 32768 and 0.0 gives 0.
  return static_cast<uint16_t>(std::clamp(*v * 65535.0f + 0.5f, 0.0f, 65535.0f));
}

void add_layer_from(Document& d, const NewLayerDialog& f, const std::string& default_name) {
  std::string name = trimmed(f.name);
  if (name.empty()) name = default_name;
  const std::optional<uint16_t> s = f.neutral ? neutral_sample(f.blend) : std::nullopt;
  // The neutral fill is opaque. Without a neutral sample, the layer starts from the default Rgba16
  // value.
  const Rgba16 fill = s ? Rgba16{*s, *s, *s, 65535} : Rgba16{};
  const size_t at = d.add_layer(std::move(name), RasterRgba16::filled_rgba16(d.width, d.height, fill));
  // The index is checked before use, so nothing is configured when add_layer gives no valid
  // position.
  if (at >= d.layers.size()) return;
  Layer& l = d.layers[at];
  // A value outside the mode table becomes Normal instead of being cast to an undefined mode.
  l.blend = f.blend < BLEND_MODE_COUNT ? static_cast<BlendMode>(f.blend) : BlendMode::Normal;
  // A NaN opacity (never from the slider) becomes full: the clamp alone would keep it.
  l.opacity = std::isnan(f.opacity) ? 1.0f : std::clamp(f.opacity / 100.0f, 0.0f, 1.0f);
  if (s && d.mode == Mode::Cmyk) l.k_plane = RasterRgba16::filled_rgba16(d.width, d.height, Rgba16{*s, *s, *s, 65535});
  l.clipped = f.clip && at > 0;
}

}  // namespace new_layer

namespace {

enum class Answer { None, Ok, Cancel };

// The body under the title: the fields, the clipping and neutral rows, then OK and Cancel.
Answer body(NewLayerDialog& f, uint8_t lang, bool has_layers) {
  widgets::text(i18n::tr(lang, "newlayer.title"), 16.0f, widgets::LIGHT, true);
  ImGui::Dummy(ImVec2(0, 12));
  // Cleared before the fields are drawn, so an Enter counts only in the frame that saw it.
  f.confirm = false;
  new_layer::new_layer_fields(f, lang);  // Enter in the name field confirms, as OK does
  ImGui::Dummy(ImVec2(0, 10));
  ImGui::BeginDisabled(!has_layers);
  ImGui::Checkbox(std::string(i18n::tr(lang, "newlayer.clip")).c_str(), &f.clip);
  ImGui::EndDisabled();
  new_layer::tooltip(i18n::tr(lang, "newlayer.clip.tip"));
  const bool has_neutral = new_layer::neutral_sample(f.blend).has_value();
  std::string label;
  if (has_neutral) {
    const uint16_t v = *new_layer::neutral_sample(f.blend);
    // These exact comparisons rely on the rounding in neutral_sample: only 1.0 gives 65535 and
    // only 0.0 gives 0, so 32768 is called gray.
    const char* word = v == 65535 ? "newlayer.white" : v == 0 ? "newlayer.black" : "newlayer.gray";
    label = i18n::tr_args(lang, "newlayer.neutral",
                          {i18n::tr(lang, blend_lists::selection_key(f.blend)), i18n::tr(lang, word)});
  } else {
    label = std::string(i18n::tr(lang, "newlayer.neutral.none"));
  }
  // Shown off while the mode has no neutral colour; the stored choice comes back with a mode that has one.
  bool shown = has_neutral && f.neutral;
  ImGui::BeginDisabled(!has_neutral);
  if (ImGui::Checkbox((label + "##neutral").c_str(), &shown) && has_neutral) f.neutral = shown;
  ImGui::EndDisabled();
  new_layer::tooltip(i18n::tr(lang, "newlayer.neutral.tip"));
  ImGui::Dummy(ImVec2(0, 18));
  // Enter sets the answer first and the buttons may override it, so a click on Cancel wins over
  // Enter in the same frame.
  Answer a = f.confirm ? Answer::Ok : Answer::None;
  if (widgets::primary_button(i18n::tr(lang, "ok"))) a = Answer::Ok;
  ImGui::SameLine();
  if (ImGui::Button(std::string(i18n::tr(lang, "cancel")).c_str())) a = Answer::Cancel;
  return a;
}

}  // namespace

bool NewLayerWindow::draw(feature::Context& cx) {
  OpenDocument* tab = cx.ops().active_document();
  // Worked out on each draw, so the blend list follows the mode of the document active now; with
  // no document, nothing is restricted.
  fields_.color_blends_allowed = !tab || tab->session.document.mode == Mode::Rgb;
  const bool has_layers = tab && !tab->session.document.layers.empty();
  Answer answer = Answer::None;
  ModalStyle style;
  style.width = 460.0f;
  const ModalResponse r = show_modal(std::string(modal_id()).c_str(), style, cx.main_window().modal_frame(),
                                     cx.window().input(), [&] { answer = body(fields_, cx.lang(), has_layers); });
  if (answer == Answer::None && modal_should_close(r)) answer = Answer::Cancel;
  if (answer == Answer::None) return false;
  // The active document is fetched again after the modal has run; if there is none, OK just closes
  // the window.
  if (answer == Answer::Ok && (tab = cx.ops().active_document())) {
    // The order matters: pending edits land before the new history entry, and the entry is pushed
    // before the layer is added, so the undo step covers the layer alone.
    cx.commands().commit_pending_edits();
    cx.commands().push_history("layer.new");
    Document& d = tab->session.document;
    new_layer::add_layer_from(d, fields_, cx.ops().layer_name("layer.new.name"));
    tab->session.paint_target = 0;
    cx.ops().layer_edited();
  }
  return true;
}

void install_new_layer_dialog(feature::Registry& registry) {
  registry.add_command({.command = Command::LayerNewDialog, .needs_document = true, .run = [](feature::Context& cx) {
                          // Any window already open is closed first, so there is one at most, and
                          // it starts from fresh fields with the default name.
                          cx.dialogs().close_all_of<NewLayerWindow>();
                          NewLayerDialog f;
                          f.name = cx.ops().layer_name("layer.new.name");
                          cx.dialogs().open(std::make_unique<NewLayerWindow>(std::move(f)));
                        }});
}
