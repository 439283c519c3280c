// The side column's layers tab with 200 layers (nested groups, masks, thumbnails cached) drawn each frame through
// each interface renderer in a window of the X server (run under Xvfb: `xvfb-run -a
// build/bench/bench_side_column_bench`), against an empty interface frame through the same renderer; and, on the
// CPU alone, the thumbnail refresh after a one-tile edit of one layer against refreshing all 200.
#include <imgui.h>

#include "panels/layer_thumbnails.h"
#include "panels/side_column.h"
#include "renderer_frames.h"

namespace {

constexpr ImGuiWindowFlags PANEL = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;

// 200 layers: five blocks of four nested groups, each group holding nine pixel layers (every third with a
// mask) and the next group of its block.
Document two_hundred_layers(uint64_t side) {
  Document d;
  d.width = side;
  d.height = side * 3 / 4;
  uint64_t id = 1;
  for (int block = 0; block < 5; ++block) {
    uint64_t groups[4];
    for (uint64_t& g : groups) g = id++;
    // Bottom up: the innermost group's layers first, each group right above its contents.
    for (int k = 3; k >= 0; --k) {
      for (int i = 0; i < 9; ++i) {
        Layer l;
        l.id = id++;
        l.name = "Layer " + std::to_string(l.id);
        l.parent = groups[k];
        l.kind = RasterRgba16::filled_rgba16(d.width, d.height, Rgba16{uint16_t(l.id * 300), 30000, 20000, 65535});
        if (l.id % 3 == 0) l.mask = RasterU16::new_constant_plane(d.width, d.height, 40000);
        d.layers.push_back(std::move(l));
      }
      Layer g;
      g.id = groups[k];
      g.name = "Group " + std::to_string(g.id);
      if (k > 0) g.parent = groups[k - 1];
      g.kind = Group{true, false};
      d.layers.push_back(std::move(g));
    }
  }
  d.next_id = id;
  d.active = d.layers.size() - 1;
  return d;
}

void frame_through(benchmark::State& state, bool vulkan, bool column) {
  auto prepare = [](App& app) {
    app.documents.add_document(Session(two_hundred_layers(1024), "layers"));
    feature::Context(app).library().show(false);
    app.settings.layers_h = 2000;  // as tall as the column lets it
  };
  auto draw = [](App& app, QuietWindow& window) {
    feature::Context cx(app, window);
    ImGui::SetNextWindowPos(ImVec2(1048, 84));
    ImGui::SetNextWindowSize(ImVec2(312, 750));
    ImGui::Begin("##side-panel", nullptr, PANEL);
    side_column::side_panel_column(cx);
    ImGui::End();
  };
  if (column)
    renderer_frames(state, vulkan, "side column benchmark", prepare, draw);
  else
    renderer_frames(state, vulkan, "side column benchmark", prepare, nullptr);
}

void BM_VulkanEmpty(benchmark::State& s) { frame_through(s, true, false); }
void BM_VulkanLayersTab200(benchmark::State& s) { frame_through(s, true, true); }
void BM_OpenGlEmpty(benchmark::State& s) { frame_through(s, false, false); }
void BM_OpenGlLayersTab200(benchmark::State& s) { frame_through(s, false, true); }

// Textures that cost nothing: the refresh's own work is measured.
layers::TextureHooks free_textures() {
  static uintptr_t next = 1;
  return {[](int, int, const uint8_t*) { return reinterpret_cast<ImTextureID>(next++); },
          [](ImTextureID, int, int, const uint8_t*) {}, [](ImTextureID) {}};
}

void BM_RefreshAfterOneTileEdit(benchmark::State& state) {
  Document d = two_hundred_layers(1024);
  layers::DocumentThumbnails thumbs;
  const layers::TextureHooks hooks = free_textures();
  layers::refresh_thumbnails(thumbs, d, hooks);
  uint16_t v = 0;
  for (auto _ : state) {
    d.layers[5].pixels()->pixel_mut(3, 3) = Rgba16{++v, 0, 0, 65535};
    benchmark::DoNotOptimize(layers::refresh_thumbnails(thumbs, d, hooks));
  }
}

void BM_RefreshAll200(benchmark::State& state) {
  Document d = two_hundred_layers(1024);
  layers::DocumentThumbnails thumbs;
  const layers::TextureHooks hooks = free_textures();
  for (auto _ : state) {
    thumbs.keys.clear();
    benchmark::DoNotOptimize(layers::refresh_thumbnails(thumbs, d, hooks));
  }
}

}  // namespace

BENCHMARK(BM_VulkanEmpty)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VulkanLayersTab200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenGlEmpty)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenGlLayersTab200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefreshAfterOneTileEdit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefreshAll200)->Unit(benchmark::kMillisecond);
