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
  // Beside light that reached the scanner through no film (a sprocket hole, past the film's edge): the frame's
  // pixels it stands for, or its neighbours', clipped in every channel. Never the film base.
  bool no_film = false;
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
// Light that clipped the scanner in every channel (at least `CLIPPED` in each) is no film.
inline constexpr float CLIPPED = 0.97f;
// True for a sample the film base may be measured on: not clipped in every channel, not beside light through no
// film.
inline bool base_candidate(const ScanSample& s) {
  return !s.no_film && (s.red < CLIPPED || s.green < CLIPPED || s.blue < CLIPPED);
}
std::vector<ScanSample> sample_frame(const RasterRgbaF32& image);
// The samples the film base is measured on: the base candidates, less the light through no film that the scanner
// did not clip (sprocket holes brighter in every channel than the rebate around them). Such light is taken for
// what it is when the border holds a rebate: a fifth of it or more, at least 0.1 denser in every channel than the
// brightest light and at least as clear as nine tenths of the picture, half of that within 0.03 of its middle;
// and the light clearer than it at most a quarter of the candidates. Values decoded as `linear` says.
std::vector<ScanSample> film_base_samples(std::span<const ScanSample> samples, bool linear);
// 0 colour negative (its orange mask, or a clear edge around a denser colourful picture), 1 black-and-white
// negative (a clear edge around a denser colourless one), 2 slide (a black edge around a colourful picture), or
// MEDIUM_UNDECIDED: a frame without an edge the picture differs from, a flat one among them.
uint8_t detect_medium(std::span<const ScanSample> samples);

}  // namespace scan
