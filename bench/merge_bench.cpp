// HDR merge on synthetic 24 MP brackets (6000 x 4000): ten photos a stop apart, aligned with ghost removal at
// Medium, and three photos two stops apart. The reference is enfuse fusing the same frames, written as 16-bit sRGB
// TIFFs, in the same run. Both sides read those files from disk and write their result to a file (ours the linear
// merge as a float TIFF), and which goes first alternates from one iteration to the next. Enfuse makes a display
// image, not linear light, so the two are compared on time, and each output's quality against the scene is its
// rank correlation with the scene's radiance over a sample of pixels (1 keeps every brightness order). The
// ten-photo merge's peak resident size is measured in a child process against the merge's own accounting of the
// pixel memory. The load is printed at the start and the end of each.
#include <benchmark/benchmark.h>
#include <tbb/parallel_for.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "color/space.h"
#include "child_peak.h"
#include "machine_load.h"
#include "merge/hdr_entry.h"
#include "merge/hdr_merge.h"
#include "merge/hdr_scene.h"
#include "raster/job.h"
#include "timing.h"

namespace {

constexpr uint64_t W = 6000, H = 4000;

// The merge tests' scene (blocks over -7..+7 stops, a sun at 2^12, flat patches), the border repeated.
float radiance(int64_t x, int64_t y) {
  x = std::clamp<int64_t>(x, 0, int64_t(W) - 1);
  y = std::clamp<int64_t>(y, 0, int64_t(H) - 1);
  return hdr_scene::radiance_at(uint64_t(x), uint64_t(y), W, H);
}

float exposure_of(int k, int n, float step) { return std::exp2(step * (float(k) - float(n - 1) / 2.0f)) / 16.0f; }

// Photo k of n: exposure `step` stops from its neighbours around 1/16; when `moving`, shifted by a few whole
// pixels, with a square that moves across the frame between photos.
merge::HdrFrame photograph(int k, int n, float step, bool moving) {
  merge::HdrFrame f;
  f.width = W;
  f.height = H;
  f.exposure = exposure_of(k, n, step);
  const int dx = moving ? (k * 7) % 5 - 2 : 0, dy = moving ? (k * 3) % 5 - 2 : 0;
  const int64_t ox = 1000 + int64_t(k) * 150, oy = 2800, side = moving ? 300 : 0;
  f.pixels.resize(W * H);
  tbb::parallel_for(uint64_t(0), H, [&](uint64_t y) {
    for (uint64_t x = 0; x < W; ++x) {
      const int64_t sx = int64_t(x) - dx, sy = int64_t(y) - dy;
      float l = radiance(sx, sy);
      if (sx >= ox && sx < ox + side && sy >= oy && sy < oy + side) l = 0.5f;
      const float v = hdr_scene::sample(l * f.exposure);
      f.pixels[y * W + x] = {v, v, v};
    }
  });
  return f;
}

std::vector<merge::HdrFrame> bracket(int n, float step, bool moving) {
  std::vector<merge::HdrFrame> frames;
  for (int k = 0; k < n; ++k) frames.push_back(photograph(k, n, step, moving));
  return frames;
}

merge::HdrMerged run_merge(const std::vector<merge::HdrFrame>& frames, bool align, merge::GhostLevel ghost) {
  auto progress = Job::create();
  auto out = job::run(progress, false, [&] { return merge::merge_exposures(frames, align, ghost, *progress, 0, 1); });
  if (!out) {
    std::fprintf(stderr, "merge failed: kind %d %s\n", int(out.error().kind), out.error().text.c_str());
    std::exit(1);
  }
  return std::move(*out);
}

uint16_t srgb16(float v) { return uint16_t(std::lround(color::srgb_encode(std::clamp(v, 0.0f, 1.0f)) * 65535.0f)); }

bool write_tiff16(const std::filesystem::path& path, const merge::HdrFrame& f) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) return false;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(f.width));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(f.height));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 64);
  std::vector<uint16_t> row(f.width * 3);
  bool ok = true;
  for (uint64_t y = 0; y < f.height && ok; ++y) {
    for (uint64_t x = 0; x < f.width; ++x)
      for (int c = 0; c < 3; ++c) row[x * 3 + c] = srgb16(f.pixels[y * f.width + x][c]);
    ok = TIFFWriteScanline(t, row.data(), uint32_t(y), 0) >= 0;
  }
  TIFFClose(t);
  return ok;
}

// A frame read back from its 16-bit sRGB TIFF, linear again; the frames are read side by side.
bool read_frames(const std::vector<std::filesystem::path>& paths, const std::vector<float>& exposures,
                 std::vector<merge::HdrFrame>& frames) {
  static const std::vector<float> linear = [] {
    std::vector<float> t(65536);
    for (size_t i = 0; i < t.size(); ++i) t[i] = color::srgb_decode(float(i) / 65535.0f);
    return t;
  }();
  frames.assign(paths.size(), {});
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
    merge::HdrFrame& f = frames[k];
    if (bps == 16 && spp >= 3) {
      f.width = w;
      f.height = h;
      f.exposure = exposures[k];
      f.pixels.resize(uint64_t(w) * h);
      std::vector<uint16_t> row(TIFFScanlineSize(t) / 2);
      uint32_t y = 0;
      for (; y < h && TIFFReadScanline(t, row.data(), y, 0) >= 0; ++y)
        for (uint64_t x = 0; x < w; ++x)
          f.pixels[y * uint64_t(w) + x] = {linear[row[x * spp]], linear[row[x * spp + 1]], linear[row[x * spp + 2]]};
      ok[k] = y == h;
    }
    TIFFClose(t);
  });
  return std::all_of(ok.begin(), ok.end(), [](uint8_t v) { return v != 0; });
}

// The merge's linear result as a float RGB TIFF.
bool write_float_tiff(const std::filesystem::path& path, const merge::HdrMerged& m) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) return false;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(W));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(H));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 32);
  TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
  bool ok = m.pixels.size() == W * H;
  static_assert(sizeof(m.pixels[0]) == 3 * sizeof(float));
  for (uint64_t y = 0; y < H && ok; ++y)
    ok = TIFFWriteScanline(t, const_cast<float*>(m.pixels[y * W].data()), uint32_t(y), 0) >= 0;
  TIFFClose(t);
  return ok;
}

// Luminance of a 16-bit RGB TIFF at the sampled pixels (empty when it cannot be read).
std::vector<float> tiff_sample(const std::filesystem::path& path, const std::vector<uint64_t>& at) {
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (!t) return {};
  uint32_t w = 0, h = 0;
  uint16_t spp = 0, bps = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
  std::vector<float> out;
  if (w == W && h == H && bps == 16 && spp >= 3) {
    std::vector<uint16_t> row(TIFFScanlineSize(t) / 2);
    uint64_t next = 0;
    out.reserve(at.size());
    for (uint32_t y = 0; y < h && next < at.size(); ++y) {
      // Every row in order: compressed strips cannot be read at random.
      if (TIFFReadScanline(t, row.data(), y, 0) < 0) break;
      for (; next < at.size() && at[next] / W == y; ++next) {
        const uint64_t x = at[next] % W;
        out.push_back(float(row[x * spp] + row[x * spp + 1] + row[x * spp + 2]));
      }
    }
  }
  TIFFClose(t);
  if (out.size() != at.size()) {
    std::fprintf(stderr, "fused TIFF not read: %u x %u, %u bits, %u samples\n", w, h, bps, spp);
    out.clear();
  }
  return out;
}

// Sorted pixel indices spread over the frame, away from the border the shifts disturb and from the moving square's
// path, where the scene holds radiance the brackets cover: some signal in the brightest photo, none clipped in the
// darkest.
std::vector<uint64_t> sample_points(int n, float step) {
  const float brightest = exposure_of(n - 1, n, step), darkest = exposure_of(0, n, step);
  std::vector<uint64_t> at;
  for (uint64_t y = 8; y < H - 8; y += 37)
    for (uint64_t x = 8; x < W - 8; x += 41) {
      if (y >= 2780 && y < 3120) continue;
      const float l = radiance(int64_t(x), int64_t(y));
      if (l * brightest >= 64.0f / 16383.0f && l * darkest < 0.9f) at.push_back(y * W + x);
    }
  return at;
}

std::vector<double> ranks(const std::vector<float>& v) {
  std::vector<uint64_t> order(v.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](uint64_t a, uint64_t b) { return v[a] < v[b]; });
  std::vector<double> r(v.size());
  for (uint64_t i = 0; i < order.size();) {
    uint64_t j = i;
    while (j + 1 < order.size() && v[order[j + 1]] == v[order[i]]) ++j;
    for (uint64_t k = i; k <= j; ++k) r[order[k]] = double(i + j) / 2.0;  // ties share their mean rank
    i = j + 1;
  }
  return r;
}

double rank_correlation(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  const auto ra = ranks(a), rb = ranks(b);
  const double mean = double(a.size() - 1) / 2.0;
  double num = 0, da = 0, db = 0;
  for (uint64_t i = 0; i < a.size(); ++i) {
    num += (ra[i] - mean) * (rb[i] - mean);
    da += (ra[i] - mean) * (ra[i] - mean);
    db += (rb[i] - mean) * (rb[i] - mean);
  }
  return num / std::sqrt(da * db);
}

// Radiance of the reference photo's scene at the sampled pixels (the merge's grid is the reference's).
std::vector<float> scene_sample(const std::vector<uint64_t>& at, int reference, bool moving) {
  const int dx = moving ? (reference * 7) % 5 - 2 : 0, dy = moving ? (reference * 3) % 5 - 2 : 0;
  std::vector<float> out;
  for (uint64_t i : at) out.push_back(radiance(int64_t(i % W) - dx, int64_t(i / W) - dy));
  return out;
}

void compare_with_enfuse(benchmark::State& state, const char* name, int n, float step, bool align,
                         merge::GhostLevel ghost) {
  const bench_load::Watch load(name);
  const bool moving = align;
  const auto dir = std::filesystem::temp_directory_path() / ("kestrava-merge-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string cmd = "enfuse -o " + (dir / "fused.tif").string();
  std::vector<std::filesystem::path> paths;
  std::vector<float> exposures;
  for (int k = 0; k < n; ++k) {
    // One frame in memory at a time: the sides find theirs on disk.
    const auto p = dir / ("frame" + std::to_string(k) + ".tif");
    if (!write_tiff16(p, photograph(k, n, step, moving))) state.SkipWithError("TIFF write failed");
    cmd += ' ';
    cmd += p.string();
    paths.push_back(p);
    exposures.push_back(exposure_of(k, n, step));
  }
  cmd += " >/dev/null 2>&1";
  std::vector<double> ours, theirs;
  merge::HdrMerged merged;
  bool ours_ok = true, enfuse_ok = true;
  for (auto _ : state) {
    bench_timing::alternate_rounds(
        1,
        [&] {
          std::vector<merge::HdrFrame> frames;
          ours_ok = read_frames(paths, exposures, frames);
          if (!ours_ok) return;
          merged = run_merge(frames, align, ghost);
          frames.clear();
          ours_ok = write_float_tiff(dir / "merged.tif", merged);
        },
        [&] { enfuse_ok = std::system(cmd.c_str()) == 0; }, ours, theirs);
    state.SetIterationTime(ours.back());
  }
  load.report(state);
  if (!ours_ok) {
    state.SkipWithError("the frames were not read or the merge not written");
    std::filesystem::remove_all(dir);
    return;
  }
  const auto at = sample_points(n, step);
  const auto scene = scene_sample(at, int(merged.reference), moving);
  std::vector<float> mine;
  double err = 0;
  for (uint64_t k = 0; k < at.size(); ++k) {
    const auto& p = merged.pixels[at[k]];
    mine.push_back(p[0] + p[1] + p[2]);
  }
  // Our output is linear on the common scale: its 99th-percentile error in stops after one overall scale.
  std::vector<float> logs;
  for (uint64_t k = 0; k < at.size(); ++k) logs.push_back(std::log2(std::max(mine[k] / 3.0f, 1e-12f) / scene[k]));
  std::vector<float> sorted = logs;
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  const float offset = sorted[sorted.size() / 2];
  std::vector<float> dev;
  for (float l : logs) dev.push_back(std::abs(l - offset));
  std::nth_element(dev.begin(), dev.begin() + dev.size() * 99 / 100, dev.end());
  err = dev[dev.size() * 99 / 100];
  const auto fused = enfuse_ok ? tiff_sample(dir / "fused.tif", at) : std::vector<float>{};
  state.counters["ratio_to_enfuse"] = bench_timing::median(ours) / bench_timing::median(theirs);
  state.counters["ours_s"] = bench_timing::median(ours);
  state.counters["enfuse_s"] = bench_timing::median(theirs);
  state.counters["ours_rank_corr"] = rank_correlation(mine, scene);
  state.counters["ours_p99_err_stops"] = err;
  state.counters["enfuse_rank_corr"] = fused.empty() ? -1.0 : rank_correlation(fused, scene);
  if (!enfuse_ok) state.SkipWithError("enfuse failed or is not installed");
  std::filesystem::remove_all(dir);
}

void BM_Merge10x24MP_AlignGhostMedium_vs_Enfuse(benchmark::State& state) {
  compare_with_enfuse(state, __func__, 10, 1.0f, true, merge::GhostLevel::Medium);
}
void BM_Merge3x24MP_vs_Enfuse(benchmark::State& state) {
  compare_with_enfuse(state, __func__, 3, 2.0f, false, merge::GhostLevel::Off);
}

// The child makes the frames and merges them; only the merge's own memory is set against the accounting.
void BM_Merge10x24MP_PeakMemory(benchmark::State& state) {
  const bench_load::Watch load(__func__);
  for (auto _ : state) {
    const auto peak = bench_memory::child_peak_bytes([](auto mark) {
      mark();
      const auto frames = bracket(10, 1.0f, true);
      const auto merged = run_merge(frames, true, merge::GhostLevel::Medium);
      benchmark::DoNotOptimize(merged.pixels.data());
      return true;
    });
    if (!peak) {
      state.SkipWithError("child merge failed");
      break;
    }
    const double planned = double(merge::hdr_pixel_memory(10, W, H, true, merge::GhostLevel::Medium));
    state.counters["peak_GB"] = *peak / 1e9;
    state.counters["accounted_GB"] = planned / 1e9;
    state.counters["peak_over_accounted"] = *peak / planned;
  }
  load.report(state);
}

}  // namespace

// The memory first, before this process holds any frames the child would inherit.
BENCHMARK(BM_Merge10x24MP_PeakMemory)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_Merge3x24MP_vs_Enfuse)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(2);
BENCHMARK(BM_Merge10x24MP_AlignGhostMedium_vs_Enfuse)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(2);
