#pragma once
// The matting solve: a colour guided filter of a coverage estimate, run only in the 64 x 64 blocks that hold a
// band pixel. Each block is filtered over itself grown by 2r + 1 pixels, so its values equal the filter over the
// whole input; blocks without band pixels keep the estimate.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"
#include "selection/matting_buffer.h"
#include "selection/matting_tiles.h"

inline constexpr size_t MATTING_BLOCK = 64;
inline constexpr float MATTING_EPSILON = 0.0001f;

struct MattingBlock {
  uint64_t bx = 0, by = 0;
};

enum class MattingError : uint8_t { ShortInput };

// The blocks holding a non-zero band byte, in row-major block order.
std::vector<MattingBlock> band_blocks(std::span<const uint8_t> band, size_t w, size_t h);

// The block's filtered coverage, row-major over the block.
std::vector<float> solve_block(MattingBlock b, std::span<const RgbF32> guide, std::span<const float> p, size_t w,
                               size_t h, size_t r, float eps);

// p with every pixel of each band block replaced by the guided filter's output q (unclamped). Refused when the
// guide, p or the band holds fewer than w x h entries.
Result<MattingVec<float>, MattingError> matting_solve(std::span<const RgbF32> guide, std::span<const float> p,
                                                      std::span<const uint8_t> band, size_t w, size_t h, size_t r);
