// Resident memory of the program with one 24 MP (6000 x 4000) DNG open, through the Vulkan renderer in a window
// of the X server (run under Xvfb: `xvfb-run -a build/bench/bench_raw_memory_bench`): after the open's development
// and the quiet moment that follows it, after ten slider changes and three masks (each developed, then quiet), and
// after a batch export of the open photo. Each stage prints where the memory sits (the document's tiles, what is
// freed but held, the allocator's arenas, device textures, the largest mappings) so that a figure that grows is
// traced to its holder; at the end each holder is emptied in turn (the development's GPU caches, the canvas's
// full-size view, its composites, its reduced view, the undo history) and the figures show what each gave back.
// On a software Vulkan device the device's memory is the process's own and counts too.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_photo.h"
#include "catalog/jobs.h"
#include "develop/rawlayer.h"
#include "features/develop/panel/develop_edit.h"
#include "gpu/done.h"
#include "canvas/canvas_view.h"
#include "host/services/develop/develop_service.h"
#include "host/open_document.h"
#include "host/raw_output.h"
#include "raster/freed_memory.h"
#include "raster/tile.h"
#include "raw_frame_measures.h"
#include "renderer_frames.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double MIB = 1024.0 * 1024.0;

uint64_t status_kb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string k = std::string(key) + ":";
  while (std::getline(in, line))
    if (line.rfind(k, 0) == 0) return std::stoull(line.substr(k.size()));
  return 0;
}

// The largest mappings by resident size, "name rss" (anonymous ones as "[anon]").
std::string largest_mappings(int n) {
  std::ifstream in("/proc/self/smaps");
  std::string line, name;
  std::vector<std::pair<uint64_t, std::string>> maps;
  while (std::getline(in, line)) {
    if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 16 &&
        line.find(':') > line.find(' ')) {
      std::istringstream f(line);
      std::string range, perms, off, dev, inode, path;
      f >> range >> perms >> off >> dev >> inode;
      std::getline(f, path);
      path.erase(0, path.find_first_not_of(' '));
      name = range + " " + (path.empty() ? "[anon]" : path);
    } else if (line.rfind("Rss:", 0) == 0) {
      maps.emplace_back(std::stoull(line.substr(4)), name);
    }
  }
  std::sort(maps.begin(), maps.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::string out;
  for (int i = 0; i < n && i < static_cast<int>(maps.size()); ++i)
    out += "    " + std::to_string(maps[i].first / 1024) + " MB " + maps[i].second + "\n";
  return out;
}

void breakdown(benchmark::State& state, App& app, const std::string& stage) {
  const struct mallinfo2 mi = mallinfo2();
  const gpu::MemoryReport g = gpu::memory_report();
  const uint64_t rss = status_kb("VmRSS") * 1024;
  state.counters[stage + "_rss_MiB"] = static_cast<double>(rss) / MIB;
  std::printf("== %s: VmRSS %llu MB (anon %llu, file %llu, shmem %llu)\n", stage.c_str(),
              static_cast<unsigned long long>(rss >> 20), static_cast<unsigned long long>(status_kb("RssAnon") >> 10),
              static_cast<unsigned long long>(status_kb("RssFile") >> 10),
              static_cast<unsigned long long>(status_kb("RssShmem") >> 10));
  std::printf("   live tiles %.0f MB, held for reuse %.0f MB; %s\n",
              static_cast<double>(tile_detail::live_tile_bytes()) / MIB,
              static_cast<double>(freed_memory::held_for_reuse()) / MIB, app.memory.pixel_summary().c_str());
  std::printf("   malloc: arenas %.0f MB (in use %.0f, free %.0f), mmapped %.0f MB; device textures %.0f MB, spare %.0f MB\n",
              static_cast<double>(mi.arena) / MIB, static_cast<double>(mi.uordblks) / MIB,
              static_cast<double>(mi.fordblks) / MIB, static_cast<double>(mi.hblkhd) / MIB,
              static_cast<double>(g.live_bytes) / MIB, static_cast<double>(g.pool_idle_bytes) / MIB);
  if (app.documents.active_tab)
    std::printf("   undo steps %zu\n", app.documents.active_tab->session.history.undo.size());
  std::printf("%s", largest_mappings(12).c_str());
  std::fflush(stdout);
}

void resident_with_one_photo(benchmark::State& state) {
  const std::string error = with_app_window(true, "raw memory benchmark", [&](App& app, QuietWindow& window,
                                                                          const DrawFrame& frame) {
    feature::Context(app).library().show(false);
    auto draw = [&] {
      app.logic(window);
      app.ui(window);
    };
    auto settled = [&] {
      if (!app.documents.active_tab) return false;
      const Session& s = app.documents.active_tab->session;
      const Layer* l = s.document.active_layer();
      return l && l->raw && shows_its_development(s.document, l->id) &&
             shows_its_development(s.reduced.document, l->id) && !app.development.due(*app.documents.active_tab);
    };
    auto frames_until = [&](const std::function<bool()>& done, int minutes) {
      const auto limit = Clock::now() + std::chrono::minutes(minutes);
      while (!done() && Clock::now() < limit)
        if (!frame(draw)) return false;
      return done();
    };
    // Developed, then the quiet step that follows (3 s of the window's clock).
    auto settle = [&](const std::string& stage) {
      if (!frames_until(settled, 5)) return false;
      for (int i = 0; i < 10; ++i) frame(draw);
      if (!frames_until([&] { return app.memory.trim_stage >= 1; }, 2)) return false;
      breakdown(state, app, stage);
      // Two more seconds of the idle window: what the quiet step gave back stays given back.
      for (int i = 0; i < 120; ++i) frame(draw);
      breakdown(state, app, stage + "_later");
      return true;
    };
    const auto t0 = Clock::now();
    breakdown(state, app, "start");
    app.files.open_path(bench_own_photo_path());
    if (!settle("open")) return state.SkipWithError("the photo did not open and develop in time");
    std::printf("   (open took %.1f s)\n", std::chrono::duration<double>(Clock::now() - t0).count());
    malloc_trim(0);
    breakdown(state, app, "open_malloc_trim");
    feature::Context cx(app, window);
    for (int i = 0; i < 10; ++i) {
      Develop dev = app.documents.active_tab->session.document.active_layer()->raw->develop;
      dev.exposure = 0.1f * static_cast<float>(i + 1);
      dev.contrast = 0.05f * static_cast<float>(i);
      rawui::apply_develop_edit(cx, dev, "h.raw");
      if (!frames_until(settled, 5)) return state.SkipWithError("a slider change did not develop");
    }
    if (!settle("sliders")) return state.SkipWithError("the sliders did not settle");
    for (int i = 0; i < 3; ++i) {
      Develop dev = app.documents.active_tab->session.document.active_layer()->raw->develop;
      std::vector<rawmask::Mask> masks = dev.masks.list ? *dev.masks.list : std::vector<rawmask::Mask>{};
      rawmask::Part p;
      p.shape.tag = 1;
      p.shape.radial = {{0.3f + 0.2f * static_cast<float>(i), 0.5f}, {0.2f, 0.15f}, 0.0f, 0.5f};
      rawmask::Mask m;
      m.parts = {p};
      m.local.values[2] = 0.5f;
      masks.push_back(m);
      dev.masks.list = std::make_shared<const std::vector<rawmask::Mask>>(std::move(masks));
      rawui::apply_develop_edit(cx, dev, "h.raw");
      if (!frames_until(settled, 5)) return state.SkipWithError("a mask did not develop");
    }
    if (!settle("masks")) return state.SkipWithError("the masks did not settle");
    // The batch export as the library's dialog starts it, of the open photo.
    const std::filesystem::path out = std::filesystem::temp_directory_path() / "kestrava-bench" / "raw-memory-export";
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    for (int round = 0; round < 2; ++round) {
      library::ExportRequest request;
      request.folder = out;
      request.format_kind = 1;
      request.format_value = 90;
      library::ExportItem item;
      item.target.path = bench_own_photo_path();
      item.open_copy = app.documents.active_tab->session.document;
      request.items.push_back(std::move(item));
      library::FullDevelop develop = raw_output_step(cx.develop().held_decodes());
      std::optional<library::LibraryJob> job;
      library::spawn_library_job(job, "export", [request = std::move(request), develop = std::move(develop)](
                                                     library::JobProgress& progress) {
        return library::export_job(request, progress, develop);
      });
      std::optional<library::JobResult> result;
      if (!frames_until([&] {
            if (!result) result = library::poll_library_job(job);
            return result.has_value();
          }, 5))
        return state.SkipWithError("the export did not end");
      if (result->is_error) return state.SkipWithError("the export failed");
      if (!settle("export" + std::to_string(round + 1))) return state.SkipWithError("the export did not settle");
    }
    std::filesystem::remove_all(out);
    // What each holder gives back when emptied (the view is composited again at the next frame).
    gpu::trim();
    breakdown(state, app, "x_gpu_trim");
    gpu::release_cached_resources();
    breakdown(state, app, "x_gpu_release");
    if (app.view.canvas_state())
      for (auto& [id, t] : app.view.canvas_state()->tabs) {
        const Document& doc = app.documents.active_tab->session.document;
        for (const auto& e : t->full_view.pixels) {
          bool current = false;
          for (const Layer& l : doc.layers)
            if (const RasterRgba16* p = l.pixels(); p && !p->tiles.empty() && !e.tiles.empty() &&
                                                    p->tiles[0].same_buffer(e.tiles[0]))
              current = true;
          std::printf("   full view pixels entry: %zu tiles, texture %llu x %llu (%s)\n", e.tiles.size(),
                      e.texture ? static_cast<unsigned long long>(e.texture->width) : 0ull,
                      e.texture ? static_cast<unsigned long long>(e.texture->height) : 0ull, current ? "current" : "stale");
        }
        if (t->full_view.state) {
          const auto& v = *t->full_view.state;
          auto sz = [](const gpu::SharedTexture& x) { return x ? static_cast<double>(x->bytes()) / MIB : 0.0; };
          std::printf("   full view state: base %.0f MB, top %.0f MB, display %.0f MB, %zu retired\n", sz(v.base), sz(v.top),
                      sz(v.display), v.retired.size());
        }
        t->full_view.empty_gpu_objects();
        gpu::trim();
        breakdown(state, app, "x_full_view");
        t->canvas_composite.reset();
        t->finishing.reset();
        t->streamed.reset();
        gpu::trim();
        breakdown(state, app, "x_canvas_composite");
        t->reduced_view.reset();
        t->parked_reduced_view.reset();
        t->reduced_finishing.reset();
        t->reduced_cache.empty_gpu_objects();
      }
    gpu::trim();
    breakdown(state, app, "x_canvas_views");
    app.documents.active_tab->session.history.undo.clear();
    app.documents.active_tab->session.history.redo.clear();
    freed_memory::give_back();
    breakdown(state, app, "x_history");
  });
  if (!error.empty()) state.SkipWithError(error.c_str());
}

void BM_ResidentWithOnePhoto(benchmark::State& state) {
  for (auto _ : state) resident_with_one_photo(state);
}

}  // namespace

BENCHMARK(BM_ResidentWithOnePhoto)->Unit(benchmark::kSecond)->Iterations(1);
