// A 64 x 64 layered file of 10,000 layers of 8 x 8 pixels (made by tools/many_layers): the time to its first
// view as the canvas makes it (read, then the view composite in steps limited as the canvas limits them),
// against ImageMagick's `convert file.psd[0] out.png` run in the same benchmark. The longest step is what one
// frame of the window spends on the view.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "composite/view_composite.h"
#include "document/session.h"
#include "gpu/context.h"
#include "psd/psd_reader.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int LAYERS = 10000;

const fs::path& test_file() {
  static const fs::path path = [] {
    const fs::path dir = fs::temp_directory_path() / ("kestrava-many-layers-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "many.psd";
    const std::string cmd = std::string("/usr/bin/python3 ") + KESTRAVA_MANY_LAYERS_PY + " " + file.string() +
                            " --layers " + std::to_string(LAYERS);
    if (std::system(cmd.c_str()) != 0) return fs::path();
    return file;
  }();
  return path;
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// One run of ImageMagick on the merged image; negative when it is missing or fails.
double convert_seconds(const fs::path& file) {
  const fs::path out = file.parent_path() / "out.png";
  const std::string cmd = "convert '" + file.string() + "[0]' '" + out.string() + "' 2>/dev/null";
  const auto t = Clock::now();
  if (std::system(cmd.c_str()) != 0) return -1.0;
  return seconds_since(t);
}

struct FirstView {
  double seconds = 0, read = 0, longest_step = 0;
  uint64_t steps = 0;
  bool ok = false;
};

// Read, then the composite of the view split under the top layer (the canvas's split when the top layer is
// active), one step per call with the canvas's limits, until its output; the GPU finished.
FirstView first_view(const fs::path& file) {
  FirstView f;
  const auto t = Clock::now();
  gpu::Result<gpu::ContextRef> ctx = gpu::context();
  Result<psd::PsdReadResult> read = psd::read_psd(file, "Background");
  if (!ctx || !read) return f;
  f.read = seconds_since(t);
  const Document& d = read->document;
  gpu::LayerTextureCache cache;
  cache.walk_step_layers = 256;
  cache.upload_step = 16ull << 20;
  auto step = Clock::now();
  gpu::Result<gpu::ViewComposite> vc = gpu::ViewComposite::begin(cache, d, d.layers.size() - 1);
  if (!vc) return f;
  f.longest_step = seconds_since(step);
  for (;;) {
    step = Clock::now();
    gpu::Result<std::optional<gpu::ViewOutput>> out = vc->run(cache, 1);
    f.longest_step = std::max(f.longest_step, seconds_since(step));
    ++f.steps;
    if (!out) return f;
    if (*out) break;
  }
  (*ctx)->wait_idle();
  f.seconds = seconds_since(t);
  f.ok = true;
  return f;
}

void BM_ManyLayersFirstView(benchmark::State& state) {
  const fs::path& file = test_file();
  if (file.empty()) return state.SkipWithError("the test file could not be made");
  std::vector<double> convert;
  for (int i = 0; i < 3; ++i) convert.push_back(convert_seconds(file));
  std::sort(convert.begin(), convert.end());
  FirstView last;
  double total = 0;
  for (auto _ : state) {
    last = first_view(file);
    if (!last.ok) return state.SkipWithError("the first view failed");
    total += last.seconds;
  }
  const double mean = total / double(state.iterations());
  state.counters["first_view_s"] = mean;
  state.counters["read_s"] = last.read;
  state.counters["longest_step_ms"] = last.longest_step * 1000.0;
  state.counters["steps"] = double(last.steps);
  if (convert[1] > 0) {
    state.counters["convert_s"] = convert[1];
    state.counters["ratio_to_convert"] = mean / convert[1];
  }
}
BENCHMARK(BM_ManyLayersFirstView)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The reduced copy's upkeep, which the window runs every frame: once with nothing changed, once after one layer's
// opacity and one layer's pixels changed.
void BM_ManyLayersReducedSync(benchmark::State& state) {
  const fs::path& file = test_file();
  if (file.empty()) return state.SkipWithError("the test file could not be made");
  Result<psd::PsdReadResult> read = psd::read_psd(file, "Background");
  if (!read) return state.SkipWithError("the file could not be read");
  Session s(std::move(read->document), "many");
  const bool one_changed = state.range(0) != 0;
  uint16_t v = 0;
  for (auto _ : state) {
    if (one_changed) {
      state.PauseTiming();
      Layer& l = s.document.layers[s.document.layers.size() / 2];
      l.opacity = l.opacity > 0.5f ? 0.4f : 0.9f;
      if (RasterRgba16* p = s.document.layers[s.document.layers.size() / 3].pixels())
        p->pixel_mut(0, 0) = Rgba16{++v, v, v, 65535};
      state.ResumeTiming();
    }
    s.sync_reduced();
  }
  state.counters["layers"] = double(s.document.layers.size());
}
BENCHMARK(BM_ManyLayersReducedSync)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The copy a view composite keeps of the document it composites, made when the view begins.
void BM_ManyLayersDocumentCopy(benchmark::State& state) {
  const fs::path& file = test_file();
  if (file.empty()) return state.SkipWithError("the test file could not be made");
  Result<psd::PsdReadResult> read = psd::read_psd(file, "Background");
  if (!read) return state.SkipWithError("the file could not be read");
  for (auto _ : state) {
    Document copy = read->document.clone();
    benchmark::DoNotOptimize(copy.layers.data());
  }
}
BENCHMARK(BM_ManyLayersDocumentCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImageMagickConvertMerged(benchmark::State& state) {
  const fs::path& file = test_file();
  if (file.empty()) return state.SkipWithError("the test file could not be made");
  for (auto _ : state)
    if (convert_seconds(file) < 0) return state.SkipWithError("convert is missing or failed");
}
BENCHMARK(BM_ImageMagickConvertMerged)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
