// Opening and exporting a 6000 x 4000 photo as 16-bit TIFF, 8-bit JPEG (quality 90) and PNG, each next to
// `vips copy` of the same file to the same format, timed in the same run. The counter x_vips is our time
// divided by the vips time (below 1 is faster).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "raster/sample_image.h"
#include "io/export.h"
#include "io/image_open.h"

namespace {

// Times six benchmarks, opening and exporting each of three formats, against one shared set of
// files. The first benchmark to run builds that set in a temporary folder, and normal process exit
// removes it. Each benchmark sums its own wall-clock time over the iterations, then divides the
// mean by a vips time that is measured once per file name and cached, so the open and the export
// of a format share the same divisor.
constexpr uint64_t W = 6000, H = 4000;

struct Fixture {
  std::filesystem::path dir;
  RasterRgbaF32 picture;
  Fixture() {
    // The process id keeps two runs at the same time out of each other's folder.
    dir = std::filesystem::temp_directory_path() / ("kestrava-io-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    picture = sample_image(W, H);
    for (auto& [name, f] : formats()) {
      io::ExportOptions o;
      o.width = W;
      o.height = H;
      o.format = f;
      if (!io::export_image_file(picture, dir / name, o).ok()) std::abort();
    }
  }
  ~Fixture() {
    std::error_code ec;
    // The error_code overload reports a failed removal through ec instead of throwing out of the
    // destructor.
    std::filesystem::remove_all(dir, ec);
  }
  static std::map<std::string, io::OutputFormat> formats() {
    return {{"in16.tif", {io::OutputFormat::Tiff, 1}}, {"in.jpg", {io::OutputFormat::Jpeg, 90}}, {"in.png", {io::OutputFormat::Png, 0}}};
  }
};

Fixture& fixture() {
  // Built on the first call, which the benchmarks make before their timed loop, so making the
  // files is not counted.
  static Fixture f;
  return f;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// vips copy of the file to the same format: the median of three runs, measured once per file.
double vips_seconds(const std::string& name) {
  static std::map<std::string, double> cache;
  auto it = cache.find(name);
  if (it != cache.end()) return it->second;
  Fixture& f = fixture();
  std::string ext = std::filesystem::path(name).extension().string();
  // Matches the quality of 90 that the fixture gives its own JPEG.
  std::string opts = ext == ".jpg" ? "[Q=90]" : "";
  // The options sit inside the single quotes, so the shell hands the square brackets to vips
  // unexpanded.
  std::string cmd = "vips copy '" + (f.dir / name).string() + "' '" + (f.dir / ("vips" + ext)).string() + opts +
                    "' >/dev/null 2>&1";
  double t[3];
  for (double& s : t) {
    auto start = std::chrono::steady_clock::now();
    // The measured time includes starting the shell and the vips process.
    if (std::system(cmd.c_str()) != 0) std::abort();
    s = seconds_since(start);
  }
  std::sort(t, t + 3);
  return cache[name] = t[1];
}

void open_file(benchmark::State& state, const std::string& name) {
  Fixture& f = fixture();
  double total = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto r = io::open_image_file(f.dir / name);
    benchmark::DoNotOptimize(r);
    total += seconds_since(start);
    if (!r) state.SkipWithError(r.error().message.c_str());
  }
  // A total of 1.5 s over 3 iterations is a mean of 0.5 s; with vips at 1.0 s the counter reads
  // 0.5.
  state.counters["x_vips"] = total / double(state.iterations()) / vips_seconds(name);
}

void export_file(benchmark::State& state, const std::string& name) {
  Fixture& f = fixture();
  io::ExportOptions o;
  o.width = W;
  o.height = H;
  // The name must be a key of formats(), since operator[] would insert a value-initialised format
  // for an unknown one.
  o.format = Fixture::formats()[name];
  double total = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    // The out_ prefix keeps the export from overwriting the input that the open benchmarks and
    // vips read.
    auto r = io::export_image_file(f.picture, f.dir / ("out_" + name), o);
    total += seconds_since(start);
    if (!r) state.SkipWithError(r.error().message.c_str());
  }
  state.counters["x_vips"] = total / double(state.iterations()) / vips_seconds(name);
}

void BM_OpenTiff16(benchmark::State& s) { open_file(s, "in16.tif"); }
void BM_OpenJpeg90(benchmark::State& s) { open_file(s, "in.jpg"); }
void BM_OpenPng(benchmark::State& s) { open_file(s, "in.png"); }
void BM_ExportTiff16(benchmark::State& s) { export_file(s, "in16.tif"); }
void BM_ExportJpeg90(benchmark::State& s) { export_file(s, "in.jpg"); }
void BM_ExportPng(benchmark::State& s) { export_file(s, "in.png"); }

}  // namespace

BENCHMARK(BM_OpenTiff16)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_OpenJpeg90)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_OpenPng)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ExportTiff16)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ExportJpeg90)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ExportPng)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
