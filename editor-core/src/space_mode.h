#pragma once
// The document's colour mode and RGB space, one byte each.
#include <cstdint>

enum class Mode : uint8_t { Rgb = 0, Gray = 1, Lab = 2, Cmyk = 3 };
enum class Space : uint8_t { Srgb = 0, AdobeRgb = 1, ProPhoto = 2, DisplayP3 = 3 };
