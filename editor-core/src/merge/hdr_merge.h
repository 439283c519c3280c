#pragma once
// The exposure merge: photos of one scene at different exposures become one linear image on the common scale,
// each pixel a weighted mean of the exposure-normalised samples, weighted towards the brighter photos and away
// from samples near clipping. The exposure ratios come from the pixels, with the shot metadata as a guide.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "merge/records.h"

namespace merge {

// One input photo: linear RGB with 1.0 at the sensor's clipping level; exposure from the metadata or 0.
struct HdrFrame {
  std::vector<Rgb> pixels;
  uint64_t width = 0, height = 0;
  float exposure = 0;
};

enum class GhostLevel : uint8_t { Off = 0, Low = 1, Medium = 2, High = 3 };
const char* ghost_key(GhostLevel level);

// Pixel (x + dx, y + dy) of a photo shows what pixel (x, y) of the reference shows.
struct Offset {
  int32_t dx = 0, dy = 0;
  bool operator==(const Offset&) const = default;
};

// Per photo an optional map on the reference's grid, 0..1; absent is 0 everywhere.
using GhostMask = std::optional<std::vector<float>>;

struct HdrMerged {
  std::vector<Rgb> pixels;  // reference grid, common scale
  std::vector<float> gains;  // normalised, input order
  std::vector<Offset> offsets;
  uint64_t width = 0, height = 0;
  uint64_t reference = 0;
  float clip = 1;  // 1 / smallest gain: full scale of the darkest photo on the common scale
};

// The exposure of each frame: its metadata value when above 0, else its median green (0 without pixels).
std::vector<float> frame_exposures(std::span<const HdrFrame> frames);
// Input position of the reference: the middle of the frames ordered by exposure (stable), the brighter of two.
uint64_t reference_frame(std::span<const float> exposures);

// One raw gain per frame against the reference, measured from the pixels with the metadata ratio as a guide.
std::vector<float> measure_gains(std::span<const HdrFrame> frames, uint64_t reference, std::span<const Offset> offsets,
                                 std::span<const float> exposures);
// r / sqrt(r_min x r_max), NaNs ignored.
std::vector<float> normalise_gains(std::span<const float> raw);
// The first frame of the smallest gain.
uint64_t darkest_frame(std::span<const float> gains);

// The per-pixel weighted merge on the reference grid, in parallel over pixels.
std::vector<Rgb> weighted_merge(std::span<const HdrFrame> frames, std::span<const Offset> offsets,
                                std::span<const float> gains, std::span<const GhostMask> masks, uint64_t darkest);

// progress in thousandths at fraction f of the span start..end.
void write_progress(MergeProgress& progress, float start, float end, float f);

// The whole merge: checks, reference, offsets (with align), gains, ghost masks (unless Off), the weighted merge.
// Progress moves within start..end of the job. Fails with TooFew, Sizes, Scene when the photos do not show one
// scene, or Cancelled when a stop was asked for at a check (after the alignment and after the ghost masks).
MergeResult<HdrMerged> merge_exposures(std::span<const HdrFrame> frames, bool align, GhostLevel ghost,
                                       MergeProgress& progress, float start, float end);

}  // namespace merge
