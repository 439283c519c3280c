/*
 * Shows a small spinning badge while the photo on the canvas lags behind its settings. Each frame
 * the claim compares the layers' development keys with the ones their settings ask for, and a
 * timer kept in the window's state holds the badge back for a moment. The drawing function also
 * schedules the repaints that make the badge appear on time and keep it turning.
 */
#include "features/develop/canvas/raw_preview_badge.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cfloat>

#include "develop/rawlayer.h"
#include "host/open_document.h"
#include "host/services/develop/develop_service.h"
#include "host/services/view/view_service.h"
#include "kit/i18n.h"
#include "shell/window.h"
#include "host/services/documents/document_ops.h"

namespace {

// When the stale view began, kept between frames.
struct RawCatchUp {
  // Empty while nothing is being waited for.
  std::optional<double> since;
};

}  // namespace

// The key also covers the document's mode, colour space and size, so changing one of those makes a
// layer stale too. One stale layer is enough, whichever layer is active.
bool document_shows_stale_development(const Document& d) {
  for (const Layer& l : d.layers)
    if (l.raw && l.raw->developed_key != develop_key(*l.raw, d.mode, d.space, d.width, d.height)) return true;
  return false;
}

std::optional<std::string> raw_catch_up_text(std::optional<double>& since, double now, bool stale, bool working,
                                             uint8_t language) {
  // A development that cannot run (nothing in flight) leaves the photo as it is without a word.
  if (!stale || !working) {
    // Cleared so that the next wait gets its full delay again.
    since.reset();
    return std::nullopt;
  }
  // The first stale frame only starts the clock. Later calls keep that start, so a run of quick
  // edits that never catches up counts as one wait.
  if (!since) since = now;
  // Quick developments never show the badge.
  if (now - *since < 0.4) return std::nullopt;
  return std::string(i18n::tr(language, "view.raw.catching"));
}

void draw_raw_catch_up_badge(feature::Context& cx, ImDrawList* dl, RectF canvas) {
  RawCatchUp& st = cx.state<RawCatchUp>();
  const OpenDocument* doc = cx.ops().active_document();
  const double now = cx.window().time();
  const bool stale = doc && document_shows_stale_development(doc->session.document);
  const std::optional<std::string> text = raw_catch_up_text(st.since, now, stale, cx.develop().development_busy(), cx.lang());
  if (!text) {
    // Without this an idle canvas might not be drawn again when the delay ends. Begun at 10.0 and
    // now 10.1, the next frame is asked for in 0.3 s.
    if (st.since) cx.window().request_repaint_after(std::max(0.0, *st.since + 0.4 - now));
    return;
  }
  // As the full-resolution badge, a row lower: both may show at once.
  ImFont* font = ImGui::GetFont();
  const ImVec2 ts = font->CalcTextSizeA(12.0f, FLT_MAX, 0.0f, text->c_str());
  // The 42 beside the text are 32 for the spinner on the left and a margin of 10 on the right.
  const float w = ts.x + 42.0f, h = std::max(ts.y, 14.0f) + 12.0f;
  const ImVec2 tl{canvas.x1 - 12.0f - w, canvas.y0 + 12.0f + h + 8.0f};
  dl->AddRectFilled(tl, {tl.x + w, tl.y + h}, IM_COL32(0, 0, 0, 170), 8.0f);
  const ImVec2 sign{tl.x + 17.0f, tl.y + h / 2};
  // The angle follows the clock, 6 radians a second, so the speed does not depend on the frame
  // rate. The arc spans 4.5 radians, leaving a gap that makes the turning visible.
  const float a0 = static_cast<float>(now * 6.0);
  dl->PathArcTo(sign, 6.0f, a0, a0 + 4.5f, 16);
  dl->PathStroke(IM_COL32(240, 166, 58, 255), 0, 2.0f);
  dl->AddText(font, 12.0f, {sign.x + 15.0f, tl.y + (h - ts.y) / 2}, IM_COL32(230, 230, 230, 255), text->c_str());
  // Asks for the next step of the spinner; it stops by itself once there is no text.
  cx.window().request_repaint_after(0.03);
}

void install_raw_catch_up_badge(feature::Registry& registry) {
  registry.add_claim({.place = "raw-catch-up", .overlay = [](feature::Context& cx, const CanvasInput&) {
                        const std::array<float, 4> area = cx.view().canvas_rect();
                        draw_raw_catch_up_badge(cx, ImGui::GetWindowDrawList(), RectF{area[0], area[1], area[2], area[3]});
                      }});
}
