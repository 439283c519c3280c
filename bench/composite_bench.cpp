// Document composites: a 6000 x 4000 document of 20 Rgba16 layers in mixed blend modes, whole and at view
// size (its 1600-pixel reduced copy), on the GPU, on the CPU on all cores, and by `vips composite` of the same
// 20 layers; and a 16 x 16 document of 20 layers for the fixed cost per layer on the GPU.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "composite/gpu_composite.h"
#include "gpu/texture.h"
#include "document/composite_cpu.h"
#include "noise_document.h"

namespace {

constexpr uint64_t W = 6000, H = 4000;
constexpr int LAYERS = 20;

// Modes both this program and vips have, with vips's number of the mode (its command line takes numbers).
struct Mode2 {
  BlendMode ours;
  const char* vips;
};
const Mode2 MODES[] = {{BlendMode::Normal, "2"},      {BlendMode::Multiply, "14"},  {BlendMode::Screen, "15"},
                       {BlendMode::Overlay, "16"},    {BlendMode::Darken, "17"},    {BlendMode::Lighten, "18"},
                       {BlendMode::ColorDodge, "19"}, {BlendMode::ColorBurn, "20"}, {BlendMode::HardLight, "21"},
                       {BlendMode::SoftLight, "22"},  {BlendMode::Difference, "23"}, {BlendMode::Exclusion, "24"}};

Document make_document(uint64_t w, uint64_t h) {
  std::vector<BlendMode> modes;
  for (const Mode2& m : MODES) modes.push_back(m.ours);
  return bench_doc::noise_document(w, h, LAYERS, modes);
}

const Document& full_document() {
  static const Document d = make_document(W, H);
  return d;
}
const Document& view_document() {
  static const Document d = full_document().reduced_copy(1600).first;
  return d;
}

void BM_GpuComposite(benchmark::State& state) {
  const Document& d = state.range(0) ? view_document() : full_document();
  const uint64_t made = gpu::GPU_TEXTURES_MADE.load();
  for (auto _ : state) {
    gpu::Result<DocumentComposite> r = gpu::composite_on_gpu(d, 0, d.layers.size());
    if (!r) {
      state.SkipWithError("GPU composite failed");
      return;
    }
    benchmark::DoNotOptimize(r->image.tiles.data());
  }
  // Textures made per composite (the first one fills the pool, later ones take from it).
  state.counters["textures"] = benchmark::Counter(double(gpu::GPU_TEXTURES_MADE.load() - made),
                                                  benchmark::Counter::kAvgIterations);
  state.SetLabel(std::to_string(d.width) + " x " + std::to_string(d.height));
}
BENCHMARK(BM_GpuComposite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_CpuComposite(benchmark::State& state) {
  const Document& d = state.range(0) ? view_document() : full_document();
  for (auto _ : state) {
    std::optional<DocumentComposite> r = document::composite_tiles(d, 0, d.layers.size());
    benchmark::DoNotOptimize(r->image.tiles.data());
  }
  state.SetLabel(std::to_string(d.width) + " x " + std::to_string(d.height));
}
BENCHMARK(BM_CpuComposite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The fixed cost of a layer on the GPU (upload, recording, dispatch) where the pixels cost nothing.
void BM_GpuCompositeTiny(benchmark::State& state) {
  static const Document d = make_document(16, 16);
  for (auto _ : state) {
    gpu::Result<DocumentComposite> r = gpu::composite_on_gpu(d, 0, d.layers.size());
    benchmark::DoNotOptimize(r.ok());
  }
  state.counters["per_layer_us"] =
      benchmark::Counter(double(LAYERS), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert,
                         benchmark::Counter::kIs1000);
}
BENCHMARK(BM_GpuCompositeTiny)->Unit(benchmark::kMicrosecond)->UseRealTime();

// vips composite of the same layers, written as vips images once (not timed).
struct VipsLayers {
  std::filesystem::path dir;
  std::string files, modes;
  bool ok = false;
  explicit VipsLayers(const Document& d, const char* tag) {
    dir = std::filesystem::temp_directory_path() / ("kestrava_bench_vips_" + std::string(tag));
    std::filesystem::create_directories(dir);
    ok = true;
    for (size_t i = 0; i < d.layers.size() && ok; ++i) {
      const RasterRgba16& r = *d.layers[i].pixels();
      const auto raw = dir / ("l" + std::to_string(i) + ".raw");
      const auto v = dir / ("l" + std::to_string(i) + ".v");
      {
        std::ofstream f(raw, std::ios::binary);
        std::vector<Rgba16> row(r.width);
        for (uint64_t y = 0; y < r.height; ++y) {
          for (uint64_t x = 0; x < r.width; ++x) row[x] = r.pixel_at(x, y);
          f.write(reinterpret_cast<const char*>(row.data()), std::streamsize(row.size() * sizeof(Rgba16)));
        }
      }
      const std::string cmd = "vips rawload '" + raw.string() + "' '" + v.string() + "' " + std::to_string(r.width) +
                              " " + std::to_string(r.height) + " 4 --format ushort --interpretation rgb16";
      ok = std::system(cmd.c_str()) == 0;
      std::filesystem::remove(raw);
      files += (i ? " " : "") + v.string();
      if (i) modes += std::string(i > 1 ? " " : "") + MODES[i % std::size(MODES)].vips;
    }
  }
  ~VipsLayers() { std::filesystem::remove_all(dir); }
};

void BM_VipsComposite(benchmark::State& state) {
  const Document& d = state.range(0) ? view_document() : full_document();
  static std::unique_ptr<VipsLayers> layers[2];  // removed at exit
  std::unique_ptr<VipsLayers>& l = layers[state.range(0)];
  if (!l) l = std::make_unique<VipsLayers>(d, state.range(0) ? "view" : "full");
  if (!l->ok) {
    state.SkipWithError("vips could not load the layers");
    return;
  }
  const std::string out = (l->dir / "out.v").string();
  const std::string cmd = "vips composite '" + l->files + "' '" + out + "' '" + l->modes + "'";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("vips composite failed");
      return;
    }
  }
  state.SetLabel(std::to_string(d.width) + " x " + std::to_string(d.height));
}
BENCHMARK(BM_VipsComposite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
