// The haze veil: its size, its premultiplied blue by the haze at each place of the developed frame, transparent
// where the frame does not cover the document, and the texture made again only when the model, the geometry
// or the size change, dropped when the view is off.
#include <gtest/gtest.h>

#include "app_test_support.h"
#include "features/develop/canvas/haze_veil.h"
#include "develop/analysis_slot.h"
#include "develop_gpu/develop_fixtures.h"
#include "document/develop_jobs.h"
#include "features/develop/shared/raw_view_state.h"
#include "shell/ui_renderer.h"
#include "support/raw_job_fakes.h"

namespace {

HazeView flat_haze(uint64_t w, uint64_t h, float value, uint64_t key = 7) {
  HazeView v;
  v.width = w;
  v.height = h;
  v.key = key;
  v.plane.assign(w * h, value);
  return v;
}

RawLayer raw_of(uint64_t w, uint64_t h) {
  RawLayer r;
  r.width = w;
  r.height = h;
  return r;
}

std::array<uint8_t, 4> pixel(const HazeVeil& v, uint64_t x, uint64_t y) {
  const uint8_t* p = v.rgba.data() + (y * v.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

}  // namespace

TEST(HazeVeil, SizeIsAtMost768OnTheLongerSide) {
  struct Case {
    uint64_t w, h, vw, vh;
  } cases[] = {{6000, 4000, 768, 512}, {4000, 6000, 512, 768}, {500, 300, 500, 300},
               {768, 100, 768, 100},   {1000, 333, 768, 256},  {1, 1, 1, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(haze_veil_size(c.w, c.h), std::make_pair(c.vw, c.vh)) << c.w << " x " << c.h;
}

TEST(HazeVeil, PremultipliedBlueByTheHaze) {
  struct Case {
    float haze;
    std::array<uint8_t, 4> px;
  } cases[] = {{0.0f, {0, 0, 0, 0}},        {-2.0f, {0, 0, 0, 0}},        {1.0f, {52, 112, 190, 190}},
               {4.0f, {52, 112, 190, 190}}, {0.5f, {26, 56, 95, 95}},     {NAN, {0, 0, 0, 0}}};
  for (const Case& c : cases) {
    const HazeVeil v = make_haze_veil(flat_haze(4, 4, c.haze), raw_of(40, 20), 40, 20);
    ASSERT_EQ(v.width, 40u);
    ASSERT_EQ(v.height, 20u);
    EXPECT_EQ(pixel(v, 0, 0), c.px) << c.haze;
    EXPECT_EQ(pixel(v, 39, 19), c.px) << c.haze;
  }
}

TEST(HazeVeil, FollowsTheHazePlaneThroughTheGeometry) {
  // A plane hazy on its right half only; the developed frame is 100 x 100.
  HazeView haze = flat_haze(10, 10, 0.0f);
  for (uint64_t y = 0; y < 10; ++y)
    for (uint64_t x = 5; x < 10; ++x) haze.plane[y * 10 + x] = 1.0f;
  RawLayer raw = raw_of(100, 100);
  HazeVeil v = make_haze_veil(haze, raw, 100, 100);
  EXPECT_EQ(pixel(v, 10, 50)[3], 0);
  EXPECT_EQ(pixel(v, 90, 50)[3], 190);
  // Flipped left to right, the haze is on the left.
  raw.geometry = {GeomOp::flip(true)};
  v = make_haze_veil(haze, raw, 100, 100);
  EXPECT_EQ(pixel(v, 10, 50)[3], 190);
  EXPECT_EQ(pixel(v, 90, 50)[3], 0);
  // Shifted 30 pixels right: the first 30 columns show no developed frame at all.
  raw.geometry = {GeomOp::shift(30, 0)};
  HazeView full = flat_haze(10, 10, 1.0f);
  v = make_haze_veil(full, raw, 100, 100);
  EXPECT_EQ(pixel(v, 10, 50), (std::array<uint8_t, 4>{0, 0, 0, 0})) << "outside the frame";
  EXPECT_EQ(pixel(v, 50, 50)[3], 190);
}

namespace {

class CountingRenderer final : public UiRenderer {
 public:
  int made = 0, destroyed = 0, width = 0, height = 0;
  std::vector<uint8_t> last;
  const char* name() const override { return "counting"; }
  bool upload_fonts() override { return true; }
  void new_frame() override {}
  bool render(ImDrawData*, const float*) override { return true; }
  ImTextureID create_texture(int w, int h, const uint8_t* px, TextureFilter) override {
    ++made;
    width = w;
    height = h;
    last.assign(px, px + size_t(w) * size_t(h) * 4);
    return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(0x60 + made));
  }
  void update_texture(ImTextureID, int, int, int, int, const uint8_t*) override {}
  void destroy_texture(ImTextureID) override { ++destroyed; }
};

struct VeilApp : TestHost {
  std::vector<std::function<void()>> held;
  CountingRenderer renderer;
  int haze_runs = 0;
  float haze_value = 1.0f;

  VeilApp() {
    app->background.spawner = [this](const std::string&, std::function<void()> body) {
      held.push_back(std::move(body));
      return true;
    };
    // The job "haze" answers a flat plane of the current value.
    auto steps = std::make_shared<AnalysisSteps>(*app->development.jobs->analysis_steps);
    steps->haze = [this](const HazeJobInput& in) {
      ++haze_runs;
      auto v = std::make_shared<HazeView>(flat_haze(8, 8, haze_value, in.key));
      return std::shared_ptr<const HazeView>(v);
    };
    app->development.jobs->analysis_steps = steps;
    Document d = Document::new_with_layer(RasterRgba16::filled_rgba16(60, 40, Rgba16{}), "RAW");
    d.layers[0].raw = RawLayer{};
    d.layers[0].raw->source = held_source();
    d.layers[0].raw->width = 60;
    d.layers[0].raw->height = 40;
    app->documents.add_document_tab(std::move(d), "IMG", std::nullopt);
    devtest::Photo grey = devtest::photo(8, 8, [](uint64_t, uint64_t) { return Rgb{0.2f, 0.2f, 0.2f}; });
    app->development.jobs->adopt_decode(raw(), std::shared_ptr<const DecodedRaw>(std::move(grey.raw)));
  }
  RawLayer& raw() { return *app->documents.active_tab->session.document.layers[0].raw; }
  HazeVeilCache& cache() { return feature::Context(*app).state<HazeVeilCache>(); }
  // One canvas frame; true when the veil was painted.
  bool frame() {
    ImGui::GetIO().DisplaySize = ImVec2(400, 300);
    ImGui::NewFrame();
    ImGui::Begin("canvas");
    feature::Context cx(*app, w);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const int before = dl->CmdBuffer.Size;
    draw_haze_veil(cx, renderer, dl, RectF{0, 0, 60, 40});
    bool painted = false;
    for (int i = std::max(before - 1, 0); i < dl->CmdBuffer.Size; ++i)
      painted = painted || (cache().texture && dl->CmdBuffer[i].TextureId == cache().texture);
    ImGui::End();
    ImGui::EndFrame();
    return painted;
  }
  void run_jobs() {
    for (auto& body : std::exchange(held, {})) body();
  }
};

}  // namespace

TEST(HazeVeilView, MadeOnceForAKeyAndDroppedWhenTheViewIsOff) {
  VeilApp v;
  EXPECT_FALSE(v.frame()) << "the view is off";
  EXPECT_TRUE(v.held.empty()) << "no haze job while the view is off";
  feature::Context(*v.app).state<feature::RawViewState>().haze_view = true;
  EXPECT_FALSE(v.frame()) << "no model yet";
  ASSERT_EQ(v.held.size(), 1u) << "the job haze started";
  EXPECT_FALSE(v.w.repaints_after.empty()) << "asks to look again soon";
  v.run_jobs();
  EXPECT_TRUE(v.frame());
  EXPECT_EQ(v.cache().builds, 1u);
  EXPECT_EQ(v.renderer.width, 60);
  EXPECT_EQ(v.renderer.height, 40);
  // Uploaded for straight-alpha blending: the premultiplied blue divided by its alpha.
  ASSERT_GE(v.renderer.last.size(), 4u);
  EXPECT_EQ(v.renderer.last[3], 190);
  EXPECT_NEAR(v.renderer.last[0], 70, 1);
  EXPECT_NEAR(v.renderer.last[1], 150, 1);
  EXPECT_EQ(v.renderer.last[2], 255);
  // Frames with the same model, geometry and size make nothing again.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(v.frame());
  EXPECT_EQ(v.cache().builds, 1u);
  EXPECT_EQ(v.haze_runs, 1);
  // A geometry edit makes a new veil from the same model.
  v.raw().geometry = {GeomOp::flip(true)};
  EXPECT_TRUE(v.frame());
  EXPECT_EQ(v.cache().builds, 2u);
  EXPECT_EQ(v.haze_runs, 1);
  // A setting that changes the model: the old veil is not drawn until the new model is ready.
  v.raw().develop.exposure = 1.0f;
  v.haze_value = 0.5f;
  EXPECT_FALSE(v.frame());
  v.run_jobs();
  EXPECT_TRUE(v.frame());
  EXPECT_EQ(v.cache().builds, 3u);
  EXPECT_EQ(v.renderer.last[3], 95);
  // Off drops the texture; on again makes it anew.
  feature::Context(*v.app).state<feature::RawViewState>().haze_view = false;
  const int destroyed = v.renderer.destroyed;
  EXPECT_FALSE(v.frame());
  EXPECT_EQ(v.renderer.destroyed, destroyed + 1);
  EXPECT_FALSE(v.cache().texture);
  feature::Context(*v.app).state<feature::RawViewState>().haze_view = true;
  EXPECT_TRUE(v.frame());
  EXPECT_EQ(v.cache().builds, 4u);
}
