#pragma once
// A frame reduced to a fixed-size list of samples, and the guess of what kind of film it shows. Everything the
// film-scan measurement learns about a frame, it learns from this list.
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "raster/raster.h"

struct ScanSample {
  float red = 0, green = 0, blue = 0;  // as handed in (sRGB-encoded, or linear light), not decoded
  bool border = false;                 // in the outer band of the reduced frame
  bool operator==(const ScanSample&) const = default;
};

// A finished measurement: immutable once built and shared by everyone who asks for the same frame.
using SharedScanSamples = std::shared_ptr<const std::vector<ScanSample>>;

namespace scan {

// The detection's answer when the frame does not tell.
inline constexpr uint8_t MEDIUM_UNDECIDED = 255;
// Longest side of the reduced frame.
inline constexpr uint64_t SAMPLE_SIDE = 640;

// The size the frame is reduced to (at most SAMPLE_SIDE on the long side, each side at least 1).
std::pair<uint64_t, uint64_t> sample_size(uint64_t width, uint64_t height);
// The frame's samples, rows top first; pixels with alpha below one half are left out. A frame with a side of
// zero gives none.
std::vector<ScanSample> sample_frame(const RasterRgbaF32& image);
// 0 colour negative, 1 black-and-white negative, 2 slide, or MEDIUM_UNDECIDED.
uint8_t detect_medium(std::span<const ScanSample> samples);

}  // namespace scan
