/*
 * Finds the pixels on a selection's edge and keeps them one bit each, so that questions about a
 * region are answered 64 pixels at a time. from_coverage first classifies whole tiles, then scans
 * only those that could hold or border an edge; any_in_rect and bounds read the finished grid. The
 * parallel steps write separate rows or separate slots, so they need no locking.
 */
#include "selection/refine_band.h"

#include <algorithm>
#include <bit>
#include <unordered_map>

#include "raster/pool.h"

namespace {

struct Uniformity {
  bool uniform = false;
  float value = 0.0f;
};

struct RowSpan {
  bool any = false;
  uint64_t x0 = 0, x1 = 0;
};

// For lo = 2 and hi = 5, upper is 0b111111 and the result 0b111100. hi = 63 has its own case
// because shifting a 64-bit value by 64 is undefined.
uint64_t bit_range_mask(uint64_t lo, uint64_t hi) {  // bits lo..hi inclusive, both < 64
  uint64_t upper = hi == 63 ? ~uint64_t{0} : ((uint64_t{1} << (hi + 1)) - 1);
  return upper & (~uint64_t{0} << lo);
}

// The coverage thresholds compare v = sample / 65535 as f32.
float coverage_of(uint16_t s) { return static_cast<float>(s) / 65535.0f; }
bool is_edge_value(float v) { return v > 0.02f && v < 0.98f; }
bool side(float v) { return v >= 0.5f; }

}  // namespace

BandBits BandBits::zeroed(uint64_t w, uint64_t h) {
  BandBits b;
  // Rounded up, so a width of 65 takes two words per row. The grid does not remember w itself: the
  // spare bits of the last word must stay clear, or bounds would report columns beyond the image.
  b.words_per_row = (w + 63) / 64;
  b.words.assign(static_cast<size_t>(b.words_per_row * h), 0);
  return b;
}

// There is no range check: an x past the row's words would read a bit of the next row.
bool BandBits::get(uint64_t x, uint64_t y) const {
  return (words[static_cast<size_t>(y * words_per_row + x / 64)] >> (x % 64)) & 1u;
}

void BandBits::set(uint64_t x, uint64_t y) { words[static_cast<size_t>(y * words_per_row + x / 64)] |= uint64_t{1} << (x % 64); }

bool BandBits::any_in_rect(PixelRect r) const {
  r.x1 = std::min(r.x1, words_per_row * 64);
  r.y1 = std::min(r.y1, rows());
  if (r.x0 >= r.x1 || r.y0 >= r.y1) return false;
  // x1 is exclusive, so the last word is that of column x1 - 1. Columns 60 to 130 give fw = 0 and
  // lw = 2: words 0 and 2 are masked, word 1 is tested whole.
  const uint64_t fw = r.x0 / 64, lw = (r.x1 - 1) / 64;
  for (uint64_t y = r.y0; y < r.y1; ++y) {
    const uint64_t* row = words.data() + y * words_per_row;
    if (fw == lw) {
      if (row[fw] & bit_range_mask(r.x0 % 64, (r.x1 - 1) % 64)) return true;
      continue;
    }
    if (row[fw] & bit_range_mask(r.x0 % 64, 63)) return true;
    for (uint64_t k = fw + 1; k < lw; ++k)
      if (row[k]) return true;
    if (row[lw] & bit_range_mask(0, (r.x1 - 1) % 64)) return true;
  }
  return false;
}

std::optional<PixelRect> BandBits::bounds() const {
  const uint64_t n = rows();
  if (n == 0) return std::nullopt;
  std::vector<RowSpan> spans = pool::map_collect(static_cast<size_t>(n), [&](size_t y) {
    const uint64_t* row = words.data() + y * words_per_row;
    RowSpan s;
    for (uint64_t j = 0; j < words_per_row; ++j)
      if (row[j]) {
        s.any = true;
        s.x0 = 64 * j + static_cast<uint64_t>(std::countr_zero(row[j]));
        break;
      }
    if (!s.any) return s;
    for (uint64_t k = words_per_row; k-- > 0;)
      if (row[k]) {
        // One past the highest set bit. If the top bit of word 1 is bit 5, 58 zeros lead it and x1
        // = 64 + 64 - 58 = 70, the column after pixel 69.
        s.x1 = 64 * k + 64 - static_cast<uint64_t>(std::countl_zero(row[k]));
        break;
      }
    return s;
  });
  // Merged in row order on this thread: the result is the same however the rows were shared out.
  std::optional<PixelRect> out;
  for (uint64_t y = 0; y < n; ++y) {
    const RowSpan& s = spans[static_cast<size_t>(y)];
    if (!s.any) continue;
    if (!out) {
      out = PixelRect{s.x0, y, s.x1, y + 1};
      continue;
    }
    out->x0 = std::min(out->x0, s.x0);
    out->x1 = std::max(out->x1, s.x1);
    out->y1 = y + 1;
  }
  return out;
}

BandBits BandBits::from_coverage(const RasterU16& cov) {
  const uint64_t W = cov.width, H = cov.height;
  BandBits bits = zeroed(W, H);
  if (W == 0 || H == 0) return bits;
  const size_t slots = cov.tiles.size();
  // Each slot points at the lowest slot holding the same shared tile.
  std::vector<size_t> first(slots);
  std::unordered_map<uint64_t, size_t> seen;
  seen.reserve(slots);
  // emplace leaves an existing entry alone, so a repeated tile gets the slot where it was first
  // seen.
  for (size_t t = 0; t < slots; ++t) first[t] = seen.emplace(cov.tiles[t].identity(), t).first->second;
  std::vector<Uniformity> uni = pool::map_collect(slots, [&](size_t t) {
    // Repeats return a placeholder that is never read, because U looks up the first slot instead.
    if (first[t] != t) return Uniformity{};
    const uint16_t* s = cov.tiles[t].data();
    // Every sample counts, even those beyond the picture in a border tile. A difference there only
    // makes the tile non-uniform, which costs a scan but loses no edge.
    for (size_t i = 1; i < TILE_SAMPLES; ++i)
      if (s[i] != s[0]) return Uniformity{};
    return Uniformity{true, coverage_of(s[0])};
  });
  auto U = [&](size_t t) { return uni[first[t]]; };
  std::vector<uint8_t> settled(slots, 0);
  for (size_t t = 0; t < slots; ++t) {
    const uint64_t tx = t % cov.tiles_x, ty = t / cov.tiles_x;
    Uniformity u = U(t);
    if (!u.uniform || is_edge_value(u.value)) continue;
    bool ok = true;
    // Right and lower neighbours suffice, since the scan compares a pixel only with those two. An
    // edge towards the left or upper tile is recorded by that tile's own pixels.
    if (tx + 1 < cov.tiles_x) {
      Uniformity r = U(t + 1);
      ok = r.uniform && side(r.value) == side(u.value);
    }
    if (ok && ty + 1 < cov.tiles_y) {
      Uniformity d = U(t + cov.tiles_x);
      ok = d.uniform && side(d.value) == side(u.value);
    }
    settled[t] = ok;
  }
  // Each row has words of its own, so parallel rows never update the same word.
  pool::parallel_for(static_cast<size_t>(H), [&](size_t y) {
    const uint64_t ty = y / TILE_SIDE;
    uint64_t* row = bits.words.data() + y * bits.words_per_row;
    for (uint64_t tx = 0; tx < cov.tiles_x; ++tx) {
      if (settled[ty * cov.tiles_x + tx]) continue;
      const uint64_t xe = std::min(W, tx * TILE_SIDE + TILE_SIDE);
      for (uint64_t x = tx * TILE_SIDE; x < xe; ++x) {
        float v = coverage_of(cov.pixel_at(x, y));
        bool edge = is_edge_value(v);
        if (!edge && x + 1 < W) edge = side(v) != side(coverage_of(cov.pixel_at(x + 1, y)));
        if (!edge && y + 1 < H) edge = side(v) != side(coverage_of(cov.pixel_at(x, y + 1)));
        if (edge) row[x / 64] |= uint64_t{1} << (x % 64);
      }
    }
  });
  return bits;
}
