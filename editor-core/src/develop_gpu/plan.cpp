#include "develop_gpu/plan.h"

#include <algorithm>
#include <cmath>

#include "develop/prepared.h"

namespace develop_gpu {

namespace {

// Nearest integer, halves away from zero.
int64_t round_away(double v) { return static_cast<int64_t>(std::round(v)); }

bool active(const Develop& d, size_t kind) {
  const std::vector<size_t> k{kind};
  const rawmask::Masks a = collect_active_masks(d.masks, k);
  return a.list && !a.list->empty();
}

bool auto_brush(const Develop& d) {
  if (!d.masks.list) return false;
  for (const rawmask::Mask& mask : *d.masks.list) {
    if (!mask.on || !(mask.amount > 0) || rawmask::Local::is_neutral(mask.local)) continue;
    for (const rawmask::Part& part : mask.parts)
      if (part.shape.tag == 2 && part.shape.brush.strokes)
        for (const rawmask::Stroke& s : *part.shape.brush.strokes)
          if (s.automatic) return true;
  }
  return false;
}

uint64_t ceil_div(uint64_t a, uint64_t b) { return b == 0 ? 0 : (a + b - 1) / b; }
uint64_t sub0(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }

// The lengths of the spans of interiors `size` long along a side of n, each with the margin m that the side has
// on both ends, added up.
uint64_t padded_sum(uint64_t n, uint64_t size, uint64_t m) {
  uint64_t sum = 0;
  for (uint64_t a = 0; a < n; a += std::max<uint64_t>(size, 1)) sum += std::min(n, a + size + m) - sub0(a, m);
  return sum;
}

}  // namespace

uint64_t blur_reach(float sigma) {
  if (sigma <= 3) return static_cast<uint64_t>(std::ceil(3.0 * sigma));
  const double s2 = static_cast<double>(sigma) * sigma;
  int64_t wl = static_cast<int64_t>(std::floor(std::sqrt(12 * s2 / 3 + 1)));
  if (wl % 2 == 0) --wl;
  const int64_t wu = wl + 2;
  const int64_t k = round_away((12 * s2 - 3.0 * wl * wl - 12.0 * wl - 9) / (-4.0 * wl - 4));
  uint64_t sum = 0;
  for (int64_t i = 0; i < 3; ++i) {
    const int64_t size = i < k ? wl : wu;
    sum += static_cast<uint64_t>(std::max<int64_t>(0, (size - 1) / 2));
  }
  return sum;
}

uint64_t capture_margin(std::optional<float> sigma) {
  if (!sigma) return 0;
  return static_cast<uint64_t>(std::ceil(*sigma * 4.0f * 4.472136f)) + 17;
}

uint64_t band_margin(const Develop& d, uint64_t width, uint64_t height, float s, uint64_t extra) {
  if (d.scan) return extra + 2;
  const double L = static_cast<double>(std::max(width, height));
  uint64_t color = 0;
  if (d.noise_color > 0) {
    const double c = d.noise_color, u = std::max(c - 0.5, 0.0);
    const int64_t n = std::max<int64_t>(1, round_away((120 * u * u + 10 * c + 2) * s));
    color = static_cast<uint64_t>(2 * n + 1);
  }
  uint64_t luma = 0;
  if (d.noise_luma > 0) {
    const int64_t levels =
        std::clamp<int64_t>(round_away(std::log2(std::clamp(static_cast<double>(s), 0.001, 1.0)) + 3), 1, 3);
    luma = 2;
    for (int64_t i = 0; i < levels; ++i) luma += 10u << i;
  } else if (d.noise_color > 0.5f) {
    luma = 2;
  }
  uint64_t sharpen = 0;
  if (d.sharpen > 0) {
    sharpen = blur_reach(std::max(d.sharpen_radius * s, 0.3f));
    if (d.process > 3 && d.noise_luma > 0 && !d.bw && d.look != Look::Monochrome) sharpen += 2;
  }
  uint64_t detail = 0;
  if (!(d.texture == 0 && !active(d, 8))) detail = blur_reach(std::max(5.0f * s, 0.6f));
  if (!(d.clarity == 0 && !active(d, 9)))
    detail = std::max<uint64_t>(detail, 2 * static_cast<uint64_t>(std::max<int64_t>(1, round_away(0.012 * L))) + 1);
  const uint64_t K = static_cast<uint64_t>(std::max<int64_t>(2, round_away(0.004 * L)));
  uint64_t fringe = 0;
  if (d.defringe.purple.amount > 0 || d.defringe.green.amount > 0 || d.defringe.view) {
    const uint64_t r = static_cast<uint64_t>(
        std::max<int64_t>(1, round_away(s * std::clamp(static_cast<double>(d.defringe.reach), 1.0, 12.0))));
    fringe = 6 * r - r / 2 + 1;
  }
  const uint64_t brush =
      auto_brush(d) ? 2 * static_cast<uint64_t>(std::max<int64_t>(1, round_away(0.0004 * L))) + 2 : 0;
  return detail + fringe + extra + 2 * K + color + luma + sharpen + brush + 5;
}

std::vector<uint64_t> plan_bands(uint64_t height, uint64_t rows, uint64_t m) {
  rows = std::max<uint64_t>(rows, 1);
  std::vector<uint64_t> starts;
  for (uint64_t s = 0; s < height; s += rows) starts.push_back(s);
  auto padded = [&](uint64_t s) { return std::min(height, s + rows + m) - sub0(s, m); };
  std::vector<uint64_t> out;
  while (!starts.empty()) {
    const uint64_t h = padded(starts.front());
    std::vector<uint64_t> rest;
    for (uint64_t s : starts) (padded(s) == h ? out : rest).push_back(s);
    starts.swap(rest);
  }
  return out;
}

gpu::Result<Plan> plan_frame(uint64_t W, uint64_t H, uint64_t m, uint64_t D, uint64_t P) {
  // The largest interior of a piece along a side longer than a texture, with its margins and a little room.
  const uint64_t b = sub0(D, 2 * m + 64);
  if ((W > D || H > D) && b < 512) return fail(gpu::GpuDevelopError::TooLarge);
  const uint64_t most_w = W <= D ? W : std::min<uint64_t>(b, 8192), most_h = H <= D ? H : std::min<uint64_t>(b, 8192);
  // Interiors narrower than this would spend most of a piece on its margins.
  const uint64_t least = std::max<uint64_t>(64, 2 * m);
  struct Best {
    uint64_t cost = UINT64_MAX, pieces = 0, tw = 0, th = 0;
  } best;
  const uint64_t first = ceil_div(W, most_w), last = std::max(first, ceil_div(W, std::min(least, most_w)));
  for (uint64_t nx = first; nx <= last; ++nx) {
    const uint64_t tw = ceil_div(W, nx);
    const uint64_t pw = std::min(W, tw + 2 * m);
    // As many rows as the piece's pixels allow, within the side and no fewer than the least.
    const uint64_t rows = P / pw;
    uint64_t th = rows >= H && H <= D ? H : std::clamp(sub0(rows, 2 * m), std::min(least, most_h), most_h);
    const uint64_t ny = ceil_div(H, th);
    th = ceil_div(H, ny);
    // A piece at the frame's edge has no margin on that side: what is developed is the padded spans' sums.
    const uint64_t pieces = nx * ny, cost = padded_sum(W, tw, m) * padded_sum(H, th, m);
    if (cost < best.cost || (cost == best.cost && pieces < best.pieces)) best = {cost, pieces, tw, th};
  }
  Plan p;
  if (best.tw >= W) {
    p.band_rows = best.th;
    return p;
  }
  p.kind = Plan::Kind::Tiles;
  p.tile_width = best.tw;
  p.tile_height = best.th;
  return p;
}

std::vector<Piece> plan_pieces(const Plan& plan, uint64_t W, uint64_t H, uint64_t m) {
  std::vector<Piece> out;
  // Even: the span of a whole interior with both margins (or the side), moved inward at the frame's edges; it
  // still holds the margins on both sides of any interior no longer than `size`.
  auto span = [&](uint64_t a0, uint64_t a1, uint64_t n, uint64_t size, uint64_t& p0, uint64_t& p1) {
    if (!plan.even) {
      p0 = sub0(a0, m);
      p1 = std::min(n, a1 + m);
      return;
    }
    const uint64_t len = std::min(n, std::max<uint64_t>(size, 1) + 2 * m);
    p0 = std::min(sub0(a0, m), n - len);
    p1 = p0 + len;
  };
  const bool banded = plan.kind == Plan::Kind::Bands;
  const uint64_t along_x = banded ? W : plan.tile_width, along_y = banded ? plan.band_rows : plan.tile_height;
  auto padded = [&](Piece p) {
    span(p.x0, p.x1, W, along_x, p.px0, p.px1);
    span(p.y0, p.y1, H, along_y, p.py0, p.py1);
    return p;
  };
  if (banded) {
    for (uint64_t s : plan_bands(H, plan.band_rows, plan.even ? 0 : m))
      out.push_back(padded({0, s, W, std::min(H, s + std::max<uint64_t>(plan.band_rows, 1))}));
    for (Piece& p : out) p.px0 = 0, p.px1 = W;
    return out;
  }
  const uint64_t tw = std::max<uint64_t>(plan.tile_width, 1), th = std::max<uint64_t>(plan.tile_height, 1);
  for (uint64_t y = 0; y < H; y += th)
    for (uint64_t x = 0; x < W; x += tw) out.push_back(padded({x, y, std::min(W, x + tw), std::min(H, y + th)}));
  // Tiles of one padded size one after another, the largest first: each size's working textures are made once.
  if (!plan.even)
    std::stable_sort(out.begin(), out.end(), [](const Piece& a, const Piece& b) {
      const uint64_t ah = a.py1 - a.py0, bh = b.py1 - b.py0, aw = a.px1 - a.px0, bw = b.px1 - b.px0;
      return ah != bh ? ah > bh : aw > bw;
    });
  return out;
}

}  // namespace develop_gpu
