/*
 * Turns overlapping photos into one panorama: solve_panorama finds which photos join and how each
 * camera was turned, output_frame sizes the canvas, and the seams and blend fill it. Solving works
 * in pixels of the reduced detection pictures and converts focal length and centres to full-photo
 * pixels at its end. From then on group, cameras and gains run in parallel, so position g means
 * the same photo in each. Failures travel back as a StitchError, and the stop flag is read between
 * stages because a stopped stage may return partial results.
 */
#include "pano/mod/stitch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pano/blend/exposure_gains.h"
#include "pano/blend/seam_labels.h"
#include "pano/geom/bundle.h"
#include "pano/geom/rotation.h"
#include "pano/geom/straighten.h"
#include "pano/mod/detection.h"
#include "pano/mod/pair_loops.h"

namespace pano {

namespace {

constexpr uint64_t MAX_SIDE = 300'000;
constexpr uint64_t MAX_AREA = 400'000'000;
constexpr uint64_t CROP_BLOCK = 8;

bool stopped(const Job& job) { return job.cancelled.load(std::memory_order_relaxed) != 0; }
void progress(Job& job, const StitchOptions& options, uint32_t per_mille) {
  job.progress.store(per_mille, std::memory_order_relaxed);
  if (options.on_progress) options.on_progress(per_mille);
}

// Doubles in their total order, so the median of the focal estimates never depends on how NaNs compare.
bool total_less(double a, double b) {
  // The bits of a non-negative double already order as an integer. For a negative one the shift
  // gives all ones, and flipping the lower 63 bits reverses the order, so -2 sorts below -1.
  auto key = [](double v) {
    int64_t i;
    std::memcpy(&i, &v, sizeof i);
    return i ^ ((i >> 63) & 0x7FFFFFFFFFFFFFFF);
  };
  return key(a) < key(b);
}

uint64_t find_root(std::vector<uint64_t>& parent, uint64_t k) {
  uint64_t root = k;
  while (parent[root] != root) root = parent[root];
  while (parent[k] != root) {
    const uint64_t next = parent[k];
    parent[k] = root;
    k = next;
  }
  return root;
}

bool in_group(std::span<const uint64_t> group, uint64_t k) { return std::binary_search(group.begin(), group.end(), k); }

// Needs an ascending group, as largest_group yields. Ask only for members, since an absent photo
// gets its insertion point: in {2, 5, 7} photo 5 is at 1, but so is photo 4.
uint64_t position_in(std::span<const uint64_t> group, uint64_t k) {
  return uint64_t(std::lower_bound(group.begin(), group.end(), k) - group.begin());
}

// M = K^-1 H K with K = diag(f, f, 1): the homography of centred pixels as a matrix of rays.
geom::Mat3 ray_matrix(const geom::Homography& hom, double f) {
  const auto& h = hom.h;
  return {h[0], h[1], h[2] / f, h[3], h[4], h[5] / f, f * h[6], f * h[7], h[8]};
}

// The focal length in detection pixels of the group's first photo.
double detection_focal(std::span<const PairMatch> kept, const DetectionImage& first, double first_scale,
                       const StitchOptions& options) {
  if (options.focal_known && std::isfinite(options.focal) && options.focal > 0) return options.focal * first_scale;
  std::vector<double> estimates;
  for (const PairMatch& m : kept)
    if (auto f = geom::focal_from_homography(m.h)) estimates.push_back(*f);
  // No match gave a focal length, so the longer side stands in for it: a view of 2 atan(1/2),
  // about 53 degrees, along that side.
  if (estimates.empty()) return double(std::max(first.width, first.height));
  std::stable_sort(estimates.begin(), estimates.end(), total_less);
  return estimates[estimates.size() / 2];
}

// Rotations along a spanning tree from the reference: always the strongest match that reaches a new photo.
void initial_rotations(std::vector<geom::PanoCamera>& cameras, std::span<const PairMatch> kept, uint64_t reference,
                       double f) {
  std::vector<bool> placed(cameras.size(), false);
  placed[reference] = true;
  for (;;) {
    const PairMatch* best = nullptr;
    for (const PairMatch& m : kept) {
      // Only a match with exactly one end placed can place a photo. Each round places one, so the
      // loop ends; photos that no kept match links to the reference keep the rotation they came
      // with.
      if (placed[m.i] == placed[m.j]) continue;
      if (!best || m.a.size() >= best->a.size()) best = &m;
    }
    if (!best) return;
    // rel turns rays of photo i into rays of photo j, hence rel going forward and its transpose
    // going back. Where no rotation can be fitted, the identity gives the photo its neighbour's
    // rotation and the tree still grows.
    const geom::Mat3 rel = geom::closest_rotation(ray_matrix(best->h, f)).value_or(geom::kIdentity);
    if (placed[best->i]) {
      cameras[best->j].rotation = geom::mul(rel, cameras[best->i].rotation);
      placed[best->j] = true;
    } else {
      cameras[best->i].rotation = geom::mul(geom::transpose(rel), cameras[best->j].rotation);
      placed[best->i] = true;
    }
  }
}

// Every step-th point of a match, so the bundle adjustment's residuals stay few.
geom::PairPoints thinned(const PairMatch& m, std::span<const uint64_t> group) {
  // Up to 239 points all stay; 240 give step 2 and keep 120, 1000 give step 8 and keep 125. Both
  // lists take the same step so that a[k] and b[k] remain one correspondence.
  const size_t step = std::max<size_t>(1, m.a.size() / 120);
  geom::PairPoints p;
  for (size_t k = 0; k < m.a.size(); k += step) p.a.push_back(m.a[k]);
  for (size_t k = 0; k < m.b.size(); k += step) p.b.push_back(m.b[k]);
  p.cam_a = position_in(group, m.i);
  p.cam_b = position_in(group, m.j);
  return p;
}

}  // namespace

std::vector<uint64_t> largest_group(uint64_t photos, std::span<const PairMatch> matches) {
  std::vector<uint64_t> parent(photos);
  for (uint64_t k = 0; k < photos; ++k) parent[k] = k;
  for (const PairMatch& m : matches) {
    if (m.i >= photos || m.j >= photos) continue;
    const uint64_t ri = find_root(parent, m.i), rj = find_root(parent, m.j);
    parent[ri] = rj;
  }
  std::vector<uint64_t> root(photos), count(photos, 0);
  for (uint64_t k = 0; k < photos; ++k) ++count[root[k] = find_root(parent, k)];
  uint64_t chosen = 0;
  // Four photos matched as (0, 1) and (2, 3) have roots 1 and 3 with two photos each; >= takes the
  // later root, so the group is {2, 3}. Indices that are not roots count 0.
  for (uint64_t r = 0; r < photos; ++r)
    if (count[r] >= count[chosen]) chosen = r;
  std::vector<uint64_t> group;
  for (uint64_t k = 0; k < photos; ++k)
    if (root[k] == chosen) group.push_back(k);
  return group;
}

uint64_t reference_photo(std::span<const uint64_t> group, std::span<const PairMatch> matches) {
  uint64_t best = group.empty() ? 0 : group[0], best_sum = 0;
  for (uint64_t k : group) {
    uint64_t sum = 0;
    for (const PairMatch& m : matches)
      if (m.i == k || m.j == k) sum += m.a.size();
    if (sum >= best_sum) best = k, best_sum = sum;
  }
  return best;
}

uint64_t blend_levels(std::span<const blend::WarpPhoto> photos) {
  uint64_t m = UINT64_MAX;
  for (const auto& p : photos) m = std::min({m, p.width, p.height});
  if (photos.empty()) m = 0;
  // A smallest side of 1000 gives log2(41.7) = 5.4, so 5 levels. A side of 0 gives minus infinity,
  // which fails l > 0 before any conversion to an integer and ends as 1 level.
  const double l = std::floor(std::log2(double(m) / 24.0));
  const uint64_t levels = l > 0 ? uint64_t(std::min(l, 7.0)) : 0;
  return levels == 0 ? 1 : levels;
}

Result<std::pair<uint64_t, uint64_t>, StitchError> output_size(const geom::PanoBounds& bounds) {
  auto side = [](double extent) -> uint64_t {
    const double c = std::ceil(extent);
    // Written as a negation so that NaN also becomes 0 and is refused. Extents from 1.8e19, just
    // under 2^64, saturate because a larger double has no defined conversion to uint64_t.
    if (!(c > 0)) return 0;
    return c >= 1.8e19 ? UINT64_MAX : uint64_t(c);
  };
  const uint64_t w = side(bounds.max_x - bounds.min_x), h = side(bounds.max_y - bounds.min_y);
  // The zero tests come first because h is a divisor further on. The area can refuse what the
  // sides allow: 300000 x 1333 passes at 399.9 million pixels, 300000 x 1334 does not.
  if (w == 0 || h == 0 || w > MAX_SIDE || h > MAX_SIDE || w > UINT64_MAX / h || w * h > MAX_AREA)
    return fail(StitchError::Large);
  return std::pair{w, h};
}

std::optional<CropRect> auto_crop(std::span<const uint8_t> coverage, uint64_t width, uint64_t height) {
  const uint64_t across = width / CROP_BLOCK, down = height / CROP_BLOCK;
  if (across == 0 || down == 0 || coverage.size() < width * height) return std::nullopt;
  // Blocks start as covered and a single uncovered pixel clears one. Pixels past the last whole
  // block are left out: a width of 1003 uses 125 blocks, 1000 pixels.
  std::vector<uint8_t> blocks(across * down, 1);
  for (uint64_t y = 0; y < down * CROP_BLOCK; ++y)
    for (uint64_t x = 0; x < across * CROP_BLOCK; ++x)
      if (coverage[y * width + x] == 0) blocks[(y / CROP_BLOCK) * across + x / CROP_BLOCK] = 0;
  const blend::CoveredRect r = blend::largest_covered_rect(blocks, across, down);
  if (!r.found) return std::nullopt;
  // Blocks 2 up to but not including 5 span pixels 16 to 39; the crop starts at 17 and is 22 wide,
  // ending at 38. A single block still leaves 6 x 6.
  return CropRect{CROP_BLOCK * r.x0 + 1, CROP_BLOCK * r.y0 + 1, CROP_BLOCK * (r.x1 - r.x0) - 2,
                  CROP_BLOCK * (r.y1 - r.y0) - 2};
}

Result<SolvedPanorama, StitchError> solve_panorama(std::span<const merge::PanoPhoto> photos,
                                                   const StitchOptions& options, Job& job) {
  const uint64_t n = photos.size();
  if (n < 2) return fail(StitchError::Overlap);

  const std::vector<DetectionImage> pictures = detection_pictures(photos);
  std::vector<double> scales(n);
  for (uint64_t k = 0; k < n; ++k)
    scales[k] = photos[k].width ? double(pictures[k].width) / double(photos[k].width) : 1.0;
  const auto features = detect_all_features(pictures, job);
  if (stopped(job)) return fail(StitchError::Stopped);
  progress(job, options, 568);

  // The context only views these containers, so they must stay alive and unchanged until
  // registration is done.
  RegistrationContext ctx{features, pictures, photos, scales, std::nullopt};
  if (options.focal_known && std::isfinite(options.focal) && options.focal > 0) ctx.focal = options.focal * scales[0];
  std::vector<PairMatch> matches = register_all_pairs(ctx, job);
  // A stop skips the remaining pairs, so it is looked at before an empty list is taken for photos that miss.
  if (stopped(job)) return fail(StitchError::Stopped);
  if (matches.empty()) return fail(StitchError::Overlap);
  progress(job, options, 635);

  SolvedPanorama out;
  out.group = largest_group(n, matches);
  const std::span<const uint64_t> group = out.group;
  // Testing photo i is enough: largest_group joined both ends of the match, so j is in the same
  // group.
  std::vector<PairMatch> kept;
  for (auto& m : matches)
    if (in_group(group, m.i)) kept.push_back(std::move(m));
  matches = {};

  const uint64_t first = group[0];
  double f = detection_focal(kept, pictures[first], scales[first], options);
  std::vector<geom::PanoCamera> cameras(n);
  for (uint64_t k = 0; k < n; ++k)
    cameras[k] = {geom::kIdentity, double(pictures[k].width) / 2, double(pictures[k].height) / 2};
  const uint64_t reference = reference_photo(group, kept);
  initial_rotations(cameras, kept, reference, f);

  std::vector<geom::PairPoints> observed;
  for (const PairMatch& m : kept) observed.push_back(thinned(m, group));
  // From here cameras are numbered by position in the group, not by photo index, to agree with the
  // cam_a and cam_b that thinned set.
  for (uint64_t k : group) out.cameras.push_back(cameras[k]);
  geom::bundle_adjust(out.cameras, f, observed, position_in(group, reference));
  geom::straighten(out.cameras);
  observed = {};
  if (stopped(job)) return fail(StitchError::Stopped);
  progress(job, options, 680);

  out.gains = exposure_gains(group, kept, pictures, photos);
  // Back to full-photo pixels: a photo 6400 wide reduced to 1600 has scale 0.25, so f = 1500
  // becomes 6000. The centres below make the same move.
  out.focal = f / scales[first];
  for (size_t g = 0; g < group.size(); ++g) {
    const merge::PanoPhoto& p = photos[group[g]];
    out.cameras[g].cx = double(p.width) / 2;
    out.cameras[g].cy = double(p.height) / 2;
  }
  return out;
}

std::vector<blend::WarpPhoto> warp_photos(std::span<const merge::PanoPhoto> photos, const SolvedPanorama& solved) {
  std::vector<blend::WarpPhoto> warp;
  for (size_t g = 0; g < solved.group.size(); ++g) {
    const merge::PanoPhoto& p = photos[solved.group[g]];
    warp.push_back({p.pixels, p.width, p.height, solved.cameras[g], solved.gains[g]});
  }
  return warp;
}

Result<OutputFrame, StitchError> output_frame(std::span<const blend::WarpPhoto> warp, double focal,
                                              merge::PanoProjection projection) {
  std::vector<geom::BoundsSource> sources;
  for (const auto& w : warp) sources.push_back({w.width, w.height, w.camera});
  const geom::PanoBounds bounds = geom::projected_bounds(projection, focal, sources);
  if (!bounds.valid) return fail(StitchError::Wide);
  // A flat projection grows without bound as the view nears 180 degrees. A centred width of 12
  // focal lengths reaches atan(6), about 80.5 degrees, to either side.
  if (projection == merge::PanoProjection::Perspective &&
      (bounds.max_x - bounds.min_x > 12 * focal || bounds.max_y - bounds.min_y > 12 * focal))
    return fail(StitchError::Wide);
  const auto size = output_size(bounds);
  if (!size) return fail(size.error());
  return OutputFrame{{focal, bounds.min_x, bounds.min_y, projection}, size->first, size->second};
}

Result<StitchResult, StitchError> stitch(std::span<const merge::PanoPhoto> photos, const StitchOptions& options,
                                         Job& job) {
  auto solved = solve_panorama(photos, options, job);
  if (!solved) return fail(solved.error());
  const std::vector<blend::WarpPhoto> warp = warp_photos(photos, *solved);
  const double f = solved->focal;
  const auto out_frame = output_frame(warp, f, options.projection);
  if (!out_frame) return fail(out_frame.error());
  const auto& [frame, width, height] = *out_frame;

  blend::SeamLabels labels = blend::seam_labels(frame, warp, f, width, height);
  if (stopped(job)) return fail(StitchError::Stopped);
  progress(job, options, 725);
  auto blended = blend::blend_panorama(frame, warp, f, width, height, blend_levels(warp), labels, job.cancelled,
                                       options.memory);
  labels = {};
  if (!blended)
    return fail(blended.error() == blend::BlendStop::Memory ? StitchError::Memory : StitchError::Stopped);
  // The blend looks at the stop only before each photo: one asked while it warped the last is seen here.
  if (stopped(job)) return fail(StitchError::Stopped);
  progress(job, options, 905);

  StitchResult out;
  // The white level is the largest gain times white over the photos used; NaN products are passed
  // over, and it stays 0 if none is positive. This must run before group and gains are moved out
  // below.
  for (size_t g = 0; g < solved->group.size(); ++g) {
    const float w = solved->gains[g] * photos[solved->group[g]].white;
    if (!std::isnan(w)) out.white = std::max(out.white, w);
  }
  out.width = width;
  out.height = height;
  out.image = std::move(blended->pixels);
  if (options.auto_crop) {
    if (const auto crop = auto_crop(blended->coverage, width, height)) {
      // Rows are cut from the full-size image, so source offsets use width, not the crop's: with
      // width 1000, top 9 and left 17 the first row starts at 9017.
      std::vector<blend::Rgb> cropped(crop->width * crop->height);
      for (uint64_t y = 0; y < crop->height; ++y)
        std::copy_n(out.image.begin() + int64_t((crop->top + y) * width + crop->left), crop->width,
                    cropped.begin() + int64_t(y * crop->width));
      out.image = std::move(cropped);
      out.width = crop->width;
      out.height = crop->height;
    }
  }
  blended->coverage = {};
  out.photos_used = std::move(solved->group);
  out.gains = std::move(solved->gains);
  out.focal = f;
  if (stopped(job)) return fail(StitchError::Stopped);
  progress(job, options, 950);
  return out;
}

}  // namespace pano
