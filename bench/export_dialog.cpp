// The export dialog's cost on the interface thread: a frame with the dialog open while its preview is dragged,
// against an idle frame of the main window; and the time from a quality change to the new estimate, against
// the encoding of the preview window alone.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "features/export/export_flow.h"
#include "host/app.h"
#include "host/app_store.h"
#include "host/feature.h"
#include "features/update/update_feature.h"
#include "shell/window.h"
#include "app_test_support.h"
#include "quiet_window.h"
#include "features/export/export_dialog.h"
#include "headless_ui.h"
#include "io/export_jobs.h"
#include "shell/ui_renderer.h"

namespace {

// A renderer that keeps nothing: the benchmark measures the frame's own work, not the GPU's.
class NullRenderer final : public UiRenderer {
 public:
  const char* name() const override { return "null"; }
  bool upload_fonts() override { return true; }
  void new_frame() override {}
  bool render(ImDrawData*, const float[4]) override { return true; }
  // Each texture gets the same nonzero handle. The render, update and destroy methods here ignore
  // it, so it need not point at anything.
  ImTextureID create_texture(int, int, const uint8_t*, TextureFilter) override { return reinterpret_cast<ImTextureID>(intptr_t(1)); }
  void update_texture(ImTextureID, int, int, int, int, const uint8_t*) override {}
  void destroy_texture(ImTextureID) override {}
};

RasterRgbaF32 picture(uint64_t w, uint64_t h) {
  return from_fn<RgbaF32>(w, h, RgbaF32{}, [&](uint64_t x, uint64_t y) {
    // Repeatable noise from 0 up to 0.24975, which keeps the ramps below 1: at (0, 1) the hash is
    // 40503, its remainder 503, and n about 0.126.
    float n = float((x * 2654435761u + y * 40503u) % 1000) / 4000.0f;
    return RgbaF32{float(x) / float(w) * 0.75f + n, float(y) / float(h) * 0.75f + n, 0.4f + n, 1.0f};
  });
}

struct Setup {
  NullRenderer null;
  // Holds the address of `null`, so `null` has to be declared first; members are also destroyed in
  // reverse, which lets the renderer outlive the window.
  QuietWindow w{&null, "null"};
  std::unique_ptr<App> app;
  Setup() {
    const auto home = std::filesystem::temp_directory_path() / "kestrava-bench-export";
    // Both variables are set before the app is made, so a lookup during its construction already
    // lands in the temporary directory.
    setenv("APPDATA", (home / "roaming").c_str(), 1);
    setenv("LOCALAPPDATA", (home / "local").c_str(), 1);
    ImGui::CreateContext();
    app = make_test_app(w, {.recovery_prompt = true});
    ready_headless_frames(ImVec2(1360, 860));
    feature::Context(*app).library().show(false);
    app->documents.add_document(Session(Document::from_float_raster(picture(3000, 2000), "Background"), "photo"));
  }
  ~Setup() {
    // Members are destroyed only after this body, so without the reset the app would be torn down
    // when the ImGui context is already gone.
    app.reset();
    ImGui::DestroyContext();
  }
};

void idle_main_window_frame(benchmark::State& state) {
  Setup s;
  for (auto _ : state) {
    ImGui::NewFrame();
    s.app->ui(s.w);
    ImGui::Render();
    s.w.t += 0.016;
  }
}
BENCHMARK(idle_main_window_frame)->Unit(benchmark::kMicrosecond);

void show_export(Setup& s) {
  feature::Context cx(*s.app, s.w);
  export_flow::show(cx);
}

void dialog_frame_while_dragging(benchmark::State& state) {
  Setup s;
  {
    feature::Context cx(*s.app, s.w);
    export_flow::start_prepare(cx);
  }
  // Until the preparation has answered and the first preview is shown.
  auto shown = [&] {
    const ExportDialog* d = s.app->dialogs.find<ExportDialog>();
    return d && d->shown_preview;
  };
  // Frames keep running while the preview is awaited, with a pause that leaves other threads time
  // to work. The sleeps alone allow at least 10 seconds (2000 x 5 ms).
  for (int i = 0; i < 2000 && !shown(); ++i) {
    ImGui::NewFrame();
    show_export(s);
    ImGui::Render();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The loop above ends on success and on timeout alike, so the condition is asked again before
  // anything is timed.
  if (!shown()) {
    state.SkipWithError("the preview never came");
    return;
  }
  float dx = 7.0f;
  for (auto _ : state) {
    ExportDialog& d = *s.app->dialogs.find<ExportDialog>();
    d.centre_x += dx;  // what a drag does each frame
    // Turns the drag round at either bound. If the frame leaves the value alone, 2398 becomes
    // 2405, dx flips to -7, and the next step is back at 2398.
    if (d.centre_x > 2400 || d.centre_x < 600) dx = -dx;
    ImGui::NewFrame();
    show_export(s);
    ImGui::Render();
  }
}
BENCHMARK(dialog_frame_while_dragging)->Unit(benchmark::kMicrosecond);

void estimate_after_quality_change(benchmark::State& state) {
  auto comp = std::make_shared<const RasterRgbaF32>(picture(3000, 2000));
  io::ExportServices sv;
  sv.composite_for_export = [&](const Document&) -> Result<RasterRgbaF32> { return *comp; };
  Document doc;
  doc.width = 3000;
  doc.height = 2000;
  // Prepared once outside the loop, so the copy of the composite made by the callback is not in
  // the measured time.
  auto prepared = io::export_prepare(doc, sv);
  uint8_t q = 80;
  for (auto _ : state) {
    io::PreviewRequest p;
    p.composite = prepared->composite;
    p.reduced = prepared->reduced;
    // Alternates 81, 80, 81 and so on, so no request has the same quality as the one before it and
    // a result kept for the previous key cannot answer it.
    q = q == 80 ? 81 : 80;
    p.key.options.width = 3000;
    p.key.options.height = 2000;
    p.key.options.format = {io::OutputFormat::Jpeg, q};
    // Centres the 600 x 470 window in the picture: (3000 - 600) / 2 = 1200 and (2000 - 470) / 2 =
    // 765.
    p.key.x = 1200;
    p.key.y = 765;
    p.key.width = 600;
    p.key.height = 470;
    p.estimate_wanted = true;
    p.estimate_width = 3000;
    p.estimate_height = 2000;
    p.format = p.key.options.format;
    benchmark::DoNotOptimize(io::export_preview(p));
  }
}
// Wall time, because work done on other threads would not show in the processor time of the
// benchmark's own thread.
BENCHMARK(estimate_after_quality_change)->Unit(benchmark::kMillisecond)->UseRealTime();

void encode_preview_window_alone(benchmark::State& state) {
  // As many pixels as the preview window above, made before timing; the quality stays fixed at 80.
  RasterRgbaF32 view = picture(600, 470);
  const float white[3] = {1, 1, 1};
  for (auto _ : state) benchmark::DoNotOptimize(io::encode_image_bytes(view, {io::OutputFormat::Jpeg, 80}, white));
}
BENCHMARK(encode_preview_window_alone)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
