/*
 * Gives each cell of the panorama to one photo by projecting the cell's centre back into the
 * photos. seam_labels sizes the grid and fills it in parallel; best_photo_at decides one cell from
 * its inputs alone, so the split into chunks cannot change the result. An owner is a position in
 * the photo list, so later users must keep the same order.
 */
#include "pano/blend/seam_labels.h"

#include <algorithm>
#include <cmath>

#include "pano/geom/projection.h"
#include "raster/pool.h"

namespace pano::blend {

uint16_t best_photo_at(uint64_t cell, uint64_t across, const PanoFrame& frame, std::span<const WarpPhoto> photos,
                       double f) {
  // Cell 5 of a grid 3 cells across is column 2, row 1, so its centre is (10, 6).
  const double x = double(SEAM_CELL * (cell % across) + SEAM_CELL / 2);
  const double y = double(SEAM_CELL * (cell / across) + SEAM_CELL / 2);
  const auto d = geom::project_inverse(frame.kind, x, y, frame.scale, frame.offset_x, frame.offset_y);
  if (!d) return NO_OWNER;
  const size_t n = std::min<size_t>(photos.size(), NO_OWNER);
  uint16_t owner = NO_OWNER;
  // Below the lowest possible weight, so a photo that sees the centre only at its edge, with
  // weight 0, can still own the cell.
  double best = -1;
  for (size_t k = 0; k < n; ++k) {
    const WarpPhoto& p = photos[k];
    const auto q = geom::project_ray(p.camera, f, *d);
    if (!q) continue;
    const double w = double(p.width), h = double(p.height);
    if (!(q->x >= -0.5 && q->x <= w - 0.5 && q->y >= -0.5 && q->y <= h - 0.5)) continue;
    const double weight =
        std::max(0.0, (1 - std::fabs(q->x - p.camera.cx) / (w / 2)) * (1 - std::fabs(q->y - p.camera.cy) / (h / 2)));
    if (weight > best) {
      best = weight;
      owner = uint16_t(k);
    }
  }
  return owner;
}

SeamLabels seam_labels(const PanoFrame& frame, std::span<const WarpPhoto> photos, double f, uint64_t width,
                       uint64_t height) {
  SeamLabels labels;
  labels.across = (width + SEAM_CELL - 1) / SEAM_CELL;
  labels.down = (height + SEAM_CELL - 1) / SEAM_CELL;
  labels.owners.resize(labels.across * labels.down);
  pool::parallel_for_chunks(labels.owners.size(), 256, [&](size_t b, size_t e) {
    for (size_t i = b; i < e; ++i) labels.owners[i] = best_photo_at(i, labels.across, frame, photos, f);
  });
  return labels;
}

}  // namespace pano::blend
