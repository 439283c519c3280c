// Whole-document operations on a 6000 x 4000 document of 10 RGBA16 layers (all tiles distinct), beside the
// same pixel work done by the vips command line on one 6000 x 4000 four-band 16-bit image ten times, in the
// same run: quarter turn, crop, resize to half, flatten (its conversion of a ready composite) and the mode change RGB to CMYK
// and back. The vips figures include starting the vips process and its native-format file on /dev/shm.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "document/composite.h"
#include "color/mode_convert.h"
#include "document/mode_convert.h"

namespace {

// The vips side repeats its operation LAYERS times to match the document's layers, but its input
// size is written out in vips_input and has to follow W and H.
constexpr uint64_t W = 6000, H = 4000, LAYERS = 10;

// Built once, on first use, and shared by the benchmarks here. They fetch it before their timed
// loop and change only a clone, so each iteration starts from the same layers.
const Document& source_document() {
  static const Document d = [] {
    Document doc;
    doc.width = W;
    doc.height = H;
    for (uint64_t i = 0; i < LAYERS; ++i) {
      // Red wraps at 16 bits near the right edge: x = 5999 gives 65989, stored as 453. Alpha runs
      // from 60000 to 60009 over the layers, so none is fully opaque.
      RasterRgba16 px = from_fn<Rgba16>(W, H, Rgba16{}, [i](uint64_t x, uint64_t y) {
        return Rgba16{uint16_t(x * 11 + i), uint16_t(y * 13), uint16_t((x ^ y) + i * 1000), uint16_t(60000 + i)};
      });
      doc.add_layer("Layer " + std::to_string(i + 1), std::move(px));
    }
    return doc;
  }();
  return d;
}

void BM_RotateQuarter(benchmark::State& state) {
  const Document& src = source_document();
  for (auto _ : state) {
    // The clone is made inside the timed loop, so its cost is part of the figure, here and in the
    // benchmarks below.
    Document d = src.clone();
    d.rotate(true);
    benchmark::DoNotOptimize(d.layers.back().pixels()->tiles.data());
  }
  state.counters["MPix"] = double(W * H * LAYERS) / 1e6;
}

void BM_Crop(benchmark::State& state) {
  const Document& src = source_document();
  for (auto _ : state) {
    Document d = src.clone();
    // The arguments are two corners, which leave 5000 x 3000 pixels; the vips crop takes that
    // width and height instead.
    d.crop_to_rect(500, 500, 5500, 3500);
    benchmark::DoNotOptimize(d.layers.back().pixels()->tiles.data());
  }
}

void BM_ResizeHalf(benchmark::State& state) {
  const Document& src = source_document();
  for (auto _ : state) {
    Document d = src.clone();
    d.resize_image(W / 2, H / 2);
    benchmark::DoNotOptimize(d.layers.back().pixels()->tiles.data());
  }
}

void BM_FlattenConversion(benchmark::State& state) {
  const Document& src = source_document();
  // The composite stands ready, as the GPU hands it back; only the document's side is timed.
  const DocumentComposite ready{to_rgba_f32(*src.layers.back().pixels()), std::nullopt};
  // Ignores its arguments and returns a copy of the ready composite, which it captures by
  // reference and which must therefore outlive it. The composite is just the last layer's pixels,
  // not a blend of the ten.
  DocumentCompositor given = [&](const Document&, size_t, size_t, std::optional<PixelRect>)
      -> gpu::Result<DocumentComposite> { return ready; };
  for (auto _ : state) {
    Document d = src.clone();
    if (!d.flatten("Background", given)) state.SkipWithError("flatten failed");
    benchmark::DoNotOptimize(d.layers[0].pixels()->tiles.data());
  }
}

void BM_ModeRgbCmykRgb(benchmark::State& state) {
  const Document& src = source_document();
  for (auto _ : state) {
    Document d = src.clone();
    // The second conversion starts from the first one's CMYK result, so the time covers the round
    // trip.
    mode::convert_document(d, Mode::Cmyk, d.space);
    mode::convert_document(d, Mode::Rgb, d.space);
    benchmark::DoNotOptimize(d.layers.back().pixels()->tiles.data());
  }
}

// Waits for the shell command to end and succeeds only on exit status 0. The redirection is
// appended to the text, so a chain of commands would have only its last one silenced.
bool run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

const std::string& vips_input() {
  // The static initialiser makes the file once per process. One noise band is joined to itself
  // four times, then cast to 16 bits; the quotes keep the four names one argument to bandjoin.
  static const std::string path = [] {
    const std::string p = "/dev/shm/kestrava_bench_rgba16.v";
    run("vips gaussnoise /dev/shm/kestrava_bench_noise.v 6000 4000 --mean 30000 --sigma 8000");
    run("vips bandjoin \"/dev/shm/kestrava_bench_noise.v /dev/shm/kestrava_bench_noise.v "
        "/dev/shm/kestrava_bench_noise.v /dev/shm/kestrava_bench_noise.v\" /dev/shm/kestrava_bench_4.v");
    run("vips cast /dev/shm/kestrava_bench_4.v " + p + " ushort");
    std::remove("/dev/shm/kestrava_bench_noise.v");
    std::remove("/dev/shm/kestrava_bench_4.v");
    return p;
  }();
  return path;
}

// Puts the file names between the operation and its parameters: "rot d90" becomes "vips rot IN OUT
// d90". The text needs a space, as substr throws when find returns npos.
void vips_ten_times(benchmark::State& state, const std::string& args) {
  // Fetched before the loop, so making the input is not timed.
  const std::string& in = vips_input();
  const std::string out = "/dev/shm/kestrava_bench_out.v";
  for (auto _ : state)
    for (uint64_t i = 0; i < LAYERS; ++i)
      if (!run("vips " + args.substr(0, args.find(' ')) + " " + in + " " + out + args.substr(args.find(' ')))) {
        state.SkipWithError("vips failed");
        return;
      }
  std::remove(out.c_str());
}

void BM_VipsRot(benchmark::State& state) { vips_ten_times(state, "rot d90"); }
void BM_VipsCrop(benchmark::State& state) { vips_ten_times(state, "crop 500 500 5000 3000"); }
void BM_VipsResizeHalf(benchmark::State& state) { vips_ten_times(state, "resize 0.5"); }

}  // namespace

// Real time is needed for the comparison: the vips work runs in child processes, whose processor
// time is not this process's own.
BENCHMARK(BM_RotateQuarter)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_VipsRot)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Crop)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_VipsCrop)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ResizeHalf)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_VipsResizeHalf)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FlattenConversion)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ModeRgbCmykRgb)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
