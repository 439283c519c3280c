#include "pano/blend/blend_panorama.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <utility>

#include "pano/blend/fill_holes.h"
#include "pano/blend/finish.h"
#include "pano/blend/level_sums.h"
#include "pano/blend/pyramid.h"
#include "pano/blend/warp.h"
#include "raster/pool.h"

namespace pano::blend {

namespace {

// A photo's pyramid: its band-pass levels (and the top level) added into the sums with its finest level's
// origin at (x0, y0) of the sums.
void accumulate_photo(LevelSums& sums, uint64_t x0, uint64_t y0, uint64_t levels, RgbImage g, Plane m) {
  for (uint64_t i = 0; i < levels; ++i) {
    RgbImage reduced = reduce_rgb(g);
    Plane coarser = reduce_plane(m);
    // The weight is this level's mask, not the reduced one.
    accumulate_band(sums.colour[i], sums.weight[i], x0 >> i, y0 >> i, g, reduced, m);
    g = std::move(reduced);
    m = std::move(coarser);
  }
  accumulate_top(sums.colour[levels], sums.weight[levels], x0 >> levels, y0 >> levels, g, m);
}

bool owns_any(const Plane& seam) {
  return std::any_of(seam.pixels.begin(), seam.pixels.end(), [](float v) { return v > 0; });
}

// Box bytes held while a photo is resampled: the warped image and its two planes.
constexpr uint64_t BOX_BYTES_PER_PIXEL = 20;
// Result bytes a panorama pixel: its colour and its coverage byte.
constexpr uint64_t RESULT_BYTES_PER_PIXEL = 13;
// Levels of the hole fill a tile makes itself; the fill below them comes from the first pass over each box.
constexpr uint64_t FILL_DEPTH = 3;

uint64_t round_up(uint64_t v, uint64_t step) { return (v + step - 1) / step * step; }

// The same for the first pass, which goes down to the fill's kept level only: two pixels of that level.
uint64_t fill_margin(uint64_t levels, uint64_t depth) {
  return round_up(uint64_t(4) << depth, uint64_t(1) << levels);
}

// Half-open rectangle of padded-frame pixels.
struct Rect {
  uint64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  uint64_t width() const { return x1 - x0; }
  uint64_t height() const { return y1 - y0; }
  bool empty() const { return x0 >= x1 || y0 >= y1; }
  PhotoBox box() const { return {x0, y0, x1, y1}; }
};

Rect meet(const Rect& a, const Rect& b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

Rect widened(const Rect& r, uint64_t m, const Rect& within) {
  const Rect wide{r.x0 > m ? r.x0 - m : 0, r.y0 > m ? r.y0 - m : 0, r.x1 + m, r.y1 + m};
  return meet(wide, within);
}

// `area` cut into tiles of side `side` at most, row by row, from its corner.
std::vector<Rect> tiles_of(const Rect& area, uint64_t side) {
  std::vector<Rect> out;
  for (uint64_t y = area.y0; y < area.y1; y += side)
    for (uint64_t x = area.x0; x < area.x1; x += side)
      out.push_back({x, y, std::min(x + side, area.x1), std::min(y + side, area.y1)});
  return out;
}

// w x h pixels of `src` from (x0, y0) into `dst` at (dx, dy).
template <class V>
void copy_block(const Picture<V>& src, uint64_t x0, uint64_t y0, uint64_t w, uint64_t h, Picture<V>& dst,
                uint64_t dx, uint64_t dy) {
  pool::parallel_for(h, [&](size_t r) {
    std::copy_n(src.pixels.begin() + int64_t((y0 + r) * src.width + x0), w,
                dst.pixels.begin() + int64_t((dy + r) * dst.width + dx));
  });
}

// Whether photo `index` owns a cell that meets the region within the panorama: without one its seam mask there
// is zero and it adds nothing at any level.
bool owns_cell_in(const SeamLabels& labels, const Rect& region, uint16_t index, uint64_t width, uint64_t height) {
  const uint64_t x1 = std::min(region.x1, width), y1 = std::min(region.y1, height);
  if (region.x0 >= x1 || region.y0 >= y1) return false;
  for (uint64_t cy = region.y0 / SEAM_CELL; cy <= (y1 - 1) / SEAM_CELL; ++cy)
    for (uint64_t cx = region.x0 / SEAM_CELL; cx <= (x1 - 1) / SEAM_CELL; ++cx)
      if (labels.owners[cy * labels.across + cx] == index) return true;
  return false;
}

bool usable(const WarpPhoto& photo) {
  return photo.width != 0 && photo.height != 0 && photo.pixels.size() / 3 / photo.width >= photo.height;
}

// Normalises the sums and adds the levels back together: the blended finest level.
RgbImage collapse(LevelSums& sums, uint64_t levels) {
  for (uint64_t i = 0; i <= levels; ++i) normalize_level(sums.colour[i], sums.weight[i]);
  RgbImage current = std::move(sums.colour[levels]);
  for (uint64_t i = levels; i-- > 0;) {
    add_expanded_rgb(sums.colour[i], current);
    current = std::move(sums.colour[i]);
  }
  return current;
}

struct Inputs {
  const PanoFrame& frame;
  std::span<const WarpPhoto> photos;
  double f;
  uint64_t width, height, levels;
  const SeamLabels& labels;
  const std::atomic<uint32_t>& cancel;
  uint64_t allowed;
};

bool cancelled(const Inputs& in) { return in.cancel.load(std::memory_order_relaxed) != 0; }

// The padded frame in one pass: its sums, every photo's whole box, and the finest sums become the result.
Result<BlendResult, BlendStop> whole_frame(const Inputs& in, uint64_t padded_w, uint64_t padded_h) {
  // The sums of the whole padded frame live through the call; each photo's box comes on top of them. A request
  // beyond the allowance ends the blend as a failure of the merge.
  const uint64_t sum_bytes = level_sum_bytes(padded_w, padded_h, in.levels);
  if (sum_bytes > in.allowed) return fail(BlendStop::Memory);
  const uint64_t box_allowance = in.allowed - sum_bytes;
  LevelSums sums = make_level_sums(padded_w, padded_h, in.levels);
  const size_t count = std::min<size_t>(in.photos.size(), NO_OWNER);
  for (size_t k = 0; k < count; ++k) {
    if (cancelled(in)) return fail(BlendStop::Cancelled);
    const WarpPhoto& photo = in.photos[k];
    if (!usable(photo)) continue;
    const auto box = photo_box(in.frame, photo, in.f, in.levels, padded_w, padded_h);
    if (!box) continue;
    if (box->width() > box_allowance / BOX_BYTES_PER_PIXEL / box->height()) return fail(BlendStop::Memory);
    WarpedPhoto warped = warp_photo(in.frame, photo, uint16_t(k), in.f, *box, in.width, in.height, in.labels);
    if (!owns_any(warped.seam)) continue;
    fill_holes(warped.image, warped.coverage);
    warped.coverage = {};
    accumulate_photo(sums, box->x0, box->y0, in.levels, std::move(warped.image), std::move(warped.seam));
  }
  RgbImage current = collapse(sums, in.levels);
  BlendResult out;
  out.coverage = coverage_mask(sums.weight[0], in.width, in.height);
  sums = {};
  cut_to(current, in.width, in.height);
  out.pixels = std::move(current.pixels);
  finish_pixels(out.pixels, out.coverage);
  return out;
}

// A photo the tiles blend: its box and its hole fill's level FILL_DEPTH (or L when fewer), filled over the whole
// box.
struct Placed {
  size_t index = 0;
  Rect box;
  RgbImage filled;
};

Result<BlendResult, BlendStop> tiled(const Inputs& in, uint64_t padded_w, uint64_t padded_h, uint64_t side) {
  const uint64_t levels = in.levels, depth = std::min(FILL_DEPTH, levels);
  const Rect frame_rect{0, 0, padded_w, padded_h};
  const uint64_t margin = tile_margin(levels), first_margin = fill_margin(levels, depth);
  const std::vector<Rect> cores = tiles_of(frame_rect, side);
  // Held through the tiles: the result, one tile's sums and every photo's kept fill level.
  const uint64_t sum_bytes = tile_sum_bytes(padded_w, padded_h, levels, side);
  const uint64_t pixels = in.width * in.height;
  if (pixels > in.allowed / RESULT_BYTES_PER_PIXEL || sum_bytes > in.allowed - pixels * RESULT_BYTES_PER_PIXEL)
    return fail(BlendStop::Memory);
  uint64_t held = pixels * RESULT_BYTES_PER_PIXEL + sum_bytes;
  const auto fits = [&](uint64_t extra) { return extra <= in.allowed - held; };

  // First pass, photo by photo: the box resampled a tile at a time down to the fill's kept level, which is then
  // filled over the whole box.
  std::vector<Placed> placed;
  const size_t count = std::min<size_t>(in.photos.size(), NO_OWNER);
  for (size_t k = 0; k < count; ++k) {
    if (cancelled(in)) return fail(BlendStop::Cancelled);
    const WarpPhoto& photo = in.photos[k];
    if (!usable(photo)) continue;
    const auto box = photo_box(in.frame, photo, in.f, levels, padded_w, padded_h);
    if (!box) continue;
    const Rect b{box->x0, box->y0, box->x1, box->y1};
    if (!owns_cell_in(in.labels, b, uint16_t(k), in.width, in.height)) continue;
    const uint64_t kept_w = b.width() >> depth, kept_h = b.height() >> depth;
    // The kept level in colour and mask while it is made, then its colour.
    if (!fits(kept_w * kept_h * 16)) return fail(BlendStop::Memory);
    FillLevel level{RgbImage(kept_w, kept_h), Plane(kept_w, kept_h)};
    bool owns = false;
    for (const Rect& core : tiles_of(b, side)) {
      const Rect region = widened(core, first_margin, b);
      if (!fits(kept_w * kept_h * 16 + region.width() * region.height() * BOX_BYTES_PER_PIXEL))
        return fail(BlendStop::Memory);
      WarpedPhoto warped =
          warp_photo(in.frame, photo, uint16_t(k), in.f, region.box(), in.width, in.height, in.labels);
      owns = owns || owns_any(warped.seam);
      warped.seam = {};
      const FillLevel part = fill_level(warped.image, warped.coverage, depth);
      warped = {};
      const uint64_t cx = (core.x0 - region.x0) >> depth, cy = (core.y0 - region.y0) >> depth;
      const uint64_t w = core.width() >> depth, h = core.height() >> depth;
      const uint64_t dx = (core.x0 - b.x0) >> depth, dy = (core.y0 - b.y0) >> depth;
      copy_block(part.colour, cx, cy, w, h, level.colour, dx, dy);
      copy_block(part.mask, cx, cy, w, h, level.mask, dx, dy);
    }
    if (!owns) continue;
    fill_holes(level.colour, level.mask);
    held += kept_w * kept_h * 12;
    placed.push_back({k, b, std::move(level.colour)});
  }

  BlendResult out;
  out.pixels.resize(pixels);
  out.coverage.resize(pixels);
  for (const Rect& core : cores) {
    const Rect ext = widened(core, margin, frame_rect);
    LevelSums sums = make_level_sums(ext.width(), ext.height(), levels);
    for (const Placed& p : placed) {
      if (cancelled(in)) return fail(BlendStop::Cancelled);
      const Rect region = meet(ext, p.box);
      if (region.empty() || !owns_cell_in(in.labels, region, uint16_t(p.index), in.width, in.height)) continue;
      if (!fits(region.width() * region.height() * BOX_BYTES_PER_PIXEL)) return fail(BlendStop::Memory);
      WarpedPhoto warped = warp_photo(in.frame, in.photos[p.index], uint16_t(p.index), in.f, region.box(), in.width,
                                      in.height, in.labels);
      if (!owns_any(warped.seam)) continue;
      RgbImage known(region.width() >> depth, region.height() >> depth);
      copy_block(p.filled, (region.x0 - p.box.x0) >> depth, (region.y0 - p.box.y0) >> depth, known.width,
                 known.height, known, 0, 0);
      fill_holes_from(warped.image, warped.coverage, depth, known);
      known = {};
      warped.coverage = {};
      accumulate_photo(sums, region.x0 - ext.x0, region.y0 - ext.y0, levels, std::move(warped.image),
                       std::move(warped.seam));
    }
    const RgbImage blended = collapse(sums, levels);
    const Plane& weight = sums.weight[0];
    // Only the core within the panorama is kept; the margin was there for the filters' reach.
    const uint64_t x1 = std::min(core.x1, in.width), y1 = std::min(core.y1, in.height);
    if (core.x0 >= x1 || core.y0 >= y1) continue;
    pool::parallel_for(y1 - core.y0, [&](size_t r) {
      const uint64_t y = core.y0 + r;
      for (uint64_t x = core.x0; x < x1; ++x) {
        out.pixels[y * in.width + x] = blended.at(x - ext.x0, y - ext.y0);
        out.coverage[y * in.width + x] = weight.at(x - ext.x0, y - ext.y0) > 0.5f ? 1 : 0;
      }
    });
  }
  placed = {};
  finish_pixels(out.pixels, out.coverage);
  return out;
}

}  // namespace

// A cut edge reaches into the blended pixels through the fill's own levels by about a dozen pixels, through each
// band-pass level and each step of the collapse by a few pixels of that level; the collapse from the top level
// dominates at just under 4 x 2^L.
uint64_t tile_margin(uint64_t levels) { return round_up((uint64_t(4) << levels) + 32, uint64_t(1) << levels); }

uint64_t tile_side(uint64_t tile, uint64_t levels) {
  return round_up(std::clamp<uint64_t>(tile, 1, uint64_t(1) << 40), uint64_t(1) << levels);
}

uint64_t tile_sum_bytes(uint64_t padded_width, uint64_t padded_height, uint64_t levels, uint64_t tile) {
  const uint64_t side = tile_side(tile, levels);
  if (padded_width <= side && padded_height <= side) return level_sum_bytes(padded_width, padded_height, levels);
  const Rect frame_rect{0, 0, padded_width, padded_height};
  uint64_t bytes = 0;
  for (const Rect& core : tiles_of(frame_rect, side)) {
    const Rect e = widened(core, tile_margin(levels), frame_rect);
    bytes = std::max(bytes, level_sum_bytes(e.width(), e.height(), levels));
  }
  return bytes;
}

Result<BlendResult, BlendStop> blend_panorama(const PanoFrame& frame, std::span<const WarpPhoto> photos, double f,
                                              uint64_t width, uint64_t height, uint64_t levels,
                                              const SeamLabels& labels, const std::atomic<uint32_t>& cancel,
                                              BlendMemory memory) {
  const uint64_t step = uint64_t(1) << levels;
  const uint64_t padded_w = round_up(width, step), padded_h = round_up(height, step);
  const uint64_t side = tile_side(memory.tile, levels);
  const Inputs in{frame, photos, f, width, height, levels, labels, cancel, memory.allowed};
  // An allocation the system refuses ends the blend as a failure of the merge, as an allowance does.
  try {
    if (padded_w <= side && padded_h <= side) return whole_frame(in, padded_w, padded_h);
    return tiled(in, padded_w, padded_h, side);
  } catch (const std::bad_alloc&) {
    return fail(BlendStop::Memory);
  } catch (const std::length_error&) {
    return fail(BlendStop::Memory);
  }
}

}  // namespace pano::blend
