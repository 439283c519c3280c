// The rows of the new layer dialog.
#include "dialogs/new_layer_fields.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>

#include "kit/i18n.h"
#include "kit/blend_lists.h"

namespace new_layer {

namespace {

// The size includes the closing zero, so a name holds at most 511 bytes.
constexpr size_t NAME_BYTES = 512;

// Fills the left cell and steps into the right one, so the widget drawn next by the caller lands
// beside its label.
void label(uint8_t lang, const char* key) {
  ImGui::TableNextColumn();
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(std::string(i18n::tr(lang, key)).c_str());
  ImGui::TableNextColumn();
}

}  // namespace

void blend_mode_list(NewLayerDialog& state, uint8_t lang) {
  for (int8_t line : blend_lists::LINES) {
    if (line == blend_lists::SEPARATOR) {
      ImGui::Separator();
      continue;
    }
    const auto mode = static_cast<uint8_t>(line);
    blend_lists::blend_mode_item(lang, state.blend, mode,
                                 state.color_blends_allowed || !blend_lists::colour_only(mode));
  }
}

void new_layer_fields(NewLayerDialog& state, uint8_t lang) {
  // EndTable may only follow a BeginTable that returned true, hence the early return, which leaves
  // the state untouched.
  if (!ImGui::BeginTable("##new-layer-fields", 2)) return;
  label(lang, "newlayer.name");
  char buf[NAME_BYTES];
  // An overlong name is cut at 511 bytes, then shortened while the first dropped byte is a UTF-8
  // continuation byte. A two-byte character at bytes 510 and 511 is thus dropped whole, with n
  // ending at 510.
  size_t n = std::min(state.name.size(), NAME_BYTES - 1);
  while (n > 0 && n < state.name.size() && (static_cast<unsigned char>(state.name[n]) & 0xC0) == 0x80) --n;
  std::memcpy(buf, state.name.data(), n);
  buf[n] = 0;
  // Not while the window is measured unseen (a modal's first frame): the request would be lost with it.
  if (!state.focus_requested && ImGui::GetCurrentWindow()->HiddenFramesCannotSkipItems == 0) {
    ImGui::SetKeyboardFocusHere();
    state.focus_requested = true;
  }
  ImGui::SetNextItemWidth(260.0f);
  if (ImGui::InputText("##new-layer-name", buf, sizeof buf, ImGuiInputTextFlags_EnterReturnsTrue))
    state.confirm = true;
  // Copied back in each frame, edited or not, so a name that was cut stays cut.
  state.name = buf;

  label(lang, "layer.blend");
  ImGui::SetNextItemWidth(260.0f);
  if (ImGui::BeginCombo("##new-layer-blend", std::string(i18n::tr(lang, blend_lists::selection_key(state.blend))).c_str())) {
    blend_mode_list(state, lang);
    ImGui::EndCombo();
  }

  label(lang, "layer.opacity");
  ImGui::SliderFloat("##new-layer-opacity", &state.opacity, 0.0f, 100.0f, "%.0f %%");
  ImGui::EndTable();
}

}  // namespace new_layer
