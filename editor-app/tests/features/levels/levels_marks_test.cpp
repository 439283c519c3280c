// The levels eyedroppers' marks on the photo: made from the layer's input measurement for the black and the
// white eyedropper only, kept while nothing changes, and made again for the other one.
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>

#include "features/levels/levels_input.h"
#include "headless_ui.h"
#include "app_test_support.h"
#include "features/levels/levels_marks.h"
#include "host/app_internal.h"
#include "shell/ui_renderer.h"

namespace {

// Keeps the pixels of every texture made.
struct Recorder final : UiRenderer {
  struct Made {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
  };
  std::vector<Made> made;
  int destroyed = 0;
  const char* name() const override { return "recorder"; }
  bool upload_fonts() override { return true; }
  void new_frame() override {}
  bool render(ImDrawData*, const float*) override { return true; }
  ImTextureID create_texture(int w, int h, const uint8_t* rgba, TextureFilter) override {
    made.push_back({w, h, std::vector<uint8_t>(rgba, rgba + size_t(w) * size_t(h) * 4)});
    return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(made.size()));
  }
  void update_texture(ImTextureID, int, int, int, int, const uint8_t*) override {}
  void destroy_texture(ImTextureID) override { ++destroyed; }
  uint8_t alpha(size_t texture, int x, int y) const { return made[texture].rgba[size_t(y * made[texture].w + x) * 4 + 3]; }
};

// 16 x 8: columns 0 and 1 nearly black, column 15 light, the rest mid grey; an adjustment layer above it is
// active. The measurement grid is the photo's own pixels at this size.
struct Bench {
  AppEnv env;
  FakeWindow w;
  std::unique_ptr<App> app;
  ImGuiContext* imgui = create_test_context();
  Recorder renderer;
  Bench() {
    app = env.make(w, {.library = false});
    RasterRgba16 photo = RasterRgba16::filled_rgba16(16, 8, Rgba16{32768, 32768, 32768, 65535});
    for (uint64_t y = 0; y < 8; ++y) {
      photo.pixel_mut(0, y) = photo.pixel_mut(1, y) = Rgba16{2000, 2000, 2000, 65535};
      photo.pixel_mut(15, y) = Rgba16{59000, 59000, 59000, 65535};
    }
    Session s(Document::new_with_layer(std::move(photo), "photo"), "marks");
    s.document.add_adjustment_layer("levels");
    app->documents.add_document(std::move(s));
    feature::Context c = cx();
    current_levels_input(c);
  }
  ~Bench() { ImGui::DestroyContext(imgui); }
  feature::Context cx() { return feature::Context(*app, w); }
  // One frame of the marks with the eyedropper `armed`; the vertices it laid.
  int draw(uint8_t armed) {
    app->registry.state<LevelsInputState>().picker = armed;
    ImDrawList dl(ImGui::GetDrawListSharedData());
    dl._ResetForNewFrame();
    dl.PushClipRectFullScreen();
    feature::Context c = cx();
    draw_levels_marks(c, renderer, &dl, RectF{10, 10, 170, 90});
    return dl.VtxBuffer.Size;
  }
};

TEST(LevelsMarks, OnlyTheBlackAndWhiteEyedroppersMark) {
  Bench b;
  for (uint8_t armed : {uint8_t{255}, uint8_t{1}, uint8_t{3}}) {
    SCOPED_TRACE(int(armed));
    EXPECT_EQ(b.draw(armed), 0);
  }
  EXPECT_TRUE(b.renderer.made.empty());

  // Black: the dark columns, grown by one cell, with a solid rim around a lighter fill.
  EXPECT_GT(b.draw(0), 0);
  ASSERT_EQ(b.renderer.made.size(), 1u);
  EXPECT_EQ(b.renderer.made[0].w, 16);
  EXPECT_EQ(b.renderer.made[0].h, 8);
  EXPECT_EQ(b.renderer.alpha(0, 1, 3), 110);
  EXPECT_EQ(b.renderer.alpha(0, 2, 3), 255);
  EXPECT_EQ(b.renderer.alpha(0, 0, 3), 255);
  EXPECT_EQ(b.renderer.alpha(0, 3, 3), 0);
  EXPECT_EQ(b.renderer.alpha(0, 15, 3), 0);
  // The same measurement and eyedropper: the texture is kept.
  b.draw(0);
  EXPECT_EQ(b.renderer.made.size(), 1u);

  // White: the light column and its neighbour.
  EXPECT_GT(b.draw(2), 0);
  ASSERT_EQ(b.renderer.made.size(), 2u);
  EXPECT_EQ(b.renderer.destroyed, 1);
  EXPECT_EQ(b.renderer.alpha(1, 15, 3), 255);
  EXPECT_EQ(b.renderer.alpha(1, 14, 3), 255);
  EXPECT_EQ(b.renderer.alpha(1, 13, 3), 0);
  EXPECT_EQ(b.renderer.alpha(1, 0, 3), 0);
}

TEST(LevelsMarks, NoMarksOffAnAdjustmentLayer) {
  Bench b;
  b.app->documents.active_tab->session.document.active = 0;
  EXPECT_EQ(b.draw(0), 0);
  EXPECT_TRUE(b.renderer.made.empty());
}

TEST(LevelsMarks, TheGridKeepsEachSampleInItsCell) {
  LevelsInput in;
  in.grid_w = 3;
  in.grid_h = 2;
  in.present = {1, 0, 1, 0, 0, 1};
  in.samples = {{0.1f, 0.2f, 0.3f}, {0.4f, 0.5f, 0.6f}, {0.7f, 0.8f, 0.9f}};
  struct Case {
    Mode mode;
    bool single;
  };
  for (const Case c : {Case{Mode::Rgb, false}, Case{Mode::Cmyk, false}, Case{Mode::Gray, true}, Case{Mode::Lab, true}}) {
    SCOPED_TRACE(int(c.mode));
    in.mode = c.mode;
    const overlay::LevelsInput out = levels_marks_input(in);
    EXPECT_EQ(out.single_channel, c.single);
    ASSERT_EQ(out.cells.size(), 6u);
    EXPECT_EQ(out.samples.size(), 3u);
    const bool present[6] = {true, false, true, false, false, true};
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(out.cells[i].present, present[i]) << i;
    EXPECT_FLOAT_EQ(out.cells[2].r, 0.4f);
    EXPECT_FLOAT_EQ(out.cells[5].b, 0.9f);
  }
}

}  // namespace

TEST(LevelsMarks, OneCellGrowsToARimmedBlock) {
  overlay::LevelsInput in;
  in.w = in.h = 5;
  in.cells.assign(25, {true, 0.5f, 0.5f, 0.5f});
  in.cells[12] = {true, 0.05f, 0.04f, 0.06f};
  for (int i = 0; i < 1000; ++i) in.samples.push_back({0.5f, 0.5f, 0.5f});
  in.samples.push_back({0.04f, 0.05f, 0.06f});
  in.samples.push_back({0.04f, 0.05f, 0.06f});
  in.samples.push_back({0.04f, 0.05f, 0.06f});
  in.samples.push_back({0.04f, 0.05f, 0.06f});
  const std::vector<uint8_t> img = overlay::levels_marks_image(in, false);
  auto alpha = [&](int x, int y) { return img[static_cast<size_t>(y * 5 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(2, 2), 110);
  for (int y = 1; y <= 3; ++y)
    for (int x = 1; x <= 3; ++x)
      if (x != 2 || y != 2) {
        EXPECT_EQ(alpha(x, y), 255) << x << "," << y;
      }
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(4, 2), 0);
  EXPECT_EQ(img[(2 * 5 + 1) * 4 + 0], 240);
  // Every sample clipped white: no white marks.
  overlay::LevelsInput clipped = in;
  for (auto& s : clipped.samples) s = {1.0f, 1.0f, 1.0f};
  const std::vector<uint8_t> none = overlay::levels_marks_image(clipped, true);
  EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](uint8_t v) { return v == 0; }));
}
