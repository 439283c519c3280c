#pragma once
// The sharp development of only what the view shows of a photo: a rectangle of the photo's frame reduced to a
// scale, developed on the GPU with the ordinary pass sequence over a part wide enough for every pass's reach,
// and cut out into an output texture. The uploaded source region is kept in the cache, a little wider than the
// part, so that small pans develop again without reading and sending up the photo.
#include <cstdint>
#include <optional>

#include "color/space.h"
#include "develop/decoded_raw.h"
#include "develop/rawlayer.h"
#include "develop_gpu/part_cache.h"

namespace develop_gpu {

// A rectangle of the reduced frame, ends exclusive.
struct PartRect {
  uint64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  friend bool operator==(const PartRect&, const PartRect&) = default;
};

// The reduced frame's side for a scale (clamped to 0.01..1): max(1, round(side x scale)), halves away from zero.
uint64_t part_frame_side(uint64_t side, float scale);

// Where a visible rectangle is developed: the part (64-pixel multiples around the visible rectangle, widened by
// the passes' reach) and the region uploaded for it (the part plus an eighth of the visible size each side).
struct PartPlan {
  PartRect visible;  // clamped to the frame
  PartRect part;
  PartRect region;
};
PartPlan plan_part(uint64_t frame_width, uint64_t frame_height, const PartRect& visible, uint64_t reach);

// The visible rectangle (pixels of the frame reduced to `scale`) developed into a texture of its size in the
// target space's encoding, from the photo's full-size linear image. None when there is nothing to develop: the
// rectangle lies outside the frame or is empty, or the photo is a film scan (developed on the CPU only).
gpu::Result<std::optional<gpu::SharedTexture>> develop_part(const LinearImage& image, const DecodedRaw& measurements,
                                                            const ShotInfo& shot, const Develop& develop, float scale,
                                                            Space space, const PartRect& visible, PartCache& cache);

}  // namespace develop_gpu
