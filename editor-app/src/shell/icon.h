#pragma once
// A decoded picture for the window's icon and the brand mark: the runner and the widgets both decode the
// embedded PNG.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

struct IconImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // rows of 8-bit RGBA
};

// Decodes a PNG into 8-bit RGBA rows; absent when it does not decode.
std::optional<IconImage> decode_icon(const uint8_t* png, size_t size);
