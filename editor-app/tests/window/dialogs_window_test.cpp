// Image Size (English and Spanish), Canvas Size, the colour-profile dialog and the new layer dialog drawn by
// each interface renderer in a window of the test run's X server over a real App: bad numbers typed with the
// keyboard into the size fields leave the size within its limits, and Escape closes each dialog with the
// document as it was. The screenshots are kept beside the binary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogs/new_layer_dialog.h"
#include "features/profile/profile_dialog.h"
#include "features/size/size_dialog.h"
#include "../app_test_support.h"

#include "app_window.h"
#include "host/services/commands/commands_service.h"

namespace {

class DialogsWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(DialogsWindow, SizeProfileAndNewLayerDialogsShowAndTakeBadInput) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  AppWindow h(GetParam(), {.title = "dialogs test", .device = false});
  ASSERT_NO_FATAL_FAILURE(h.open());
  App* app = h.app.get();
  Document doc = Document::new_with_layer(RasterRgba16::filled_rgba16(3000, 2000, Rgba16{30000, 20000, 9000, 65535}),
                                          "photo");
  doc.set_resolution(300.0f);
  app->documents.add_document(Session(std::move(doc), "photo"));
  const Session& s = app->documents.active_tab->session;
  std::vector<uint64_t> tiles;
  s.document.visit_tiles([&](uint64_t id, uint64_t) { tiles.push_back(id); });
  auto escape = [&] {
    h.key(XK_Escape);
    h.frames(3);
  };
  auto run = [&](Command c) {
    app->commands.execute(h.tw(), c);
    h.frames(6);
  };
  h.frames(10);

  // Image Size, with bad numbers typed into its width field.
  run(Command::ImageSize);
  ASSERT_TRUE(app->dialogs.find<SizeDialog>());
  h.shot("dialog-image-size-en");
  struct Bad {
    std::vector<std::pair<KeySym, bool>> keys;
    uint64_t width;  // what the field then holds
  } bad[] = {{{{XK_a, false}, {XK_b, false}, {XK_c, false}}, 3000},
             {{{XK_n, false}, {XK_a, false}, {XK_n, false}}, 3000},
             {{{XK_1, false}, {XK_e, false}, {XK_4, false}, {XK_0, false}}, 30000},
             {{{XK_minus, false}, {XK_0, false}}, 1},
             {{{XK_9, false}, {XK_9, false}, {XK_9, false}, {XK_9, false}, {XK_9, false}, {XK_9, false},
               {XK_9, false}, {XK_9, false}, {XK_9, false}, {XK_9, false}, {XK_9, false}}, 30000}};
  for (const Bad& b : bad) {
    SizeDialog* d = app->dialogs.find<SizeDialog>();
    ASSERT_TRUE(d);
    const std::optional<ImVec2> field = h.text_at(std::to_string(d->image_cells.new_width));
    ASSERT_TRUE(field);
    h.click(*field);
    for (const auto& [k, shift] : b.keys) h.key(k, shift);
    h.key(XK_Return);
    d = app->dialogs.find<SizeDialog>();
    ASSERT_TRUE(d) << "Enter while typing keeps the dialog open";
    EXPECT_EQ(d->image_cells.new_width, b.width);
  }
  app->dialogs.find<SizeDialog>()->image_cells = SizeDialog::image(s.document)->image_cells;
  app->settings.lang = Lang::Es;
  h.frames(4);
  h.shot("dialog-image-size-es");
  app->settings.lang = Lang::En;
  escape();
  EXPECT_FALSE(app->dialogs.find<SizeDialog>());

  run(Command::CanvasSize);
  ASSERT_TRUE(app->dialogs.find<SizeDialog>());
  app->dialogs.find<SizeDialog>()->canvas_cells.new_width = 3400;
  h.frames(3);
  h.shot("dialog-canvas-size");
  escape();
  EXPECT_FALSE(app->dialogs.find<SizeDialog>());

  run(Command::ProfileConvert);
  ASSERT_TRUE(app->dialogs.find<ProfileDialog>());
  h.shot("dialog-profile-convert");
  escape();
  EXPECT_FALSE(app->dialogs.find<ProfileDialog>());

  run(Command::LayerNewDialog);
  ASSERT_TRUE(app->dialogs.find<NewLayerWindow>());
  h.shot("dialog-new-layer");
  escape();
  EXPECT_FALSE(app->dialogs.find<NewLayerWindow>());

  // Every dialog closed without a change.
  std::vector<uint64_t> now;
  s.document.visit_tiles([&](uint64_t id, uint64_t) { now.push_back(id); });
  EXPECT_EQ(now, tiles);
  EXPECT_TRUE(s.history.undo.empty());
}

INSTANTIATE_TEST_SUITE_P(BothRenderers, DialogsWindow, ::testing::Values("vulkan", "opengl"));

}  // namespace
