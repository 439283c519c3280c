// The Eyedropper's group in the options bar: the main colour it picks, then the hint.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "features/eyedropper/eyedropper_tool.h"
#include "kit/i18n.h"
#include "parts/option_parts.h"
#include "host/services/tools/tools_service.h"

namespace {

// NaN is tested first because clamp would let it through, and converting it to an integer is
// undefined. Adding 0.5 before the cast rounds to nearest: 0.5 becomes 127.5, then 128.
uint8_t colour_byte(float v) {
  if (std::isnan(v)) return 0;
  return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
}

}  // namespace

void eyedropper_group(feature::Context& cx) {
  const float* c = cx.tools().main_colour();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  // Centres the 18-pixel swatch in the row: a frame height of 24 moves it down by 3.
  const float top = p.y + std::max(0.0f, (ImGui::GetFrameHeight() - 18.0f) * 0.5f);
  // Reserves the swatch's place, since drawing through the draw list does not move the layout
  // cursor.
  ImGui::Dummy(ImVec2(18, ImGui::GetFrameHeight()));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(ImVec2(p.x, top), ImVec2(p.x + 18, top + 18),
                    IM_COL32(colour_byte(c[0]), colour_byte(c[1]), colour_byte(c[2]), 255), 4.0f);
  dl->AddRect(ImVec2(p.x, top), ImVec2(p.x + 18, top + 18), IM_COL32(66, 66, 66, 255), 4.0f);
  options::next();
  options::hint(i18n::tr(cx.lang(), "opt.eyedropper.hint"));
}
