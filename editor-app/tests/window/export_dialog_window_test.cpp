// The export dialog drawn by each interface renderer in a window of the test run's X server and driven by
// synthetic pointer and key input: the preview shows the picture at 100 % and follows a drag, Export and the
// save step write the file with the chosen size, quality, profile and resolution, and Escape, a click on the
// backdrop or Cancel close it without writing; the scale and the estimate show each language's decimal separator.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "host/services/files/file_tasks.h"
#include "features/export/export_dialog.h"
#include "features/export/export_flow.h"
#include "document/session.h"
#include "panels/main_window.h"

#include "app_window.h"
#include "support/io_fixture.h"

namespace fs = std::filesystem;

namespace {

using io_test::output;
using io_test::q;

using x11shot::Shot;
using namespace std::chrono_literals;

// The bounding box of the accent colour of the Export button.
std::optional<std::array<int, 4>> find_accent(const Shot& s) {
  int x0 = s.width, y0 = s.height, x1 = -1, y1 = -1;
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      auto c = s.at(x, y);
      if (std::abs(c[0] - 58) < 6 && std::abs(c[1] - 166) < 6 && std::abs(c[2] - 240) < 6) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
      }
    }
  if (x1 < 0) return std::nullopt;
  return std::array<int, 4>{x0, y0, x1, y1};
}

// A picture whose colour tells where it was taken: red grows to the right, green downwards.
Document test_document(uint64_t w, uint64_t h) {
  RasterRgbaF32 r = from_fn<RgbaF32>(w, h, RgbaF32{}, [&](uint64_t x, uint64_t y) {
    return RgbaF32{float(x) / float(w), float(y) / float(h), 0.5f, 1.0f};
  });
  Document d = Document::from_float_raster(std::move(r), "Background");
  d.space = Space::AdobeRgb;
  d.set_resolution(240.0f);
  return d;
}

class ExportDialogWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(ExportDialogWindow, PreviewDragExportAndDismissals) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  AppWindow h(GetParam(), {.title = "export dialog test", .width = 1100, .height = 720, .device = false,
                             .shot_joint = '-'});
  h.home().env().set("XDG_CONFIG_HOME", (h.home() / "config").string());
  const fs::path out_dir = h.home() / "out";
  fs::create_directories(out_dir);
  ASSERT_NO_FATAL_FAILURE(h.open());
  App* app = h.app.get();
  // "export.as" through the seam, as the command runs it.
  auto start_export = [&] {
    feature::Context cx(*app, h.tw());
    export_flow::start_prepare(cx);
  };

  Session s(test_document(1200, 900), "holiday");
  s.set_source_path(h.home() / "holiday.png");
  app->documents.add_document(std::move(s));
  app->settings.export_.kind = Kind::Jpeg;
  app->settings.export_.quality = 77;
  app->settings.export_.to_srgb = false;  // keeps Adobe RGB and its profile
  feature::Context(*app).state<ExportFeature>().folder = out_dir;

  h.draw = [&] {
    // The dialog as the top-most modal, as the main window's frame gives it.
    app->main_window.shell().modal = ModalFrame{EXPORT_MODAL_ID};
    feature::Context cx(*app, h.tw());
    export_flow::show(cx);
    cx.tasks().poll(cx);
  };
  auto settled = [&] {
    const ExportDialog* d = app->dialogs.find<ExportDialog>();
    return d && d->composite && !d->preview_rx && d->shown_preview && d->shown_estimate;
  };
  auto grab = [&] { return h.gw.capture().value_or(Shot{}); };
  // The screen position of the preview view's centre, from the modal's place and the body's layout.
  auto view_centre = [&]() -> std::pair<int, int> {
    ImGuiWindow* m = ImGui::FindWindowByName(EXPORT_MODAL_ID);
    if (!m) return {-1, -1};
    const ImGuiStyle& st = ImGui::GetStyle();
    // The host's width line, the title, the gap, then the view.
    const float top = m->Pos.y + m->WindowPadding.y + st.ItemSpacing.y +
                      ImGui::GetTextLineHeight() * 16.0f / ImGui::GetFontSize() + st.ItemSpacing.y * 2 + 10.0f;
    return {int(m->Pos.x + m->WindowPadding.x + 300.0f), int(top + 235.0f)};
  };
  auto files = [&] {
    size_t n = 0;
    for (auto& e : fs::directory_iterator(out_dir)) n += e.is_regular_file();
    return n;
  };

  // Preparation, then the first preview and its estimate.
  start_export();
  ASSERT_TRUE(app->dialogs.find<ExportDialog>());
  EXPECT_EQ(app->dialogs.find<ExportDialog>()->name, "holiday");
  ASSERT_TRUE(h.frames_until(settled, 20s));
  h.frames(5);
  const Shot first = h.shot("export-dialog").value_or(Shot{});
  auto [cx, cy] = view_centre();
  ASSERT_GT(cx, 0);
  // At 100 % the view's centre shows the picture's centre (JPEG-compressed, converted for display).
  auto c0 = first.at(cx, cy);
  // Nothing changed: no new preview is asked for, frame after frame.
  for (int i = 0; i < 5; ++i) {
    h.frames(1);
    EXPECT_FALSE(app->dialogs.find<ExportDialog>()->preview_rx) << "a preview without a change of its key";
  }
  EXPECT_FALSE(app->dialogs.find<ExportDialog>()->estimate_failed);
  ASSERT_TRUE(app->dialogs.find<ExportDialog>()->estimate.has_value());

  // A drag to the left and up moves the picture with the pointer: the view shows more of its right and bottom.
  h.move(ImVec2(float(cx), float(cy)));
  h.button(true, 0);
  for (int step = 1; step <= 10; ++step) h.move(ImVec2(float(cx - step * 20), float(cy - step * 10)), 2);
  h.button(false, 0);
  EXPECT_NEAR(app->dialogs.find<ExportDialog>()->centre_x, 600.0f + 200.0f, 25.0f);
  EXPECT_NEAR(app->dialogs.find<ExportDialog>()->centre_y, 450.0f + 100.0f, 25.0f);
  ASSERT_TRUE(h.frames_until(settled, 20s));
  h.frames(5);
  const Shot dragged = h.shot("export-dialog-dragged").value_or(Shot{});
  auto c1 = dragged.at(cx, cy);
  EXPECT_GT(c1[0], c0[0] + 20) << "red grows to the right";
  EXPECT_GT(c1[1], c0[1] + 10) << "green grows downwards";

  // Escape, a click on the backdrop and Cancel each close it and write nothing.
  h.key(XK_Escape);
  EXPECT_FALSE(app->dialogs.find<ExportDialog>());
  start_export();
  ASSERT_TRUE(h.frames_until(settled, 20s));
  h.click(ImVec2(5, 5));
  EXPECT_FALSE(app->dialogs.find<ExportDialog>());
  start_export();
  ASSERT_TRUE(h.frames_until(settled, 20s));
  h.frames(3);
  auto accent = find_accent(grab());
  ASSERT_TRUE(accent.has_value());
  h.click(ImVec2(float((*accent)[0] - 30), float(((*accent)[1] + (*accent)[3]) / 2)));  // Cancel sits left of Export
  EXPECT_FALSE(app->dialogs.find<ExportDialog>());
  EXPECT_EQ(files(), 0u);
  EXPECT_EQ(app->settings.export_.quality, 77);  // the choices outlive the dialog

  // Export at 600 x 450: the button, then Enter in the save step with the suggested name.
  start_export();
  app->dialogs.find<ExportDialog>()->width = 600;
  app->dialogs.find<ExportDialog>()->height = 450;
  ASSERT_TRUE(h.frames_until(settled, 20s));
  h.frames(3);
  accent = find_accent(grab());
  ASSERT_TRUE(accent.has_value());
  h.click(ImVec2(float(((*accent)[0] + (*accent)[2]) / 2), float(((*accent)[1] + (*accent)[3]) / 2)));
  ASSERT_TRUE(app->dialogs.find<ExportDialog>() && app->dialogs.find<ExportDialog>()->save_browser);
  h.frames(5);
  h.shot("export-save-step");
  h.key(XK_Return);
  ASSERT_TRUE(h.frames_until(
      [&] { return !app->tasks.running(file_tasks::EXPORT) && !app->dialogs.find<ExportDialog>(); }, 30s));
  const fs::path written = out_dir / "holiday-edited.jpg";
  ASSERT_TRUE(fs::exists(written));
  EXPECT_EQ(files(), 1u);
  const std::string v = output("vipsheader -a " + q(written));
  EXPECT_NE(v.find("600x450"), std::string::npos) << v;
  EXPECT_EQ(v.find("WARNING"), std::string::npos) << v;
  const std::string ex = output("exiftool -a -warning -ImageWidth -ImageHeight -XResolution -ResolutionUnit "
                                "-ProfileDescription " + q(written));
  EXPECT_NE(ex.find("Image Width                     : 600"), std::string::npos) << ex;
  EXPECT_NE(ex.find("Image Height                    : 450"), std::string::npos) << ex;
  EXPECT_NE(ex.find("X Resolution                    : 240"), std::string::npos) << ex;
  EXPECT_NE(ex.find("Adobe RGB"), std::string::npos) << ex;
  EXPECT_EQ(ex.find("Warning"), std::string::npos) << ex;
  EXPECT_EQ(output("identify -format %Q " + q(written)), "77");
}

// Noise that no compression shrinks much: a 16-bit PNG of it is estimated in megabytes, a number with a decimal.
Document noisy_document(uint64_t w, uint64_t h) {
  RasterRgbaF32 r = from_fn<RgbaF32>(w, h, RgbaF32{}, [&](uint64_t x, uint64_t y) {
    uint32_t v = uint32_t(x * 73856093u) ^ uint32_t(y * 19349663u);
    v ^= v >> 13;
    v *= 0x5bd1e995u;
    v ^= v >> 15;
    return RgbaF32{float(v & 1023u) / 1023.0f, float((v >> 10) & 1023u) / 1023.0f,
                   float((v >> 20) & 1023u) / 1023.0f, 1.0f};
  });
  return Document::from_float_raster(std::move(r), "Background");
}

// Whether a text holds a number with this decimal separator between two digits ("50.0 %" for '.').
bool has_decimal(const std::string& t, char separator) {
  for (size_t i = 1; i + 1 < t.size(); ++i)
    if (t[i] == separator && std::isdigit(static_cast<unsigned char>(t[i - 1])) &&
        std::isdigit(static_cast<unsigned char>(t[i + 1])))
      return true;
  return false;
}

// The size fields and the estimate in each interface language: the scale shows the language's separator and
// only it, and a scale typed after a Ctrl+click is read with a comma or a point, the shown text edited in place
// included.
TEST_P(ExportDialogWindow, ScaleAndEstimateInTheLanguage) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  struct Case {
    Lang lang;
    const char* half;  // the scale at 600 of 1200 pixels
    char separator, other;
    KeySym typed_separator;  // what the user types as the decimal mark when editing
  };
  const Case cases[] = {{Lang::Es, "50,0 %", ',', '.', XK_comma}, {Lang::En, "50.0 %", '.', ',', XK_period}};
  AppWindow h(GetParam(), {.title = "export dialog language test", .width = 1100, .height = 720,
                             .device = false, .shot_joint = '-'});
  h.home().env().set("XDG_CONFIG_HOME", (h.home() / "config").string());
  ASSERT_NO_FATAL_FAILURE(h.open());
  App* app = h.app.get();
  Session s(noisy_document(1200, 900), "holiday");
  s.set_source_path(h.home() / "holiday.png");
  app->documents.add_document(std::move(s));
  app->settings.export_.kind = Kind::Png;
  app->settings.export_.sixteen_bit = true;
  feature::Context(*app).state<ExportFeature>().folder = h.home() / "out";
  h.draw = [&] {
    app->main_window.shell().modal = ModalFrame{EXPORT_MODAL_ID};
    feature::Context cx(*app, h.tw());
    export_flow::show(cx);
    cx.tasks().poll(cx);
  };
  auto dialog = [&] { return app->dialogs.find<ExportDialog>(); };
  auto settled = [&] {
    const ExportDialog* d = dialog();
    return d && d->composite && !d->preview_rx && d->shown_preview && d->shown_estimate && d->estimate;
  };
  auto texts = [] {
    std::vector<std::string> out;
    ImDrawData* dd = ImGui::GetDrawData();
    for (int i = 0; dd && i < dd->CmdListsCount; ++i)
      for (DrawnText& t : drawn_texts(dd->CmdLists[i])) out.push_back(std::move(t.text));
    return out;
  };
  auto key = [&](KeySym k, bool ctrl = false) {
    ::Display* x = h.display();
    if (ctrl) XTestFakeKeyEvent(x, XKeysymToKeycode(x, XK_Control_L), True, CurrentTime);
    h.key(k);
    if (ctrl) XTestFakeKeyEvent(x, XKeysymToKeycode(x, XK_Control_L), False, CurrentTime);
    XSync(x, False);
    h.frames(2);
  };
  // Ctrl+click on the scale's text starts typing over it.
  auto start_typing = [&](const std::string& shown) {
    const std::optional<ImVec2> at = h.text_at(shown);
    if (!at) return false;
    ::Display* x = h.display();
    XSetInputFocus(x, h.gw.x_window(), RevertToParent, CurrentTime);
    XTestFakeKeyEvent(x, XKeysymToKeycode(x, XK_Control_L), True, CurrentTime);
    h.click(*at);
    XTestFakeKeyEvent(x, XKeysymToKeycode(x, XK_Control_L), False, CurrentTime);
    XSync(x, False);
    h.frames(3);
    return ImGui::GetIO().WantTextInput;
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.half);
    app->settings.lang = c.lang;
    feature::Context cx(*app, h.tw());
    export_flow::start_prepare(cx);
    ASSERT_TRUE(dialog());
    dialog()->width = 600;
    dialog()->height = 450;
    ASSERT_TRUE(h.frames_until(settled, 30s));
    h.frames(3);
    h.shot(std::string("export-dialog-numbers-") + (c.lang == Lang::Es ? "es" : "en"));
    const std::vector<std::string> shown = texts();
    EXPECT_TRUE(h.text_at(c.half)) << "the scale at a half";
    bool estimate_decimal = false;
    for (const std::string& t : shown) {
      EXPECT_FALSE(has_decimal(t, c.other)) << "'" << t << "' carries the other language's separator";
      estimate_decimal = estimate_decimal || (has_decimal(t, c.separator) && t.find("MB") != std::string::npos);
    }
    EXPECT_TRUE(estimate_decimal) << "the estimate in megabytes with the language's separator: "
                                  << testing::PrintToString(shown);

    // The shown "50?0 %" edited in place: its last three characters taken back and "5" added after the shown
    // separator makes 50.5 %.
    ASSERT_TRUE(start_typing(c.half));
    key(XK_End);
    for (int i = 0; i < 3; ++i) key(XK_BackSpace);
    key(XK_5);
    key(XK_Return);
    ASSERT_TRUE(dialog());
    EXPECT_EQ(dialog()->width, 606u);
    EXPECT_EQ(dialog()->height, 455u);  // 454.5, halves away from zero
    // A new number typed over the whole text, with the language's own decimal mark.
    h.frames(3);
    const std::string now = c.lang == Lang::Es ? "50,5 %" : "50.5 %";
    ASSERT_TRUE(start_typing(now));
    for (KeySym k : {KeySym(XK_2), KeySym(XK_5), c.typed_separator, KeySym(XK_5)}) key(k);
    key(XK_Return);
    ASSERT_TRUE(dialog());
    EXPECT_EQ(dialog()->width, 306u);
    h.key(XK_Escape);
    ASSERT_TRUE(h.frames_until([&] { return !dialog(); }, 5s));
  }
}

INSTANTIATE_TEST_SUITE_P(Renderers, ExportDialogWindow, ::testing::Values("vulkan", "opengl"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
