#pragma once
// The 24-megapixel camera raw file the raw benchmarks share, made once by the synthetic DNG writer.
#include <cstdio>
#include <filesystem>
#include <string>

#include "synthetic_dng.h"

inline const std::filesystem::path& bench_photo_path() {
  static std::filesystem::path p = [] {
    auto dir = std::filesystem::temp_directory_path() / "kestrava-bench";
    std::filesystem::create_directories(dir);
    auto path = dir / "photo-6000x4000.dng";
    if (!std::filesystem::exists(path)) {
      std::string out;
      if (synthetic_dng::write("6000 4000", path, &out) != 0) std::fprintf(stderr, "make_dng failed: %s\n", out.c_str());
    }
    return path;
  }();
  return p;
}
