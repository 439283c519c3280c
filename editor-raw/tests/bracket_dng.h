#pragma once
// The merge tests' brackets: a linear DNG of an RGB scene (three samples a pixel, in linear sRGB) as the tests'
// camera takes it at a shutter time, ISO 100 at f/4, its colour the sRGB primaries with the camera's neutral.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dngwrite.h"

struct BracketShot {
  float shutter = 0.01f;
  std::string model = "Bench Camera";
  std::array<float, 3> neutral{1, 1, 1};
  bool colour = true;  // else a file without colour matrices
  std::string lens;
  float focal_mm = 0;
};

// The file's bytes; none (and a failure) when it could not be written.
inline std::vector<uint8_t> bracket_dng(uint64_t w, uint64_t h, const std::vector<float>& px, const BracketShot& s) {
  DngDesc d;
  d.make = "Kestrava";
  d.model = s.model;
  d.lens = s.lens;
  d.width = w;
  d.height = h;
  d.iso = 100;
  d.exposure_time = s.shutter;
  d.f_number = 4;
  d.focal_length = s.focal_mm;
  std::optional<DngColour> colour;
  if (s.colour)
    colour = DngColour{{0.4124f, 0.3576f, 0.1805f, 0.2126f, 0.7152f, 0.0722f, 0.0193f, 0.1192f, 0.9505f}, s.neutral};
  auto bytes = write_linear_dng(d, DngPixels{DngPixels::Kind::Rgb, px}, colour);
  EXPECT_TRUE(bytes.ok());
  return bytes.ok() ? *bytes : std::vector<uint8_t>{};
}
