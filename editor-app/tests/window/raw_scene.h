#pragma once
// What the window checks of raw photos look for: the synthetic scene of the DNG tool developed on the canvas.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "synthetic_dng.h"
#include "x11_shot.h"

// Developed pixels across the canvas: the scene has a blue sky and red bricks, the empty canvas is one grey.
inline bool shows_developed_scene(const x11shot::Shot& s) {
  bool blue = false, red = false;
  for (int y = s.height / 4; y < s.height * 7 / 8; y += 20)
    for (int x = s.width / 10; x < s.width * 7 / 10; x += 20) {
      const x11shot::Rgb c = s.color(x, y);
      blue = blue || c.b - c.r > 50;
      red = red || c.r - c.b > 50;
    }
  return blue && red;
}

// An empty home folder of that name beside the test binary, with a synthetic DNG of width x height in it; the
// DNG's path, or none when the tool failed.
inline std::filesystem::path raw_home_with_dng(const std::string& name, const std::string& file, uint64_t width,
                                               uint64_t height, std::filesystem::path& home) {
  namespace fs = std::filesystem;
  home = fs::path(KESTRAVA_ARTEFACT_DIR) / name;
  std::error_code ec;
  fs::remove_all(home, ec);
  fs::create_directories(home);
  const fs::path dng = home / file;
  const std::string size = std::to_string(width) + " " + std::to_string(height);
  return synthetic_dng::write(size, dng) == 0 ? dng : fs::path();
}
