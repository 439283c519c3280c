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

// A photo's pyramid: its band-pass levels (and the top level) added into the sums at the box's place.
void accumulate_photo(LevelSums& sums, const PhotoBox& box, uint64_t levels, RgbImage g, Plane m) {
  for (uint64_t i = 0; i < levels; ++i) {
    RgbImage reduced = reduce_rgb(g);
    const RgbImage expanded = expand_rgb(reduced, g.width, g.height);
    Plane coarser = reduce_plane(m);
    // The weight is this level's mask, not the reduced one.
    accumulate_band(sums.colour[i], sums.weight[i], box.x0 >> i, box.y0 >> i, g, expanded, m);
    g = std::move(reduced);
    m = std::move(coarser);
  }
  accumulate_top(sums.colour[levels], sums.weight[levels], box.x0 >> levels, box.y0 >> levels, g, m);
}

bool owns_any(const Plane& seam) {
  return std::any_of(seam.pixels.begin(), seam.pixels.end(), [](float v) { return v > 0; });
}

// Box bytes held while a photo is resampled: the warped image and its two planes.
constexpr uint64_t BOX_BYTES_PER_PIXEL = 20;

}  // namespace

Result<BlendResult, BlendStop> blend_panorama(const PanoFrame& frame, std::span<const WarpPhoto> photos, double f,
                                              uint64_t width, uint64_t height, uint64_t levels,
                                              const SeamLabels& labels, const std::atomic<uint32_t>& cancel,
                                              BlendMemory memory) {
  const uint64_t step = uint64_t(1) << levels;
  const uint64_t padded_w = (width + step - 1) / step * step, padded_h = (height + step - 1) / step * step;
  // The sums of the whole padded frame live through the call; each photo's box comes on top of them. A request
  // beyond the allowance, or an allocation the system refuses, ends the blend as a failure of the merge.
  const uint64_t sum_bytes = level_sum_bytes(padded_w, padded_h, levels);
  if (sum_bytes > memory.allowed) return fail(BlendStop::Memory);
  const uint64_t box_allowance = memory.allowed - sum_bytes;
  try {
    LevelSums sums = make_level_sums(padded_w, padded_h, levels);
    const size_t count = std::min<size_t>(photos.size(), NO_OWNER);
    for (size_t k = 0; k < count; ++k) {
      if (cancel.load(std::memory_order_relaxed) != 0) return fail(BlendStop::Cancelled);
      const WarpPhoto& photo = photos[k];
      if (photo.width == 0 || photo.height == 0 || photo.pixels.size() / 3 / photo.width < photo.height) continue;
      const auto box = photo_box(frame, photo, f, levels, padded_w, padded_h);
      if (!box) continue;
      if (box->width() > box_allowance / BOX_BYTES_PER_PIXEL / box->height()) return fail(BlendStop::Memory);
      WarpedPhoto warped = warp_photo(frame, photo, uint16_t(k), f, *box, width, height, labels);
      if (!owns_any(warped.seam)) continue;
      fill_holes(warped.image, warped.coverage);
      warped.coverage = {};
      accumulate_photo(sums, *box, levels, std::move(warped.image), std::move(warped.seam));
    }
    for (uint64_t i = 0; i <= levels; ++i) normalize_level(sums.colour[i], sums.weight[i]);
    RgbImage current = std::move(sums.colour[levels]);
    for (uint64_t i = levels; i-- > 0;) {
      add_expanded_rgb(sums.colour[i], current);
      current = std::move(sums.colour[i]);
    }
    BlendResult out;
    out.coverage = coverage_mask(sums.weight[0], width, height);
    sums = {};
    cut_to(current, width, height);
    out.pixels = std::move(current.pixels);
    finish_pixels(out.pixels, out.coverage);
    return out;
  } catch (const std::bad_alloc&) {
    return fail(BlendStop::Memory);
  } catch (const std::length_error&) {
    return fail(BlendStop::Memory);
  }
}

}  // namespace pano::blend
