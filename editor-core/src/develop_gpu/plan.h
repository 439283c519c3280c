#pragma once
// How a large frame is cut: the margin each setting needs around a piece, and the plan of bands or tiles.
#include <cstdint>
#include <vector>

#include "develop/develop.h"
#include "gpu/error.h"

namespace develop_gpu {

// How far the development's Gaussian blur of that sigma reads.
uint64_t blur_reach(float sigma);

// The margin of a W x H frame at the scale; extra is the lens reach plus the capture sharpening's.
uint64_t band_margin(const Develop& d, uint64_t width, uint64_t height, float scale, uint64_t extra);

// The capture sharpening's reach for its larger sigma (none: 0).
uint64_t capture_margin(std::optional<float> sigma);

// Band starts, those of equal padded height one after another.
std::vector<uint64_t> plan_bands(uint64_t height, uint64_t rows, uint64_t margin);

struct Plan {
  enum class Kind : uint8_t { Bands, Tiles } kind = Kind::Bands;
  uint64_t band_rows = 0;                   // bands
  uint64_t tile_width = 0, tile_height = 0;  // tiles
  // Every piece padded to the same size (a piece at the frame's edge takes its extra rows or columns from inside),
  // so that one set of working textures serves all of them. Off (as plan_frame cuts), a piece has no margin where
  // the frame ends, and the pieces of one padded size follow one another.
  bool even = false;
};
// The plan of a frame of more than one piece's pixels: the cut whose padded pieces add up to the fewest pixels,
// each of at most `pixels` padded pixels unless its interior would be under max(64, 2 x margin) wide or high
// (then the least that is). TooLarge when the frame is wider or higher than a texture
// side and a tile's interior would be under 512. side: the largest texture side.
gpu::Result<Plan> plan_frame(uint64_t width, uint64_t height, uint64_t margin, uint64_t side, uint64_t pixels);

// A piece: the rectangle it contributes and the padded one it is developed with, ends exclusive.
struct Piece {
  uint64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  uint64_t px0 = 0, py0 = 0, px1 = 0, py1 = 0;
};
// The pieces of a plan in the order they are developed.
std::vector<Piece> plan_pieces(const Plan& plan, uint64_t width, uint64_t height, uint64_t margin);

}  // namespace develop_gpu
