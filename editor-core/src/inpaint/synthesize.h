#pragma once
// Content-aware fill synthesis: multi-scale 7 x 7 patch search and voting that fills the hole of a work
// rectangle from its sampling area. Fixed seeds: the same input gives the same output on any number of threads.
#include <cstdint>
#include <vector>

#include "base/result.h"
#include "raster/tile.h"

namespace inpaint {

// BadSize: a list shorter or longer than w * h (a caller's mistake, refused instead of read past its end).
enum class SynthesisError : uint8_t { NoHole = 0, NoSource = 1, BadSize = 2 };

// pixels: w * h RGBA (0..1); hole and sample: w * h bytes (sample 0 on every hole pixel). Reads the current
// job's stop between rings, iterations and passes and writes its progress; a stopped run still returns a
// complete picture.
Result<std::vector<RgbaF32>, SynthesisError> synthesize(uint64_t w, uint64_t h, const std::vector<RgbaF32>& pixels,
                                                        const std::vector<uint8_t>& hole,
                                                        const std::vector<uint8_t>& sample);

// Chessboard distance of every pixel to the nearest non-hole pixel; 2^31 - 1 where none is reachable.
std::vector<uint32_t> hole_distance(const std::vector<uint8_t>& hole, uint64_t w, uint64_t h);
// Pyramid levels wanted for a hole whose farthest pixel is maxdist from its edge.
uint32_t wanted_levels(uint32_t maxdist);

}  // namespace inpaint
