// Raw decoding speed on a 24 MP (6000 x 4000) Bayer DNG from the shared synthetic-photo tool: LibRaw decode
// with the program's demosaic to a 16-bit linear image, against LibRaw's own tool at AHD (-q 3) and bilinear
// (-q 0) on the same file in the same run; then writing and reading the result as a linear DNG.
#include <benchmark/benchmark.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "demosaic.h"
#include "dngwrite.h"
#include "lib.h"
#include "linear.h"
#include "raw_bridge.h"
#include "bench_photo.h"

namespace {

const std::filesystem::path& photo_path() { return bench_photo_path(); }

const std::vector<uint8_t>& photo() {
  // Read once, on the first call. Callers fetch the bytes before their timed loops, so disk time
  // is not part of the decode.
  static std::vector<uint8_t> bytes = [] {
    std::ifstream f(photo_path(), std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }();
  return bytes;
}

// With hooks the demosaic is the program's own; a null pointer leaves it to LibRaw at the given
// quality.
void decode(benchmark::State& state, const DemosaicHooks* hooks, int quality) {
  const auto& f = photo();
  for (auto _ : state) {
    RawBridgeInfo info{};
    const uint16_t* data = nullptr;
    RawBridgeImage* img = nullptr;
    int code = raw_bridge_decode(f.data(), f.size(), 0, quality, hooks, &info, &data, &img, nullptr);
    if (code != 0) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(data);
    // Freed in every iteration, so decoded images do not pile up; the release counts in the time.
    raw_bridge_free_image(img);
  }
  // A fixed figure for 6000 x 4000, not taken from the decoded image, so it has to follow any
  // change of the photo's size.
  state.counters["MP"] = 24.0;
}

// These two differ only in the hooks, so the gap between their times is the cost of one demosaic
// against the other.
void BM_Decode_OwnDemosaic(benchmark::State& state) { decode(state, &DEMOSAIC_HOOKS_SYNC, 3); }
void BM_Decode_BridgeLibRawAhd(benchmark::State& state) { decode(state, nullptr, 3); }

// Each iteration starts a new process that also reads the photo and writes its result to disk,
// work that decode() does not include. A missing tool gives a nonzero status too and is reported
// as an error.
void dcraw_emu(benchmark::State& state, const char* args) {
  const std::string cmd = std::string("dcraw_emu ") + args + " " + photo_path().string() + " >/dev/null 2>&1";
  for (auto _ : state) {
    int rc = std::system(cmd.c_str());
    if (rc != 0) state.SkipWithError("dcraw_emu failed");
  }
}
void BM_DcrawEmu_Ahd_q3(benchmark::State& state) { dcraw_emu(state, "-4 -q 3 -T"); }
void BM_DcrawEmu_Bilinear_q0(benchmark::State& state) { dcraw_emu(state, "-4 -q 0"); }

// The same pixels twice: as decoded, and as interleaved floats for the DNG writer.
struct Developed {
  RawDecode raw;
  std::vector<float> flat;
};
// Runs once, for whichever DNG benchmark comes first, and before that benchmark's timed loop.
const Developed& developed() {
  static Developed d = [] {
    Developed out;
    const auto& f = photo();
    RawBridgeInfo info{};
    const uint16_t* data = nullptr;
    RawBridgeImage* img = nullptr;
    int code = raw_bridge_decode(f.data(), f.size(), 0, 3, &DEMOSAIC_HOOKS_SYNC, &info, &data, &img, nullptr);
    auto r = raw_image_from_bridge(code, info, data, img);
    // After a failed decode raw keeps its default state and flat stays empty.
    if (r.ok()) out.raw = std::move(r.value());
    // Three floats per pixel: 24,000,000 pixels need 72,000,000 floats, or 288 MB, reserved at
    // once to avoid regrowing.
    out.flat.reserve(out.raw.pixels.size() * 3);
    for (const auto& p : out.raw.pixels) out.flat.insert(out.flat.end(), p.begin(), p.end());
    return out;
  }();
  return d;
}

// The size comes from the decode itself, so it agrees with the pixels in flat.
DngDesc desc_of(const RawDecode& r) {
  DngDesc d;
  d.make = "Synthetic";
  d.model = "DSLR";
  d.software = "Kestrava 1.2.2";
  d.width = r.meta.width;
  d.height = r.meta.height;
  return d;
}

void BM_LinearDngWrite(benchmark::State& state) {
  const auto& d = developed();
  // An identity matrix and unit factors: the benchmark needs valid colour data, not a real
  // camera's.
  DngColour c{{1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 1, 1}};
  size_t bytes = 0;
  for (auto _ : state) {
    auto out = write_linear_dng(desc_of(d.raw), {DngPixels::Kind::Rgb, d.flat}, c);
    if (!out.ok()) state.SkipWithError("write failed");
    // Keeps the size of the last file written, or 0 after a failure, for the MB counter (millions
    // of bytes).
    bytes = out.ok() ? out.value().size() : 0;
  }
  state.counters["MB"] = double(bytes) / 1e6;
}

void BM_LinearDngRead(benchmark::State& state) {
  const auto& d = developed();
  DngColour c{{1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 1, 1}};
  // Encoded once in memory before the loop, so only the reading is timed.
  auto file = write_linear_dng(desc_of(d.raw), {DngPixels::Kind::Rgb, d.flat}, c);
  for (auto _ : state) {
    auto r = read_linear_dng(file.value(), false, true);
    if (!r) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(r);
  }
}

}  // namespace

BENCHMARK(BM_Decode_OwnDemosaic)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Decode_BridgeLibRawAhd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// Wall time matters here: the tool runs as a child process, whose CPU time is not the benchmark's
// own.
BENCHMARK(BM_DcrawEmu_Ahd_q3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DcrawEmu_Bilinear_q0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LinearDngWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LinearDngRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
