// Where the time of the display conversion (ProPhoto Rgba16 to dithered 8-bit sRGB) goes, on the photo-like
// 6000 x 4000 picture that bench_compare measures against libvips: the whole path, its row loop on one thread,
// the gamut probe alone on the colours that need it (with their share), the tile-row copies and the output
// buffer.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include <sys/mman.h>

#include "base/numeric.h"
#include "color/color.h"
#include "raster/pool.h"
#include "raster/raster.h"
#include "photo_like.h"

namespace {


using namespace bench_photo_like;

// The linear sRGB colours of the picture that the fit cannot settle without its probe.
const std::vector<Vec3>& probe_colours() {
  static const std::vector<Vec3> v = [] {
    const color::DisplayTable& t = color::display_table(Space::ProPhoto);
    std::vector<Vec3> out;
    for (const Rgba16& p : image16_flat()) {
      const Vec3 s = color::mul(t.to_srgb, Vec3{t.decode[p.r], t.decode[p.g], t.decode[p.b]});
      const float y = t.fit.luma[0] * s[0] + t.fit.luma[1] * s[1] + t.fit.luma[2] * s[2];
      if (!(y > 0.0f) || !std::isfinite(y)) continue;
      const float mx = std::fmax(std::fmax(s[0], s[1]), s[2]), mn = std::fmin(std::fmin(s[0], s[1]), s[2]);
      if (mx <= 1.0f && (y - mn) / y <= 0.7f) continue;
      out.push_back(s);
    }
    return out;
  }();
  return v;
}

void BM_DisplayWhole(benchmark::State& state) {
  const RasterRgba16& img = image16();
  for (auto _ : state) {
    std::vector<uint8_t> bytes = color::display_rgb_rows_rgba8(img, Space::ProPhoto, false);
    benchmark::DoNotOptimize(bytes.data());
  }
}

// The row loop alone on one thread over a tenth of the rows, already flat in memory (no tile copies, no
// scheduling).
void BM_DisplayRowsOneThread(benchmark::State& state) {
  const std::vector<Rgba16>& px = image16_flat();
  const color::DisplayContext ctx = color::DisplayContext::create(Space::ProPhoto, false);
  std::vector<uint8_t> out(W * 4);
  const uint64_t rows = 400;
  for (auto _ : state)
    for (uint64_t y = 0; y < H; y += H / rows) {
      color::display_row_rgba8(ctx, px.data() + y * W, W, y, out.data());
      benchmark::DoNotOptimize(out.data());
    }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * rows * W));
}

// The fit of the probe colours alone, on one thread.
void BM_ProbeOneThread(benchmark::State& state) {
  const std::vector<Vec3>& all = probe_colours();
  const color::GamutFit& fit = color::display_table(Space::ProPhoto).fit;
  const float scale = fit.scale();
  const size_t n = all.size() / 10;
  std::vector<Vec3> c(n);
  for (auto _ : state) {
    std::copy_n(all.begin(), n, c.begin());
    color::gamut_compress_colors(fit, scale, c.data(), n);
    benchmark::DoNotOptimize(c.data());
  }
  state.counters["probe_share"] = static_cast<double>(all.size()) / static_cast<double>(W * H);
  // Of a sample of them, the share the fit moves (distance past the threshold) and the share with no room to
  // spare (twice the chroma still fits).
  size_t moved = 0, roomy = 0, sampled = 0;
  for (size_t i = 0; i < all.size(); i += 97, ++sampled) {
    const auto g = color::gamut_scale(fit.target, all[i]);
    moved += g && g->d > 0.9f;
    roomy += g && g->d == 0.5f;
  }
  state.counters["moved_share"] = static_cast<double>(moved) / static_cast<double>(sampled);
  state.counters["twice_fits_share"] = static_cast<double>(roomy) / static_cast<double>(sampled);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}

void BM_TileRowCopies(benchmark::State& state) {
  const RasterRgba16& img = image16();
  for (auto _ : state)
    pool::parallel_for_chunks(H, 1, [&](size_t begin, size_t end) {
      std::vector<Rgba16> row(W);
      for (size_t y = begin; y < end; ++y) {
        read_tile_row(img, y, row.data());
        benchmark::DoNotOptimize(row.data());
      }
    });
}

// A zero-filled byte vector of the output's size, made plainly (argument 0) and advised as huge pages before the
// fill (argument 1), as the display conversion makes its output.
void BM_OutputBuffer(benchmark::State& state) {
  const size_t n = W * H * 4;
  for (auto _ : state) {
    std::vector<uint8_t> out;
    if (state.range(0)) {
      out.reserve(n);
      const uintptr_t begin = reinterpret_cast<uintptr_t>(out.data()) & ~uintptr_t{4095};
      madvise(reinterpret_cast<void*>(begin), reinterpret_cast<uintptr_t>(out.data()) + n - begin, MADV_HUGEPAGE);
    }
    out.resize(n);
    benchmark::DoNotOptimize(out.data());
  }
}

}  // namespace

BENCHMARK(BM_DisplayWhole)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DisplayRowsOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProbeOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TileRowCopies)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OutputBuffer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
