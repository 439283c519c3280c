// Export as Monochrome DNG… in the whole window of each interface renderer on the test run's X server: the
// command opens its save dialog with the photo's name and the suffix, Return in the dialog starts the export on
// a thread of its own while the window goes on (the bottom bar shows it, without a Stop), and its toast reports
// the written file, which exiftool reads as a one-channel linear DNG. The screenshots are kept beside the test
// binary.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/services/files/file_tasks.h"
#include "features/develop/negative_export.h"
#include "dngwrite.h"
#include "document/session.h"
#include "host/library_seam.h"
#include "host/services/commands/commands_service.h"
#include "parts/tasks.h"
#include "kit/i18n.h"

#include "app_window.h"
#include "support/io_fixture.h"

namespace fs = std::filesystem;

namespace {

using io_test::output;

// A photo whose light grows to the right, as a linear DNG file beside the test's home; large enough that its
// negative takes a while to write.
constexpr uint64_t W = 3000, H = 2000;
std::vector<uint8_t> photo(const fs::path& path) {
  std::vector<float> px(W * H * 3);
  for (uint64_t y = 0; y < H; ++y)
    for (uint64_t x = 0; x < W; ++x)
      for (int c = 0; c < 3; ++c) px[(y * W + x) * 3 + c] = 0.02f + 0.4f * float(x) / W * (c == 0 ? 1.2f : 1.0f);
  DngDesc d;
  d.make = "Kestrava";
  d.model = "Window Camera";
  d.width = W;
  d.height = H;
  auto bytes = write_linear_dng(d, DngPixels{DngPixels::Kind::Rgb, px}, DngColour{{1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 1, 1}});
  EXPECT_TRUE(bytes.ok());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
  return *bytes;
}

class NegativeExportWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(NegativeExportWindow, SaveDialogThenTheNegativeWhileTheWindowGoesOn) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  AppWindow h(GetParam(), {.title = "negative export test", .width = 1000, .height = 680, .device = false,
                             .clear = {0.15f, 0.15f, 0.15f}, .shot_joint = '-'});
  h.home().env().set("XDG_CONFIG_HOME", (h.home() / "config").string());
  const fs::path out_dir = h.home() / "out";
  fs::create_directories(out_dir);
  const fs::path source = h.home() / "IMG_0042.dng";
  auto bytes = std::make_shared<const std::vector<uint8_t>>(photo(source));
  ASSERT_NO_FATAL_FAILURE(h.open());
  App* app = h.app.get();
  feature::Context(*app).library().show(false);

  RawLayer raw;
  raw.name = "IMG_0042.dng";
  raw.source = std::make_shared<RawSource>(RawSource{"fp", source.string(), bytes, true});
  raw.width = W;
  raw.height = H;
  raw.develop.bw = Bw::of_kind(BwKind::Landscape);
  Document doc = Document::new_with_layer(RasterRgba16::filled(W, H, Rgba16{30000, 30000, 30000, 65535}),
                                          "IMG_0042");
  doc.layers[0].raw = raw;
  app->documents.add_document(Session(std::move(doc), "IMG_0042"));
  app->documents.add_document(
      Session(Document::new_with_layer(RasterRgba16::filled(64, 48, Rgba16{9000, 20000, 40000, 65535}), "Background"),
              "notes"));

  // The whole program runs each frame: its logic, then the window.
  h.frames(5);
  app->commands.execute(h.tw(), Command::TabNext);
  h.frames(3);
  ASSERT_EQ(app->documents.active_tab->name(), "IMG_0042");
  app->commands.execute(h.tw(), Command::RawExportNegative);
  NegativeSaveDialog* dialog = app->dialogs.find<NegativeSaveDialog>();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->browser->name, "IMG_0042-BW.dng");
  ASSERT_TRUE(dialog->browser->open_folder(out_dir));
  h.frames(5);
  h.shot("negative-save");

  h.key(XK_Return);
  EXPECT_FALSE(app->dialogs.find<NegativeSaveDialog>());
  const fs::path written = out_dir / "IMG_0042-BW.dng";
  // While it is written the window answers: the bottom bar shows the export with no Stop, the document's
  // operation stays free, and the other tab comes to the front.
  ASSERT_TRUE(app->tasks.running(file_tasks::EXPORT)) << "the export ended before the window was looked at";
  EXPECT_FALSE(app->background.operation && app->background.operation->filled());
  const tasks::Task* task = app->tasks.find(file_tasks::EXPORT);
  ASSERT_TRUE(task);
  EXPECT_EQ(task->label, i18n::tr_args(i18n::ENGLISH, "busy.exporting", {"IMG_0042-BW.dng"}));
  EXPECT_FALSE(task->stop);
  app->commands.execute(h.tw(), Command::TabNext);
  h.frames(3);
  EXPECT_EQ(app->documents.active_tab->name(), "notes");
  EXPECT_TRUE(h.text_at(task->label)) << "the bottom bar shows the export";
  h.shot("negative-exporting");
  EXPECT_FALSE(fs::exists(written)) << "the window went on while the file was written";

  ASSERT_TRUE(h.frames_until([&] { return !app->tasks.running(file_tasks::EXPORT); }, std::chrono::minutes(2)));
  h.frames(5);
  h.shot("negative-done");
  ASSERT_FALSE(app->main_window.toasts.empty());
  EXPECT_EQ(app->main_window.toasts.back().text, "Exported: IMG_0042-BW.dng");
  EXPECT_FALSE(app->main_window.toasts.back().error);
  ASSERT_TRUE(fs::exists(written));
  const std::string ex = output("exiftool -a -s -PhotometricInterpretation -SamplesPerPixel -ImageWidth "
                                "-ImageHeight -BaselineExposure -Warning '" + written.string() + "'");
  EXPECT_NE(ex.find("Linear Raw"), std::string::npos) << ex;
  EXPECT_NE(ex.find("SamplesPerPixel                 : 1"), std::string::npos) << ex;
  EXPECT_NE(ex.find("ImageWidth                      : 3000"), std::string::npos) << ex;
  EXPECT_NE(ex.find("ImageHeight                     : 2000"), std::string::npos) << ex;
  EXPECT_NE(ex.find("BaselineExposure                : 0.5"), std::string::npos) << ex;
  EXPECT_EQ(ex.find("Warning"), std::string::npos) << ex;
}

INSTANTIATE_TEST_SUITE_P(Renderers, NegativeExportWindow, ::testing::Values("vulkan", "opengl"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
