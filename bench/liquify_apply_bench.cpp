// Liquify Apply of the photo-like 6000 x 4000 16-bit RGBA layer after ten push strokes on a 2400 x 1600 mesh
// (the reduced copy's size), against libvips' vips_mapim with the same displacement (bilinear), in one
// process. The map for vips is built before timing from the same mesh reads the warp makes; vips reads from
// memory and writes to memory with its operation cache off. ratio = ours / vips, below 1 means Kestrava is
// ahead. Ours renders only the tiles near displaced nodes and keeps the rest shared, as Apply does.
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <vector>

#include "liquify/mesh_dab.h"
#include "photo_like.h"
#include "features/liquify/liquify_render.h"
#include "alternating.h"

namespace {

using namespace bench_photo_like;
constexpr int ROUNDS = 5;
constexpr uint64_t MESH_W = 2400, MESH_H = 1600;

void ensure_vips() {
  static const bool ready = [] {
    if (VIPS_INIT("bench_liquify_apply")) return false;
    vips_cache_set_max(0);
    return true;
  }();
  (void)ready;
}

// Ten push strokes across the picture, each cut into sub-steps as the tool cuts a drag (radius 150 nodes).
const LiquifyMesh& pushed_mesh() {
  static const LiquifyMesh mesh = [] {
    LiquifyMesh m = *LiquifyMesh::make(MESH_W, MESH_H);
    const float d = 150.0f, step = 0.2f * d;
    for (int s = 0; s < 10; ++s) {
      const float x0 = 200.0f + 200.0f * s, y0 = 200.0f + 120.0f * s;
      const float vx = 300.0f, vy = 80.0f - 16.0f * s;
      const int n = static_cast<int>(std::ceil(std::hypot(vx, vy) / step));
      for (int k = 1; k <= n; ++k) {
        const float t = static_cast<float>(k) / n;
        (void)liquify::liquify_dab(m, liquify::LiquifyMode::Push, x0 + vx * t, y0 + vy * t, 0.5f * vx / n,
                                   0.5f * vy / n, d, 1.0f);
      }
    }
    return m;
  }();
  return mesh;
}

// Per output pixel the source position the warp reads, in vips' pixel-index convention.
const std::vector<float>& vips_map() {
  static const std::vector<float> map = [] {
    const LiquifyMesh& m = pushed_mesh();
    std::vector<float> out(W * H * 2);
    const float fx = static_cast<float>(MESH_W) / W, fy = static_cast<float>(MESH_H) / H;
    for (uint64_t y = 0; y < H; ++y)
      for (uint64_t x = 0; x < W; ++x) {
        const float u = std::max(fx * (x + 0.5f) - 0.5f, 0.0f), v = std::max(fy * (y + 0.5f) - 0.5f, 0.0f);
        const MeshOffset d = liquify::sample_mesh(m.nodes, m.cols, m.rows, u, v);
        out[(y * W + x) * 2] = std::clamp(x + 0.5f + d.dx / fx, 0.5f, W - 0.5f) - 0.5f;
        out[(y * W + x) * 2 + 1] = std::clamp(y + 0.5f + d.dy / fy, 0.5f, H - 0.5f) - 0.5f;
      }
    return out;
  }();
  return map;
}

bool vips_warp() {
  const std::vector<Rgba16>& px = image16_flat();
  VipsImage* in = vips_image_new_from_memory(px.data(), px.size() * sizeof(Rgba16), int(W), int(H), 4,
                                             VIPS_FORMAT_USHORT);
  const std::vector<float>& map = vips_map();
  VipsImage* index = vips_image_new_from_memory(map.data(), map.size() * sizeof(float), int(W), int(H), 2,
                                                VIPS_FORMAT_FLOAT);
  VipsInterpolate* bilinear = vips_interpolate_new("bilinear");
  VipsImage* out = nullptr;
  const int rc = vips_mapim(in, &out, index, "interpolate", bilinear, nullptr);
  g_object_unref(bilinear);
  g_object_unref(index);
  g_object_unref(in);
  if (rc || !out) return false;
  size_t size = 0;
  void* bytes = vips_image_write_to_memory(out, &size);
  g_object_unref(out);
  g_free(bytes);
  return bytes != nullptr;
}

void BM_LiquifyApply(benchmark::State& state) {
  ensure_vips();
  (void)vips_map();
  const auto ours = [] {
    LiquifyApplyRequest request;
    request.input.mesh = pushed_mesh();
    request.input.pixels = image16();
    benchmark::DoNotOptimize(liquify_apply_job(std::move(request)));
  };
  bench_alternating::compare(state, ours, vips_warp, [] { return vips_error_buffer(); }, ROUNDS);
}

}  // namespace

BENCHMARK(BM_LiquifyApply)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
