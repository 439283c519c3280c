#pragma once
// The 24-megapixel camera raw file the raw benchmarks share, made once by the synthetic DNG writer.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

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

// A copy of the shared photo in a folder of this process's own, removed at exit, for the benchmarks that open it
// in the App: the App writes a sidecar of its edits beside what it opened (a mask benchmark's masks, a drag's
// exposure), and an open of the shared photo would develop with another benchmark's leftover edits.
inline const std::filesystem::path& bench_own_photo_path() {
  struct OwnPhoto {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("kestrava-own-photo-" + std::to_string(::getpid()));
    std::filesystem::path photo = dir / "photo.dng";
    OwnPhoto() {
      std::filesystem::remove_all(dir);
      std::filesystem::create_directories(dir);
      std::filesystem::copy_file(bench_photo_path(), photo);
    }
    ~OwnPhoto() {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  };
  static const OwnPhoto own;
  return own.photo;
}
