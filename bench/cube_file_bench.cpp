// .cube files: importing a 129-point table (read whole, parsed, checked) against only reading its bytes, and
// exporting a grade at 65 points (bake, text, atomic write) against the bake alone. Both in one run, timed
// alternately; the ratio is what the file handling adds to its unavoidable part.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "adjust/cube_file.h"
#include "adjust/grade.h"
#include "alternating.h"
#include "platform/atomic_write.h"

namespace fs = std::filesystem;

namespace {

fs::path bench_dir() {
  const fs::path d = fs::temp_directory_path() / ("kestrava-bench-cube-" + std::to_string(::getpid()));
  fs::create_directories(d);
  return d;
}

// A 129-point table of a warm look, written as the export writes (six decimals).
fs::path table_129(const fs::path& dir) {
  Grade g;
  g.gain = {0.2f, 0.1f, 0.05f};
  g.contrast = 0.2f;
  const fs::path p = dir / "warm129.cube";
  std::ofstream(p, std::ios::binary) << cube_export_text(grade::bake_grade_lut(g, 129, Space::Srgb), "Warm");
  return p;
}

void BM_Import129AgainstReadingItsBytes(benchmark::State& state) {
  const fs::path dir = bench_dir();
  const fs::path file = table_129(dir);
  state.counters["file_mb"] = static_cast<double>(fs::file_size(file)) / 1e6;
  bench_alternating::compare(
      state, [&] { benchmark::DoNotOptimize(read_cube_file(file).ok()); },
      [&] {
        std::ifstream in(file, std::ios::binary);
        std::string bytes(static_cast<size_t>(fs::file_size(file)), '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        benchmark::DoNotOptimize(bytes.data());
        return static_cast<bool>(in);
      },
      [] { return "the table could not be read"; }, 5);
  fs::remove_all(dir);
}

void BM_Export65AgainstTheBake(benchmark::State& state) {
  const fs::path dir = bench_dir();
  Grade g;
  g.lift = {0.1f, -0.05f, 0.02f};
  g.saturation = 0.3f;
  g.harmony = Harmony::Complementary;
  bool written = true;
  bench_alternating::compare(
      state,
      [&] { written = write_file_atomic(dir / "look.cube", grade_cube_text(g, "look")).ok() && written; },
      [&] {
        const GradeGrid grid = grade::bake_grade_lut(g, CUBE_EXPORT_POINTS, Space::Srgb);
        benchmark::DoNotOptimize(grid.entries.data());
        return written;
      },
      [] { return "the export could not be written"; }, 5);
  fs::remove_all(dir);
}

}  // namespace

BENCHMARK(BM_Import129AgainstReadingItsBytes)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Export65AgainstTheBake)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
