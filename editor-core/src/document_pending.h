#pragma once
// Records the document holds whose own modules are written elsewhere. Until those modules are on this branch,
// the least the document model needs is defined here; each block goes away when its module arrives.
#include <array>
#include <cstdint>

#if __has_include("color.h") && __has_include("mode.h")
#include "color.h"
#include "mode.h"
#elif __has_include("space_mode.h")
#include "space_mode.h"
#else
enum class Mode : uint8_t { Rgb = 0, Gray = 1, Lab = 2, Cmyk = 3 };
enum class Space : uint8_t { Srgb = 0, AdobeRgb = 1, ProPhoto = 2, DisplayP3 = 3 };
#endif

#if __has_include("scan.h")
#include "scan.h"
#else
// Film-scan conversion settings, plain data copied whole with its layer.
struct Scan {
  uint8_t film = 0;
  uint8_t lab = 0;
  bool linear = false;
  std::array<float, 3> base{}, reads{}, gain{}, offset{};
  float anchor = 0, brightness = 0, contrast = 0, warmth = 0, tint = 0, dark = 0, bright = 0, blacks = 0, whites = 0;
  bool operator==(const Scan&) const = default;
};
#endif

#if __has_include("adjust_record.h")
#include "adjust_record.h"
#else
// Settings of an adjustment layer: plain data that owns no heap memory.
struct Adjustments {
  float exposure = 0.0f;
  bool operator==(const Adjustments&) const = default;
};
#endif

inline const char* mode_name(Mode m) {
  switch (m) {
    case Mode::Rgb: return "Rgb";
    case Mode::Gray: return "Gray";
    case Mode::Lab: return "Lab";
    case Mode::Cmyk: return "Cmyk";
  }
  return "Rgb";
}
inline const char* space_name(Space s) {
  switch (s) {
    case Space::Srgb: return "Srgb";
    case Space::AdobeRgb: return "AdobeRgb";
    case Space::ProPhoto: return "ProPhoto";
    case Space::DisplayP3: return "DisplayP3";
  }
  return "Srgb";
}
