// Draws a user texture through each interface renderer in a window of the test run's X server and reads the
// window back: the texture must appear, a texel update must show in the next frame, and a nearest-filtered
// texture keeps its texels square where a linear one blends them.
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "shell/gl_renderer.h"
#include "glfw_test_window.h"
#include "shell/vk_renderer.h"

namespace {

using Px = x11shot::Rgb;

// The window's pixels at the points; none while it is not shown, or smaller than the points need.
std::vector<Px> read_back(const GlfwTestWindow& gw, const std::vector<std::pair<int, int>>& points) {
  const std::optional<x11shot::Shot> shot = gw.capture();
  if (!shot) return {};
  std::vector<Px> out;
  for (auto [x, y] : points) {
    if (x >= shot->width || y >= shot->height) return {};
    out.push_back(shot->color(x, y));
  }
  return out;
}

void expect_near(Px p, int r, int g, int b, const char* what) {
  EXPECT_NEAR(p.r, r, 12) << what;
  EXPECT_NEAR(p.g, g, 12) << what;
  EXPECT_NEAR(p.b, b, 12) << what;
}

// A writer that copies the bytes into the memory the renderer gives it for the upload.
TextureWriter bytes_writer(std::vector<uint8_t>& bytes) {
  return TextureWriter{[](void* c, uint8_t* rgba) {
                         const auto& b = *static_cast<const std::vector<uint8_t>*>(c);
                         std::copy(b.begin(), b.end(), rgba);
                       },
                       &bytes};
}

// "vulkan-early": the Vulkan renderer taking the device and pipeline a start made before its window existed.
class RendererDraw : public ::testing::TestWithParam<const char*> {
 protected:
  bool vulkan() const {
    const std::string kind = GetParam();
    if (kind == "vulkan-early") begin_vulkan_start();
    return kind != "opengl";
  }
  // A window of the parameter's renderer with its fonts uploaded, shown; none (the test failed) when it cannot open.
  std::unique_ptr<GlfwTestWindow> shown_window(int width, int height, const char* title) const {
    auto gw = std::make_unique<GlfwTestWindow>(GlfwWindowOptions{vulkan(), width, height, title});
    if (!gw->ok()) {
      ADD_FAILURE() << gw->error();
      return nullptr;
    }
    if (!gw->renderer().upload_fonts()) {
      ADD_FAILURE() << "the font atlas was not uploaded";
      return nullptr;
    }
    gw->show();
    return gw;
  }
};

TEST_P(RendererDraw, UserTextureIsDrawnAndUpdated) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  const std::unique_ptr<GlfwTestWindow> window_of_test = shown_window(320, 240, "renderer test");
  ASSERT_TRUE(window_of_test);
  GlfwTestWindow& gw = *window_of_test;
  GLFWwindow* window = gw.glfw();
  {
    UiRenderer* r = &gw.renderer();
    // Four texels: red, green / blue, white; drawn 100 px each, with nearest edges checked away from the seams.
    std::vector<uint8_t> texels = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    // Made from a writer: its bytes go where the renderer keeps them for the upload.
    ImTextureID tex = r->create_texture_written(2, 2, bytes_writer(texels));
    ASSERT_NE(tex, nullptr);
    const float clear[4] = {0, 0, 0, 1};
    bool draw_image = true;
    ImVec2 at0(20, 20), at1(220, 220);
    auto frame = [&] {
      return gw.frame([&] { if (draw_image) ImGui::GetBackgroundDrawList()->AddImage(tex, at0, at1); }, clear);
    };
    const std::vector<std::pair<int, int>> points = {{25, 25}, {215, 25}, {25, 215}, {215, 215}, {300, 230}};
    std::vector<Px> px;
    // The first frames may land before the window is mapped.
    for (int i = 0; i < 50; ++i) {
      ASSERT_TRUE(frame());
      glfwPollEvents();
      px = read_back(gw, points);
      if (px.size() == 5 && px[0].r > 200 && px[3].g > 200) break;
    }
    ASSERT_EQ(px.size(), 5u);
    expect_near(px[0], 255, 0, 0, "top left");
    expect_near(px[1], 0, 255, 0, "top right");
    expect_near(px[2], 0, 0, 255, "bottom left");
    expect_near(px[3], 255, 255, 255, "bottom right");
    expect_near(px[4], 0, 0, 0, "cleared outside");

    const uint8_t yellow[4] = {255, 255, 0, 255};
    r->update_texture(tex, 1, 1, 1, 1, yellow);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(frame());
    px = read_back(gw, points);
    ASSERT_EQ(px.size(), 5u);
    expect_near(px[3], 255, 255, 0, "updated texel");
    expect_near(px[0], 255, 0, 0, "untouched texel");
    // Updates back to back before a frame: each copy takes its own bytes, whatever memory the renderer keeps
    // for them; then back to red and green.
    const uint8_t cyan[4] = {0, 255, 255, 255}, magenta[4] = {255, 0, 255, 255};
    r->update_texture(tex, 0, 0, 1, 1, cyan);
    r->update_texture(tex, 1, 0, 1, 1, magenta);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(frame());
    px = read_back(gw, points);
    ASSERT_EQ(px.size(), 5u);
    expect_near(px[0], 0, 255, 255, "first of two updates");
    expect_near(px[1], 255, 0, 255, "second of two updates");
    r->update_texture(tex, 0, 0, 2, 1, texels.data());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(frame());
    px = read_back(gw, points);
    ASSERT_EQ(px.size(), 5u);
    expect_near(px[0], 255, 0, 0, "restored row");
    expect_near(px[1], 0, 255, 0, "restored row");
    // The whole texture written in place, then back as it was.
    std::vector<uint8_t> swapped = {255, 255, 255, 255, 0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255};
    r->update_texture_written(tex, 2, 2, bytes_writer(swapped));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(frame());
    px = read_back(gw, points);
    ASSERT_EQ(px.size(), 5u);
    expect_near(px[0], 255, 255, 255, "written in place");
    expect_near(px[1], 0, 0, 255, "written in place");
    expect_near(px[2], 0, 255, 0, "written in place");
    expect_near(px[3], 255, 0, 0, "written in place");
    std::vector<uint8_t> back = texels;
    std::copy(yellow, yellow + 4, back.begin() + 12);
    r->update_texture_written(tex, 2, 2, bytes_writer(back));

    // A larger window: the next frames fill it (the swap chain follows the window's size).
    glfwSetWindowSize(window, 420, 320);
    at0 = ImVec2(300, 200);
    at1 = ImVec2(410, 310);
    std::vector<Px> grown;
    for (int i = 0; i < 50; ++i) {
      glfwPollEvents();
      ASSERT_TRUE(frame());
      grown = read_back(gw, {{405, 305}, {305, 205}, {200, 100}});
      if (grown.size() == 3 && grown[0].r > 200 && grown[0].g > 200) break;
    }
    ASSERT_EQ(grown.size(), 3u);
    expect_near(grown[0], 255, 255, 0, "beyond the old size");
    expect_near(grown[1], 255, 0, 0, "moved image");
    expect_near(grown[2], 0, 0, 0, "cleared where the image was");
    r->destroy_texture(tex);
    draw_image = false;
    ASSERT_TRUE(frame());
  }
}

// A texture of megabytes (its upload memory is laid out apart from small ones on a software device): every part of
// it arrives where it belongs, its first and last rows and their last texels included, and so does a rewrite.
TEST_P(RendererDraw, ALargeTextureArrivesWhole) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  const std::unique_ptr<GlfwTestWindow> window_of_test = shown_window(320, 240, "large texture test");
  ASSERT_TRUE(window_of_test);
  GlfwTestWindow& gw = *window_of_test;
  UiRenderer* r = &gw.renderer();
  constexpr int W = 1024, H = 768, END = 32;
  const uint8_t colours[6][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {0, 255, 255}, {255, 0, 255}};
  // Quadrants; the first row white, the last magenta, both with their last 32 texels cyan (where bytes placed
  // a few texels off would show). The rewrite turns every colour round.
  const auto pattern = [&](int turn) {
    std::vector<uint8_t> px(size_t(W) * H * 4);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        int c = (y < H / 2 ? 0 : 2) + (x < W / 2 ? 0 : 1);
        if (y == 0 || y == H - 1) c = x >= W - END ? 4 : y == 0 ? 3 : 5;
        const uint8_t* rgb = colours[(c + turn) % 6];
        uint8_t* p = &px[(size_t(y) * W + x) * 4];
        p[0] = rgb[0], p[1] = rgb[1], p[2] = rgb[2], p[3] = 255;
      }
    return px;
  };
  std::vector<uint8_t> first = pattern(0), second = pattern(1);
  ImTextureID tex = r->create_texture_written(W, H, bytes_writer(first), TextureFilter::Nearest);
  ASSERT_NE(tex, nullptr);
  const float clear[4] = {0, 0, 0, 1};
  // The whole texture in the middle; its first and its last row stretched over strips above and below.
  const float row0 = 0.5f / H, row_last = (H - 0.5f) / H;
  auto frame = [&] {
    return gw.frame(
        [&] {
          ImDrawList* dl = ImGui::GetBackgroundDrawList();
          dl->AddImage(tex, ImVec2(0, 20), ImVec2(320, 220));
          dl->AddImage(tex, ImVec2(0, 0), ImVec2(320, 10), ImVec2(0, row0), ImVec2(1, row0));
          dl->AddImage(tex, ImVec2(0, 230), ImVec2(320, 240), ImVec2(0, row_last), ImVec2(1, row_last));
        },
        clear);
  };
  // Quadrant centres; then in each row's strip its middle and the texel 30 from its end (x 310 shows texel 993).
  const std::vector<std::pair<int, int>> points = {{80, 70},  {240, 70}, {80, 170}, {240, 170},
                                                   {160, 5},  {310, 5},  {160, 235}, {310, 235}};
  const int expected[8] = {0, 1, 2, 3, 3, 4, 5, 4};
  for (int turn : {0, 1}) {
    SCOPED_TRACE(turn == 0 ? "made" : "rewritten");
    if (turn == 1) r->update_texture_written(tex, W, H, bytes_writer(second));
    std::vector<Px> px;
    for (int i = 0; i < 50; ++i) {
      ASSERT_TRUE(frame());
      glfwPollEvents();
      px = read_back(gw, points);
      const uint8_t* tl = colours[turn % 6];
      if (px.size() == points.size() && std::abs(px[0].r - tl[0]) < 12 && std::abs(px[0].g - tl[1]) < 12) break;
    }
    ASSERT_EQ(px.size(), points.size());
    for (size_t k = 0; k < points.size(); ++k) {
      const uint8_t* rgb = colours[(expected[k] + turn) % 6];
      expect_near(px[k], rgb[0], rgb[1], rgb[2], ("point " + std::to_string(k)).c_str());
    }
  }
  r->destroy_texture(tex);
  ASSERT_TRUE(frame());
}

// A black and white 2 x 2 checker drawn 200 px wide twice: with nearest filtering every screen pixel is one of
// the two texels, even beside the seam; with linear filtering the pixels there are blends.
TEST_P(RendererDraw, NearestTexturesKeepTheirPixelsSquare) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  const std::unique_ptr<GlfwTestWindow> window_of_test = shown_window(460, 240, "filter test");
  ASSERT_TRUE(window_of_test);
  GlfwTestWindow& gw = *window_of_test;
  {
    UiRenderer* r = &gw.renderer();
    const std::vector<uint8_t> texels = {0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 255};
    ImTextureID nearest = r->create_texture(2, 2, texels.data(), TextureFilter::Nearest);
    ImTextureID linear = r->create_texture(2, 2, texels.data(), TextureFilter::Linear);
    ASSERT_NE(nearest, nullptr);
    ASSERT_NE(linear, nullptr);
    const float clear[4] = {0.5f, 0, 0, 1};
    auto frame = [&] {
      return gw.frame(
          [&] {
            ImGui::GetBackgroundDrawList()->AddImage(nearest, ImVec2(20, 20), ImVec2(220, 220));
            ImGui::GetBackgroundDrawList()->AddImage(linear, ImVec2(240, 20), ImVec2(440, 220));
          },
          clear);
    };
    // Across the vertical seam of the top row (x = 120 and 340), 1 and 10 px to either side.
    std::vector<std::pair<int, int>> points;
    for (int left : {20, 240})
      for (int dx : {-10, -1, 1, 10}) points.push_back({left + 100 + dx, 70});
    std::vector<Px> px;
    for (int i = 0; i < 50; ++i) {
      ASSERT_TRUE(frame());
      glfwPollEvents();
      px = read_back(gw, points);
      if (px.size() == 8 && px[3].r > 200) break;
    }
    ASSERT_EQ(px.size(), 8u);
    expect_near(px[0], 0, 0, 0, "nearest, 10 px left");
    expect_near(px[1], 0, 0, 0, "nearest, 1 px left");
    expect_near(px[2], 255, 255, 255, "nearest, 1 px right");
    expect_near(px[3], 255, 255, 255, "nearest, 10 px right");
    // Linear: a quarter texel from the seam is a blend, and the blend rises towards white.
    EXPECT_GT(px[5].g, 40) << "linear, 1 px left";
    EXPECT_LT(px[6].g, 215) << "linear, 1 px right";
    EXPECT_LT(px[4].g, px[5].g);
    EXPECT_LT(px[6].g, px[7].g);
    r->destroy_texture(nearest);
    r->destroy_texture(linear);
    ASSERT_TRUE(frame());
  }
}

// Many uploads before a frame, more than the renderer keeps copies of in flight, into one texture and into new
// ones, with a texture destroyed among them: each texture shows the last bytes given for each texel.
TEST_P(RendererDraw, BackToBackUploadsLandInOrder) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  const std::unique_ptr<GlfwTestWindow> window_of_test = shown_window(320, 120, "upload order test");
  ASSERT_TRUE(window_of_test);
  GlfwTestWindow& gw = *window_of_test;
  UiRenderer* r = &gw.renderer();
  const std::vector<uint8_t> black(2 * 2 * 4, 0);
  ImTextureID tex = r->create_texture(2, 2, black.data());
  ASSERT_NE(tex, nullptr);
  std::vector<ImTextureID> more;
  for (int i = 0; i < 20; ++i) {
    // The left column, then the top row over it, then the last texel.
    const uint8_t c[4] = {uint8_t(i * 12), uint8_t(255 - i * 12), 40, 255};
    const uint8_t two[8] = {c[0], c[1], c[2], c[3], c[0], c[1], c[2], c[3]};
    r->update_texture(tex, 0, 0, 1, 2, two);
    r->update_texture(tex, 0, 0, 2, 1, two);
    const uint8_t right[4] = {200, uint8_t(i * 10), uint8_t(i * 10), 255};
    r->update_texture(tex, 1, 1, 1, 1, right);
    if (i % 5 == 0) {
      const std::vector<uint8_t> solid = {uint8_t(i * 12), 90, 160, 255};
      more.push_back(r->create_texture(1, 1, solid.data()));
      ASSERT_NE(more.back(), nullptr);
    }
    if (i == 12) {
      r->destroy_texture(more.front());
      more.erase(more.begin());
    }
  }
  const float clear[4] = {0, 0, 0, 1};
  auto frame = [&] {
    return gw.frame(
        [&] {
          ImGui::GetBackgroundDrawList()->AddImage(tex, ImVec2(0, 0), ImVec2(100, 100));
          for (size_t k = 0; k < more.size(); ++k)
            ImGui::GetBackgroundDrawList()->AddImage(more[k], ImVec2(120 + 50 * float(k), 10),
                                                     ImVec2(160 + 50 * float(k), 50));
        },
        clear);
  };
  std::vector<Px> px;
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(frame());
    glfwPollEvents();
    px = read_back(gw, {{10, 10}, {90, 10}, {10, 90}, {90, 90}, {140, 30}, {190, 30}, {240, 30}});
    if (px.size() == 7 && px[3].r > 150) break;
  }
  ASSERT_EQ(px.size(), 7u);
  ASSERT_EQ(more.size(), 3u);
  expect_near(px[0], 228, 27, 40, "last row, left");
  expect_near(px[1], 228, 27, 40, "last row, right");
  expect_near(px[2], 228, 27, 40, "last column, below");
  expect_near(px[3], 200, 190, 190, "last texel");
  expect_near(px[4], 60, 90, 160, "second texture made");
  expect_near(px[5], 120, 90, 160, "third texture made");
  expect_near(px[6], 180, 90, 160, "fourth texture made");
  for (ImTextureID t : more) r->destroy_texture(t);
  r->destroy_texture(tex);
  ASSERT_TRUE(frame());
}

INSTANTIATE_TEST_SUITE_P(BothRenderers, RendererDraw, ::testing::Values("vulkan", "vulkan-early", "opengl"));

// The window's pixels after frames of text, anti-aliased shapes over each other, and a blended and a nearest
// texture of odd sides, drawn by the Vulkan renderer made with or without an early start; none when the window
// never showed them.
std::optional<x11shot::Shot> sample_frame(bool early) {
  if (early) begin_vulkan_start();
  GlfwTestWindow gw({true, 300, 180, "early start test"});
  if (!gw.ok()) {
    ADD_FAILURE() << gw.error();
    return std::nullopt;
  }
  UiRenderer* r = &gw.renderer();
  if (!r->upload_fonts()) return std::nullopt;
  gw.show();
  std::vector<uint8_t> texels;
  for (int i = 0; i < 3 * 5; ++i) texels.insert(texels.end(), {uint8_t(i * 17), uint8_t(255 - i * 13), uint8_t(i * 5), 200});
  ImTextureID linear = r->create_texture(3, 5, texels.data());
  ImTextureID nearest = r->create_texture(3, 5, texels.data(), TextureFilter::Nearest);
  if (!linear || !nearest) return std::nullopt;
  const float clear[4] = {0.1f, 0.2f, 0.3f, 1};
  auto content = [&] {
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    dl->AddRectFilled(ImVec2(5, 5), ImVec2(140, 90), IM_COL32(240, 166, 58, 255), 6.0f);
    dl->AddCircleFilled(ImVec2(110, 70), 37.5f, IM_COL32(40, 200, 90, 140));
    dl->AddText(ImVec2(12, 12), IM_COL32(28, 28, 28, 255), "Kestrava 0.5 @ 1:1 ~ gjpq");
    dl->AddImage(linear, ImVec2(150, 10), ImVec2(221, 127));
    dl->AddImage(nearest, ImVec2(225, 10), ImVec2(296, 127), ImVec2(0, 0), ImVec2(1, 1), IM_COL32(255, 255, 255, 180));
    dl->AddLine(ImVec2(3, 170), ImVec2(297, 131), IM_COL32(255, 255, 255, 255), 1.5f);
  };
  std::optional<x11shot::Shot> shot;
  for (int i = 0; i < 50; ++i) {
    if (!gw.frame(content, clear)) return std::nullopt;
    glfwPollEvents();
    shot = gw.capture();
    if (shot && shot->width == 300 && shot->height == 180 && shot->color(6, 60).r > 200) break;
    shot.reset();
  }
  // A frame more, after the window has settled.
  if (shot && gw.frame(content, clear)) shot = gw.capture();
  r->destroy_texture(linear);
  r->destroy_texture(nearest);
  return shot;
}

// The device and pipeline made ahead of the window draw exactly what those the window makes for itself draw.
TEST(RendererEarlyStart, DrawsTheSamePixels) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  const std::optional<x11shot::Shot> plain = sample_frame(false);
  const std::optional<x11shot::Shot> early = sample_frame(true);
  ASSERT_TRUE(plain && early);
  ASSERT_EQ(early->width, plain->width);
  ASSERT_EQ(early->height, plain->height);
  size_t differ = 0;
  for (size_t i = 0; i < plain->rgb.size(); ++i) differ += plain->rgb[i] != early->rgb[i];
  EXPECT_EQ(differ, 0u);
  // The frame holds what was drawn: the clear colour, the text's dark pixels and the nearest texture's texels.
  EXPECT_NEAR(plain->color(150, 170).b, 77, 2);
  size_t dark = 0;
  for (int y = 12; y < 28; ++y)
    for (int x = 12; x < 140; ++x) dark += plain->color(x, y).r < 100;
  EXPECT_GT(dark, 30u);
}

}  // namespace
