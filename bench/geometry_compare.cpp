// Geometry against libvips in one process, on the photo-like 6000 x 4000 16-bit RGBA picture: Lanczos-3 to
// half and to 1.5x (vips_resize lanczos3), a 7 degree rotated crop (vips_rotate + vips_extract_area), canvas
// +500 px a side (vips_embed), a perspective warp shrinking the top edge to 60 % (vips_mapim over a map of the
// same homography, the map built before timing), a free transform at scale 0.5 and 15 degrees (vips_affine),
// and the preview warp of a 1600 x 1067 8-bit image (vips_mapim).
//
// The two sides run alternately, the median of each is reported; ratio = ours / vips, below 1 means Kestrava is
// ahead. vips reads from memory, writes to memory, with its operation cache off.
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "document/crop_to.h"
#include "perspective/homography.h"
#include "perspective/preview_warp.h"
#include "perspective/warp.h"
#include "photo_like.h"
#include "raster/lanczos.h"
#include "raster/raster_geometry.h"
#include "transform/free_transform.h"
#include "timing.h"

namespace {

using namespace bench_photo_like;
// An odd count, so the median has a single middle sample.
constexpr int ROUNDS = 5;

void ensure_vips() {
  // The static initialiser runs once per process, however many benchmarks call this. With the
  // operation cache left on, a repeated call with equal arguments could be answered without
  // computing.
  static const bool ready = [] {
    if (VIPS_INIT("bench_geometry_compare")) return false;
    vips_cache_set_max(0);
    return true;
  }();
  (void)ready;
}

using bench_timing::median;
using bench_timing::seconds;

// ours and vips alternately, which one first alternating too.
void compare(benchmark::State& state, const std::function<void()>& ours, const std::function<bool()>& vips) {
  // Has to come before the rounds, since the vips closures create their images when they are
  // called.
  ensure_vips();
  std::vector<double> a, b;
  bool ok = true;
  for (auto _ : state) {
    for (int r = 0; r < ROUNDS; ++r) {
      // Rounds 0, 2 and 4 start with ours, 1 and 3 with vips, so neither side always runs on the
      // caches the other has left.
      if (r % 2 == 0) {
        a.push_back(seconds(ours));
        // `vips()` stands on the left of && so that it still runs after an earlier failure; the
        // other way round, later rounds would time an empty call.
        b.push_back(seconds([&] { ok = vips() && ok; }));
      } else {
        b.push_back(seconds([&] { ok = vips() && ok; }));
        a.push_back(seconds(ours));
      }
    }
    state.SetIterationTime(median(a));
  }
  if (!ok) state.SkipWithError(vips_error_buffer());
  state.counters["ours_ms"] = median(a) * 1e3;
  state.counters["vips_ms"] = median(b) * 1e3;
  state.counters["ratio"] = median(a) / median(b);
}

VipsImage* vips_input16() {
  const std::vector<Rgba16>& px = image16_flat();
  // vips does not copy this buffer, so the flat pixels must outlive the image. Each call makes a
  // new image header, because `vips_run` releases the one it is given.
  return vips_image_new_from_memory(px.data(), px.size() * sizeof(Rgba16), int(W), int(H), 4, VIPS_FORMAT_USHORT);
}

// Runs op on the input and writes the result to memory.
bool vips_run(VipsImage* in, const std::function<int(VipsImage*, VipsImage**)>& op) {
  // Takes over the caller's reference to `in` and drops it whether op succeeds or fails. A null
  // input, from a failed image creation, counts as a failure.
  if (!in) return false;
  VipsImage* out = nullptr;
  const int rc = op(in, &out);
  g_object_unref(in);
  if (rc || !out) return false;
  size_t size = 0;
  // vips evaluates lazily: op mostly builds a pipeline, and the pixels are computed here. Without
  // this write the timing would miss the real work. The pipeline holds its own references, which
  // is why `in` could be released earlier.
  void* bytes = vips_image_write_to_memory(out, &size);
  g_object_unref(out);
  g_free(bytes);
  return bytes != nullptr;
}

// The homography that maps the four source corners to the output corners given (top edge narrowed).
Homography from_corners(const std::array<std::array<double, 2>, 4>& src, const std::array<std::array<double, 2>, 4>& dst) {
  double a[8][9] = {};
  for (int i = 0; i < 4; ++i) {
    const double x = src[i][0], y = src[i][1], u = dst[i][0], v = dst[i][1];
    // With h[8] fixed at 1, u = (h0 x + h1 y + h2) / (h6 x + h7 y + 1). Multiplying out gives one
    // linear row for u and likewise one for v, so four corners give the eight equations needed;
    // column 8 is the right-hand side.
    const double r0[9] = {x, y, 1, 0, 0, 0, -u * x, -u * y, u};
    const double r1[9] = {0, 0, 0, x, y, 1, -v * x, -v * y, v};
    std::copy(r0, r0 + 9, a[2 * i]);
    std::copy(r1, r1 + 9, a[2 * i + 1]);
  }
  for (int c = 0; c < 8; ++c) {
    // Picks the largest remaining entry as pivot. The swap is essential here: a source corner at
    // (0, 0) makes the first row start with 0, and dividing by it would fail.
    int p = c;
    for (int r = c + 1; r < 8; ++r)
      if (std::abs(a[r][c]) > std::abs(a[p][c])) p = r;
    std::swap(a[c], a[p]);
    // Clears the column above the pivot as well as below it, which leaves a diagonal matrix. Each
    // unknown is then one division, with no back substitution.
    for (int r = 0; r < 8; ++r)
      if (r != c) {
        const double f = a[r][c] / a[c][c];
        for (int k = c; k < 9; ++k) a[r][k] -= f * a[c][k];
      }
  }
  Homography h{};
  for (int i = 0; i < 8; ++i) h[i] = a[i][8] / a[i][i];
  h[8] = 1;
  return h;
}

// Output pixel -> source position: the top edge of the output shows the whole width shrunk to 60 %.
Homography narrowing(double w, double h) {
  // For w = 6000 the source's top corners go to x = 1200 and x = 4800, a width of 3600. The warps
  // need the opposite direction, hence the inverse: output (1200, 0) reads source (0, 0), and
  // output (0, 0) reads x = -2000, outside the picture.
  const Homography forward =
      from_corners({{{0, 0}, {w, 0}, {w, h}, {0, h}}}, {{{0.2 * w, 0}, {0.8 * w, 0}, {w, h}, {0, h}}});
  return *perspective::invert(forward);
}

// The vips index image of a homography: per output pixel the source position in vips' pixel-index convention.
std::vector<float> map_of(const Homography& m, uint64_t w, uint64_t h) {
  // Two floats per output pixel, x then y, row by row, matching the two-band float image made from
  // it in `vips_mapim_bilinear`.
  std::vector<float> map(w * h * 2);
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      // The homography works on pixel centres, at index + 0.5, while vips counts from the index
      // itself. Half a pixel is added before mapping and taken off after, so an identity would
      // send pixel 0 to 0.
      const auto p = perspective::map_point(m, double(x) + 0.5, double(y) + 0.5);
      // Where the homography gives no point, a position far outside the image makes vips write
      // background.
      map[(y * w + x) * 2] = p ? float(p->first - 0.5) : -1e6f;
      map[(y * w + x) * 2 + 1] = p ? float(p->second - 0.5) : -1e6f;
    }
  return map;
}

int vips_mapim_bilinear(VipsImage* in, VipsImage** out, const std::vector<float>& map, uint64_t w, uint64_t h) {
  // The map is not copied, and the result is evaluated only later in `vips_run`, so the vector
  // must live until then. The index and interpolator references can be dropped below because the
  // operation keeps its own.
  VipsImage* index = vips_image_new_from_memory(map.data(), map.size() * sizeof(float), int(w), int(h), 2,
                                                VIPS_FORMAT_FLOAT);
  VipsInterpolate* bilinear = vips_interpolate_new("bilinear");
  const int rc = vips_mapim(in, out, index, "interpolate", bilinear, nullptr);
  g_object_unref(bilinear);
  g_object_unref(index);
  return rc;
}

void BM_LanczosHalf(benchmark::State& state) {
  compare(
      state, [] { benchmark::DoNotOptimize(transform::lanczos_resize_rgba(image16(), W / 2, H / 2)); },
      [] {
        return vips_run(vips_input16(), [](VipsImage* in, VipsImage** out) {
          // A factor of 0.5 gives the same 3000 x 2000 output that our side is asked for.
          return vips_resize(in, out, 0.5, "kernel", VIPS_KERNEL_LANCZOS3, nullptr);
        });
      });
}

void BM_LanczosUp(benchmark::State& state) {
  // Multiplies before dividing to stay exact in integers: 9000 x 6000.
  compare(
      state, [] { benchmark::DoNotOptimize(transform::lanczos_resize_rgba(image16(), W * 3 / 2, H * 3 / 2)); },
      [] {
        return vips_run(vips_input16(), [](VipsImage* in, VipsImage** out) {
          return vips_resize(in, out, 1.5, "kernel", VIPS_KERNEL_LANCZOS3, nullptr);
        });
      });
}

void BM_RotatedCrop(benchmark::State& state) {
  // Our side takes radians, about 0.122, while `vips_rotate` takes degrees.
  const float angle = 7.0f * std::numbers::pi_v<float> / 180.0f;
  compare(
      state,
      [&] { benchmark::DoNotOptimize(crop_rotated_rgba(image16(), GeomOp::CropRect{3000, 2000, 5000, 3000, angle})); },
      [] {
        return vips_run(vips_input16(), [](VipsImage* in, VipsImage** out) {
          VipsImage* rotated = nullptr;
          if (vips_rotate(in, &rotated, 7.0, nullptr)) return -1;
          // The rotation enlarges the canvas to hold the turned picture, roughly 6443 x 4701, so
          // the 5000 x 3000 cut is centred from the actual size, at about (721, 850).
          const int left = (rotated->Xsize - 5000) / 2, top = (rotated->Ysize - 3000) / 2;
          const int rc = vips_extract_area(rotated, out, left, top, 5000, 3000, nullptr);
          g_object_unref(rotated);
          return rc;
        });
      });
}

void BM_Canvas(benchmark::State& state) {
  compare(
      state, [] { benchmark::DoNotOptimize(reframe_rgba(image16(), W + 1000, H + 1000, 500, 500, Rgba16{})); },
      [] {
        return vips_run(vips_input16(), [](VipsImage* in, VipsImage** out) {
          return vips_embed(in, out, 500, 500, int(W) + 1000, int(H) + 1000, nullptr);
        });
      });
}

void BM_PerspectiveWarp(benchmark::State& state) {
  const Homography m = narrowing(double(W), double(H));
  // Static, so it is built once and before `compare` starts its clock. That is sound because W and
  // H, and with them m, are the same on each call. It holds 48 million floats.
  static const std::vector<float> map = map_of(m, W, H);
  compare(
      state, [&] { benchmark::DoNotOptimize(warp_rgba_homography(image16(), m)); },
      [] {
        return vips_run(vips_input16(),
                        [](VipsImage* in, VipsImage** out) { return vips_mapim_bilinear(in, out, map, W, H); });
      });
}

void BM_FreeTransform(benchmark::State& state) {
  transform::TransformParams t;
  t.pivot_x = W / 2.0f, t.pivot_y = H / 2.0f, t.scale_x = t.scale_y = 0.5f;
  t.angle = 15.0f * std::numbers::pi_v<float> / 180.0f;
  static const RasterRgba16 background = RasterRgba16::filled_rgba16(W, H, Rgba16{});
  compare(
      state,
      [&] { benchmark::DoNotOptimize(transform::resample_raster(image16(), PixelRect{0, 0, W, H}, background, t)); },
      [] {
        return vips_run(vips_input16(), [](VipsImage* in, VipsImage** out) {
          // The 2 x 2 matrix combines scale and rotation: c is about 0.483 and s about 0.129.
          const double c = 0.5 * std::cos(15.0 * std::numbers::pi / 180.0), s = 0.5 * std::sin(15.0 * std::numbers::pi / 180.0);
          const double cx = W / 2.0, cy = H / 2.0;
          VipsArrayInt* area = vips_array_int_newv(4, 0, 0, int(W), int(H));
          // The offsets keep the picture's centre fixed, as the pivot does on our side. The matrix
          // alone sends (3000, 2000) to about (1190.1, 1354.2), so odx is about 1809.9 and ody
          // about 645.8. The output area holds the result to W x H; otherwise vips would size it
          // to the transformed picture's bounds.
          const int rc = vips_affine(in, out, c, -s, s, c, "oarea", area, "odx", cx - (c * cx - s * cy), "ody",
                                     cy - (s * cx + c * cy), nullptr);
          // The caller owns the array, so it is released on success and failure alike.
          vips_area_unref(VIPS_AREA(area));
          return rc;
        });
      });
}

void BM_PreviewWarp(benchmark::State& state) {
  // 4000 x 1600 / 6000 is 1066.7, rounded to 1067 to keep the picture's proportions.
  constexpr uint64_t w = 1600, h = 1067;
  static const std::vector<uint8_t> display = [] {
    const RasterRgba16 small = transform::lanczos_resize_rgba(image16(), w, h);
    std::vector<uint8_t> v(w * h * 4);
    for (uint64_t y = 0; y < h; ++y)
      for (uint64_t x = 0; x < w; ++x) {
        const Rgba16 p = small.pixel_at(x, y);
        // Keeps the high byte of each channel, so 65535 becomes 255 and 256 becomes 1.
        for (int c = 0; c < 4; ++c) v[(y * w + x) * 4 + c] = uint8_t(p[c] >> 8);
      }
    return v;
  }();
  const Homography m = narrowing(double(w), double(h));
  static const std::vector<float> map = map_of(m, w, h);
  compare(
      state, [&] { benchmark::DoNotOptimize(perspective::warp_preview_rgba8(display, w, h, m)); },
      [&] {
        // Created anew in each round, as `vips_run` consumes its input; the bytes stay in the
        // static vector, 1600 x 1067 x 4 of them.
        VipsImage* in = vips_image_new_from_memory(display.data(), display.size(), int(w), int(h), 4, VIPS_FORMAT_UCHAR);
        return vips_run(in, [&](VipsImage* i, VipsImage** out) { return vips_mapim_bilinear(i, out, map, w, h); });
      });
}

}  // namespace

// Manual time reports the median that `compare` sets. One iteration is enough, here and below,
// because the repetition happens in the rounds inside it.
BENCHMARK(BM_LanczosHalf)->Name("geometry/lanczos_half_vs_vips_resize")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LanczosUp)->Name("geometry/lanczos_1.5x_vs_vips_resize")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RotatedCrop)->Name("geometry/crop_7deg_vs_vips_rotate_extract")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Canvas)->Name("geometry/canvas_plus500_vs_vips_embed")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PerspectiveWarp)->Name("geometry/perspective_60pc_vs_vips_mapim")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreeTransform)->Name("geometry/free_transform_0.5_15deg_vs_vips_affine")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewWarp)->Name("geometry/preview_1600_vs_vips_mapim")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
