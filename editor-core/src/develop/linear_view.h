#pragma once
// A photo's view over f32 pixels held elsewhere (a resampled copy of it), for a development that starts from them.
#include <cstdint>
#include <span>

#include "develop/decoded_raw.h"

// Width x height pixels, row by row, with a new serial: the copy is not the photo's own pixel buffer.
inline LinearImage linear_view(std::span<const Rgb> pixels, uint64_t width, uint64_t height) {
  LinearImage image;
  image.kind = 1;
  image.f32 = pixels.data();
  image.count = pixels.size();
  image.width = width;
  image.height = height;
  image.serial = DecodedRaw::next_serial();
  return image;
}
