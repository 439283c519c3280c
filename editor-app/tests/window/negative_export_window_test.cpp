// Export as Monochrome DNG… drawn by each interface renderer in a window of the test run's X server: the command
// opens its save dialog with the photo's name and the suffix, Return in the dialog starts the background export,
// and its toast reports the written file, which exiftool reads as a one-channel linear DNG. The screenshots are
// kept beside the test binary.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "commands/negative_export.h"
#include "dngwrite.h"
#include "document/session.h"
#include "host/app.h"
#include "shell/ui_renderer.h"
#include "shell/window.h"
#include "../test_support.h"

// After the test framework: X11's macros clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "../quiet_window.h"
#include "glfw_test_window.h"
#include "x11_shot.h"

namespace fs = std::filesystem;

namespace {

class TestWindow final : public QuietWindow {
 public:
  explicit TestWindow(UiRenderer* r) : QuietWindow(r, "test") {}
  double time() const override { return glfwGetTime(); }
};

std::string output(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

// A photo whose light grows to the right, as a linear DNG file beside the test's home.
std::vector<uint8_t> photo(const fs::path& path) {
  constexpr uint64_t W = 600, H = 400;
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

TEST_P(NegativeExportWindow, SaveDialogThenTheNegativeInTheBackground) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  const std::string renderer_name = GetParam();
  AppFolders home;
  home.env().set("XDG_CONFIG_HOME", (home / "config").string());
  const fs::path out_dir = home / "out";
  fs::create_directories(out_dir);
  const fs::path source = home / "IMG_0042.dng";
  auto bytes = std::make_shared<const std::vector<uint8_t>>(photo(source));

  GlfwTestWindow gw({renderer_name == "vulkan", 1000, 680, "negative export test", /*callbacks=*/true,
                     /*terminate=*/true});
  ASSERT_TRUE(gw.ok()) << gw.error();
  glfwSetWindowPos(gw.glfw(), 0, 0);
  {
    UiRenderer* r = &gw.renderer();
    TestWindow tw(r);
    CreationContext cc{tw, nullptr, nullptr, {"kestrava"}, [] {}};
    auto app = std::make_unique<App>(cc);
    app->settings.lang = Lang::En;
    ASSERT_TRUE(r->upload_fonts());
    gw.show();
    ::Display* xd = glfwGetX11Display();

    RawLayer raw;
    raw.name = "IMG_0042.dng";
    raw.source = std::make_shared<RawSource>(RawSource{"fp", source.string(), bytes, true});
    raw.width = 600;
    raw.height = 400;
    raw.develop.bw = Bw::of_kind(BwKind::Landscape);
    Document doc = Document::new_with_layer(RasterRgba16::filled(600, 400, Rgba16{30000, 30000, 30000, 65535}),
                                            "IMG_0042");
    doc.layers[0].raw = raw;
    app->add_document(Session(std::move(doc), "IMG_0042"));

    const float clear[4] = {0.15f, 0.15f, 0.15f, 1};
    auto frame = [&] {
      ASSERT_TRUE(gw.frame(
          [&] {
            tw.frame = gw.take_input();
            feature::Context cx(*app, tw);
            app->dialogs.draw(cx, feature::DialogBlock::Export, feature::DialogBlock::Export);
            app->poll_operation(tw);
            app->draw_toasts(tw);
          },
          clear));
      glfwPollEvents();
    };
    auto frames_until = [&](const std::function<bool()>& done, int limit_ms) {
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
      while (!done() && std::chrono::steady_clock::now() < end) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      return done();
    };
    auto key = [&](KeySym k) {
      XSetInputFocus(xd, glfwGetX11Window(gw.glfw()), RevertToParent, CurrentTime);
      XTestFakeKeyEvent(xd, XKeysymToKeycode(xd, k), True, CurrentTime);
      XSync(xd, False);
      for (int i = 0; i < 3; ++i) frame();
      XTestFakeKeyEvent(xd, XKeysymToKeycode(xd, k), False, CurrentTime);
      XSync(xd, False);
      for (int i = 0; i < 3; ++i) frame();
    };
    auto shoot = [&](const std::string& name) {
      const std::optional<x11shot::Shot> s = gw.capture();
      EXPECT_TRUE(s);
      if (s) x11shot::save_png(*s, fs::path(KESTRAVA_ARTEFACT_DIR) / ("negative-" + name + "-" + renderer_name + ".png"));
    };

    for (int i = 0; i < 5; ++i) frame();
    feature::Context(*app, tw).run_command(Command::RawExportNegative);
    NegativeSaveDialog* dialog = app->dialogs.find<NegativeSaveDialog>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->browser->name, "IMG_0042-BW.dng");
    ASSERT_TRUE(dialog->browser->open_folder(out_dir));
    for (int i = 0; i < 5; ++i) frame();
    shoot("save");

    key(XK_Return);
    EXPECT_FALSE(app->dialogs.find<NegativeSaveDialog>());
    const fs::path written = out_dir / "IMG_0042-BW.dng";
    ASSERT_TRUE(frames_until([&] { return !(app->operation && app->operation->filled()); }, 120000));
    for (int i = 0; i < 5; ++i) frame();
    shoot("done");
    ASSERT_FALSE(app->toasts.empty());
    EXPECT_EQ(app->toasts.back().text, "Exported: IMG_0042-BW.dng");
    EXPECT_FALSE(app->toasts.back().error);
    ASSERT_TRUE(fs::exists(written));
    const std::string ex = output("exiftool -a -s -PhotometricInterpretation -SamplesPerPixel -ImageWidth "
                                  "-BaselineExposure '" + written.string() + "'");
    EXPECT_NE(ex.find("Linear Raw"), std::string::npos) << ex;
    EXPECT_NE(ex.find("SamplesPerPixel                 : 1"), std::string::npos) << ex;
    EXPECT_NE(ex.find("BaselineExposure                : 0.5"), std::string::npos) << ex;
    app.reset();
  }
}

INSTANTIATE_TEST_SUITE_P(Renderers, NegativeExportWindow, ::testing::Values("vulkan", "opengl"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
