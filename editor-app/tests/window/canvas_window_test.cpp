// The canvas drawn through each interface renderer in a window of the test run's X server: a document of
// one-pixel black and white squares at 100 % must reach the screen unblurred. The screenshots are kept.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>
#include <png.h>
#include <stdlib.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "host/app.h"
#include "host/app_store.h"
#include "shell/window.h"
#include "canvas/canvas.h"
#include "canvas/canvas_view.h"
#include "canvas/view_switches.h"
#include "shell/gl_renderer.h"
#include "gpu/context.h"
#include "shell/ui_renderer.h"
#include "shell/vk_device.h"
#include "shell/vk_renderer.h"
#include "app_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "../app_test_support.h"
#include "../test_support.h"
#include "canvas_frame.h"
#include "glfw_test_window.h"
#include "x11_shot.h"

using x11shot::save_png;
using x11shot::Shot;


namespace {

namespace fs = std::filesystem;


// One-pixel squares: black where x + y is even, white elsewhere.
// Diagonal stripes, black then white, each period / 2 pixels wide: a period of 2 is a one-pixel checker.
Document checker_document(uint64_t w, uint64_t h, uint64_t period = 2) {
  RasterRgba16 r = RasterRgba16::filled(w, h, Rgba16{0, 0, 0, 65535});
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x)
      if ((x + y) % period >= period / 2) r.pixel_mut(x, y) = Rgba16{65535, 65535, 65535, 65535};
  return Document::new_with_layer(std::move(r), "checker");
}

// The canvas filling a window of 400 x 300 with no input, its clock a sixtieth of a second a frame, and where
// nothing is drawn a colour the canvas never paints. As the program does, the image processing shares the
// interface's device when it draws through Vulkan.
AppWindow::Options canvas_window(const char* title) {
  AppWindow::Options o = AppWindow::canvas_options({.title = title, .width = 400, .height = 300});
  o.clear = {0.2f, 0.0f, 0.2f};
  o.input = false;
  return o;
}

// One frame; false when it could not be drawn.
bool frame_of(AppWindow& h) {
  h.frames(1);
  return !::testing::Test::HasFatalFailure();
}

class CanvasWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(CanvasWindow, OnePixelCheckerIsSharpAtOneHundredPercent) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  const bool vulkan = std::string(GetParam()) == "vulkan";
  AppWindow h(GetParam(), canvas_window("canvas test"));
  ASSERT_NO_FATAL_FAILURE(h.open(checker_document(64, 48), "checker"));
  App* app = h.app.get();
  GlfwTestWindow& gw = h.gw;
  {
    auto frame = [&] { return frame_of(h); };
    // The image is centred: 64 x 48 at zoom 1 in a 400 x 300 canvas starts at (168, 126).
    Shot shot;
    for (int i = 0; i < 60; ++i) {
      ASSERT_TRUE(frame());
      glfwPollEvents();
      shot = gw.capture().value_or(Shot{});
      if (shot.width == 400 && shot.at(169, 126)[0] > 200) break;
    }
    ASSERT_EQ(shot.width, 400);
    // Let the view settle: what the first composite taught about the device's speed can move a slow machine
    // to the reduced view, which at this size holds the same pixels.
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(frame());
    glfwPollEvents();
    shot = gw.capture().value_or(Shot{});
    ASSERT_EQ(shot.width, 400);
    const fs::path out = fs::path(KESTRAVA_ARTEFACT_DIR) / (std::string("canvas_checker_") + GetParam() + ".png");
    EXPECT_TRUE(save_png(shot, out)) << out;
    CanvasTab& t = app->view.canvas_state()->tab(app->documents.active_tab->id());
    // Through Vulkan on the shared device the presented image itself is drawn, never read back; OpenGL
    // takes the read-back and update_texture path.
    const gpu::ContextRef shared = gpu::peek_context();
    if (vulkan && shared && shared->shared) {
      EXPECT_TRUE(t.main_slot.native) << "the canvas was read back";
    }
    if (!vulkan) {
      EXPECT_FALSE(t.main_slot.native);
    }
    if (!t.slow_view) {
      EXPECT_TRUE(t.canvas_composite.has_value()) << "the document should be composited at full resolution";
      EXPECT_FALSE(t.reduced_view.has_value()) << "the reduced view should be parked";
    }
    // Every pixel of the image is pure black or white in the pattern: no blur, no shift.
    int wrong = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) {
        const uint8_t* p = shot.at(168 + x, 126 + y);
        const int want = ((x + y) % 2) ? 255 : 0;
        if (std::abs(p[0] - want) > 2 || std::abs(p[1] - want) > 2 || std::abs(p[2] - want) > 2) ++wrong;
      }
    EXPECT_EQ(wrong, 0) << "pixels off the one-pixel pattern; see " << out;
    // Outside the image: the canvas's own background, not the pattern.
    const uint8_t* outside = shot.at(100, 100);
    EXPECT_NEAR(outside[0], 51, 3);
    // A still view presents nothing more.
    const uint64_t presents = t.main_slot.presents;
    const CanvasTexture::Key key = *t.main_slot.key;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(frame());
    EXPECT_EQ(t.main_slot.presents, presents);
    EXPECT_TRUE(*t.main_slot.key == key);
    // Panned half out of the window the view is presented again at another size into the same slot, and the
    // pattern is still exact where it is cut: screen x shows document x + 32 (the test window's own padding
    // hides the first four columns).
    app->view.pan_by(-200.0f, 0);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(frame());
    glfwPollEvents();
    shot = gw.capture().value_or(Shot{});
    ASSERT_EQ(shot.width, 400);
    EXPECT_GT(t.main_slot.presents, presents);
    EXPECT_EQ(t.main_slot.key->width, 32u);
    EXPECT_TRUE(save_png(shot, fs::path(KESTRAVA_ARTEFACT_DIR) / (std::string("canvas_panned_") + GetParam() + ".png")));
    int moved_wrong = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 4; x < 32; ++x) {
        const uint8_t* p = shot.at(x, 126 + y);
        const int want = ((x + 32 + y) % 2) ? 255 : 0;
        if (std::abs(p[0] - want) > 2) ++moved_wrong;
      }
    EXPECT_EQ(moved_wrong, 0) << "the panned view is not the pattern moved by three pixels";
    t.main_slot.drop();
    app->view.canvas_state().reset();
  }
}

// A channel view and the clipping map reach the window through either renderer: the photo's green channel in
// grey, then the channels at white shown full and the rest black.
TEST_P(CanvasWindow, ChannelViewAndClippingMapReachTheScreen) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  AppWindow h(GetParam(), canvas_window("canvas views"));
  ASSERT_NO_FATAL_FAILURE(h.open(
      Document::new_with_layer(RasterRgba16::filled_rgba16(64, 48, Rgba16{0, 40000, 65535, 65535}), "flat"), "flat"));
  App* app = h.app.get();
  GlfwTestWindow& gw = h.gw;
  {
    // The image's middle on the screen: 64 x 48 centred in the 400 x 300 canvas.
    auto centre_after_frames = [&]() -> std::array<int, 3> {
      Shot shot;
      h.frames(4);
      glfwPollEvents();
      shot = gw.capture().value_or(Shot{});
      if (shot.width != 400) return {-1, -1, -1};
      const uint8_t* p = shot.at(200, 150);
      return {p[0], p[1], p[2]};
    };
    auto near = [](std::array<int, 3> got, std::array<int, 3> want) {
      for (int i = 0; i < 3; ++i)
        if (std::abs(got[i] - want[i]) > 2) return false;
      return true;
    };
    std::array<int, 3> seen = centre_after_frames();
    EXPECT_TRUE(near(seen, {0, 156, 255})) << seen[0] << " " << seen[1] << " " << seen[2];
    ASSERT_TRUE(app->commands.available(Command::ChannelGreen));
    app->commands.execute(h.tw(), Command::ChannelGreen);
    seen = centre_after_frames();
    EXPECT_TRUE(near(seen, {156, 156, 156})) << seen[0] << " " << seen[1] << " " << seen[2];
    app->commands.execute(h.tw(), Command::ChannelRgb);
    set_clipping_map(*app->documents.active_tab, ClippingMap::Whites);
    seen = centre_after_frames();
    EXPECT_TRUE(near(seen, {0, 0, 255})) << seen[0] << " " << seen[1] << " " << seen[2];
    app->view.canvas_state().reset();
  }
}

// Left out under an opaque image, the checkerboard (with the rim drawn as strips) gives the screen bytes of the
// whole checkerboard over one rectangle under the image: the image over all of the canvas, moved off it by a
// pan (its quad clipped to where it belongs), smaller than the canvas at fractional places, a canvas clip off
// the window's corner, a clip in fractions of a pixel (all of it drawn) and an image of a pixel or so.
TEST_P(CanvasWindow, TheCheckerboardLeftOutUnderAnOpaqueImageShowsTheSameBytes) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  const bool vulkan = std::string(GetParam()) == "vulkan";
  const AppFolders home;
  GlfwTestWindow gw({vulkan, 400, 300, "checker bands"});
  ASSERT_TRUE(gw.ok()) << gw.error();
  UiRenderer& r = gw.renderer();
  ASSERT_TRUE(r.upload_fonts());
  gw.show();
  const int tw = 97, th = 61;
  std::vector<uint8_t> noise(size_t(tw) * th * 4);
  uint32_t seed = 12345;
  for (size_t i = 0; i < noise.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    noise[i] = i % 4 == 3 ? 255 : uint8_t(seed >> 24);
  }
  ImTextureID image = r.create_texture(tw, th, noise.data());
  ASSERT_TRUE(image);
  CanvasState st;
  struct Case {
    RectF clip;    // the canvas
    RectF img;     // the whole image on screen
    RectF target;  // where the view's quad belongs
    float dx, dy;  // the shown image's shift from there (a pan whose image is on its way)
  } cases[] = {
      {{0, 0, 400, 300}, {-1000.5f, -333.25f, 5000, 3000}, {0, 0, 400, 300}, 0, 0},
      {{0, 0, 400, 300}, {-1000.5f, -333.25f, 5000, 3000}, {0, 0, 400, 300}, 3, -2},
      {{0, 0, 400, 300}, {10.3f, 20.7f, 380.6f, 270.2f}, {10.3f, 20.7f, 380.6f, 270.2f}, 0, 0},
      {{0, 0, 400, 300}, {10.3f, 20.7f, 380.6f, 270.2f}, {10.3f, 20.7f, 380.6f, 270.2f}, -0.5f, 1.25f},
      {{17, 9, 390, 290}, {-40.75f, -3.5f, 900, 700}, {17, 9, 390, 290}, -7.5f, 0.5f},
      {{7.5f, 3.25f, 391.7f, 288.6f}, {-40.75f, -3.5f, 900, 700}, {7.5f, 3.25f, 391.7f, 288.6f}, 2, 2},
      {{0, 0, 400, 300}, {100.2f, 100.6f, 101.7f, 101.9f}, {100.2f, 100.6f, 101.7f, 101.9f}, 0, 0},
  };
  const float clear[4] = {0.2f, 0.0f, 0.2f, 1.0f};
  auto shot_of = [&](const Case& c, bool left_out) {
    auto draw = [&] {
      ImDrawList* dl = ImGui::GetBackgroundDrawList();
      dl->PushClipRect({c.clip.x0, c.clip.y0}, {c.clip.x1, c.clip.y1}, true);
      const RectF at{c.target.x0 + c.dx, c.target.y0 + c.dy, c.target.x1 + c.dx, c.target.y1 + c.dy};
      const RectF covered{std::max(at.x0, c.target.x0), std::max(at.y0, c.target.y0), std::min(at.x1, c.target.x1),
                          std::min(at.y1, c.target.y1)};
      if (left_out) {
        paint_image_rim(dl, c.img);
        paint_checkerboard(st, r, dl, c.img, &covered);
      } else {
        dl->AddRectFilled({c.img.x0 - 1, c.img.y0 - 1}, {c.img.x1 + 1, c.img.y1 + 1}, IM_COL32(0, 0, 0, 90));
        paint_checkerboard(st, r, dl, c.img);
      }
      dl->PushClipRect({c.target.x0, c.target.y0}, {c.target.x1, c.target.y1}, true);
      dl->AddImage(image, {at.x0, at.y0}, {at.x1, at.y1});
      dl->PopClipRect();
      dl->PopClipRect();
    };
    for (int i = 0; i < 2; ++i) {
      EXPECT_TRUE(gw.frame(draw, clear));
      glfwPollEvents();
    }
    return gw.capture().value_or(Shot{});
  };
  for (const Case& c : cases) {
    const Shot whole = shot_of(c, false);
    const Shot left_out = shot_of(c, true);
    ASSERT_EQ(whole.width, 400);
    ASSERT_EQ(left_out.width, 400);
    int differ = 0;
    for (size_t i = 0; i < whole.rgb.size(); ++i) differ += whole.rgb[i] != left_out.rgb[i];
    EXPECT_EQ(differ, 0) << "image at " << c.img.x0 << ", " << c.img.y0 << " shifted " << c.dx << ", " << c.dy
                         << " in a canvas from " << c.clip.x0 << ", " << c.clip.y0;
  }
  r.destroy_texture(image);
  if (st.checker) r.destroy_texture(st.checker);
}

INSTANTIATE_TEST_SUITE_P(BothRenderers, CanvasWindow, ::testing::Values("vulkan", "opengl"));

// An image of the interface's own device, cleared to a colour by work submitted on its queue.
struct DeviceImage {
  VulkanDevice* dev = nullptr;
  VkImage image = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkImageView view = VK_NULL_HANDLE;
  VkCommandPool pool = VK_NULL_HANDLE;

  DeviceImage(VulkanDevice& d, uint32_t w, uint32_t h) : dev(&d) {
    VkImageCreateInfo ii{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    ii.imageType = VK_IMAGE_TYPE_2D;
    ii.format = VK_FORMAT_R8G8B8A8_UNORM;
    ii.extent = {w, h, 1};
    ii.mipLevels = ii.arrayLayers = 1;
    ii.samples = VK_SAMPLE_COUNT_1_BIT;
    ii.tiling = VK_IMAGE_TILING_OPTIMAL;
    ii.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    ii.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    EXPECT_EQ(vkCreateImage(d.device, &ii, nullptr, &image), VK_SUCCESS);
    VkMemoryRequirements req;
    vkGetImageMemoryRequirements(d.device, image, &req);
    VkPhysicalDeviceMemoryProperties props;
    vkGetPhysicalDeviceMemoryProperties(d.adapter, &props);
    VkMemoryAllocateInfo ai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    ai.allocationSize = req.size;
    for (uint32_t i = 0; i < props.memoryTypeCount; ++i)
      if (req.memoryTypeBits & (1u << i)) {
        ai.memoryTypeIndex = i;
        break;
      }
    EXPECT_EQ(vkAllocateMemory(d.device, &ai, nullptr, &memory), VK_SUCCESS);
    vkBindImageMemory(d.device, image, memory, 0);
    VkImageViewCreateInfo vi{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    vi.image = image;
    vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vi.format = ii.format;
    vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    EXPECT_EQ(vkCreateImageView(d.device, &vi, nullptr, &view), VK_SUCCESS);
    VkCommandPoolCreateInfo pi{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pi.queueFamilyIndex = d.queue_family;
    vkCreateCommandPool(d.device, &pi, nullptr, &pool);
  }
  // Clears the image (left in the general layout, as the image processing keeps its images) without waiting.
  void clear(float r, float g, float b, bool first) {
    VkCommandBufferAllocateInfo ca{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    ca.commandPool = pool;
    ca.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ca.commandBufferCount = 1;
    VkCommandBuffer cb;
    vkAllocateCommandBuffers(dev->device, &ca, &cb);
    VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    vkBeginCommandBuffer(cb, &bi);
    VkImageMemoryBarrier ib{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    ib.oldLayout = first ? VK_IMAGE_LAYOUT_UNDEFINED : VK_IMAGE_LAYOUT_GENERAL;
    ib.newLayout = VK_IMAGE_LAYOUT_GENERAL;
    ib.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    ib.srcQueueFamilyIndex = ib.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    ib.image = image;
    ib.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &ib);
    VkClearColorValue c{};
    c.float32[0] = r, c.float32[1] = g, c.float32[2] = b, c.float32[3] = 1.0f;
    VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdClearColorImage(cb, image, VK_IMAGE_LAYOUT_GENERAL, &c, 1, &range);
    vkEndCommandBuffer(cb);
    VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    si.commandBufferCount = 1;
    si.pCommandBuffers = &cb;
    std::lock_guard<std::mutex> lock(*dev->queue_lock);
    vkQueueSubmit(dev->queue, 1, &si, VK_NULL_HANDLE);
  }
  ~DeviceImage() {
    vkDeviceWaitIdle(dev->device);
    vkDestroyCommandPool(dev->device, pool, nullptr);
    vkDestroyImageView(dev->device, view, nullptr);
    vkDestroyImage(dev->device, image, nullptr);
    vkFreeMemory(dev->device, memory, nullptr);
  }
};

// The Vulkan renderer draws an image of its own device that other work writes, without a copy: what the latest
// submitted work wrote is what the next frame shows, and a registration follows a new image.
TEST(VulkanRegistration, ImagesOfTheDeviceAreDrawnAsTheyWereLastWritten) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  GlfwTestWindow gw({true, 300, 200, "registration test"});
  ASSERT_TRUE(gw.ok()) << gw.error();
  {
    UiRenderer* r = &gw.renderer();
    ASSERT_TRUE(r->upload_fonts());
    gw.show();
    std::shared_ptr<VulkanDevice> dev = r->device();
    ASSERT_TRUE(dev);
    auto a = std::make_shared<DeviceImage>(*dev, 64, 48);
    auto b = std::make_shared<DeviceImage>(*dev, 32, 32);
    a->clear(1, 0, 0, true);
    ImTextureID tex = r->register_native({reinterpret_cast<uint64_t>(a->view), 64, 48, a});
    ASSERT_NE(tex, nullptr);
    const float clear[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    auto frame_shot = [&] {
      Shot shot;
      for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(gw.frame([&] { ImGui::GetBackgroundDrawList()->AddImage(tex, {100, 100}, {164, 148}); }, clear));
        glfwPollEvents();
        shot = gw.capture().value_or(Shot{});
      }
      return shot;
    };
    auto colour_at = [](const Shot& s, int x, int y) {
      const uint8_t* p = s.at(x, y);
      return std::array<int, 3>{p[0], p[1], p[2]};
    };
    Shot s = frame_shot();
    ASSERT_EQ(s.width, 300);
    EXPECT_EQ(colour_at(s, 130, 120), (std::array<int, 3>{255, 0, 0}));
    EXPECT_TRUE(save_png(s, fs::path(KESTRAVA_ARTEFACT_DIR) / "registration_red.png"));
    // Written again on the queue and not waited for: the next frames show the new content.
    a->clear(0, 0, 1, false);
    s = frame_shot();
    EXPECT_EQ(colour_at(s, 130, 120), (std::array<int, 3>{0, 0, 255}));
    // The registration moved to another image (the presented image is made again at a new size).
    b->clear(0, 1, 0, true);
    EXPECT_TRUE(r->update_native(tex, {reinterpret_cast<uint64_t>(b->view), 32, 32, b}));
    a.reset();  // the renderer keeps what it was handed until no frame samples it
    s = frame_shot();
    EXPECT_EQ(colour_at(s, 130, 120), (std::array<int, 3>{0, 255, 0}));
    EXPECT_TRUE(save_png(s, fs::path(KESTRAVA_ARTEFACT_DIR) / "registration_green.png"));
    // A registration takes no pixels from the CPU, and a texture of another kind is not a registration.
    std::vector<uint8_t> px(4 * 4 * 4, 255);
    ImTextureID plain = r->create_texture(4, 4, px.data());
    EXPECT_FALSE(r->update_native(plain, {reinterpret_cast<uint64_t>(b->view), 32, 32, b}));
    r->destroy_texture(plain);
    r->destroy_texture(tex);
    b.reset();
  }
}

}  // namespace

// On the read-back path the checkerboard is left out only under an image known to be opaque: a photo with a
// transparent left half shows it there, still and right after a pan; an opaque one is known as such.
TEST(CanvasPanAhead, TheCheckerboardShowsUnderTransparentPixels) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  for (const bool clear_half : {true, false}) {
    RasterRgba16 px = RasterRgba16::filled(900, 700, Rgba16{65535, 0, 0, 65535});
    if (clear_half)
      for (uint64_t y = 0; y < 700; ++y)
        for (uint64_t x = 0; x < 450; ++x) px.pixel_mut(x, y) = Rgba16{0, 0, 0, 0};
    AppWindow h("opengl", canvas_window("canvas transparency"));
    ASSERT_NO_FATAL_FAILURE(h.open(Document::new_with_layer(std::move(px), "half"), "half"));
    App* app = h.app.get();
    GlfwTestWindow& gw = h.gw;
    auto frame = [&] { return frame_of(h); };
    ASSERT_TRUE(frame());
    CanvasTab& t = app->view.canvas_state()->tab(app->documents.active_tab->id());
    // The checkerboard's two greys left of the middle, red right of it, in a band of rows.
    auto looks_right = [&](const Shot& s, int& checker, int& red) {
      checker = red = 0;
      for (int y = 100; y < 200; ++y)
        for (int x = 20; x < 380; ++x) {
          const uint8_t* p = s.at(x, y);
          if (x < 190 && p[0] == p[1] && p[1] == p[2] && (p[0] == 204 || p[0] == 242)) ++checker;
          if (x > 210 && p[0] == 255 && p[1] == 0 && p[2] == 0) ++red;
        }
    };
    bool shown = false;
    for (int i = 0; i < 3000 && !shown; ++i) {
      ASSERT_TRUE(frame());
      shown = t.canvas_composite && !t.streamed && !t.finishing && !t.main_slot.pending && t.main_slot.uploads > 0 &&
              t.main_slot.key && t.main_slot.key->source == canvas_source_key(t.canvas_generation, 0);
    }
    ASSERT_TRUE(shown) << "the view never showed the photo at full resolution";
    ASSERT_FALSE(t.main_slot.native);
    EXPECT_EQ(t.main_slot.opaque, !clear_half);
    if (clear_half) {
      for (const float pan : {0.0f, 3.0f}) {
        app->view.pan_by(pan, 0);
        ASSERT_TRUE(frame());
        const Shot shot = gw.capture().value_or(Shot{});
        ASSERT_EQ(shot.width, 400);
        int checker = 0, red = 0;
        looks_right(shot, checker, red);
        EXPECT_EQ(checker, 170 * 100) << "pan " << pan;
        EXPECT_EQ(red, 169 * 100) << "pan " << pan;
      }
    }
    t.main_slot.drop();
    app->view.canvas_state().reset();
  }
}

// Through OpenGL (the read-back path) a pan does not wait for its image: the frame right after it shows the
// last image, and that image must sit where it belongs on the document. On diagonal stripes two pixels wide,
// the frame right after a pan must match the settled view of that pan away from the edges: left where it was,
// or moved the wrong way, the image is off by an odd number of pixels or by two, and either breaks the stripes.
TEST(CanvasPanAhead, TheLastImageStaysOnItsDocumentPixelsUntilTheNewOneShows) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  AppWindow h("opengl", canvas_window("canvas pan"));
  ASSERT_NO_FATAL_FAILURE(h.open(checker_document(900, 700, 4), "checker"));
  App* app = h.app.get();
  GlfwTestWindow& gw = h.gw;
  {
    auto frame = [&] { return frame_of(h); };
    ASSERT_TRUE(frame());
    ASSERT_TRUE(app->view.canvas_state() && app->documents.active_tab);
    CanvasTab& t = app->view.canvas_state()->tab(app->documents.active_tab->id());
    // The count of inner pixels that are not the stripes at a phase: black where (x + y + phase) % 4 < 2.
    auto off_pattern = [](const Shot& s, int phase) {
      int wrong = 0;
      for (int y = 40; y < 260; ++y)
        for (int x = 40; x < 360; ++x) {
          const int want = ((x + y + phase) % 4 >= 2) ? 255 : 0;
          const uint8_t* p = s.at(x, y);
          if (std::abs(p[0] - want) > 2 || std::abs(p[1] - want) > 2 || std::abs(p[2] - want) > 2) ++wrong;
        }
      return wrong;
    };
    auto phase_of = [&](const Shot& s) {
      for (int p = 0; p < 4; ++p)
        if (off_pattern(s, p) == 0) return p;
      return -1;
    };
    auto settle = [&] {
      for (int i = 0; i < 2000 && t.main_slot.pending; ++i)
        if (!frame()) return false;
      return !t.main_slot.pending && frame();
    };
    Shot shot;
    int phase = -1;
    for (int i = 0; i < 3000 && phase < 0; ++i) {
      ASSERT_TRUE(frame());
      if (!t.canvas_composite || t.streamed || t.finishing || t.main_slot.pending) continue;
      shot = gw.capture().value_or(Shot{});
      ASSERT_EQ(shot.width, 400);
      phase = phase_of(shot);
    }
    ASSERT_GE(phase, 0) << "the view never showed the stripes at full resolution";
    ASSERT_FALSE(t.main_slot.native);
    // Pans whose x + y is odd: the frame right after each, stale or not, shows what the settled view shows.
    int stale_frames = 0;
    const float pans[][2] = {{3, 0}, {0, -1}, {-5, 2}, {1, 0}, {2, 1}, {-1, 0}};
    for (const auto& p : pans) {
      app->view.pan_by(p[0], 0);
      app->view.pan_by(0, p[1]);
      ASSERT_TRUE(frame());
      if (t.main_slot.pending) ++stale_frames;
      const Shot right_after = gw.capture().value_or(Shot{});
      ASSERT_EQ(right_after.width, 400);
      ASSERT_TRUE(settle());
      shot = gw.capture().value_or(Shot{});
      ASSERT_EQ(shot.width, 400);
      const int settled = phase_of(shot);
      ASSERT_GE(settled, 0) << "pan " << p[0] << ", " << p[1] << ": the settled view is not the stripes";
      EXPECT_NE(settled, phase) << "pan " << p[0] << ", " << p[1] << " did not move the view";
      EXPECT_EQ(off_pattern(right_after, settled), 0) << "pan " << p[0] << ", " << p[1];
      phase = settled;
    }
    EXPECT_GT(stale_frames, 0) << "no pan frame showed the last image, so its place went untested";
    t.main_slot.drop();
    app->view.canvas_state().reset();
  }
}

// Through OpenGL (the read-back path) a new image of the same view made while the pointer is held (a slider
// dragged) does not hold the frame for the device: the frame of the change still shows the whole last image,
// never a blank or a part, and the new image lands a few frames later. Made with the pointer up (a switch, a
// typed value), the change is in the frame that made it.
TEST(CanvasPanAhead, AChangeWhileThePointerIsHeldShowsTheLastImageUntilTheNewOneLands) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  // Inner pixels that are the red layer, and those that are the checkerboard's greys (the layer hidden).
  auto count = [](const Shot& s, int& red, int& checker) {
    red = checker = 0;
    for (int y = 40; y < 260; ++y)
      for (int x = 40; x < 360; ++x) {
        const uint8_t* p = s.at(x, y);
        if (p[0] == 255 && p[1] == 0 && p[2] == 0) ++red;
        if (p[0] == p[1] && p[1] == p[2] && (p[0] == 204 || p[0] == 242)) ++checker;
      }
  };
  const int inner = 320 * 220;
  for (const bool held : {true, false}) {
    SCOPED_TRACE(held ? "pointer held" : "pointer up");
    AppWindow h("opengl", canvas_window("canvas held change"));
    ASSERT_NO_FATAL_FAILURE(
        h.open(Document::new_with_layer(RasterRgba16::filled(900, 700, Rgba16{65535, 0, 0, 65535}), "red"), "red"));
    App* app = h.app.get();
    GlfwTestWindow& gw = h.gw;
    auto frame = [&] { return frame_of(h); };
    ASSERT_TRUE(frame());
    CanvasTab& t = app->view.canvas_state()->tab(app->documents.active_tab->id());
    auto current = [&] {
      return t.canvas_composite && !t.streamed && !t.finishing && t.main_slot.key &&
             t.main_slot.key->source == canvas_source_key(t.canvas_generation, 0);
    };
    bool shown = false;
    for (int i = 0; i < 3000 && !shown; ++i) {
      ASSERT_TRUE(frame());
      shown = current() && !t.main_slot.pending;
    }
    ASSERT_TRUE(shown) << "the view never showed the layer";
    ASSERT_FALSE(t.main_slot.native);
    int red = 0, checker = 0;
    count(gw.capture().value_or(Shot{}), red, checker);
    ASSERT_EQ(red, inner);

    h.tw().frame.pointer_held = held;
    const uint64_t before = t.canvas_generation;
    app->documents.active_tab->session.document.layers[0].opacity = 0.0f;
    app->documents.active_tab->view_dirty[0] = app->documents.active_tab->view_dirty[1] = true;
    // The frame whose composite has the change.
    for (int i = 0; i < 3000 && (t.canvas_generation == before || !t.canvas_composite || t.streamed || t.finishing);
         ++i)
      ASSERT_TRUE(frame());
    ASSERT_NE(t.canvas_generation, before) << "the change never reached the view";
    Shot shot = gw.capture().value_or(Shot{});
    ASSERT_EQ(shot.width, 400);
    count(shot, red, checker);
    if (held) {
      EXPECT_TRUE(t.main_slot.pending) << "the frame waited for the new image";
      EXPECT_FALSE(current());
      EXPECT_EQ(red, inner) << "the frame of the change does not show the last image whole";
      int frames = 0;
      for (; frames < 600 && t.main_slot.pending; ++frames) ASSERT_TRUE(frame());
      ASSERT_FALSE(t.main_slot.pending) << "the new image never landed";
      ASSERT_TRUE(frame());
      shot = gw.capture().value_or(Shot{});
      ASSERT_EQ(shot.width, 400);
      count(shot, red, checker);
    } else {
      EXPECT_FALSE(t.main_slot.pending);
    }
    EXPECT_TRUE(current());
    EXPECT_EQ(checker, inner) << "the view does not end on the new image";
    h.tw().frame.pointer_held = false;
    t.main_slot.drop();
    app->view.canvas_state().reset();
  }
}
