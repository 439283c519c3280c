#pragma once
// The 24-megapixel camera raw file the raw benchmarks share, made once by the synthetic DNG writer.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

inline const std::filesystem::path& bench_photo_path() {
  static std::filesystem::path p = [] {
    auto dir = std::filesystem::temp_directory_path() / "kestrava-bench";
    std::filesystem::create_directories(dir);
    auto path = dir / "photo-6000x4000.dng";
    if (!std::filesystem::exists(path)) {
      std::string cmd = std::string("/usr/bin/python3 ") + KESTRAVA_MAKE_DNG + " 6000 4000 " + path.string() + " >/dev/null";
      if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "make_dng.py failed\n");
    }
    return path;
  }();
  return p;
}
