// Tooltips in the program's window, in English and Spanish through each renderer, with the pointer of the test
// run's X server resting on controls by the window's right edge: the development panel's Tint slider and its
// haze view button, a layer's name in the layers panel and the fold button beside the Layers tabs, the Masks tick
// of the copy-settings dialog, and the black eyedropper of the levels editor. Each tooltip lies inside the window
// and wraps at a reading width instead of running across the panel. The screenshots are kept.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "develop_gpu/develop_fixtures.h"
#include "document/develop_jobs.h"
#include "features/develop/copy/develop_copy_dialog.h"
#include "kit/i18n.h"
#include "kit/widgets.h"
#include "support/raw_job_fakes.h"
#include "../app_test_support.h"

#include "app_window.h"
#include "canvas_test_photo.h"
#include "host/services/commands/commands_service.h"

namespace {

constexpr int WIN_W = 1360, WIN_H = 860;

// The tooltip the last frame showed, as the window system places it.
std::optional<ImRect> shown_tooltip() {
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    if ((w->Flags & ImGuiWindowFlags_Tooltip) && w->Active && !w->Hidden && w->Size.x > 0)
      return ImRect(w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y));
  return std::nullopt;
}

// Where the last frame drew a text last (a dialog draws after the panels beneath it): the left end of its line.
std::optional<ImVec2> last_text_at(const std::string& text) {
  std::optional<ImVec2> at;
  ImDrawData* dd = ImGui::GetDrawData();
  for (int i = 0; dd && i < dd->CmdListsCount; ++i)
    for (const DrawnText& t : drawn_texts(dd->CmdLists[i]))
      if (t.text == text) at = ImVec2(t.x0 + 2.0f, (t.y0 + t.y1) / 2);
  return at;
}

// Where the last frame drew a text on a line about `y`.
std::optional<ImVec2> text_on_line(const std::string& text, float y) {
  ImDrawData* dd = ImGui::GetDrawData();
  for (int i = 0; dd && i < dd->CmdListsCount; ++i)
    for (const DrawnText& t : drawn_texts(dd->CmdLists[i]))
      if (t.text == text && std::abs((t.y0 + t.y1) / 2 - y) < 8.0f) return ImVec2((t.x0 + t.x1) / 2, (t.y0 + t.y1) / 2);
  return std::nullopt;
}

class TooltipsWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(TooltipsWindow, TooltipsByTheRightEdgeStayInsideTheWindow) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  AppWindow h(GetParam(), {.title = "tooltips test", .width = WIN_W, .height = WIN_H, .device = false});
  ASSERT_NO_FATAL_FAILURE(h.open());
  App* app = h.app.get();
  // Background work is held: the panels are what is looked at.
  std::vector<std::function<void()>> held;
  app->background.spawner = [&](const std::string&, std::function<void()> body) {
    held.push_back(std::move(body));
    return true;
  };
  Document doc = generated_photo(600, 400);
  doc.layers[0].name = "Evening over the hills";
  doc.layers[0].raw = RawLayer{};
  doc.layers[0].raw->source = held_source();
  doc.layers[0].raw->width = 600;
  doc.layers[0].raw->height = 400;
  app->documents.add_document(Session(std::move(doc), "hills"));
  RawLayer& raw = *app->documents.active_tab->session.document.layers[0].raw;
  devtest::Photo grey = devtest::photo(8, 8, [](uint64_t, uint64_t) { return Rgb{0.2f, 0.2f, 0.2f}; });
  app->development.jobs->adopt_decode(raw, std::shared_ptr<const DecodedRaw>(std::move(grey.raw)));
  h.frames(20);

  // Wheel notches over the side column's upper panel (down when positive), the pointer then resting on the canvas.
  auto scroll = [&](int notches) {
    h.move(ImVec2(WIN_W - 150, 300), 2);
    for (int i = 0; i < std::abs(notches); ++i) {
      h.button(true, 2, notches > 0 ? 5 : 4);
      h.button(false, 2, notches > 0 ? 5 : 4);
    }
    h.move(ImVec2(500, 400), 2);
  };
  // The panel scrolled until a text of it lies well inside its visible rows (from the top down).
  auto reveal = [&](const std::string& text) {
    std::optional<ImVec2> at;
    for (int i = 0; i < 40; ++i) {
      at = h.text_at(text, true);
      if (at && at->x > WIN_W * 0.66f && at->y > 200 && at->y < 520) break;
      scroll(at && at->y <= 200 ? -1 : 1);
    }
    return at;
  };
  // The pointer rests on `at` until a tooltip shows; then it must lie inside the window and read as a few lines
  // of a reading width. Its screenshot is kept.
  auto check = [&](const std::string& what, std::optional<ImVec2> at) {
    SCOPED_TRACE(what);
    ASSERT_TRUE(at) << "not on the screen";
    h.move(*at, 2);
    ASSERT_TRUE(h.frames_until([&] { return shown_tooltip().has_value(); }, std::chrono::seconds(20)))
        << "no tooltip";
    h.frames(3);  // settled at its size
    const std::optional<ImRect> tip = shown_tooltip();
    ASSERT_TRUE(tip);
    EXPECT_GE(tip->Min.x, 0.0f);
    EXPECT_GE(tip->Min.y, 0.0f);
    EXPECT_LE(tip->Max.x, float(WIN_W)) << "runs past the window's right edge";
    EXPECT_LE(tip->Max.y, float(WIN_H));
    // A reading width (some 28 characters of the largest text font, inside a dialog's wide padding), not a line
    // across the panel.
    EXPECT_LE(tip->GetWidth(), 520.0f);
    EXPECT_GT(tip->GetHeight(), 0.0f);
    h.shot("tooltip-" + what);
    h.move(ImVec2(500, 400), 3);
  };

  for (Lang lang : {Lang::En, Lang::Es}) {
    app->settings.lang = lang;
    const uint8_t l = app->lang();
    const std::string suffix = lang == Lang::En ? "-en" : "-es";
    auto tr = [&](const char* key) { return std::string(i18n::tr(l, key)); };
    h.frames(4);

    // The development panel: Tint near its top, the haze row further down with its view button at the right.
    scroll(-30);
    const std::optional<ImVec2> tint = reveal(tr("raw.tint"));
    check("tint" + suffix, tint ? std::optional(ImVec2(tint->x + 4, tint->y)) : std::nullopt);
    const std::optional<ImVec2> haze = reveal(tr("raw.haze"));
    const std::optional<ImVec2> haze_button = haze ? text_on_line(widgets::utf8(0xE220), haze->y) : std::nullopt;
    check("haze-view" + suffix, haze_button);

    // The layers panel: the layer's name, and the fold button at the end of its tabs' row.
    check("layer-name" + suffix, h.text_at("Evening over the hills"));
    const std::optional<ImVec2> tabs = h.text_at(tr("layers.title"));
    check("layers-fold" + suffix, tabs ? std::optional(ImVec2(WIN_W - 25.0f, tabs->y)) : std::nullopt);

    // The copy-settings dialog's Masks tick.
    app->commands.execute(h.tw(), Command::DevelopCopy);
    h.frames(6);
    ASSERT_TRUE(app->dialogs.find<DevelopCopyDialog>());
    check("copy-masks" + suffix, last_text_at(tr("preset.g.masks")));
    h.key(XK_Escape);
    h.frames(3);
  }

  // The levels editor of an adjustment layer in a photo of its own: the black eyedropper's hint.
  app->documents.add_document(Session(generated_photo(600, 400), "levels"));
  Session& s = app->documents.active_tab->session;
  s.document.add_adjustment_layer("Adjust 1");
  s.sync_reduced();
  h.frames(10);
  for (Lang lang : {Lang::En, Lang::Es}) {
    app->settings.lang = lang;
    const std::string black = widgets::utf8(0xE568) + "  " + std::string(i18n::tr(app->lang(), "levels.pick.black"));
    h.frames(4);
    check(std::string("levels-black") + (lang == Lang::En ? "-en" : "-es"), reveal(black));
  }
  held.clear();
}

INSTANTIATE_TEST_SUITE_P(BothRenderers, TooltipsWindow, ::testing::Values("vulkan", "opengl"));

}  // namespace
