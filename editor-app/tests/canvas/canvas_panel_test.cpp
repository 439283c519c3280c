// The canvas panel driven headless by synthetic input: fit, wheel zoom about the pointer, the Hand and Zoom
// tools, the rulers' strips and guides, the brush-sizing gesture, and its draw list. Then the view step on
// the GPU: a document too large for the device keeps its reduced view still, and a GPU failure is reported
// once.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <span>
#include <string_view>
#include <thread>

#include "app_test_support.h"
#include "canvas/canvas.h"
#include "canvas/canvas_view.h"
#include "canvas/view_switches.h"
#include "features/grade/windows/grade_windows.h"
#include "features/levels/levels_input.h"
#include "panels/layers_panel.h"
#include "panels/layers_state.h"
#include "features/scan/workers/hint.h"
#include "gpu/context.h"
#include "gpu/seam.h"
#include "headless_ui.h"
#include "shell/logfile.h"
#include "kit/overlay_draw.h"
#include "quiet_window.h"
#include "shell/ui_renderer.h"
#include "host/services/commands/commands_service.h"

namespace {

// A renderer that only hands out texture names, keeping the pixels each texture was last given.
class NameRenderer final : public UiRenderer {
 public:
  int made = 0, updated = 0;
  struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
  };
  std::map<ImTextureID, Image> images;
  const char* name() const override { return "names"; }
  bool upload_fonts() override { return true; }
  void new_frame() override {}
  bool render(ImDrawData*, const float*) override { return true; }
  ImTextureID create_texture(int w, int h, const uint8_t* px, TextureFilter) override {
    ImTextureID id = reinterpret_cast<ImTextureID>(static_cast<intptr_t>(++made));
    keep(id, w, h, px);
    return id;
  }
  void update_texture(ImTextureID id, int x, int y, int w, int h, const uint8_t* px) override {
    ++updated;
    if (x == 0 && y == 0) keep(id, w, h, px);
  }
  void destroy_texture(ImTextureID id) override { images.erase(id); }

 private:
  void keep(ImTextureID id, int w, int h, const uint8_t* px) {
    Image& im = images[id];
    im.width = w, im.height = h;
    im.rgba.assign(px, px + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  }
};

// The canvas's window: the renderer records the texture names it is asked for.
class PanelWindow final : public QuietWindow {
 public:
  PanelWindow() : QuietWindow(&names, "names") { t = 0.0; }
  NameRenderer names;
  const uint8_t* own_cursor = nullptr;  // the program's own pointer shape asked for in the last frame
  void set_custom_cursor(int, int, int, int, const uint8_t* rgba) override { own_cursor = rgba; }
};

// The application in a headless interface; each frame sets the pointer and draws the canvas over the whole
// display.
class Panel {
 public:
  AppEnv env;
  PanelWindow window;
  std::unique_ptr<App> app;
  ImDrawList* last = nullptr;
  // The levels eyedropper armed and the last pick's message.
  LevelsInputState& levels() { return app->registry.state<LevelsInputState>(); }

  explicit Panel(uint64_t w = 1000, uint64_t h = 500, bool half_reduced = false) {
    app = env.make(window, {.library = false});
    ready_headless_frames({1248, 848});
    if (w && half_reduced) {
      // A reduced copy of half the size, as a large document has.
      auto doc = [](uint64_t dw, uint64_t dh) {
        return Document::new_with_layer(RasterRgba16::filled_rgba16(dw, dh, Rgba16{1000, 2000, 3000, 65535}), "photo");
      };
      app->documents.add_document(Session(doc(w, h), "photo", std::make_pair(doc(w / 2, h / 2), 0.5f)));
    } else if (w) {
      app->documents.add_document(small_session("photo", w, h));
    }
    app->settings.lang = Lang::En;
  }
  ~Panel() { app.reset(); }

  void frame(ImVec2 mouse, bool left = false, float wheel = 0.0f, bool ctrl = false, bool alt = false,
             bool right = false, bool space = false) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = mouse;
    io.MouseDown[0] = left;
    io.MouseDown[1] = right;
    io.MouseWheel = wheel;
    io.KeyCtrl = ctrl;
    io.KeyAlt = alt;
    io.KeysDown[io.KeyMap[ImGuiKey_Space] >= 0 ? io.KeyMap[ImGuiKey_Space] : 32] = space;
    window.own_cursor = nullptr;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("canvas-test", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
    feature::Context cx(*app, window);
    draw_canvas_panel(cx, ImRect(0, 0, io.DisplaySize.x, io.DisplaySize.y));
    last = ImGui::GetWindowDrawList();
    ImGui::End();
    ImGui::Render();
    window.t += 1.0 / 60.0;
  }
  Vec2f origin() const {
    const feature::ViewService& v = app->view;
    const std::array<float, 4> r = v.canvas_rect();
    const RectF cr{r[0], r[1], r[2], r[3]};
    const Document& d = app->documents.active_tab->session.document;
    return image_origin(cr, v.pan(), v.zoom(), d.width, d.height, v.pixels_per_point());
  }
  Vec2f image_point(ImVec2 s) const {
    const Vec2f o = origin();
    return {(s.x - o.x) / app->view.zoom(), (s.y - o.y) / app->view.zoom()};
  }
  bool drew(ImU32 col) const {
    for (const ImDrawVert& v : last->VtxBuffer)
      if (v.col == col) return true;
    return false;
  }
};

TEST(CanvasPanel, FitThenWheelZoomAboutThePointerRoundTrips) {
  Panel p;
  p.frame({600, 400});
  p.frame({600, 400});  // the interface knows what is hovered from the second frame on
  // Fit: (1248 - 48) / 1000 and (848 - 48) / 500: the width decides; the request is consumed.
  EXPECT_FLOAT_EQ(p.app->view.zoom(), 1.2f);
  EXPECT_FALSE(p.app->view.fit_requested());
  ASSERT_TRUE(p.app->view.hover_image_pos());
  const ImVec2 at{800, 300};
  p.frame(at);
  const Vec2f before = p.image_point(at);
  p.frame(at, false, 2.0f, true);  // Ctrl + two notches up: zoom in about the pointer
  EXPECT_GT(p.app->view.zoom(), 1.2f);
  // The image point stays under the pointer up to the origin's snap to whole pixels.
  const Vec2f mid = p.image_point(at);
  EXPECT_NEAR(mid.x, before.x, 0.5f / p.app->view.zoom());
  EXPECT_NEAR(mid.y, before.y, 0.5f / p.app->view.zoom());
  p.frame(at, false, -2.0f, true);
  EXPECT_NEAR(p.app->view.zoom(), 1.2f, 1e-5);
  EXPECT_NEAR(p.app->view.pan().x, 0.0f, 1e-3);
  const Vec2f after = p.image_point(at);
  EXPECT_NEAR(after.x, before.x, 1e-3);
  EXPECT_NEAR(after.y, before.y, 1e-3);
  // Without Ctrl the wheel pans.
  p.frame(at, false, 1.0f);
  EXPECT_FLOAT_EQ(p.app->view.pan().y, WHEEL_POINTS_PER_NOTCH);
  // The checkerboard and the dark rim are on the draw list.
  EXPECT_TRUE(p.drew(IM_COL32(0, 0, 0, 90)));
  EXPECT_GT(p.window.names.made, 0);
}

TEST(CanvasPanel, HandPansAndZoomToolZooms) {
  Panel p;
  p.frame({600, 400});
  p.app->tools.set_tool(ToolId::Hand);
  auto own = [](CanvasCursor c) { return own_cursor_art(c)->rgba.data(); };
  p.frame({600, 400});
  EXPECT_EQ(p.window.own_cursor, own(CanvasCursor::OpenHand));
  p.frame({600, 400}, true);
  p.frame({640, 410}, true);
  EXPECT_EQ(p.window.own_cursor, own(CanvasCursor::ClosedHand));
  p.frame({650, 420}, true);
  p.frame({650, 420}, false);
  EXPECT_NEAR(p.app->view.pan().x, 50.0f, 0.01f);
  EXPECT_NEAR(p.app->view.pan().y, 20.0f, 0.01f);
  p.app->tools.set_tool(ToolId::Zoom);
  const float z = p.app->view.zoom();
  p.frame({600, 400});
  EXPECT_EQ(p.window.own_cursor, own(CanvasCursor::ZoomIn));
  p.frame({600, 400}, true);
  p.frame({600, 400}, false);
  EXPECT_FLOAT_EQ(p.app->view.zoom(), 2 * z);
  p.frame({600, 400}, true, 0, false, true);
  EXPECT_EQ(p.window.own_cursor, own(CanvasCursor::ZoomOut));
  p.frame({600, 400}, false, 0, false, true);
  EXPECT_FLOAT_EQ(p.app->view.zoom(), z);
  // Off the canvas no shape of the program's own is asked for.
  p.frame({-50, -50});
  EXPECT_EQ(p.window.own_cursor, nullptr);
}

TEST(CanvasPanel, ToolsAndSessionsNameTheirOwnPointerShapes) {
  Panel p;
  p.frame({600, 400});
  auto own = [](CanvasCursor c) { return own_cursor_art(c)->rgba.data(); };
  // The pen with Alt over an anchor asks for the turn arrow, which the program draws itself.
  p.app->tools.set_tool(ToolId::Pen);
  const Vec2f at = p.image_point({600, 400});
  PathKnot k;
  k.anchor[0] = k.handle_in[0] = k.handle_out[0] = at.x;
  k.anchor[1] = k.handle_in[1] = k.handle_out[1] = at.y;
  p.app->documents.active_tab->session.paths = {Path{{k}, false}};
  p.frame({600, 400}, false, 0, false, true);
  EXPECT_EQ(p.window.own_cursor, own(CanvasCursor::Alias));
  p.frame({600, 400});
  EXPECT_EQ(p.window.own_cursor, nullptr) << "without Alt: the crosshair, a shape of the toolkit";
  // A free transform turned from outside its box, and its corner's diagonal arrow.
  p.app->commands.execute(p.window, Command::Transform);
  ASSERT_TRUE(p.app->documents.active_tab->has(TabMode::Transform));
  const Vec2f o = p.origin();
  const float z = p.app->view.zoom();
  p.frame({o.x + 1000 * z - 1, o.y + 500 * z - 1});
  EXPECT_EQ(p.window.own_cursor, own(CanvasCursor::ResizeNWSE));
  p.frame({o.x + 500 * z, o.y - 40});  // above the photo: outside the box
  EXPECT_EQ(p.window.own_cursor, own(CanvasCursor::Alias));
}

TEST(CanvasPanel, RulersMakeRoomAndGuidesComeOutOfThem) {
  Panel p;
  p.app->settings.rulers = true;
  p.app->tools.set_tool(ToolId::Move);
  p.frame({600, 400});
  EXPECT_FLOAT_EQ(p.app->view.canvas_rect()[0], 18.0f);
  EXPECT_FLOAT_EQ(p.app->view.canvas_rect()[1], 18.0f);
  EXPECT_TRUE(p.drew(IM_COL32(47, 47, 47, 255)));
  // Press on the top ruler, drag onto the photo, release: a horizontal guide through the release point.
  p.frame({600, 9});
  p.frame({600, 9}, true);
  p.frame({600, 200}, true);
  p.frame({600, 300}, true);
  p.frame({600, 300}, false);
  CanvasTab& t = p.app->view.canvas_state()->tab(p.app->documents.active_tab->id());
  ASSERT_EQ(t.guides.guides.size(), 1u);
  EXPECT_FLOAT_EQ(t.guides.guides[0].angle, 0.0f);
  EXPECT_NEAR(t.guides.guides[0].y, p.image_point({600, 300}).y, 1e-3);
  // The corner switches the unit.
  p.frame({9, 9});
  p.frame({9, 9}, true);
  p.frame({9, 9}, false);
  EXPECT_EQ(p.app->settings.ruler_unit, RulerUnit::Cm);
  // No document: no rulers, the whole area.
  Panel empty(0, 0);
  empty.app->settings.rulers = true;
  empty.frame({600, 400});
  EXPECT_FLOAT_EQ(empty.app->view.canvas_rect()[0], 0.0f);
  EXPECT_FALSE(empty.app->view.hover_image_pos());
}

TEST(CanvasPanel, BrushSizingGestureAndItsPreview) {
  Panel p;
  p.app->tools.set_tool(ToolId::Brush);
  p.app->settings.brush[0] = 100;
  p.app->settings.brush[1] = 0.5f;
  p.frame({600, 400});
  const float z = p.app->view.zoom();
  p.frame({600, 400}, false, 0, false, true, true);  // Alt + right button pressed on the canvas
  ASSERT_TRUE(p.app->view.canvas_state()->sizing);
  p.frame({640, 320}, false, 0, false, true, true);
  EXPECT_FLOAT_EQ(p.app->settings.brush[0], std::round((100 * z + 80) / z));
  EXPECT_FLOAT_EQ(p.app->settings.brush[1], 1.0f);
  EXPECT_TRUE(p.drew(overlay::premul(25, 25, 25, 225)));  // the label box
  // Switching to Liquify mid-gesture ends it instead of sizing the liquify brush.
  p.app->tools.set_tool(ToolId::Liquify);
  const float liquify = p.app->settings.liquify_size;
  p.frame({700, 320}, false, 0, false, true, true);
  EXPECT_FALSE(p.app->view.canvas_state()->sizing);
  EXPECT_FLOAT_EQ(p.app->settings.liquify_size, liquify);
}

// The radius (points) of the ring drawn in a colour around the pointer: the mean distance of its vertices.
float ring_radius(const Panel& p, ImVec2 at, ImU32 colour) {
  float sum = 0;
  int n = 0;
  for (const ImDrawVert& v : p.last->VtxBuffer)
    if (v.col == colour) {
      sum += std::hypot(v.pos.x - at.x, v.pos.y - at.y);
      ++n;
    }
  return n ? sum / static_cast<float>(n) : 0.0f;
}

TEST(CanvasPanel, PointerRingsShowTheBrushTheKeysAndTheGestureChange) {
  Panel p;
  const ImVec2 at{600, 400};
  auto outer = [&] { return ring_radius(p, at, overlay::black(160)); };
  auto inner = [&] { return ring_radius(p, at, overlay::grey4(70)); };
  p.app->tools.set_tool(ToolId::Brush);
  p.frame(at);
  p.frame(at);
  const float z = p.app->view.zoom();
  // From the start the rings draw the brush the settings hold (60 px, hardness 0.6).
  EXPECT_NEAR(outer(), 0.5f * 60 * z, 0.75f);
  EXPECT_NEAR(inner(), 0.5f * 60 * z * 0.6f, 0.75f);
  // ] and { change the settings' brush, and the rings follow.
  p.app->commands.execute(p.window, Command::BrushBigger);
  p.app->commands.execute(p.window, Command::BrushSofter);
  p.frame(at);
  EXPECT_NEAR(outer(), 0.5f * 69 * z, 0.75f);
  EXPECT_NEAR(inner(), 0.5f * 69 * z * 0.35f, 0.75f);
  // Alt and the right button, 40 points right: the settings' brush grows from 69, and [ then steps from there.
  p.frame(at, false, 0, false, true, true);
  p.frame({at.x + 40, at.y}, false, 0, false, true, true);
  p.frame(at);
  const float sized = std::round((69 * z + 80) / z);
  EXPECT_FLOAT_EQ(p.app->settings.brush[0], sized);
  EXPECT_NEAR(outer(), 0.5f * sized * z, 0.75f);
  p.app->commands.execute(p.window, Command::BrushSmaller);
  p.frame(at);
  EXPECT_NEAR(outer(), 0.5f * (sized - std::max(sized * 0.15f, 1.0f)) * z, 0.75f);
  // Liquify draws its own size from the settings (200 px), which its keys change.
  p.app->tools.set_tool(ToolId::Liquify);
  p.frame(at);
  EXPECT_NEAR(outer(), 0.5f * 200 * z, 0.75f);
  p.app->commands.execute(p.window, Command::BrushBigger);
  p.frame(at);
  EXPECT_NEAR(outer(), 0.5f * 230 * z, 0.75f);
}

TEST(CanvasPanel, DropTargetWhileFilesHover) {
  Panel p;
  p.app->main_window.set_files_hovering(true);
  p.frame({600, 400});
  EXPECT_TRUE(p.drew(IM_COL32(0, 0, 0, 140)));
  p.app->main_window.set_files_hovering(false);
  p.frame({600, 400});
  EXPECT_FALSE(p.drew(IM_COL32(0, 0, 0, 140)));
}

// ---- The view step on the GPU.

// Injects an error at every submission while armed.
class FailingSeam final : public gpu::Seam {
 public:
  bool armed = false;
  std::optional<std::pair<gpu::ErrorFilter, std::string>> error_on_submit(const gpu::Device&) override {
    if (!armed) return std::nullopt;
    return std::make_pair(gpu::ErrorFilter::Internal, std::string("injected"));
  }
};

TEST(CanvasViewStep, TooLargeDocumentKeepsItsReducedViewStill) {
  if (!gpu_present()) GTEST_SKIP() << "no GPU context";
  Panel p(300, 200, true);
  gpu::ContextRef ctx = *gpu::context();
  const uint32_t limit = ctx->max_texture_dimension;
  ctx->max_texture_dimension = 256;  // the document's width is beyond it
  CanvasTab& t = p.app->view.canvas_state() ? p.app->view.canvas_state()->tab(p.app->documents.active_tab->id())
                                     : (p.app->view.canvas_state() = std::make_shared<CanvasState>(),
                                        p.app->view.canvas_state()->tab(p.app->documents.active_tab->id()));
  for (int i = 0; i < 5; ++i) p.app->view.view_step(p.window);
  EXPECT_TRUE(t.reduced_view.has_value());
  EXPECT_FALSE(t.canvas_composite.has_value());
  EXPECT_EQ(t.reduced_generation, 1u) << "a still too-large view must not be recomposited every frame";
  EXPECT_FALSE(p.app->documents.active_tab->view_dirty[0]);
  // Within the limit the reduced view is parked and the full-resolution composite shown.
  ctx->max_texture_dimension = limit;
  p.app->documents.active_tab->view_dirty[0] = true;
  p.app->view.view_step(p.window);
  EXPECT_TRUE(t.canvas_composite.has_value());
  EXPECT_FALSE(t.reduced_view.has_value());
}

TEST(CanvasViewStep, GpuFailureGivesOneToastAndKeepsTheReducedView) {
  if (!gpu_present()) GTEST_SKIP() << "no GPU context";
  Panel p(300, 200);
  ASSERT_TRUE(logfile::open_log_file(p.env.dir() / "logs"));
  FailingSeam seam;
  gpu::install_seam(&seam);
  ASSERT_TRUE(gpu::context().ok());
  seam.armed = true;
  for (int i = 0; i < 4; ++i) p.app->view.view_step(p.window);
  seam.armed = false;
  gpu::install_seam(nullptr);
  CanvasTab& t = p.app->view.canvas_state()->tab(p.app->documents.active_tab->id());
  EXPECT_TRUE(t.view_gpu_failed);
  EXPECT_FALSE(t.canvas_composite.has_value());
  EXPECT_EQ(p.app->main_window.toasts.size() + p.app->main_window.pending_toasts.size(), 1u);
  const std::string log = read_text(p.env.dir() / "logs" / "editor.log");
  const std::string line = "GPU: the view couldn't be composited (";
  const size_t first = log.find(line);
  EXPECT_NE(first, std::string::npos);
  EXPECT_EQ(log.find(line, first + 1), std::string::npos) << log;
  // The next change tries again.
  p.app->documents.active_tab->view_dirty[0] = true;
  p.app->view.view_step(p.window);
  EXPECT_FALSE(t.view_gpu_failed);
  EXPECT_TRUE(t.canvas_composite.has_value());
}

}  // namespace

namespace {

TEST(CanvasViewStep, SlowDocumentRefinesPartsWithinTheBudgetAndReleasesWhenIdle) {
  if (!gpu_present()) GTEST_SKIP() << "no GPU context";
  Panel p(1500, 1100);
  p.app->view.canvas_state() = std::make_shared<CanvasState>();
  CanvasTab& t = p.app->view.canvas_state()->tab(p.app->documents.active_tab->id());
  // Learned as slow: 25 ms of GPU time per part allows one part a frame.
  t.slow_view = true;
  t.part_time_gpu = 0.025;
  t.view_valid = true;
  t.visible_rect = {0, 0, 1500, 1100};
  t.view_scale = 2.0f;
  p.app->view.view_step(p.window);
  ASSERT_TRUE(t.streamed.has_value());
  EXPECT_TRUE(t.reduced_view.has_value()) << "slow documents keep the reduced view under the parts";
  EXPECT_EQ(t.full_view.parts_composited, 1u);
  EXPECT_FALSE(visible_tiles_to_refine(t).empty());
  uint64_t most = 0, before = t.full_view.parts_composited;
  for (int i = 0; i < 2000 && t.streamed; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(4));  // a frame later
    // Keep the budget at one part whatever the device measured: the last parts' notice, learned in the step,
    // would set a fast moment's time and end the slow document's budget.
    t.parts_notice.reset();
    t.part_time_gpu = 0.025;
    t.part_time_cpu = 0.0;
    p.app->view.view_step(p.window);
    most = std::max(most, t.full_view.parts_composited - before);
    before = t.full_view.parts_composited;
  }
  EXPECT_FALSE(t.streamed.has_value());
  EXPECT_EQ(most, 1u) << "one part a frame within the budget";
  EXPECT_GT(t.part_time_cpu, 0.0);
  ASSERT_TRUE(t.canvas_composite.has_value());
  EXPECT_TRUE(visible_tiles_to_refine(t).empty());
  // Zoomed out and idle for 3 s: the full-resolution images go. Still known as slow, whatever the last parts took.
  t.parts_notice.reset();
  t.slow_view = true;
  t.view_scale = 0.5f;
  p.window.t = p.app->main_window.last_input_at() + 2.0;
  p.app->view.view_step(p.window);
  EXPECT_TRUE(t.canvas_composite.has_value());
  p.window.t = p.app->main_window.last_input_at() + 3.0;
  p.app->view.view_step(p.window);
  EXPECT_FALSE(t.canvas_composite.has_value());
  EXPECT_FALSE(t.full_view.state) << "the window image stays on the device";
  EXPECT_TRUE(t.full_view.pixels.empty()) << "the layer images stay on the device";
  EXPECT_TRUE(t.reduced_view.has_value()) << "the reduced view shows";
}

// A tab learned as slow streams a window around what it shows; learned fast again (the device less busy), the
// next change composites the whole document in one composite, which must end on the canvas rather than wait
// forever for the parts outside the old window (the view then gave up its full resolution for good).
TEST(CanvasViewStep, ADocumentNoLongerSlowCompositesWhollyAfterAStreamedWindow) {
  if (!gpu_present()) GTEST_SKIP() << "no GPU context";
  Panel p(3000, 2000, true);
  p.app->view.canvas_state() = std::make_shared<CanvasState>();
  OpenDocument& od = *p.app->documents.active_tab;
  CanvasTab& t = p.app->view.canvas_state()->tab(od.id());
  t.slow_view = true;
  t.part_time_gpu = 0.001;
  t.view_valid = true;
  t.visible_rect = {0, 0, 400, 300};
  t.view_scale = 1.0f;
  for (int i = 0; i < 400 && (!t.streamed_region || t.streamed); ++i) {
    t.parts_notice.reset();
    p.app->view.view_step(p.window);
  }
  ASSERT_TRUE(t.streamed_region.has_value()) << "the slow tab streamed a window";
  ASSERT_FALSE(t.view_gpu_failed);
  t.slow_view = false;
  t.parts_notice.reset();
  t.whole_notice.reset();
  od.view_dirty[0] = true;
  for (int i = 0; i < 400 && (od.view_dirty[0] || t.finishing || t.full_view_owed || !t.canvas_composite); ++i) {
    t.whole_notice.reset();
    p.app->view.view_step(p.window);
    if (t.view_gpu_failed) break;
  }
  EXPECT_FALSE(t.view_gpu_failed) << "the whole composite failed";
  ASSERT_TRUE(t.canvas_composite.has_value());
  EXPECT_FALSE(t.reduced_view.has_value()) << "the full resolution shows alone";
  const gpu::ViewOutput& out = t.canvas_composite->output;
  ASSERT_TRUE(out.top);
  const std::array<uint64_t, 4> window{out.x0, out.y0, out.top->width, out.top->height}, whole{0, 0, 3000, 2000};
  EXPECT_EQ(window, whole) << "the composite's window is the whole document";
}

// Zoomed in on a corner of a slow document the canvas composites a window around what is shown, part by part:
// the panels' read-back of the whole document (asked in every frame of a drag) comes from the reduced view, and a
// window is never logged as a failed read-back.
TEST(CanvasViewStep, ReadBackOfAZoomedInWindowComesFromTheReducedViewWithoutAWord) {
  if (!gpu_present()) GTEST_SKIP() << "no GPU context";
  Panel p(1500, 1100);
  ASSERT_TRUE(logfile::open_log_file(p.env.dir() / "logs"));
  p.app->view.canvas_state() = std::make_shared<CanvasState>();
  CanvasTab& t = p.app->view.canvas_state()->tab(p.app->documents.active_tab->id());
  t.slow_view = true;
  t.part_time_gpu = 0.025;
  t.view_valid = true;
  t.visible_rect = {0, 0, 500, 400};
  t.view_scale = 2.0f;
  int windows = 0;
  for (int frame = 0; frame < 24; ++frame) {
    SCOPED_TRACE(frame);
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
    t.parts_notice.reset();
    t.part_time_gpu = 0.025;
    t.part_time_cpu = 0.0;
    p.app->view.view_step(p.window);
    std::optional<RasterRgbaF32> r = composite_rgb_at_size(t, 300, 220);
    if (!t.canvas_composite) continue;
    const gpu::ViewOutput& o = t.canvas_composite->output;
    ASSERT_TRUE(o.top);
    if (o.x0 == 0 && o.y0 == 0 && o.top->width == o.width && o.top->height == o.height) continue;
    ++windows;
    ASSERT_TRUE(t.reduced_view.has_value());
    ASSERT_TRUE(r) << "the reduced view stands in for the window";
    EXPECT_EQ(r->width, 300u);
    EXPECT_EQ(r->height, 220u);
    EXPECT_NEAR(r->pixel_at(299, 219).g, 2000.0f / 65535.0f, 1e-3);
  }
  EXPECT_GT(windows, 0) << "the canvas composite should have been a window onto the document";
  const std::string log = read_text(p.env.dir() / "logs" / "editor.log");
  EXPECT_EQ(log.find("could not be read back"), std::string::npos) << log;
}

// A document of more layers than one step walks: its reduced view is composited over several frames, each
// frame's share small, and ends with the same picture as a composite made whole (the top opaque layer's colour,
// half of it over the other). Once it took the whole composite, uploads included, into one frame: seconds for
// a file of thousands of layers.
TEST(CanvasViewStep, ReducedViewOfManyLayersIsCompositedOverFrames) {
  if (!gpu_present()) GTEST_SKIP() << "no GPU context";
  auto many = [](uint64_t w, uint64_t h) {
    Document d = Document::new_with_layer(RasterRgba16::filled_rgba16(w, h, Rgba16{0, 0, 0, 65535}), "base");
    for (int i = 1; i < 700; ++i)
      d.add_layer("layer", RasterRgba16::filled_rgba16(w, h, Rgba16{uint16_t(i * 40), 5000, 60000, 65535}));
    // The top layer covers the left half only.
    RasterRgba16 top = RasterRgba16::filled_rgba16(w, h, Rgba16{0, 0, 0, 0});
    for (uint64_t y = 0; y < h; ++y)
      for (uint64_t x = 0; x < w / 2; ++x) top.pixel_mut(x, y) = Rgba16{65535, 32768, 0, 65535};
    d.add_layer("top", std::move(top));
    return d;
  };
  Panel p(0, 0);
  p.app->documents.add_document(Session(many(600, 40), "many", std::make_pair(many(300, 20), 0.5f)));
  p.app->view.canvas_state() = std::make_shared<CanvasState>();
  CanvasTab& t = p.app->view.canvas_state()->tab(p.app->documents.active_tab->id());
  gpu::ContextRef ctx = *gpu::context();
  const uint32_t limit = ctx->max_texture_dimension;
  ctx->max_texture_dimension = 512;  // the document is shown through its reduced copy
  p.app->view.view_step(p.window);
  EXPECT_TRUE(t.reduced_finishing.has_value()) << "700 layers are more than one frame's step";
  EXPECT_FALSE(t.reduced_view.has_value());
  // Frames until the view comes; a loaded machine may take many, so the bound is time, not a frame count.
  int frames = 1;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  for (; std::chrono::steady_clock::now() < until && !t.reduced_view; ++frames) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    p.app->view.view_step(p.window);
  }
  ctx->max_texture_dimension = limit;
  ASSERT_TRUE(t.reduced_view.has_value());
  EXPECT_FALSE(t.reduced_finishing.has_value());
  EXPECT_GE(frames, 3) << "the layers are walked in steps of a few hundred";
  EXPECT_EQ(t.reduced_generation, 1u);
  std::optional<RasterRgbaF32> px = read_back_composite(*t.reduced_view, 300, 20);
  ASSERT_TRUE(px);
  EXPECT_NEAR(px->pixel_at(10, 10).r, 1.0f, 1e-3);
  EXPECT_NEAR(px->pixel_at(10, 10).g, 32768.0f / 65535.0f, 1e-3);
  EXPECT_NEAR(px->pixel_at(250, 10).r, 699 * 40 / 65535.0f, 1e-3);
  EXPECT_NEAR(px->pixel_at(250, 10).b, 60000 / 65535.0f, 1e-3);
  // Steps still running are not begun again in every frame: the view comes once.
  for (int i = 0; i < 5; ++i) p.app->view.view_step(p.window);
  EXPECT_EQ(t.reduced_generation, 1u);
}

TEST(CanvasViewStep, AFrameThatDidLongWorkLeavesTheFirstViewOfManyLayersToTheNextFrameOnce) {
  if (!gpu_present()) GTEST_SKIP() << "no GPU context";
  // Opening a file of thousands of layers costs its frame tens of milliseconds before the view begins, and the
  // view's first begin walks every layer again: the two would add up in one frame.
  Document layered = Document::new_with_layer(RasterRgba16::filled_rgba16(300, 200, Rgba16{0, 0, 0, 65535}), "base");
  for (int i = 1; i < 300; ++i)
    layered.add_layer("layer", RasterRgba16::filled_rgba16(300, 200, Rgba16{uint16_t(i * 200), 5000, 60000, 65535}));
  Panel p(0, 0);
  p.app->documents.add_document(Session(std::move(layered), "many"));
  p.app->view.canvas_state() = std::make_shared<CanvasState>();
  CanvasTab& t = p.app->view.canvas_state()->tab(p.app->documents.active_tab->id());
  p.app->store().frame_began = std::chrono::steady_clock::now() - std::chrono::milliseconds(40);
  p.app->view.view_step(p.window);
  EXPECT_FALSE(t.canvas_composite.has_value());
  EXPECT_FALSE(t.finishing.has_value());
  EXPECT_TRUE(p.app->documents.active_tab->view_dirty[0]);
  // Only once: the next frame begins it however long that frame's logic took.
  p.app->store().frame_began = std::chrono::steady_clock::now() - std::chrono::milliseconds(40);
  p.app->view.view_step(p.window);
  EXPECT_TRUE(t.canvas_composite.has_value() || t.finishing.has_value());
  EXPECT_FALSE(p.app->documents.active_tab->view_dirty[0]);
  // A document of a few layers begins in the long frame itself: its walk is short, and waiting cost the photo
  // opened at start-up the rest of a frame before it showed.
  Panel few(300, 200);
  few.app->view.canvas_state() = std::make_shared<CanvasState>();
  few.app->store().frame_began = std::chrono::steady_clock::now() - std::chrono::milliseconds(40);
  few.app->view.view_step(few.window);
  EXPECT_TRUE(few.app->view.canvas_state()->tab(few.app->documents.active_tab->id()).canvas_composite.has_value());
  // A quick frame never waits.
  Panel q(300, 200);
  q.app->view.canvas_state() = std::make_shared<CanvasState>();
  q.app->store().frame_began = std::chrono::steady_clock::now();
  q.app->view.view_step(q.window);
  EXPECT_TRUE(q.app->view.canvas_state()->tab(q.app->documents.active_tab->id()).canvas_composite.has_value());
}

// A large document's first view is its reduced copy alone (a fraction of the uploads), and the full resolution
// follows in the next frames: the reduced view is parked, the full composite begins and is shown. Until then the
// view counts as in progress, so that idle work (the library's thumbnail) waits for it.
TEST(CanvasViewStep, FirstViewOfALargeDocumentComesFromItsReducedCopyThenFullResolution) {
  if (!gpu_present()) GTEST_SKIP() << "no GPU context";
  Panel p(1000, 500, true);
  p.app->view.canvas_state() = std::make_shared<CanvasState>();
  CanvasTab& t = p.app->view.canvas_state()->tab(p.app->documents.active_tab->id());
  const uint64_t id = p.app->documents.active_tab->id();
  // The first frame shows the plain photo's reduced copy made on the processors; the GPU's begins in the next.
  p.app->view.view_step(p.window);
  EXPECT_TRUE(t.first_view_cpu_wanted);
  EXPECT_FALSE(t.reduced_view.has_value());
  p.app->view.view_step(p.window);
  ASSERT_TRUE(t.reduced_view.has_value());
  EXPECT_EQ(t.reduced_view->output.width, 500u);
  EXPECT_FALSE(t.canvas_composite.has_value());
  EXPECT_FALSE(t.finishing.has_value());
  EXPECT_TRUE(p.app->view.in_progress(id));
  std::optional<RasterRgbaF32> first = read_back_composite(*t.reduced_view, 500, 250);
  ASSERT_TRUE(first);
  EXPECT_NEAR(first->pixel_at(499, 249).g, 2000.0f / 65535.0f, 1e-4);
  // The layer thumbnail and the film-scan hint of the new document wait while the first view shows, and come
  // once the full resolution is on its way.
  std::vector<std::string> started;
  p.app->background.spawner = [&](const std::string& name, std::function<void()>) {
    started.push_back(name);
    return true;
  };
  feature::Context cx(*p.app, p.window);
  scanui::request_scan_hint(cx);
  layers_panel::keep_thumbnails(cx);
  scanui::poll_scan_hint(cx);
  EXPECT_EQ(layers_panel::state(cx).thumbnails.count(id), 0u);
  EXPECT_EQ(std::count(started.begin(), started.end(), "scan-hint"), 0);
  int frames = 1;
  for (; frames < 50 && (!t.canvas_composite || t.finishing); ++frames) {
    const bool owed = t.full_view_owed;
    p.app->view.view_step(p.window);
    if (!t.full_view_owed) layers_panel::keep_thumbnails(cx);
    scanui::poll_scan_hint(cx);
    if (owed && t.full_view_owed) {
      EXPECT_EQ(std::count(started.begin(), started.end(), "scan-hint"), 0);
    }
  }
  scanui::poll_scan_hint(cx);
  EXPECT_EQ(layers_panel::state(cx).thumbnails.count(id), 1u);
  EXPECT_EQ(std::count(started.begin(), started.end(), "scan-hint"), 1);
  ASSERT_TRUE(t.canvas_composite.has_value());
  EXPECT_EQ(t.canvas_composite->output.width, 1000u);
  EXPECT_FALSE(t.reduced_view.has_value()) << "the reduced view is parked under the full resolution";
  EXPECT_FALSE(p.app->view.in_progress(id));
  std::optional<RasterRgbaF32> full = composite_rgb_at_size(t, 1000, 500);
  ASSERT_TRUE(full);
  EXPECT_NEAR(full->pixel_at(999, 499).b, 3000.0f / 65535.0f, 1e-4);
  // Only the first view goes through the reduced copy: a later change composites the full resolution at once.
  const uint64_t reduced_before = t.reduced_generation;
  p.app->documents.active_tab->view_dirty[0] = true;
  p.app->view.view_step(p.window);
  EXPECT_EQ(t.reduced_generation, reduced_before);
  EXPECT_TRUE(t.canvas_composite.has_value() || t.finishing.has_value());
}

TEST(CanvasViewStep, ReadBackForToolsClampsAndCaches) {
  if (!gpu_present()) GTEST_SKIP() << "no GPU context";
  Panel p(300, 200);
  p.app->view.canvas_state() = std::make_shared<CanvasState>();
  CanvasTab& t = p.app->view.canvas_state()->tab(p.app->documents.active_tab->id());
  p.app->view.view_step(p.window);
  ASSERT_TRUE(t.canvas_composite.has_value());
  auto small = composite_rgb_at_size(t, 2, 2);
  ASSERT_TRUE(small);
  EXPECT_NEAR(small->pixel_at(1, 1).r, 1000.0f / 65535.0f, 1e-4);
  EXPECT_NEAR(small->pixel_at(1, 1).b, 3000.0f / 65535.0f, 1e-4);
  auto whole = composite_rgb_at_size(t, 5000, 5000);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->width, 300u);
  EXPECT_EQ(whole->height, 200u);
  EXPECT_EQ(t.canvas_composite->cache->entries.size(), 2u);
  // A new composite starts with an empty cache.
  p.app->documents.active_tab->view_dirty[0] = true;
  p.app->view.view_step(p.window);
  EXPECT_TRUE(t.canvas_composite->cache->entries.empty());
}

}  // namespace

namespace {

TEST(CanvasPanel, SelectionShowsAsMarchingAntsUnlessATransformHidesIt) {
  Panel p;
  p.app->tools.set_tool(ToolId::Hand);
  Shape sel;
  sel.v = Shape::Rect{10, 10, 200, 100};
  p.app->documents.active_tab->session.set_selection(sel);
  ASSERT_FALSE(p.app->documents.active_tab->session.selection_outline.empty());
  p.frame({600, 400});
  EXPECT_TRUE(p.drew(IM_COL32(0, 0, 0, 255)));
  EXPECT_TRUE(p.drew(IM_COL32(255, 255, 255, 255)));
  open_mode(*p.app->documents.active_tab, TabMode::Transform);
  p.frame({600, 400});
  EXPECT_FALSE(p.drew(IM_COL32(0, 0, 0, 255)));
  close_mode(*p.app->documents.active_tab, TabMode::Transform);
}

TEST(CanvasPanel, LevelsEyedropperSetsTheBlackPointOrExplainsAndAlwaysDisarms) {
  if (!gpu_present()) GTEST_SKIP() << "no GPU context";
  Panel p;
  Session& s = p.app->documents.active_tab->session;
  s.document.add_layer("levels", Adjustments{});
  s.document.active = 1;
  p.app->tools.set_tool(ToolId::Move);
  p.frame({600, 400});
  p.frame({600, 400});
  // Black eyedropper on the dark grey photo: its colour becomes the black point, with one undo step.
  p.levels().picker = 0;
  const size_t steps = s.history.undo.size();
  p.frame({600, 400}, true);
  p.frame({600, 400}, false);
  EXPECT_EQ(p.levels().picker, 255);
  ASSERT_TRUE(p.levels().message);
  EXPECT_FALSE(p.levels().message->error) << p.levels().message->text;
  EXPECT_EQ(p.levels().message->text, "Black set.");
  EXPECT_EQ(p.levels().message->layer_id, s.document.layers[1].id);
  EXPECT_EQ(s.history.undo.size(), steps + 1);
  EXPECT_EQ(s.history.undo.back().label, "Black point");
  const Levels set = s.document.layers[1].adjustments()->levels;
  for (int c = 1; c <= 3; ++c) EXPECT_GT(set.levels[c].black, 0.0f) << c;  // the colour channels' black points
  // Outside the photo: the explanation, nothing changed, and the eyedropper is disarmed all the same.
  p.levels().picker = 2;
  p.frame({5, 5}, true);
  p.frame({5, 5}, false);
  EXPECT_EQ(p.levels().picker, 255);
  ASSERT_TRUE(p.levels().message);
  EXPECT_TRUE(p.levels().message->error);
  EXPECT_EQ(p.levels().message->text, "There is no photo there (transparent, or outside).");
  EXPECT_EQ(s.history.undo.size(), steps + 1);
  EXPECT_TRUE(s.document.layers[1].adjustments()->levels == set);
  // On a pixel layer the eyedropper does not take the pointer: the Hand and the tools keep it.
  s.document.active = 0;
  p.levels().picker = 0;
  p.frame({600, 400}, true);
  p.frame({600, 400}, false);
  EXPECT_EQ(p.levels().picker, 0);
}

TEST(CanvasPanel, LevelsEyedropperTellsTheClippedShareWhileTheLevelsInputIsMeasured) {
  if (!gpu_present()) GTEST_SKIP() << "no GPU context";
  // A grey ramp from black on the left to white on the right: a point picked on it clips the part beyond it.
  const uint64_t w = 1000, h = 500;
  RasterRgba16 ramp = RasterRgba16::filled_rgba16(w, h, Rgba16{0, 0, 0, 65535});
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      const auto v = uint16_t(std::lround(65535.0 * double(x) / double(w - 1)));
      ramp.pixel_mut(x, y) = Rgba16{v, v, v, 65535};
    }
  const struct {
    uint8_t which;
    const char* format;  // the message with its share
  } cases[] = {
      {0, "Black set: %f %% of the photo is pure black."},
      {2, "White set: %f %% of the photo is pure white."},
  };
  for (const auto& c : cases) {
    for (const bool measured : {false, true}) {
      SCOPED_TRACE(testing::Message() << int(c.which) << (measured ? " measured" : " not measured"));
      Panel p(0);
      p.app->documents.add_document(Session(Document::new_with_layer(ramp, "ramp"), "ramp"));
      Session& s = p.app->documents.active_tab->session;
      s.document.add_layer("levels", Adjustments{});
      s.document.active = 1;
      p.app->tools.set_tool(ToolId::Move);
      feature::Context cx(*p.app);
      // What the open levels editor has measured; without it the message cannot count.
      if (measured) {
        ASSERT_TRUE(current_levels_input(cx));
      }
      p.frame({600, 400});
      p.frame({600, 400});
      p.levels().picker = c.which;
      p.frame({600, 400}, true);
      p.frame({600, 400}, false);
      ASSERT_TRUE(p.levels().message);
      EXPECT_FALSE(p.levels().message->error) << p.levels().message->text;
      EXPECT_EQ(p.levels().message->layer_id, s.document.layers[1].id);
      if (!measured) {
        EXPECT_EQ(p.levels().message->text, c.which == 0 ? "Black set." : "White set.");
        continue;
      }
      float shown = -1;
      ASSERT_EQ(std::sscanf(p.levels().message->text.c_str(), c.format, &shown), 1) << p.levels().message->text;
      // The share of the ramp's columns at or beyond the new point, counted on the photo itself.
      const Level& lv = s.document.layers[1].adjustments()->levels.levels[1];
      uint64_t clipped = 0;
      for (uint64_t x = 0; x < w; ++x) {
        const float v = float(ramp.pixel_at(x, 0).r) / 65535.0f;
        clipped += c.which == 0 ? v <= lv.black : v >= lv.white;
      }
      const float expected = 100.0f * float(clipped) / float(w);
      EXPECT_GT(expected, 1.0f);
      EXPECT_NEAR(shown, expected, 0.6f);
    }
  }
}

TEST(CanvasPanel, CompareSwitchesShowForRawLayersAndRunTheirCommand) {
  Panel p;
  Session& s = p.app->documents.active_tab->session;
  s.document.layers[0].raw = RawLayer{};
  p.frame({600, 400});
  p.frame({600, 400});
  ImGuiWindow* w = ImGui::FindWindowByName("compare-switches");
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->Active);
  // Pinned by its bottom-right corner 12 points inside the canvas's.
  EXPECT_NEAR(w->Pos.x + w->Size.x, p.app->view.canvas_rect()[2] - 12.0f, 1.0f);
  EXPECT_NEAR(w->Pos.y + w->Size.y, p.app->view.canvas_rect()[3] - 12.0f, 1.0f);
  const ImVec2 first{w->Pos.x + 16.0f, w->Pos.y + w->Size.y / 2};
  p.frame(first);
  p.frame(first, true);
  p.frame(first, false);
  CanvasTab& t = p.app->view.canvas_state()->tab(p.app->documents.active_tab->id());
  EXPECT_EQ(t.compare.mode, CompareMode::Before);
  // A plain pixel layer has nothing to compare: no switches.
  s.document.layers[0].raw.reset();
  p.frame({600, 400});
  p.frame({600, 400});
  EXPECT_FALSE(w->Active);
}

TEST(CanvasPanel, FullScreenFitsTheWholeArea) {
  Panel p(100, 50);
  p.app->view.set_pan(33, p.app->view.pan().y);
  ImGui::NewFrame();
  ImGui::SetNextWindowPos({0, 0});
  ImGui::SetNextWindowSize({1200, 900});
  ImGui::Begin("fs", nullptr, ImGuiWindowFlags_NoDecoration);
  feature::Context cx(*p.app, p.window);
  draw_full_screen_canvas(cx, ImRect(0, 0, 1200, 900), 0.5);
  ImGui::End();
  ImGui::Render();
  EXPECT_FLOAT_EQ(p.app->view.zoom(), 12.0f);  // 1200 / 100, well beyond 400 %
  EXPECT_FLOAT_EQ(p.app->view.pan().x, 0.0f);
}

}  // namespace

namespace {

// The canvas's screen texture after the view step and one frame: its pixel at the centre, as the renderer
// received it (8-bit, premultiplied; the photos here are opaque).
std::array<int, 3> shown_centre(Panel& p) {
  p.app->view.view_step(p.window);
  p.frame({600, 400});
  const CanvasTab& t = p.app->view.canvas_state()->tab(p.app->documents.active_tab->id());
  const auto it = p.window.names.images.find(t.main_slot.texture);
  if (it == p.window.names.images.end() || it->second.width == 0) return {-1, -1, -1};
  const NameRenderer::Image& im = it->second;
  const size_t at = (static_cast<size_t>(im.height / 2) * static_cast<size_t>(im.width) + im.width / 2) * 4;
  return {im.rgba[at], im.rgba[at + 1], im.rgba[at + 2]};
}

void expect_near(std::array<int, 3> got, std::array<int, 3> want, const char* what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1) << what << ", channel " << i;
}

// A photo of one plain layer shows in the frame its document arrives, made from its reduced copy on the
// processors; the GPU composites it in the next frame, and its frame is the same bytes. Anything else over or in
// the layer, or another space, waits for the GPU's composite from the first frame.
TEST(CanvasPresentation, APlainPhotosFirstViewIsMadeOnTheProcessorsAndTheGpusFrameIsTheSame) {
  if (!gpu_present()) GTEST_SKIP() << "no GPU context";
  auto photo = [](uint64_t w, uint64_t h) {
    RasterRgba16 r = RasterRgba16::filled_rgba16(w, h, Rgba16{});
    for (uint64_t y = 0; y < h; ++y)
      for (uint64_t x = 0; x < w; ++x)
        r.pixel_mut(x, y) = Rgba16{uint16_t(x * 61), uint16_t(y * 127), uint16_t((x * y) % 65536), 65535};
    return Document::new_with_layer(std::move(r), "photo");
  };
  {
    Panel p(0, 0);
    p.app->view.canvas_state() = std::make_shared<CanvasState>();
    p.app->documents.add_document(Session(photo(3000, 1500), "photo", std::make_pair(photo(1500, 750), 0.5f)));
    CanvasTab& t = p.app->view.canvas_state()->tab(p.app->documents.active_tab->id());
    const uint64_t id = p.app->documents.active_tab->id();
    // As at the program's start, the GPU's context is still to be made (installing a seam empties its slot): the
    // first frame neither makes it nor waits for it, and the layer's thumbnail waits for the next frame.
    gpu::Seam no_changes;
    gpu::install_seam(&no_changes);
    p.app->view.view_step(p.window);
    EXPECT_FALSE(gpu::peek_context()) << "the first view made on the processors waited for the GPU's context";
    EXPECT_TRUE(t.first_view_cpu_wanted);
    EXPECT_FALSE(t.reduced_view.has_value()) << "nothing is composited in the first frame";
    EXPECT_TRUE(p.app->view.in_progress(id));
    feature::Context cx(*p.app, p.window);
    layers_panel::keep_thumbnails(cx);
    EXPECT_EQ(layers_panel::state(cx).thumbnails.count(id), 0u) << "the thumbnail was made in the photo's frame";
    gpu::install_seam(nullptr);
    p.frame({600, 400});
    ASSERT_TRUE(t.main_slot.texture);
    EXPECT_FALSE(t.main_slot.key) << "the next view is presented by the GPU whatever its key";
    const auto first = p.window.names.images.find(t.main_slot.texture);
    ASSERT_NE(first, p.window.names.images.end());
    const NameRenderer::Image cpu = first->second;
    ASSERT_GT(cpu.width, 100);
    // The next frame composites the reduced copy and presents it at the same place.
    p.app->view.view_step(p.window);
    ASSERT_TRUE(t.reduced_view.has_value());
    p.frame({600, 400});
    ASSERT_TRUE(t.main_slot.key);
    const auto second = p.window.names.images.find(t.main_slot.texture);
    ASSERT_NE(second, p.window.names.images.end());
    EXPECT_EQ(second->second.width, cpu.width);
    EXPECT_EQ(second->second.height, cpu.height);
    EXPECT_TRUE(second->second.rgba == cpu.rgba) << "the GPU's frame differs from the one made on the processors";
  }
  struct Case {
    const char* what;
    void (*change)(Document&);
  } const others[] = {
      {"a hidden layer", [](Document& d) { d.layers[0].visible = false; }},
      {"half opacity", [](Document& d) { d.layers[0].opacity = 0.5f; }},
      {"another blend", [](Document& d) { d.layers[0].blend = BlendMode::Multiply; }},
      {"a mask", [](Document& d) { d.layers[0].mask = RasterU16::filled(d.width, d.height, 30000); }},
      {"a second layer", [](Document& d) { d.layers.push_back(d.layers[0].clone()); }},
      {"a wide space", [](Document& d) { d.space = Space::DisplayP3; }},
  };
  for (const Case& c : others) {
    Panel p(0, 0);
    p.app->view.canvas_state() = std::make_shared<CanvasState>();
    Document full = photo(3000, 1500), reduced = photo(1500, 750);
    c.change(full);
    c.change(reduced);
    p.app->documents.add_document(Session(std::move(full), "photo", std::make_pair(std::move(reduced), 0.5f)));
    CanvasTab& t = p.app->view.canvas_state()->tab(p.app->documents.active_tab->id());
    p.app->view.view_step(p.window);
    EXPECT_FALSE(t.first_view_cpu_wanted) << c.what;
    EXPECT_TRUE(t.reduced_view.has_value() || t.canvas_composite.has_value()) << c.what;
  }
}

TEST(CanvasPresentation, ChannelViewsAndClippingMapsReachTheScreen) {
  if (!gpu_present()) GTEST_SKIP() << "no GPU context";
  Panel p(0, 0);
  Document d = Document::new_with_layer(RasterRgba16::filled_rgba16(300, 200, Rgba16{0, 40000, 65535, 65535}), "photo");
  d.layers[0].mask = RasterU16::filled(300, 200, 30000);
  d.layers[0].mask_enabled = false;  // the composite stays opaque
  p.app->documents.add_document(Session(std::move(d), "photo"));
  p.frame({600, 400});
  p.frame({600, 400});
  OpenDocument& tab = *p.app->documents.active_tab;
  CanvasTab& t = p.app->view.canvas_state()->tab(tab.id());
  expect_near(shown_centre(p), {0, 156, 255}, "the colour image");
  // The channel commands show one channel of the composite in grey.
  struct Case {
    const char* what;
    Command command;
    std::array<int, 3> want;
  } channels[] = {{"red", Command::ChannelRed, {0, 0, 0}},
                  {"green", Command::ChannelGreen, {156, 156, 156}},
                  {"blue", Command::ChannelBlue, {255, 255, 255}},
                  {"back to the colour image", Command::ChannelRgb, {0, 156, 255}}};
  for (const Case& c : channels) {
    ASSERT_TRUE(p.app->commands.available(c.command)) << c.what;
    p.app->commands.execute(p.window, c.command);
    EXPECT_TRUE(tab.view_dirty[0]) << c.what;
    expect_near(shown_centre(p), c.want, c.what);
  }
  // The clipping maps: channels at white shown full and the rest black; channels at black shown black on white.
  set_clipping_map(tab, ClippingMap::Whites);
  expect_near(shown_centre(p), {0, 0, 255}, "whites");
  ASSERT_TRUE(t.main_slot.key);
  EXPECT_EQ(t.main_slot.key->display[1], gpu::screen::ClipWhites);
  set_clipping_map(tab, ClippingMap::Blacks);
  expect_near(shown_centre(p), {0, 255, 255}, "blacks");
  set_clipping_map(tab, ClippingMap::None);
  // The layer's mask is shown from its plane, although a composite exists.
  show_channel(tab, {ChannelView::Kind::Mask, 0});
  expect_near(shown_centre(p), {117, 117, 117}, "the mask");
  EXPECT_EQ(t.main_slot.key->source, plane_source_key(tab.session.document.layers[0].mask->fingerprint()));
  EXPECT_TRUE(t.canvas_composite.has_value());
  // Once the mask is gone the view falls back to the colour image.
  tab.session.document.layers[0].mask.reset();
  tab.view_dirty[0] = true;
  expect_near(shown_centre(p), {0, 156, 255}, "no mask left");
  EXPECT_EQ(tab.channel_view, ChannelView{});
}

TEST(CanvasPresentation, GamutWarningPaintsWhatTheScreenCannotShowGrey) {
  if (!gpu_present()) GTEST_SKIP() << "no GPU context";
  Panel p(0, 0);
  Document d = Document::new_with_layer(RasterRgba16::filled_rgba16(300, 200, Rgba16{0, 65535, 0, 65535}), "photo");
  d.space = Space::ProPhoto;
  p.app->documents.add_document(Session(std::move(d), "photo"));
  p.frame({600, 400});
  p.frame({600, 400});
  const std::array<int, 3> fitted = shown_centre(p);
  EXPECT_GT(fitted[1], fitted[0] + 50) << "ProPhoto's green, fitted into the screen's colours";
  ASSERT_TRUE(p.app->commands.available(Command::GamutWarning));
  p.app->commands.execute(p.window, Command::GamutWarning);
  EXPECT_TRUE(p.app->documents.active_tab->gamut_warning);
  expect_near(shown_centre(p), {128, 128, 128}, "warning on");
  p.app->commands.execute(p.window, Command::GamutWarning);
  expect_near(shown_centre(p), fitted, "warning off");
}

}  // namespace

namespace {

// The places of the canvas's claims as the program registers them, first asked first.
const std::vector<std::string_view> CLAIM_ORDER = {"haze-veil",     "window-polygon", "eyedropper",  "bw-photo",
                                                   "levels-pick",   "tab-sessions",   "raw-masks",   "grade-windows",
                                                   "navigation",    "tool-gesture",   "raw-catch-up"};

std::vector<std::string_view> places_of(const feature::Registry& r) {
  std::vector<std::string_view> places;
  for (const feature::ClaimRow& row : r.claims()) places.push_back(row.place);
  return places;
}

}  // namespace

TEST(CanvasClaims, ThePlacesComeInTheOneOrderWhateverOrderTheRowsAreAddedIn) {
  Panel p;
  const std::span<const std::string_view> order = p.app->registry.claim_order();
  EXPECT_EQ(std::vector<std::string_view>(order.begin(), order.end()), CLAIM_ORDER);
  // Every place has a row, and the rows of a place stay together.
  std::vector<std::string_view> places = places_of(p.app->registry);
  places.erase(std::unique(places.begin(), places.end()), places.end());
  EXPECT_EQ(places, CLAIM_ORDER);

  // Rows added out of order join their place after the rows already there; a place outside the order, or an
  // order changed under rows already added, is a programming error.
  feature::Registry r;
  r.set_claim_order({"first", "second", "third"});
  r.add_claim({.place = "third"});
  r.add_claim({.place = "first", .tools = feature::ClaimTools::All});
  r.add_claim({.place = "second"});
  r.add_claim({.place = "first", .tools = feature::ClaimTools::NotHandOrZoom});
  EXPECT_EQ(places_of(r), (std::vector<std::string_view>{"first", "first", "second", "third"}));
  EXPECT_EQ(r.claims()[0].tools, feature::ClaimTools::All);
  EXPECT_EQ(r.claims()[1].tools, feature::ClaimTools::NotHandOrZoom);
  EXPECT_THROW(r.add_claim({.place = "fourth"}), std::logic_error);
  EXPECT_THROW(r.set_claim_order({"third", "first"}), std::logic_error);
}

TEST(CanvasClaims, AnEarlierClaimTakesTheClickALaterOneWaitsForIt) {
  Panel p;
  Session& s = p.app->documents.active_tab->session;
  s.document.add_layer("levels", Adjustments{});
  s.document.active = 1;
  p.app->tools.set_tool(ToolId::Move);
  p.frame({600, 400});
  p.frame({600, 400});
  feature::Context cx(*p.app, p.window);
  cx.commands().execute(cx.window(), Command::WindowPolygon);
  const feature::GradeWindows& windows = p.app->registry.state<feature::GradeWindows>();
  ASSERT_TRUE(windows.polygon);
  // A window polygon being drawn and the levels black eyedropper both want the click on the photo.
  p.levels().picker = 0;
  p.frame({600, 400}, true);
  p.frame({600, 400}, false);
  // The polygon comes first: the click is its first corner and the eyedropper stays armed.
  ASSERT_TRUE(windows.polygon);
  ASSERT_EQ(windows.polygon->size(), 1u);
  const Vec2f at = p.image_point({600, 400});
  EXPECT_NEAR(windows.polygon->front().first, at.x, 1e-3);
  EXPECT_NEAR(windows.polygon->front().second, at.y, 1e-3);
  EXPECT_EQ(p.levels().picker, 0);
  EXPECT_FALSE(p.levels().message);
  // Once the polygon is dropped the same click reaches the eyedropper, which picks and disarms.
  feature::claim_key(cx, "window-polygon", ToolKey::Escape);
  ASSERT_FALSE(windows.polygon);
  p.frame({600, 400}, true);
  p.frame({600, 400}, false);
  EXPECT_EQ(p.levels().picker, 255);
  EXPECT_TRUE(p.levels().message);
}

// The eyedropper picks on the press and disarms; the rest of that click (its release) is still the eyedropper's
// and never reaches the tool's gesture, so Quick selection adds no circle where the click was.
TEST(CanvasClaims, AClickTakenOnItsPressStaysAwayFromTheTool) {
  Panel p;
  Session& s = p.app->documents.active_tab->session;
  s.document.add_layer("levels", Adjustments{});
  s.document.active = 1;
  p.app->tools.set_tool(ToolId::QuickSelect);
  p.frame({600, 400});
  p.frame({600, 400});
  p.levels().picker = 0;
  p.frame({600, 400}, true);
  p.frame({600, 400}, false);
  p.frame({600, 400}, false);
  EXPECT_EQ(p.levels().picker, 255);
  EXPECT_TRUE(p.levels().message);
  EXPECT_FALSE(s.selection.has_value());
  // The next click, with nothing armed, is the tool's again.
  p.frame({600, 400}, true);
  p.frame({600, 400}, false);
  p.frame({600, 400}, false);
  EXPECT_TRUE(s.selection.has_value());
}
