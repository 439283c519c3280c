// Kestrava against reference implementations in one process, on one generated photo-like 6000 x 4000 16-bit
// RGBA image: libvips (from memory, the operation, written to memory, operation cache off) for the display
// conversion, the relative ICC route and the filters' peak memory and time (Gaussian blur against libvips' default
// integer mask and its float one, Median against vips_median, Motion Blur against vips_conv with a line mask);
// lcms2 alone on every core for RGB to CMYK to RGB;
// a parallel memcpy of the same bytes for filling and the 16-bit/float conversions; libvips' ppm loader (from
// memory, to memory) for reading raw pixmaps at maxval 255 and 65535.
//
// Every benchmark runs the two sides alternately (which one goes first alternates too) and reports the median of
// each side; the ratio is ours / reference, so below 1 means Kestrava is ahead. The peak-memory benchmark
// reports the growth of the resident set's high-water mark of each side over its resident size at the start.
// A table of all ratios is printed at the end, with the load average before and after.
#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <malloc.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <vips/vips.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "base/numeric.h"
#include "color/cmyk.h"
#include "lcms_round_trip.h"
#include "color/convert.h"
#include "filters/filters.h"
#include "io/codecs.h"
#include "raster/pool.h"
#include "raster/raster.h"
#include "photo_like.h"

namespace {

constexpr int ROUNDS = 7;
// The memory-bound paths take tens of milliseconds, where a busy machine scatters single runs most.
constexpr int SHORT_ROUNDS = 21;

using namespace bench_photo_like;

std::string prophoto_icc_path() {
  static const std::string path = [] {
    const std::string dir = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
    const std::string p = dir + "/kestrava-bench-prophoto-" + std::to_string(getpid()) + ".icc";
    const std::vector<uint8_t> icc = color::icc_profile_bytes(Space::ProPhoto);
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(icc.data()), static_cast<std::streamsize>(icc.size()));
    return p;
  }();
  return path;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0.0;
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

double load1() {
  double l[1] = {0.0};
  return getloadavg(l, 1) == 1 ? l[0] : -1.0;
}

struct Row {
  double ours = 0.0, ref = 0.0, ratio = 0.0;
  std::string unit;
};
std::map<std::string, Row>& table() {
  static std::map<std::string, Row> t;
  return t;
}

// Runs the two sides alternately, `rounds` times each after one warm-up of each, and records the medians.
void compare(benchmark::State& state, const std::string& name, const std::function<void()>& ours,
             const std::function<bool()>& reference, int rounds = ROUNDS) {
  ours();
  if (!reference()) {
    state.SkipWithError("the reference run failed");
    return;
  }
  std::vector<double> a, b;
  for (auto _ : state) {
    for (int round = 0; round < rounds; ++round) {
      auto run_ours = [&] {
        auto t0 = std::chrono::steady_clock::now();
        ours();
        a.push_back(seconds_since(t0));
      };
      auto run_ref = [&] {
        auto t0 = std::chrono::steady_clock::now();
        reference();
        b.push_back(seconds_since(t0));
      };
      if (round % 2 == 0) {
        run_ours();
        run_ref();
      } else {
        run_ref();
        run_ours();
      }
    }
    state.SetIterationTime(median(a));
  }
  const double ma = median(a), mb = median(b);
  state.counters["ours_ms"] = ma * 1e3;
  state.counters["ref_ms"] = mb * 1e3;
  state.counters["ratio"] = ma / mb;
  state.counters["load1"] = load1();
  table()[name] = Row{ma * 1e3, mb * 1e3, ma / mb, "ms"};
}

// --- libvips ---

VipsImage* vips_input() {
  const std::vector<Rgba16>& px = image16_flat();
  VipsImage* raw = vips_image_new_from_memory(px.data(), px.size() * sizeof(Rgba16), static_cast<int>(W),
                                              static_cast<int>(H), 4, VIPS_FORMAT_USHORT);
  if (!raw) return nullptr;
  VipsImage* in = nullptr;
  if (vips_copy(raw, &in, "interpretation", VIPS_INTERPRETATION_RGB16, nullptr)) in = nullptr;
  g_object_unref(raw);
  return in;
}

// in -> op -> memory; the bytes are handed to `keep` (freed right away when it is null).
bool vips_run(const std::function<int(VipsImage*, VipsImage**)>& op, void** keep = nullptr) {
  VipsImage* in = vips_input();
  if (!in) return false;
  VipsImage* out = nullptr;
  const int rc = op(in, &out);
  g_object_unref(in);
  if (rc || !out) return false;
  size_t size = 0;
  void* bytes = vips_image_write_to_memory(out, &size);
  g_object_unref(out);
  if (!bytes) return false;
  if (keep)
    *keep = bytes;
  else
    g_free(bytes);
  return true;
}

int vips_icc_to_srgb(VipsImage* in, VipsImage** out, int depth) {
  return vips_icc_transform(in, out, "srgb", "input_profile", prophoto_icc_path().c_str(), "embedded", FALSE,
                            "intent", VIPS_INTENT_RELATIVE, "depth", depth, nullptr);
}

constexpr double BLUR_SIGMA = 10.0;

int vips_blur_float(VipsImage* in, VipsImage** out) {
  return vips_gaussblur(in, out, BLUR_SIGMA, "precision", VIPS_PRECISION_FLOAT, nullptr);
}
// libvips' default: an integer approximation of the mask, which needs less memory.
int vips_blur_default(VipsImage* in, VipsImage** out) { return vips_gaussblur(in, out, BLUR_SIGMA, nullptr); }

// --- the five paths ---

void BM_Display(benchmark::State& state) {
  const RasterRgba16& img = image16();
  compare(
      state, "display: ProPhoto Rgba16 to dithered 8-bit sRGB / vips_icc_transform depth 8",
      [&] {
        std::vector<uint8_t> bytes = color::display_rgb_rows_rgba8(img, Space::ProPhoto, false);
        benchmark::DoNotOptimize(bytes.data());
      },
      [] { return vips_run([](VipsImage* in, VipsImage** out) { return vips_icc_to_srgb(in, out, 8); }); });
}

void BM_IccRelative(benchmark::State& state) {
  const RasterRgba16& img = image16();
  compare(
      state, "ICC relative: ProPhoto to sRGB, 16-bit / vips_icc_transform depth 16",
      [&] {
        Result<RasterRgba16> out = color::convert_space_tiles(img, Space::ProPhoto, Space::Srgb, true);
        benchmark::DoNotOptimize(out);
      },
      [] { return vips_run([](VipsImage* in, VipsImage** out) { return vips_icc_to_srgb(in, out, 16); }); });
}

void BM_CmykRoundTrip(benchmark::State& state) {
  const RasterRgba16& img = image16();
  const std::vector<Rgba16>& src = image16_flat();
  std::vector<Rgba16> dst(src.size());
  const cmyk::CmykTransforms& tr = cmyk::transforms(Space::Srgb);
  // lcms2 alone: the same two float transforms over the whole image, on every core (TBB's default arena).
  auto lcms_alone = [&] {
    lcms_round_trip(tr, src.data(), dst.data(), W, H);
    benchmark::DoNotOptimize(dst.data());
    return true;
  };
  compare(
      state, "CMYK: sRGB Rgba16 to CMYK and back / lcms2 float transforms on all cores",
      [&] {
        auto [colour, black] = cmyk::image_from_rgb_with_k(img, Space::Srgb);
        RasterRgba16 back = cmyk::image_to_rgb(colour, &black, Space::Srgb);
        benchmark::DoNotOptimize(back.tiles.data());
      },
      lcms_alone);
}

// A parallel memcpy of `bytes` bytes on every core, into a buffer that is already mapped.
struct Memcpy {
  std::vector<uint8_t> src, dst;
  explicit Memcpy(size_t bytes) : src(bytes, 1), dst(bytes, 0) {}
  bool operator()() {
    const size_t chunk = 1 << 20;
    tbb::parallel_for(tbb::blocked_range<size_t>(0, (src.size() + chunk - 1) / chunk),
                      [&](const tbb::blocked_range<size_t>& r) {
                        for (size_t i = r.begin(); i != r.end(); ++i) {
                          const size_t b = i * chunk, e = std::min(src.size(), b + chunk);
                          std::memcpy(dst.data() + b, src.data() + b, e - b);
                        }
                      });
    benchmark::DoNotOptimize(dst.data());
    return true;
  }
};

void BM_Fill(benchmark::State& state) {
  Memcpy copy(W * H * sizeof(Rgba16));
  compare(
      state, "fill: a new Rgba16 raster pixel by pixel (from_fn) / parallel memcpy of its bytes",
      [] {
        RasterRgba16 r = from_fn<Rgba16>(W, H, Rgba16{}, [](uint64_t x, uint64_t y) {
          return Rgba16{uint16_t(x), uint16_t(y), uint16_t(x ^ y), 65535};
        });
        benchmark::DoNotOptimize(r.tiles.data());
      },
      std::ref(copy), SHORT_ROUNDS);
}

void BM_ToF32(benchmark::State& state) {
  const RasterRgba16& img = image16();
  Memcpy copy(W * H * sizeof(RgbaF32));
  compare(
      state, "convert Rgba16 to f32 / parallel memcpy of the f32 bytes",
      [&] {
        RasterRgbaF32 r = to_rgba_f32(img);
        benchmark::DoNotOptimize(r.tiles.data());
      },
      std::ref(copy), SHORT_ROUNDS);
}

void BM_To16(benchmark::State& state) {
  static const RasterRgbaF32 f = to_rgba_f32(image16());
  Memcpy copy(W * H * sizeof(RgbaF32));
  compare(
      state, "convert f32 to Rgba16 / parallel memcpy of the f32 bytes",
      [&] {
        RasterRgba16 r = to_rgba16(f);
        benchmark::DoNotOptimize(r.tiles.data());
      },
      std::ref(copy), SHORT_ROUNDS);
}

// --- peak memory of a full-resolution filter ---

size_t status_kib(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(key);
  while (std::getline(f, line))
    if (line.compare(0, n, key) == 0) return std::strtoull(line.c_str() + n + 1, nullptr, 10);
  return 0;
}

// Gives freed memory back and restarts the high-water mark; returns the resident size now (KiB).
size_t settle() {
  ResizedRasterCache::clear();  // also returns recycled tile buffers
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  return status_kib("VmRSS:");
}

// Growth of the peak resident size while `run` runs and holds its result (MiB).
double peak_growth_mib(const std::function<void()>& run) {
  const size_t before = settle();
  run();
  const size_t peak = status_kib("VmHWM:");
  return peak > before ? static_cast<double>(peak - before) / 1024.0 : 0.0;
}

constexpr float MEDIAN_RADIUS = 3.0f;
constexpr float MOTION_LENGTH = 25.0f;

// A one-pixel line of ones, `length` samples long through the centre at `degrees` (0 horizontal, 90 vertical,
// y down as in the image): libvips has no motion blur, and this mask averages along the same movement.
VipsImage* line_mask(float degrees, float length) {
  const double rad = degrees * 3.14159265358979 / 180.0;
  const double dx = std::cos(rad), dy = -std::sin(rad);
  const int half = static_cast<int>(std::ceil(length / 2.0));
  const int side = 2 * half + 1;
  VipsImage* m = vips_image_new_matrix(side, side);
  if (!m) return nullptr;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) *VIPS_MATRIX(m, x, y) = 0.0;
  const int steps = static_cast<int>(std::ceil(length)) * 4;
  for (int i = 0; i <= steps; ++i) {
    const double t = (static_cast<double>(i) / steps - 0.5) * (length - 1.0);
    *VIPS_MATRIX(m, half + static_cast<int>(std::lround(t * dx)), half + static_cast<int>(std::lround(t * dy))) = 1.0;
  }
  double ones = 0.0;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) ones += *VIPS_MATRIX(m, x, y);
  vips_image_set_double(m, "scale", ones);
  vips_image_set_double(m, "offset", 0.0);
  return m;
}

int vips_line_conv(VipsImage* in, VipsImage** out, float degrees) {
  VipsImage* mask = line_mask(degrees, MOTION_LENGTH);
  if (!mask) return -1;
  const int rc = vips_conv(in, out, mask, "precision", VIPS_PRECISION_INTEGER, nullptr);
  g_object_unref(mask);
  return rc;
}

struct FilterCase {
  std::string ours, reference;
  Filter filter;
  std::function<int(VipsImage*, VipsImage**)> vips;
};

const std::vector<FilterCase>& filter_cases() {
  static const std::vector<FilterCase> cases = {
      {"Gaussian sigma 10", "vips_gaussblur (default precision)", Filter::Gaussian{static_cast<float>(BLUR_SIGMA)},
       vips_blur_default},
      {"Gaussian sigma 10", "vips_gaussblur (float precision)", Filter::Gaussian{static_cast<float>(BLUR_SIGMA)},
       vips_blur_float},
      {"Median radius 3", "vips_median 7 x 7", Filter::Median{MEDIAN_RADIUS},
       [](VipsImage* in, VipsImage** out) { return vips_median(in, out, 7, nullptr); }},
      {"Motion Blur 30 deg length 25", "vips_conv, line mask at 30 deg",
       Filter::Motion{30.0f, MOTION_LENGTH}, [](VipsImage* in, VipsImage** out) { return vips_line_conv(in, out, 30.0f); }},
      {"Motion Blur 75 deg length 25", "vips_conv, line mask at 75 deg",
       Filter::Motion{75.0f, MOTION_LENGTH}, [](VipsImage* in, VipsImage** out) { return vips_line_conv(in, out, 75.0f); }},
  };
  return cases;
}

void BM_FilterPeakMemory(benchmark::State& state) {
  const FilterCase& fc = filter_cases().at(static_cast<size_t>(state.range(0)));
  const RasterRgba16& img = image16();
  std::vector<double> a, b, ta, tb;
  auto ours = [&] {
    a.push_back(peak_growth_mib([&] {
      auto t0 = std::chrono::steady_clock::now();
      RasterRgba16 out = apply_filter_full_resolution(fc.filter, img);
      ta.push_back(seconds_since(t0));
      benchmark::DoNotOptimize(out.tiles.data());
    }));
  };
  bool ok = true;
  auto ref = [&] {
    b.push_back(peak_growth_mib([&] {
      void* bytes = nullptr;
      auto t0 = std::chrono::steady_clock::now();
      ok = ok && vips_run(fc.vips, &bytes);
      tb.push_back(seconds_since(t0));
      g_free(bytes);
    }));
  };
  (void)image16_flat();
  for (auto _ : state) {
    for (int round = 0; round < 5; ++round) {
      if (round % 2 == 0) {
        ours();
        ref();
      } else {
        ref();
        ours();
      }
    }
    state.SetIterationTime(median(ta));
  }
  if (!ok) {
    state.SkipWithError("the libvips reference failed");
    return;
  }
  state.counters["ours_MiB"] = median(a);
  state.counters["ref_MiB"] = median(b);
  state.counters["memory_ratio"] = median(a) / median(b);
  state.counters["time_ratio"] = median(ta) / median(tb);
  state.counters["load1"] = load1();
  table()["filter peak memory: " + fc.ours + " / " + fc.reference] = Row{median(a), median(b), median(a) / median(b), "MiB"};
  table()["filter time: " + fc.ours + " / " + fc.reference] =
      Row{median(ta) * 1e3, median(tb) * 1e3, median(ta) / median(tb), "ms"};
}

// --- PNM reading ---

// A raw pixmap of the photo's size at maxval 255 (8 bits) or 65535 (16 bits), from the photo's samples.
const std::vector<uint8_t>& pnm_file(bool sixteen) {
  static std::vector<uint8_t> files[2];
  std::vector<uint8_t>& f = files[sixteen ? 1 : 0];
  if (!f.empty()) return f;
  const std::string head = "P6\n" + std::to_string(W) + " " + std::to_string(H) + "\n" + (sixteen ? "65535" : "255") + "\n";
  f.assign(head.begin(), head.end());
  f.reserve(head.size() + W * H * 3 * (sixteen ? 2 : 1));
  for (const Rgba16& p : image16_flat())
    for (uint16_t v : {p.r, p.g, p.b}) {
      if (sixteen) f.push_back(uint8_t(v >> 8));
      f.push_back(sixteen ? uint8_t(v & 0xFF) : uint8_t(v >> 8));
    }
  return f;
}

void BM_PnmRead(benchmark::State& state) {
  const bool sixteen = state.range(0) == 1;
  const std::vector<uint8_t>& file = pnm_file(sixteen);
  compare(
      state,
      std::string("PNM read: raw pixmap, maxval ") + (sixteen ? "65535" : "255") +
          " (make_pnm_decoder + decode) / vips_ppmload_source to memory",
      [&] {
        auto d = io::make_pnm_decoder(file, io::DecodeLimits{});
        if (!d) std::abort();
        auto im = (*d)->decode();
        if (!im) std::abort();
        benchmark::DoNotOptimize(sixteen ? static_cast<void*>(im->u16.data()) : static_cast<void*>(im->u8.data()));
      },
      [&] {
        VipsSource* src = vips_source_new_from_memory(file.data(), file.size());
        if (!src) return false;
        VipsImage* out = nullptr;
        const int rc = vips_ppmload_source(src, &out, nullptr);
        g_object_unref(src);
        if (rc != 0) return false;
        size_t size = 0;
        void* bytes = vips_image_write_to_memory(out, &size);
        g_object_unref(out);
        if (!bytes) return false;
        benchmark::DoNotOptimize(bytes);
        g_free(bytes);
        return true;
      },
      SHORT_ROUNDS);
}

}  // namespace

BENCHMARK(BM_PnmRead)->Name("compare/pnm_read")->DenseRange(0, 1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Display)->Name("compare/display")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IccRelative)->Name("compare/icc_relative")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CmykRoundTrip)->Name("compare/cmyk")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fill)->Name("compare/fill")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToF32)->Name("compare/to_f32")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_To16)->Name("compare/to_rgba16")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterPeakMemory)
    ->Name("compare/filter_memory")
    ->DenseRange(0, 4)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0])) return 1;
  vips_cache_set_max(0);
  const double load_before = load1();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\n%-84s %10s %10s %8s\n", "path (Kestrava / reference)", "Kestrava", "reference", "ratio");
  for (const auto& [name, row] : table())
    std::printf("%-84s %7.1f %-2s %7.1f %-2s %7.2fx\n", name.c_str(), row.ours, row.unit.c_str(), row.ref,
                row.unit.c_str(), row.ratio);
  std::printf("load average (1 min): %.2f before, %.2f after; %u processors\n", load_before, load1(),
              std::thread::hardware_concurrency());
  std::filesystem::remove(prophoto_icc_path());
  vips_shutdown();
  return 0;
}
