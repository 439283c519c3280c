// Panorama features and pair registration of ten photos (1600 x 1067, one row panning 0.4 radians a step, about
// 60 % overlap between neighbours, exposures varying by a stop) from the panorama tests' scene. The reference is
// cpfind finding control points between all pairs of the same photos, written as 16-bit linear TIFFs, in the
// same run; its project is made by pto_gen beforehand and not timed. Both sides read the photos from those files
// and write what they found to a file (ours each pair's homography and matched points), and which goes first
// alternates from one iteration to the next; the load is printed at the start and the end. Both sides' pairs are
// counted, and our pairs' relative rotations are checked against the cameras that took the photos.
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

#include "machine_load.h"
#include "merge/pano_entry.h"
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

// The photos read back from their TIFFs as half floats, side by side; none when one cannot be read.
std::vector<merge::PanoPhoto> read_photos(const std::vector<std::filesystem::path>& paths) {
  std::vector<merge::PanoPhoto> out(paths.size());
  std::vector<uint8_t> ok(paths.size(), 0);
  tbb::parallel_for(size_t(0), paths.size(), [&](size_t k) {
    TIFF* t = TIFFOpen(paths[k].c_str(), "r");
    if (!t) return;
    uint32_t w = 0, h = 0;
    uint16_t spp = 0, bps = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
    if (bps == 16 && spp >= 3) {
      std::vector<Rgb> px(uint64_t(w) * h);
      std::vector<uint16_t> row(TIFFScanlineSize(t) / 2);
      uint32_t y = 0;
      for (; y < h && TIFFReadScanline(t, row.data(), y, 0) >= 0; ++y)
        for (uint64_t x = 0; x < w; ++x)
          for (int c = 0; c < 3; ++c) px[y * uint64_t(w) + x][c] = float(row[x * spp + c]) / 65535.0f;
      if (y == h) {
        out[k] = merge::to_half_rgb(px, w, h, 1.0f);
        ok[k] = 1;
      }
    }
    TIFFClose(t);
  });
  if (!std::all_of(ok.begin(), ok.end(), [](uint8_t v) { return v != 0; })) return {};
  return out;
}

// Each pair as a line of its photos and homography, then its matched points, a line each.
bool write_pairs(const std::filesystem::path& path, const std::vector<pano::PairMatch>& pairs) {
  std::ofstream f(path);
  for (const auto& m : pairs) {
    f << "pair " << m.i << ' ' << m.j;
    for (double v : m.h.h) f << ' ' << v;
    f << '\n';
    for (size_t k = 0; k < m.a.size() && k < m.b.size(); ++k)
      f << "point " << m.a[k].x << ' ' << m.a[k].y << ' ' << m.b[k].x << ' ' << m.b[k].y << '\n';
  }
  return bool(f.flush());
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
  const bench_load::Watch load(__func__);
  const auto s = shots();
  const auto dir = std::filesystem::temp_directory_path() / ("kestrava-pano-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string files;
  std::vector<std::filesystem::path> paths;
  {
    const auto p = photos(s);
    for (size_t k = 0; k < p.size(); ++k) {
      paths.push_back(dir / ("photo" + std::to_string(k) + ".tif"));
      if (!write_tiff16(paths.back(), p[k])) state.SkipWithError("TIFF write failed");
      files += ' ';
      files += paths.back().string();
    }
  }
  const double hfov = 2 * std::atan(double(W) / 2 / kFocal) * 180 / kPi;
  const auto project = dir / "photos.pto", found = dir / "found.pto";
  const bool made = std::system(("pto_gen -f " + std::to_string(hfov) + " -o " + project.string() + files +
                                 " >/dev/null 2>&1").c_str()) == 0;
  const std::string cpfind = "cpfind -o " + found.string() + " " + project.string() + " >/dev/null 2>&1";
  std::vector<double> ours, theirs;
  std::vector<pano::PairMatch> pairs;
  bool ours_ok = true, cpfind_ok = made;
  for (auto _ : state) {
    bench_timing::alternate_rounds(
        1,
        [&] {
          const auto p = read_photos(paths);
          ours_ok = !p.empty();
          if (!ours_ok) return;
          pairs = features_and_pairs(p);
          ours_ok = write_pairs(dir / "pairs.txt", pairs);
        },
        [&] { cpfind_ok = made && std::system(cpfind.c_str()) == 0; }, ours, theirs);
    state.SetIterationTime(ours.back());
  }
  load.report(state);
  if (!ours_ok) state.SkipWithError("the photos were not read or the pairs not written");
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

BENCHMARK(BM_PanoFeaturesAndPairs10_vs_Cpfind)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);
