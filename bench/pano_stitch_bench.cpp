// The whole panorama stitch of ten decoded photos (one row panning so that about a third of each photo is shared
// with its neighbour, exposures apart by up to a stop) from the panorama tests' scene, in the spherical frame
// without crop. Ours: `pano::stitch` on the merge's own pool. The reference is the same photos, written as 16-bit
// linear TIFFs, stitched by the command-line panorama tools in the same run: cpfind finds the control points,
// autooptimiser solves positions, focal length and levelling and sizes the canvas, nona warps, enblend blends
// along its nearest-feature seams without optimising them (ours are not optimised either). The project is made by
// pto_gen beforehand and not timed. The photo size is the benchmark's argument. The stitch's peak resident size is
// measured in a child process against its accounting: the half-float photos (6 bytes a pixel), one decoded photo
// (12), and the blend's own. A frame within one of the blend's tiles is blended in one pass: the level sums
// (21.3 bytes a padded output pixel), which become the result, and the largest photo box (20 bytes a pixel). A
// larger one: the result (12 bytes and a coverage byte a pixel), one tile's sums with its margin, the largest
// part of a box within a tile and its margin (20 bytes a pixel), and each box's kept fill level (12 bytes each
// 8 x 8 pixels).
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <tbb/parallel_for.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "child_peak.h"
#include "io/image_writer.h"
#include "machine_load.h"
#include "pano/blend/level_sums.h"
#include "pano/blend/warp.h"
#include "pano/mod/stitch.h"
#include "pano_photo_tiff.h"
#include "pano_scene.h"
#include "raster/half_table.h"
#include "raster/job.h"
#include "timing.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr size_t kPhotos = 10;

struct Set {
  uint64_t w, h;
  double focal;
  std::vector<pano_scene::Shot> shots;
  std::vector<merge::PanoPhoto> photos;

  Set(uint64_t width, uint64_t height) : w(width), h(height), focal(0.9 * double(width)) {
    // A horizontal angle of view of 2 atan(1 / 1.8) = 1.02 radians; steps of two thirds of it.
    const double step = 2.0 / 3.0 * 2 * std::atan(double(w) / 2 / focal);
    shots = pano_scene::pan_row(step, {1.0f, 1.4f, 0.7f, 1.2f, 1.0f, 0.8f, 1.5f, 1.0f, 0.75f, 1.3f});
    photos.resize(shots.size());
    tbb::parallel_for(size_t(0), shots.size(),
                      [&](size_t k) { photos[k] = pano_scene::photograph(shots[k], w, h, focal); });
  }
};

pano::StitchOptions spherical() {
  pano::StitchOptions o;
  o.auto_crop = false;
  o.projection = merge::PanoProjection::Spherical;
  return o;
}

void BM_PanoStitch10_vs_PanoramaTools(benchmark::State& state) {
  const Set s(uint64_t(state.range(0)), uint64_t(state.range(1)));
  const auto dir = std::filesystem::temp_directory_path() / ("kestrava-pano-stitch-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string files;
  bool ready = true;
  for (size_t k = 0; k < s.photos.size() && ready; ++k) {
    const auto path = dir / ("photo" + std::to_string(k) + ".tif");
    ready = write_linear_tiff(path, s.photos[k]);
    files += " " + path.string();
  }
  const double hfov = 2 * std::atan(double(s.w) / 2 / s.focal) * 180 / kPi;
  const auto project = dir / "photos.pto", found = dir / "found.pto", solved = dir / "solved.pto";
  ready = ready && std::system(("pto_gen -f " + std::to_string(hfov) + " -p 0 -o " + project.string() + files +
                                " >/dev/null 2>&1").c_str()) == 0;
  std::string warped;
  for (size_t k = 0; k < kPhotos; ++k) warped += " " + (dir / ("warped" + std::string(k < 10 ? "000" : "00") +
                                                               std::to_string(k) + ".tif")).string();
  const std::string reference =
      "cpfind -o " + found.string() + " " + project.string() + " >/dev/null 2>&1 && autooptimiser -a -l -s -o " +
      solved.string() + " " + found.string() + " >/dev/null 2>&1 && nona -m TIFF_m -o " + (dir / "warped").string() +
      " " + solved.string() + " >/dev/null 2>&1 && enblend --no-optimize -o " + (dir / "blended.tif").string() +
      warped + " >/dev/null 2>&1";
  std::vector<double> ours, theirs;
  bool reference_ok = ready, stitched = true;
  uint64_t out_w = 0, out_h = 0, used = 0;
  for (auto _ : state) {
    bench_timing::alternate_rounds(
        1,
        [&] {
          auto job = Job::create();
          job::run(job, false, [&] {
            auto r = pano::stitch(s.photos, spherical(), *job);
            stitched = bool(r);
            if (r) out_w = r->width, out_h = r->height, used = r->photos_used.size();
          });
        },
        [&] { reference_ok = reference_ok && std::system(reference.c_str()) == 0; }, ours, theirs);
    state.SetIterationTime(ours.back());
  }
  if (!stitched) state.SkipWithError("the stitch failed");
  state.counters["ratio_to_panorama_tools"] = bench_timing::median(ours) / bench_timing::median(theirs);
  state.counters["ours_s"] = bench_timing::median(ours);
  state.counters["panorama_tools_s"] = bench_timing::median(theirs);
  state.counters["photo_MP"] = double(s.w * s.h) / 1e6;
  state.counters["panorama_MP"] = double(out_w * out_h) / 1e6;
  state.counters["photos_used"] = double(used);
  if (!reference_ok) state.SkipWithError("pto_gen, cpfind, autooptimiser, nona or enblend failed or is missing");
  std::filesystem::remove_all(dir);
}

// The child marks its size first, then makes the photos and stitches: the photos count, as they do in a merge.
// The stitch's own wall time and processor time (all threads, less sensitive to a loaded machine) come back
// through a page shared with the child.
void BM_PanoStitchPeakMemory(benchmark::State& state) {
  const bench_load::Watch load(__func__);
  const uint64_t w = uint64_t(state.range(0)), h = uint64_t(state.range(1));
  void* page = mmap(nullptr, 2 * sizeof(double), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) {
    state.SkipWithError("no shared page");
    return;
  }
  auto* stitch_s = static_cast<double*>(page);
  double* stitch_cpu_s = stitch_s + 1;
  const auto cpu_s = [] {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  };
  for (auto _ : state) {
    const auto peak = bench_memory::child_peak_bytes([&](auto mark) {
      mark();
      const Set s(w, h);
      bool ok = false;
      job::run(Job::create(), false, [&] {
        auto job = Job::create();
        const double cpu0 = cpu_s();
        *stitch_s = bench_timing::seconds([&] {
          const auto r = pano::stitch(s.photos, spherical(), *job);
          ok = bool(r);
          if (r) benchmark::DoNotOptimize(r->image.data());
        });
        *stitch_cpu_s = cpu_s() - cpu0;
      });
      return ok;
    });
    if (!peak) {
      state.SkipWithError("child stitch failed");
      break;
    }
    // The accounting, from the same solve the stitch makes.
    const Set s(w, h);
    auto job = Job::create();
    const auto solved = pano::solve_panorama(s.photos, spherical(), *job);
    if (!solved) {
      state.SkipWithError("solve failed");
      break;
    }
    const auto warp = pano::warp_photos(s.photos, *solved);
    const auto out = pano::output_frame(warp, solved->focal, merge::PanoProjection::Spherical);
    if (!out) {
      state.SkipWithError("no output frame");
      break;
    }
    const uint64_t levels = pano::blend_levels(warp);
    const uint64_t step = uint64_t(1) << levels;
    const uint64_t pw = (out->width + step - 1) / step * step, ph = (out->height + step - 1) / step * step;
    // A photo is resampled a tile and its margin at a time once the frame is larger than one tile.
    const uint64_t tile = pano::blend::tile_side(pano::blend::BlendMemory{}.tile, levels);
    const bool one_pass = pw <= tile && ph <= tile;
    const uint64_t reach = one_pass ? UINT64_MAX : tile + 2 * pano::blend::tile_margin(levels);
    uint64_t largest_box = 0;
    double kept = 0;
    for (const auto& p : warp)
      if (const auto box = pano::blend::photo_box(out->frame, p, solved->focal, levels, pw, ph)) {
        largest_box = std::max(largest_box, std::min(box->width(), reach) * std::min(box->height(), reach));
        if (!one_pass) kept += double(box->width() * box->height()) / 64 * 12;
      }
    const double photos = double(kPhotos * w * h) * 6 + double(w * h) * 12;
    const double result = one_pass ? 0.0 : double(out->width * out->height) * 13;
    const double planned = photos + result + double(pano::blend::tile_sum_bytes(pw, ph, levels, tile)) +
                           double(largest_box) * 20 + kept;
    state.counters["peak_MB"] = *peak / 1e6;
    state.counters["accounted_MB"] = planned / 1e6;
    state.counters["peak_over_accounted"] = *peak / planned;
    state.counters["stitch_s"] = *stitch_s;
    state.counters["stitch_cpu_s"] = *stitch_cpu_s;
  }
  munmap(page, 2 * sizeof(double));
  load.report(state);
}

}  // namespace

// The memory first, before this process holds any photos the child would inherit.
BENCHMARK(BM_PanoStitchPeakMemory)->Args({1600, 1067})->Args({3000, 2000})->Args({6000, 4000})->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_PanoStitch10_vs_PanoramaTools)->Args({1600, 1067})->Args({3000, 2000})->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
