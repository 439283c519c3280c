// The black-and-white maps in the program's frame, through each interface renderer in a window of the X server
// (run under Xvfb: `xvfb-run -a build/bench/bench_bw_maps_bench`): the processor time of the frame logic and the
// interface (App::logic + App::ui) of a 6000 x 4000 black-and-white raw photo while panning with the zone map,
// while a family slider moves with the colour families shown, and while the reach slider moves with them (every
// frame makes the families' image again), against an idle frame of the same photo without a map, blocks of both
// kinds taking turns in one run. "ratio" is the map's frame over the idle one.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "develop/bw_frame.h"
#include "dialogs/recovery_prompt.h"
#include "document/develop_jobs.h"
#include "host/app.h"
#include "host/app_store.h"
#include "host/feature.h"
#include "features/develop/shared/raw_view_state.h"
#include "features/develop/bw/bw_photo.h"
#include "app_test_support.h"
#include "quiet_window.h"
#include "features/update/update_feature.h"
#include "shell/window.h"
#include "timing.h"
#include "window/glfw_test_window.h"

namespace {

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

enum class Map { ZoneMapPan, FamilySlider, ReachSlider };

void bw_map_frames(benchmark::State& state, bool vulkan, Map map) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no X display (run under xvfb-run)");
    return;
  }
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kestrava-bench-bw-" + std::to_string(::getpid()));
  ::setenv("APPDATA", (dir / "roaming").c_str(), 1);
  ::setenv("LOCALAPPDATA", (dir / "local").c_str(), 1);
  {
    GlfwTestWindow gw({vulkan, 1360, 860, "black and white maps benchmark"});
    if (!gw.ok()) {
      state.SkipWithError(gw.error().c_str());
      return;
    }
    UiRenderer& r = gw.renderer();
    QuietWindow window(&r, r.name());
    std::unique_ptr<App> app = make_test_app(window);
    if (!r.upload_fonts()) {
      state.SkipWithError("the fonts could not be uploaded");
      return;
    }
    gw.show();
    feature::Context(*app).library().show(false);
    // A photo of 6000 x 4000 in black and white; its model (a map of 512 x 341 cells of coloured bands) is held
    // as the job "black and white" would hand it over.
    const uint64_t W = 6000, H = 4000;
    RasterRgba16 pixels = RasterRgba16::filled_rgba16(W, H, Rgba16{20000, 30000, 25000, 65535});
    Document doc = Document::new_with_layer(std::move(pixels), "RAW");
    RawLayer raw;
    auto source = std::make_shared<RawSource>();
    source->bytes = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{1, 2, 3});
    raw.source = source;
    raw.width = W;
    raw.height = H;
    raw.develop.bw = Bw::for_kind(BwKind::Classic);
    doc.layers[0].raw = std::move(raw);
    app->documents.add_document(Session(std::move(doc), "bw"));
    RawLayer& layer = *app->documents.active_tab->session.document.layers[0].raw;
    auto frame = std::make_shared<BwFrameResult>();
    frame->width = 512;
    frame->height = 341;
    auto cells = std::make_shared<std::vector<std::array<float, 3>>>(frame->width * frame->height);
    for (size_t i = 0; i < cells->size(); ++i) {
      const float t = static_cast<float>(i % frame->width) / static_cast<float>(frame->width);
      (*cells)[i] = {0.1f + 0.4f * t, 0.3f - 0.2f * t, 0.05f + 0.3f * (1 - t)};
    }
    frame->pixels = cells;
    frame->key = bw_job_key(reinterpret_cast<uint64_t>(source.get()), layer.develop);
    BwJobSlot& slot = app->development.jobs->bw;
    slot.last_frame = frame;
    slot.last_source = source;
    slot.last_identity = reinterpret_cast<uint64_t>(source.get());
    slot.last_kind = decode_kind_for(layer.develop);

    feature::RawViewState& view = feature::Context(*app).state<feature::RawViewState>();
    // At 100 %, where the photo reaches past the canvas and a pan changes what is visible.
    app->view.set_zoom(1.0f);
    const float clear[4] = {0.1f, 0.1f, 0.1f, 1.0f};
    double spent = 0;
    int step = 0;
    auto one = [&](bool shown) {
      view.bw_zone_map = shown && map == Map::ZoneMapPan;
      view.bw_families_view = shown && map != Map::ZoneMapPan;
      window.t += 1.0 / 60.0;
      ++step;
      gw.frame(
          [&] {
            if (shown && map == Map::ZoneMapPan) app->view.set_pan(static_cast<float>(step % 40), 0);
            if (shown && map == Map::FamilySlider) {
              // The slider under the pointer, its value moving: the families show that family alone.
              view.bw_mix_hover = {0, 5, static_cast<uint64_t>(ImGui::GetFrameCount()) + 1};
              layer.develop.bw->mix[5] = static_cast<float>(step % 50);
            }
            if (shown && map == Map::ReachSlider) {
              // The reach changes how much of each colour the families show.
              view.bw_mix_hover = {0, 5, static_cast<uint64_t>(ImGui::GetFrameCount()) + 1};
              layer.develop.bw->reach = static_cast<float>(step % 50);
            }
            const double t0 = cpu_seconds();
            app->logic(window);
            app->ui(window);
            spent = cpu_seconds() - t0;
          },
          clear);
      glfwPollEvents();
    };
    for (int i = 0; i < 10; ++i) one(false);
    std::vector<double> shown_times, idle_times;
    for (auto _ : state) {
      // Idle frames, then the map's: its first frame makes what a map switched on makes once (not counted).
      for (int i = 0; i < 4; ++i) {
        one(false);
        idle_times.push_back(spent);
      }
      one(true);
      for (int i = 0; i < 4; ++i) {
        one(true);
        shown_times.push_back(spent);
      }
      state.SetIterationTime(shown_times.back());
    }
    const auto& cache = feature::Context(*app).state<bwui::BwMapCache>();
    state.counters["views_made"] = static_cast<double>(cache.view_builds);
    state.counters["textures_made"] = static_cast<double>(cache.zones_builds + cache.families_builds);
    state.counters["planes_made"] = static_cast<double>(cache.plane_builds);
    // Means, not medians: the frames that make the view again are the ones that count.
    const auto mean = [](const std::vector<double>& v) {
      double s = 0;
      for (double x : v) s += x;
      return v.empty() ? 0.0 : s / static_cast<double>(v.size());
    };
    state.counters["map_ms"] = mean(shown_times) * 1e3;
    state.counters["idle_ms"] = mean(idle_times) * 1e3;
    state.counters["ratio"] = mean(shown_times) / std::max(mean(idle_times), 1e-9);
    // The typical frame as well: a busy machine's stray slow frames weigh on the means.
    state.counters["median_ratio"] =
        bench_timing::median(shown_times) / std::max(bench_timing::median(idle_times), 1e-9);
    app.reset();
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

BENCHMARK_CAPTURE(bw_map_frames, vulkan_zone_map_pan, true, Map::ZoneMapPan)->UseManualTime()->Iterations(10);
BENCHMARK_CAPTURE(bw_map_frames, vulkan_family_slider, true, Map::FamilySlider)->UseManualTime()->Iterations(10);
BENCHMARK_CAPTURE(bw_map_frames, vulkan_reach_slider, true, Map::ReachSlider)->UseManualTime()->Iterations(10);
BENCHMARK_CAPTURE(bw_map_frames, opengl_zone_map_pan, false, Map::ZoneMapPan)->UseManualTime()->Iterations(10);
BENCHMARK_CAPTURE(bw_map_frames, opengl_family_slider, false, Map::FamilySlider)->UseManualTime()->Iterations(10);
BENCHMARK_CAPTURE(bw_map_frames, opengl_reach_slider, false, Map::ReachSlider)->UseManualTime()->Iterations(10);

}  // namespace
