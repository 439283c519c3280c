// Colour conversion, display and resampling of a 6000 x 4000 image, beside the same work done by the vips
// command-line tool on the same pixels (ratio = our time / vips time; the vips figures include its process
// start and reading and writing its native file format on a memory file system).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "color/color.h"
#include "raster/resample.h"

namespace {

constexpr uint64_t W = 6000, H = 4000;

// Smooth hues across, saturation down, lightness in bands: a good share lies outside sRGB when read as ProPhoto.
RgbaF32 test_pixel(uint64_t x, uint64_t y) {
  // One full turn of hue over the width. Saturation climbs from 0 to 0.999 within each 1000 rows,
  // and the integer division y / 1000 gives four lightness bands: 0.25, 0.375, 0.5 and 0.625.
  float h = static_cast<float>(x) / W * 6.2831853f;
  float s = static_cast<float>(y % 1000) / 1000.0f;
  float l = 0.25f + 0.5f * static_cast<float>(y / 1000) / 4.0f;
  // The three channels follow cosines a third of a turn apart. Their sum can leave the unit range:
  // at x = 0, y = 3999 red is 0.625 + 0.4995 = 1.1245, which the clamp below brings to 1.
  float r = l + s * 0.5f * std::cos(h), g = l + s * 0.5f * std::cos(h - 2.0943951f),
        b = l + s * 0.5f * std::cos(h + 2.0943951f);
  auto c = [](float v) { return std::fmin(1.0f, std::fmax(0.0f, v)); };
  return {c(r), c(g), c(b), 1.0f};
}

// Built on the first call and kept until the process ends. Benchmarks fetch it before their loops,
// so building it is not timed.
const RasterRgbaF32& image_f32() {
  static const RasterRgbaF32 img = from_fn<RgbaF32>(W, H, RgbaF32{}, test_pixel);
  return img;
}
// Quantised from the float image, so both depths show the same picture; the first call builds the
// float image too if nothing has used it yet.
const RasterRgba16& image_16() {
  static const RasterRgba16 img = to_rgba16(image_f32());
  return img;
}

// Prefers shared memory so that disk speed stays out of the vips timings, and falls back to /tmp
// where it does not exist. Creating a directory that is already there does nothing, so repeated
// calls are fine.
std::string dir() {
  std::string d = std::filesystem::exists("/dev/shm") ? "/dev/shm/kestrava-bench" : "/tmp/kestrava-bench";
  std::filesystem::create_directories(d);
  return d;
}

// The 16-bit image as a vips file with the ProPhoto profile at hand; written once.
bool vips_input() {
  // The static keeps a failure as well as a success: once this returns false, later vips
  // benchmarks in the process are skipped without another attempt.
  static const bool ok = [] {
    if (std::system("command -v vips >/dev/null 2>&1") != 0) return false;
    const std::string d = dir();
    {
      // The enclosing block ends before vips is started, so both streams are flushed and closed by
      // the time it reads the files.
      std::ofstream f(d + "/in.ppm", std::ios::binary);
      f << "P6\n" << W << " " << H << "\n65535\n";
      std::vector<Rgba16> row(W);
      // Six bytes a pixel: three samples of two bytes. Alpha is left out because a P6 pixmap has
      // no place for it.
      std::vector<uint8_t> bytes(W * 6);
      const RasterRgba16& img = image_16();
      for (uint64_t y = 0; y < H; ++y) {
        img.read_row(y, row.data());
        for (uint64_t x = 0; x < W; ++x)
          for (int c = 0; c < 3; ++c) {
            // With a maxval above 255, PNM stores the high byte first: 0x1234 is written as 0x12,
            // 0x34.
            bytes[x * 6 + c * 2] = static_cast<uint8_t>(row[x][c] >> 8);
            bytes[x * 6 + c * 2 + 1] = static_cast<uint8_t>(row[x][c]);
          }
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      }
      // The pixmap carries no profile, so it goes into a separate file that the icc_transform
      // commands name as their input profile.
      auto icc = color::icc_profile_bytes(Space::ProPhoto);
      std::ofstream p(d + "/prophoto.icc", std::ios::binary);
      p.write(reinterpret_cast<const char*>(icc.data()), static_cast<std::streamsize>(icc.size()));
    }
    return std::system(("vips copy " + d + "/in.ppm " + d + "/in.v").c_str()) == 0;
  }();
  return ok;
}

// Runs one vips command per iteration and reports its wall time by SetIterationTime, so benchmarks
// that call it must be registered with UseManualTime. The input files are made before the loop and
// are not timed.
void run_vips(benchmark::State& state, const std::string& args) {
  if (!vips_input()) {
    state.SkipWithError("vips not available");
    return;
  }
  const std::string d = dir();
  const std::string cmd = "vips " + args + " >/dev/null 2>&1";
  for (auto _ : state) {
    // The interval spans the whole system() call, so starting the shell counts along with vips
    // itself.
    auto t0 = std::chrono::steady_clock::now();
    int rc = std::system(cmd.c_str());
    auto t1 = std::chrono::steady_clock::now();
    if (rc != 0) {
      state.SkipWithError(("failed: " + cmd).c_str());
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
}

// Differs from BM_ProPhotoToSrgbRelativeF32 only in the last argument of the conversion, false
// here and true there.
void BM_ProPhotoToSrgbFitF32(benchmark::State& state) {
  const RasterRgbaF32& img = image_f32();
  for (auto _ : state) {
    auto out = color::image_between_spaces(img, Space::ProPhoto, Space::Srgb, false);
    if (!out) {
      state.SkipWithError(out.error().message.c_str());
      // SkipWithError does not leave a range-for loop by itself; the break also keeps the failed
      // result from being dereferenced below.
      break;
    }
    benchmark::DoNotOptimize(out->tiles.data());
  }
}

void BM_Vips_IccTransformProPhotoToSrgb(benchmark::State& state) {
  // The command names in.v and prophoto.icc before they need exist: run_vips creates them before
  // it runs anything.
  const std::string d = dir();
  run_vips(state, "icc_transform " + d + "/in.v " + d + "/icc.v srgb --input-profile " + d +
                      "/prophoto.icc --embedded=false --intent relative --depth 16");
}

void BM_ProPhotoToSrgbRelativeF32(benchmark::State& state) {
  const RasterRgbaF32& img = image_f32();
  for (auto _ : state) {
    auto out = color::image_between_spaces(img, Space::ProPhoto, Space::Srgb, true);
    if (!out) {
      state.SkipWithError(out.error().message.c_str());
      break;
    }
    benchmark::DoNotOptimize(out->tiles.data());
  }
}

// What vips spends on starting, reading and writing the image alone.
void BM_Vips_CopyBaseline(benchmark::State& state) {
  const std::string d = dir();
  run_vips(state, "copy " + d + "/in.v " + d + "/copy.v");
}

// The nearest vips counterpart of the display conversion: ProPhoto to 8-bit sRGB.
void BM_Vips_IccTransformTo8Bit(benchmark::State& state) {
  const std::string d = dir();
  run_vips(state, "icc_transform " + d + "/in.v " + d + "/icc8.v srgb --input-profile " + d +
                      "/prophoto.icc --embedded=false --intent relative --depth 8");
}

void BM_DisplayRgba16(benchmark::State& state) {
  const RasterRgba16& img = image_16();
  // The benchmark argument is an index into the colour spaces; one that maps to no space skips the
  // run before the loop starts.
  const std::optional<Space> space_arg = space_from_index(static_cast<unsigned>(state.range(0)));
  if (!space_arg) {
    state.SkipWithError("unknown colour space");
    return;
  }
  const Space space = *space_arg;
  for (auto _ : state) {
    std::vector<uint8_t> bytes = color::display_rgb_rows_rgba8(img, space, false);
    benchmark::DoNotOptimize(bytes.data());
  }
}

void BM_ResampleRgba16(benchmark::State& state) {
  const RasterRgba16& img = image_16();
  for (auto _ : state) {
    RasterRgba16 out = resampled_rgba16(img, static_cast<uint64_t>(state.range(0)), static_cast<uint64_t>(state.range(1)));
    benchmark::DoNotOptimize(out.tiles.data());
  }
}

void BM_ResampleRgbaF32(benchmark::State& state) {
  const RasterRgbaF32& img = image_f32();
  for (auto _ : state) {
    RasterRgbaF32 out =
        resampled_rgba_f32(img, static_cast<uint64_t>(state.range(0)), static_cast<uint64_t>(state.range(1)));
    benchmark::DoNotOptimize(out.tiles.data());
  }
}

void BM_Vips_Resize(benchmark::State& state) {
  const std::string d = dir();
  // vips takes one factor for both axes, here from the width: 1500 / 6000 = 0.25, which also turns
  // 4000 rows into the 1000 that the resampling benchmarks ask for. std::to_string keeps six
  // decimals, so a width that does not divide evenly gives a rounded factor.
  const double scale = static_cast<double>(state.range(0)) / static_cast<double>(W);
  run_vips(state, "resize " + d + "/in.v " + d + "/resized.v " + std::to_string(scale));
}

}  // namespace

BENCHMARK(BM_ProPhotoToSrgbFitF32)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ProPhotoToSrgbRelativeF32)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
// Manual time picks up the value set in run_vips. The count is fixed at five, whereas the
// in-process benchmarks repeat until two seconds have been measured.
BENCHMARK(BM_Vips_IccTransformProPhotoToSrgb)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_Vips_IccTransformTo8Bit)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_Vips_CopyBaseline)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_DisplayRgba16)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
// Arguments are target width and height, a quarter and a half of the source on each side.
// BM_Vips_Resize uses the same two widths.
BENCHMARK(BM_ResampleRgba16)->Args({1500, 1000})->Args({3000, 2000})->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ResampleRgbaF32)->Args({1500, 1000})->Args({3000, 2000})->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Vips_Resize)->Arg(1500)->Arg(3000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
