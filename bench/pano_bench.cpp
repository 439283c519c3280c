// Panorama features and pair registration of ten photos (1600 x 1067, one row panning 0.4 radians a step, about
// 60 % overlap between neighbours, exposures varying by a stop) from the panorama tests' scene. The reference is
// cpfind finding control points between all pairs of the same photos, written as 16-bit linear TIFFs, in the
// same run; its project is made by pto_gen beforehand and not timed. Both sides' pairs are counted, and our
// pairs' relative rotations are checked against the cameras that took the photos.
#include <benchmark/benchmark.h>
#include <tbb/parallel_for.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "pano/geom/rotation.h"
#include "pano/mod/pair_loops.h"
#include "pano_scene.h"
#include "raster/half_table.h"
#include "raster/job.h"
#include "timing.h"

namespace {

constexpr uint64_t W = 1600, H = 1067;
constexpr double kFocal = 1400;
constexpr double kPi = 3.14159265358979323846;

std::vector<pano_scene::Shot> shots() {
  return pano_scene::pan_row(0.4, {1.0f, 0.7f, 1.4f, 1.0f, 0.5f, 1.0f, 2.0f, 1.0f, 0.8f, 1.2f}, 0.03);
}

std::vector<merge::PanoPhoto> photos(const std::vector<pano_scene::Shot>& s) {
  std::vector<merge::PanoPhoto> out(s.size());
  tbb::parallel_for(size_t(0), s.size(), [&](size_t k) { out[k] = pano_scene::photograph(s[k], W, H, kFocal); });
  return out;
}

bool write_tiff16(const std::filesystem::path& path, const merge::PanoPhoto& p) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) return false;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(p.width));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(p.height));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 64);
  const float* table = half_table();
  std::vector<uint16_t> row(p.width * 3);
  bool ok = true;
  for (uint64_t y = 0; y < p.height && ok; ++y) {
    for (uint64_t i = 0; i < p.width * 3; ++i)
      row[i] = uint16_t(std::lround(std::clamp(table[p.pixels[y * p.width * 3 + i]], 0.0f, 1.0f) * 65535.0f));
    ok = TIFFWriteScanline(t, row.data(), uint32_t(y), 0) >= 0;
  }
  TIFFClose(t);
  return ok;
}

// The image pairs that hold control points in a project file.
size_t control_point_pairs(const std::filesystem::path& pto) {
  std::ifstream f(pto);
  std::set<std::pair<int, int>> pairs;
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("c ", 0) != 0) continue;
    std::istringstream words(line);
    std::string w;
    int n = -1, m = -1;
    while (words >> w) {
      if (w.size() > 1 && w[0] == 'n') n = std::atoi(w.c_str() + 1);
      if (w.size() > 1 && w[0] == 'N') m = std::atoi(w.c_str() + 1);
    }
    if (n >= 0 && m >= 0) pairs.insert({std::min(n, m), std::max(n, m)});
  }
  return pairs.size();
}

std::vector<pano::PairMatch> features_and_pairs(const std::vector<merge::PanoPhoto>& p) {
  auto job = Job::create();
  // On a private pool of one thread per processor, as the merge runs.
  return job::run(job, false, [&] {
    const auto pictures = pano::detection_pictures(p);
    std::vector<double> scales;
    for (size_t k = 0; k < p.size(); ++k) scales.push_back(double(pictures[k].width) / double(p[k].width));
    const auto features = pano::detect_all_features(pictures, *job);
    const pano::RegistrationContext ctx{features, pictures, p, scales, std::nullopt};
    return pano::register_all_pairs(ctx, *job);
  });
}

// The largest angle between a registered pair's rotation (from its homography and the true focal length) and
// the true relative rotation, in degrees.
double worst_rotation_error(const std::vector<pano::PairMatch>& pairs, const std::vector<pano_scene::Shot>& s) {
  const double f = kFocal;  // detection pixels equal photo pixels at 1600 wide
  double worst = 0;
  for (const auto& m : pairs) {
    const auto& h = m.h.h;
    const auto r = pano::geom::closest_rotation({h[0], h[1], h[2] / f, h[3], h[4], h[5] / f, f * h[6], f * h[7], h[8]});
    if (!r) return 180;
    const auto truth = pano::geom::mul(pano_scene::shot_rotation(s[m.j]),
                                       pano::geom::transpose(pano_scene::shot_rotation(s[m.i])));
    const auto d = pano::geom::mul(*r, pano::geom::transpose(truth));
    worst = std::max(worst, std::acos(std::clamp((d[0] + d[4] + d[8] - 1) / 2, -1.0, 1.0)) * 180 / kPi);
  }
  return worst;
}

void BM_PanoFeaturesAndPairs10_vs_Cpfind(benchmark::State& state) {
  const auto s = shots();
  const auto p = photos(s);
  const auto dir = std::filesystem::temp_directory_path() / ("kestrava-pano-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string files;
  for (size_t k = 0; k < p.size(); ++k) {
    const auto path = dir / ("photo" + std::to_string(k) + ".tif");
    if (!write_tiff16(path, p[k])) state.SkipWithError("TIFF write failed");
    files += " " + path.string();
  }
  const double hfov = 2 * std::atan(double(W) / 2 / kFocal) * 180 / kPi;
  const auto project = dir / "photos.pto", found = dir / "found.pto";
  const bool made = std::system(("pto_gen -f " + std::to_string(hfov) + " -o " + project.string() + files +
                                 " >/dev/null 2>&1").c_str()) == 0;
  const std::string cpfind = "cpfind -o " + found.string() + " " + project.string() + " >/dev/null 2>&1";
  std::vector<double> ours, theirs;
  std::vector<pano::PairMatch> pairs;
  bool cpfind_ok = made;
  for (auto _ : state) {
    bench_timing::alternate_rounds(
        1, [&] { pairs = features_and_pairs(p); },
        [&] { cpfind_ok = made && std::system(cpfind.c_str()) == 0; }, ours, theirs);
    state.SetIterationTime(ours.back());
  }
  state.counters["ratio_to_cpfind"] = bench_timing::median(ours) / bench_timing::median(theirs);
  state.counters["ours_s"] = bench_timing::median(ours);
  state.counters["cpfind_s"] = bench_timing::median(theirs);
  state.counters["ours_pairs"] = double(pairs.size());
  state.counters["cpfind_pairs"] = cpfind_ok ? double(control_point_pairs(found)) : -1.0;
  state.counters["ours_worst_rotation_deg"] = worst_rotation_error(pairs, s);
  if (!cpfind_ok) state.SkipWithError("pto_gen or cpfind failed or is not installed");
  std::filesystem::remove_all(dir);
}

}  // namespace

BENCHMARK(BM_PanoFeaturesAndPairs10_vs_Cpfind)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
