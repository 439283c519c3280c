#pragma once
// Raw files shared by the bridge tests, made once per test run.
#include <gtest/gtest.h>

#include <mutex>

#include "raw_test_support.h"
#include "synthetic_dng.h"

namespace rawtest {

// A Bayer DNG of the synthetic scene from the project's writer (14-bit, black 512, noise, clipped highlights).
inline const Bytes& bayer_photo_dng() {
  static Bytes bytes;
  static std::once_flag once;
  std::call_once(once, [] {
    auto path = temp_dir() / "photo.dng";
    std::string out;
    if (synthetic_dng::write("640 424", path, &out) != 0) ADD_FAILURE() << "make_dng failed: " << out;
    bytes = read_file(path);
  });
  return bytes;
}

// An X-Trans mosaic of the synthetic scene, large enough for the banded and overlapped paths.
inline const Bytes& xtrans_dng() {
  static Bytes bytes;
  static std::once_flag once;
  std::call_once(once, [] {
    Scene s = make_scene(600, 1600, xtrans());
    bytes = cfa_dng(s.mosaic16, s.w, s.h, xtrans());
  });
  return bytes;
}

}  // namespace rawtest
