/*
 * Builds a panorama in memory: merge_panorama settles how many photos make one position, prepares
 * them one after another, then hands the half-float positions to the stitch and its image to the
 * DNG writer. Each photo passes through decoding, lens correction and white factors in that order,
 * and its larger buffers are dropped as soon as the next form exists, which keeps the peak memory
 * down. The shared progress record carries the stop request in and the thousandths out; photo
 * preparation fills the first 500. Errors return at once with no partial result.
 */
#include "merge/pano_entry.h"

#include <algorithm>
#include <cmath>

#include "develop/lens_geometry.h"
#include "develop/lensprofile.h"
#include "develop_gpu/lens_step.h"
#include "io/raw_open.h"
#include "merge/bracket_guess.h"
#include "merge/hdr_entry.h"
#include "pano/mod/stitch.h"
#include "raster/half_table.h"
#include "raster/pool.h"

namespace merge {

namespace {

constexpr size_t LARGEST_BRACKET = 9;

bool stopped(const MergeProgress& p) { return p.cancelled.load(std::memory_order_relaxed) != 0; }

// Fractions above 1 are capped and negative ones become 0: 0.25 stores 250, 1.7 stores 1000.
void set_per_mille(MergeProgress& p, float fraction) {
  const float v = std::min(fraction, 1.0f) * 1000.0f;
  p.progress.store(v >= 4294967295.0f ? job::NO_PROGRESS : static_cast<uint32_t>(std::lround(std::max(v, 0.0f))),
                   std::memory_order_relaxed);
}

// The photo's rows corrected for its lens: taken as they are when the lens changes nothing, else on the GPU.
MergeResult<std::vector<Rgb>> lens_corrected(const DecodedPhoto& photo, uint16_t position) {
  const Develop develop = io::default_develop_for_raw(*photo.raw);
  const LinearImage view = LinearImage::of(*photo.raw, false);
  const lens::Geometry geometry = lens::lens_geometry(photo.shot, develop, photo.raw->ca, view.width, view.height);
  const LinearImage::Rows rows = view.rows_f32(0, view.height);
  const auto pixels = rows.pixels();
  // The pixels are copied out of the raw, so the caller can release the raw once this returns.
  std::vector<Rgb> own(pixels.begin(), pixels.end());
  if (lens::does_nothing(geometry, develop)) return own;
  auto corrected = develop_gpu::gpu_correct_frame(develop)(own, view.width, view.height, geometry);
  // A failed GPU correction ends the merge with the same error kind as a photo without
  // calibration; uncorrected rows are not used in its place.
  if (!corrected) return fail(MergeError::camera(position));
  return std::move(*corrected);
}

// The focal length the lens database and the shot give, in pixels of a width x height photo.
std::optional<double> database_focal(const ShotInfo& shot, uint64_t width, uint64_t height) {
  const lensprofile::Camera* camera = lensprofile::find_camera(lensprofile::ensure_lens_db(), shot.camera);
  if (!camera) return std::nullopt;
  return focal_in_pixels(width, height, camera->crop, shot.focal);
}

}  // namespace

// Both ends are clamped to the list, so a run past the end is short or empty: with 7 exposures and
// k = 3, run 2 holds one value and run 3 none.
std::vector<float> bracket_exposures(std::span<const float> exposures, size_t k, size_t b) {
  const size_t start = std::min(exposures.size(), b * k), end = std::min(exposures.size(), start + k);
  std::vector<float> out(exposures.begin() + int64_t(start), exposures.begin() + int64_t(end));
  std::sort(out.begin(), out.end());
  return out;
}

// Sizes are tried upwards, so the smallest fitting one wins: if both 2 and 4 fit, the answer is 2.
// With fewer than two exposures the loop does not run and there is no size.
std::optional<size_t> find_bracket_size(std::span<const float> exposures) {
  const size_t top = std::min(exposures.size(), LARGEST_BRACKET);
  for (size_t k = 2; k <= top; ++k)
    if (is_bracket_size(exposures, k)) return k;
  return std::nullopt;
}

std::optional<double> focal_in_pixels(uint64_t width, uint64_t height, float crop, float focal_mm) {
  // Written as negated comparisons so that NaN is turned away too.
  if (!(crop > 0.0f) || !(focal_mm > 0.0f)) return std::nullopt;
  // 36 mm is the long side of a full-frame sensor, so 36 / crop is this sensor's. For 6000 x 4000
  // pixels, crop 1.5 and 50 mm: 6000 * 50 / 24 = 12500 pixels. Taking the longer side gives a
  // portrait photo the same value.
  return double(std::max(width, height)) * double(focal_mm) / (36.0 / double(crop));
}

PanoPhoto to_half_rgb(std::span<const Rgb> pixels, uint64_t width, uint64_t height, float white) {
  PanoPhoto out;
  out.width = width;
  out.height = height;
  out.white = white;
  // Sized before the parallel loop because the chunks write by index; pixel i owns entries 3i to
  // 3i + 2, so no two chunks touch the same entry.
  out.pixels.resize(pixels.size() * 3);
  pool::parallel_for_chunks(pixels.size(), 1 << 14, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i)
      for (size_t c = 0; c < 3; ++c) out.pixels[i * 3 + c] = float_to_half(pixels[i][c]);
  });
  return out;
}

MergeResult<std::vector<uint8_t>> merge_panorama(std::span<const std::vector<uint8_t>> photos,
                                                 const PanoOptions& options, MergeProgress& progress,
                                                 const DngSteps& steps) {
  const size_t n = photos.size();
  if (n < 2) return fail(MergeError::of(MergeError::Kind::TooFew));
  const bool hdr = options.brackets != NO_BRACKETS;
  // Without brackets k stays 1, so each photo is its own position and the loops below serve both
  // modes.
  size_t k = 1;
  if (hdr) {
    std::vector<float> exposures;
    for (size_t i = 0; i < n; ++i) {
      // An error holds its photo position in 16 bits, so larger positions are recorded as 65535
      // instead of wrapping to a wrong photo.
      const auto position = static_cast<uint16_t>(std::min<size_t>(i, UINT16_MAX));
      if (!steps.shot) return fail(MergeError::decode("no metadata reader", position));
      auto shot = steps.shot(photos[i]);
      if (!shot) return fail(MergeError::decode(shot.error().message, position));
      exposures.push_back(exposure_value(*shot));
    }
    // The exposures come from the shot data alone, so a list without a bracket pattern is refused
    // before a single photo is decoded.
    const auto size = find_bracket_size(exposures);
    if (!size) return fail(MergeError::of(MergeError::Kind::Brackets));
    k = *size;
  }
  // Checked again after the bracket size is known: six photos with k = 3 give two positions, while
  // three photos with k = 3 give one, which cannot be stitched.
  const size_t positions = n / k;
  if (positions < 2) return fail(MergeError::of(MergeError::Kind::TooFew));

  std::optional<DecodedPhoto> first;
  std::optional<double> focal;
  std::vector<PanoPhoto> halves;
  for (size_t p = 0; p < positions; ++p) {
    std::vector<HdrFrame> frames;
    for (size_t i = p * k; i < p * k + k; ++i) {
      const auto position = static_cast<uint16_t>(std::min<size_t>(i, UINT16_MAX));
      // The stop request is looked at before each decode, since a decode under way cannot be
      // interrupted.
      if (stopped(progress)) return fail(MergeError::of(MergeError::Kind::Cancelled));
      auto photo = decode_photo(photos[i], position, steps.decoders);
      if (!photo) return fail(std::move(photo).error());
      if (!photo->color) return fail(MergeError::camera(position));
      if (i == 0) {
        // The copy shares the raw with photo, so it must let go of it as well; otherwise the reset
        // further down would leave the first photo's raw alive through the stitch.
        first.emplace(*photo);
        first->raw.reset();  // the DNG is described from its metadata only
      } else if (photo->shot.camera != first->shot.camera) {
        return fail(MergeError::of(MergeError::Kind::Cameras));
      }
      auto rows = lens_corrected(*photo, position);
      if (!rows) return fail(std::move(rows).error());
      // The size must be read before the raw is released on the next line.
      const uint64_t width = photo->raw->width, height = photo->raw->height;
      photo->raw.reset();
      // The first photo that yields a focal length decides for the whole panorama; until then each
      // photo is tried.
      if (!focal) focal = database_focal(photo->shot, width, height);
      HdrFrame frame{apply_channel_factors(*rows, white_factors(*photo->color)), width, height,
                     exposure_value(photo->shot)};
      *rows = {};
      frames.push_back(std::move(frame));
      // With 10 photos the fifth stores 250 and the last 500.
      set_per_mille(progress, float(double(i + 1) * 0.5 / double(n)));
    }
    if (!hdr) {
      halves.push_back(to_half_rgb(frames[0].pixels, frames[0].width, frames[0].height, 1.0f));
      continue;
    }
    const uint32_t pm = progress.progress.load(std::memory_order_relaxed);
    // The bracket merge gets the progress reached so far as both of its last arguments. With 6
    // photos in brackets of 3, the first bracket passes 0.25 twice.
    const float q = pm == job::NO_PROGRESS ? 0.0f : float(pm) / 1000.0f;
    auto merged = merge_exposures(frames, options.brackets != 0, options.ghost, progress, q, q);
    if (!merged) return fail(std::move(merged).error());
    // The float frames are released before the half-float copy is made, so the two do not add up
    // in memory.
    frames = {};
    halves.push_back(to_half_rgb(merged->pixels, merged->width, merged->height, merged->clip));
  }

  pano::StitchOptions stitch_options;
  stitch_options.focal_known = focal.has_value();
  stitch_options.focal = focal.value_or(0.0);
  stitch_options.auto_crop = options.crop;
  stitch_options.projection = options.projection;
  if (const auto limit = merge_memory_limit()) {
    uint64_t held = 0;
    for (const PanoPhoto& h : halves) held += h.pixels.size() * sizeof(uint16_t);
    // The positions already held count against the limit. The comparison keeps the unsigned
    // subtraction from wrapping to a huge allowance when they exceed it; the allowance is then 0.
    stitch_options.memory.allowed = *limit > held ? *limit - held : 0;
  }
  auto stitched = pano::stitch(halves, stitch_options, progress);
  if (!stitched) {
    // A stop or a memory failure inside the stitch becomes the merge's own kind, so callers see
    // one kind for each wherever it arose. The other reasons keep their StitchError, from which
    // error_key picks the text.
    switch (stitched.error()) {
      case StitchError::Stopped: return fail(MergeError::of(MergeError::Kind::Cancelled));
      case StitchError::Memory: return fail(MergeError::of(MergeError::Kind::Memory));
      default: return fail(MergeError::stitched(stitched.error()));
    }
  }
  halves = {};
  // The panorama is presented as an exposure merge of a single frame with gain 1 and a default
  // offset, so the same DNG writer serves it.
  HdrMerged merged;
  merged.pixels = std::move(stitched->image);
  merged.gains = {1.0f};
  merged.offsets = {Offset{}};
  merged.width = stitched->width;
  merged.height = stitched->height;
  merged.reference = 0;
  merged.clip = std::max(stitched->white, 1.0f);
  // first is set here, because at least two positions passed through the loop. The count given is
  // that of the photos, not of the positions.
  auto bytes = write_merged_dng(steps, merged, *first, hdr ? "pano-hdr" : "pano", n);
  if (!bytes) return fail(MergeError{MergeError::Kind::Write, bytes.error().message, 0, {}});
  set_per_mille(progress, 1.0f);
  return std::move(*bytes);
}

}  // namespace merge
