// Panorama warp and blend of four photos (1200 x 800, one row panning 0.7 radians a step, about a third of each
// photo shared with its neighbour, exposures apart by up to a stop) from the panorama tests' scene, with the
// cameras that took them. Ours: seam labels and the multi-band blend into the spherical frame, on the merge's own
// pool. The reference is nona warping the same photos, written as 16-bit linear TIFFs, into the equirectangular
// frame of the same size, then enblend joining them along its nearest-feature seams without optimising them (ours
// are not optimised either: each cell goes to the photo that sees it most centrally; enblend's annealing of the
// seams takes minutes on this scene), in the same run; the TIFFs and the project are made beforehand and not timed. Our panorama's error against the scene, near the seams and away from them, is
// reported beside the times. The blend's peak resident size is measured in a child process against its own
// accounting: the level sums, the largest photo box at 20 bytes a pixel and the coverage bytes.
#include <benchmark/benchmark.h>
#include <tbb/parallel_for.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_peak.h"
#include "io/image_writer.h"
#include "pano/blend/blend_panorama.h"
#include "pano/blend/level_sums.h"
#include "pano/blend/warp.h"
#include "pano/blend/seam_labels.h"
#include "pano/geom/projection.h"
#include "pano_photo_tiff.h"
#include "pano_scene.h"
#include "raster/half_table.h"
#include "raster/job.h"
#include "timing.h"

namespace {

constexpr uint64_t W = 1200, H = 800;
constexpr double kFocal = 1080;
constexpr double kPi = 3.14159265358979323846;

struct Set {
  std::vector<pano_scene::Shot> shots = pano_scene::pan_row(0.7, {1.0f, 1.5f, 0.7f, 1.2f});
  std::vector<merge::PanoPhoto> photos;
  std::vector<pano::blend::WarpPhoto> warp;
  pano::blend::PanoFrame frame;
  uint64_t width = 0, height = 0, levels = 0;

  Set() {
    photos.resize(shots.size());
    tbb::parallel_for(size_t(0), shots.size(), [&](size_t k) { photos[k] = pano_scene::photograph(shots[k], W, H, kFocal); });
    std::vector<pano::geom::BoundsSource> sources;
    for (size_t k = 0; k < shots.size(); ++k) {
      pano::blend::WarpPhoto p;
      p.pixels = photos[k].pixels;
      p.width = W;
      p.height = H;
      p.camera = {pano_scene::shot_rotation(shots[k]), W / 2.0, H / 2.0};
      p.gain = 1.0f / shots[k].exposure;
      warp.push_back(p);
      sources.push_back({W, H, p.camera});
    }
    const auto b = pano::geom::projected_bounds(merge::PanoProjection::Spherical, kFocal, sources);
    frame = {kFocal, b.min_x, b.min_y, merge::PanoProjection::Spherical};
    width = uint64_t(std::ceil(b.max_x - b.min_x));
    height = uint64_t(std::ceil(b.max_y - b.min_y));
    // floor(log2(smallest side / 24)), at least 1 and at most 7
    levels = std::clamp<uint64_t>(uint64_t(std::floor(std::log2(double(H) / 24.0))), 1, 7);
  }
};

// The project: an equirectangular frame of our panorama's size and angle, each photo rectilinear with its
// angle of view and turn (degrees), no lens or light corrections.
bool write_project(const std::filesystem::path& pto, const Set& s, const std::filesystem::path& dir) {
  std::ofstream f(pto);
  const double deg = 180.0 / kPi;
  f << "p f2 w" << s.width << " h" << s.height << " v" << double(s.width) / kFocal * deg
    << " E0 R0 n\"TIFF_m c:NONE r:UNCROPPED\"\nm i0\n";
  const double hfov = 2 * std::atan(double(W) / 2 / kFocal) * deg;
  for (size_t k = 0; k < s.shots.size(); ++k)
    f << "i w" << W << " h" << H << " f0 v" << hfov << " Ra0 Rb0 Rc0 Rd0 Re0 Eev0 Er1 Eb1 r0 p"
      << s.shots[k].pitch * deg << " y" << s.shots[k].yaw * deg
      << " TrX0 TrY0 TrZ0 j0 a0 b0 c0 d0 e0 g0 t0 Va1 Vb0 Vc0 Vd0 Vx0 Vy0 Vm0 n\""
      << (dir / ("photo" + std::to_string(k) + ".tif")).string() << "\"\n";
  return bool(f);
}

struct SeamError {
  double near = 0, away = 0;
};

// Mean error in stops of the red channel (the scene's radiance itself) near seams (a cell of another owner within
// two cells) and away from them (none within six), inside what the photos cover.
SeamError seam_error(const Set& s, const pano::blend::SeamLabels& l, const pano::blend::BlendResult& r) {
  std::vector<double> near(s.height, 0), away(s.height, 0);
  std::vector<uint64_t> n_near(s.height, 0), n_away(s.height, 0);
  const auto owner = [&](int64_t cx, int64_t cy) {
    if (cx < 0 || cy < 0 || cx >= int64_t(l.across) || cy >= int64_t(l.down)) return pano::blend::NO_OWNER;
    return l.owners[uint64_t(cy) * l.across + uint64_t(cx)];
  };
  tbb::parallel_for(uint64_t(0), s.height, [&](uint64_t y) {
    for (uint64_t x = 0; x < s.width; ++x) {
      const int64_t cx = int64_t(x / 4), cy = int64_t(y / 4);
      const uint16_t own = owner(cx, cy);
      int other = 99;
      bool edge = own == pano::blend::NO_OWNER;
      for (int64_t dy = -6; dy <= 6 && !edge; ++dy)
        for (int64_t dx = -6; dx <= 6; ++dx) {
          const uint16_t o = owner(cx + dx, cy + dy);
          if (o == pano::blend::NO_OWNER) edge = true;
          else if (o != own) other = std::min<int>(other, int(std::max(std::abs(dx), std::abs(dy))));
        }
      if (edge || (other > 2 && other <= 6)) continue;
      double truth = 0;
      for (double oy : {-0.25, 0.25})
        for (double ox : {-0.25, 0.25})
          truth += pano_scene::radiance(*pano::geom::project_inverse(s.frame.kind, double(x) + ox, double(y) + oy,
                                                                     kFocal, s.frame.offset_x, s.frame.offset_y)) / 4;
      const double e = std::fabs(std::log2(std::max(double(r.pixels[y * s.width + x][0]), 1e-9) / truth));
      if (other <= 2) near[y] += e, ++n_near[y];
      else away[y] += e, ++n_away[y];
    }
  });
  SeamError out;
  uint64_t a = 0, b = 0;
  for (uint64_t y = 0; y < s.height; ++y) out.near += near[y], out.away += away[y], a += n_near[y], b += n_away[y];
  out.near /= double(std::max<uint64_t>(a, 1));
  out.away /= double(std::max<uint64_t>(b, 1));
  return out;
}

void BM_PanoWarpBlend4Photos_vs_NonaEnblend(benchmark::State& state) {
  const Set s;
  const auto dir = std::filesystem::temp_directory_path() / ("kestrava-pano-blend-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  bool ready = write_project(dir / "project.pto", s, dir);
  for (size_t k = 0; k < s.photos.size() && ready; ++k)
    ready = write_linear_tiff(dir / ("photo" + std::to_string(k) + ".tif"), s.photos[k]);
  const std::string cmd = "nona -o " + (dir / "warped").string() + " " + (dir / "project.pto").string() +
                          " >/dev/null 2>&1 && enblend --no-optimize -o " + (dir / "blended.tif").string() + " " +
                          (dir / "warped0000.tif").string() + " " + (dir / "warped0001.tif").string() + " " +
                          (dir / "warped0002.tif").string() + " " + (dir / "warped0003.tif").string() +
                          " >/dev/null 2>&1";
  std::vector<double> ours, theirs;
  bool reference_ok = ready;
  pano::blend::SeamLabels labels;
  pano::blend::BlendResult result;
  bool blended = true;
  const std::atomic<uint32_t> not_cancelled{0};
  for (auto _ : state) {
    bench_timing::alternate_rounds(
        1,
        [&] {
          auto job = Job::create();
          job::run(job, false, [&] {
            labels = pano::blend::seam_labels(s.frame, s.warp, kFocal, s.width, s.height);
            auto r = pano::blend::blend_panorama(s.frame, s.warp, kFocal, s.width, s.height, s.levels, labels,
                                                 not_cancelled);
            blended = bool(r);
            if (r) result = std::move(*r);
          });
        },
        [&] { reference_ok = reference_ok && std::system(cmd.c_str()) == 0; }, ours, theirs);
    state.SetIterationTime(ours.back());
  }
  if (!blended) state.SkipWithError("the blend failed");
  const SeamError e = seam_error(s, labels, result);
  state.counters["ratio_to_nona_enblend"] = bench_timing::median(ours) / bench_timing::median(theirs);
  state.counters["ours_s"] = bench_timing::median(ours);
  state.counters["nona_enblend_s"] = bench_timing::median(theirs);
  state.counters["panorama_MP"] = double(s.width * s.height) / 1e6;
  state.counters["ours_err_near_seams_stops"] = e.near;
  state.counters["ours_err_away_stops"] = e.away;
  if (!reference_ok) state.SkipWithError("nona or enblend failed or is not installed");
  std::filesystem::remove_all(dir);
}

// The child makes the photos, marks its size, then labels and blends.
void BM_PanoBlendPeakMemory(benchmark::State& state) {
  for (auto _ : state) {
    const auto peak = bench_memory::child_peak_bytes([](auto mark) {
      const Set s;
      mark();
      const std::atomic<uint32_t> not_cancelled{0};
      bool ok = false;
      job::run(Job::create(), false, [&] {
        const auto labels = pano::blend::seam_labels(s.frame, s.warp, kFocal, s.width, s.height);
        const auto r = pano::blend::blend_panorama(s.frame, s.warp, kFocal, s.width, s.height, s.levels, labels,
                                                   not_cancelled);
        ok = bool(r);
        if (r) benchmark::DoNotOptimize(r->pixels.data());
      });
      return ok;
    });
    if (!peak) {
      state.SkipWithError("child blend failed");
      break;
    }
    const Set s;
    const uint64_t step = uint64_t(1) << s.levels;
    const uint64_t pw = (s.width + step - 1) / step * step, ph = (s.height + step - 1) / step * step;
    uint64_t largest_box = 0;
    for (const auto& p : s.warp)
      if (const auto box = pano::blend::photo_box(s.frame, p, kFocal, s.levels, pw, ph))
        largest_box = std::max(largest_box, box->width() * box->height());
    const double planned =
        double(pano::blend::level_sum_bytes(pw, ph, s.levels) + largest_box * 20 + s.width * s.height);
    state.counters["peak_MB"] = *peak / 1e6;
    state.counters["accounted_MB"] = planned / 1e6;
    state.counters["peak_over_accounted"] = *peak / planned;
  }
}

}  // namespace

// The memory first, before this process holds any photos the child would inherit.
BENCHMARK(BM_PanoBlendPeakMemory)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_PanoWarpBlend4Photos_vs_NonaEnblend)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(2);
