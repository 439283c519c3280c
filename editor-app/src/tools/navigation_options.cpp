// The option groups of Hand and Zoom, the tools that look around the photo.
#include <imgui.h>

#include "kit/i18n.h"
#include "parts/option_parts.h"
#include "host/services/commands/commands_service.h"

void hand_group(feature::Context& cx) { options::hint(i18n::tr(cx.lang(), "opt.hand.hint")); }

void zoom_group(feature::Context& cx) {
  const uint8_t lang = cx.lang();
  if (ImGui::Button(i18n::tr(lang, "opt.fit").data())) cx.commands().execute(cx.window(), Command::ZoomFit);
  options::next();
  if (ImGui::Button(i18n::tr(lang, "opt.actual").data())) cx.commands().execute(cx.window(), Command::Zoom100);
  options::next();
}
