#pragma once
// The light part of colour: a document's RGB space, the three-float colour every layer above uses, and the
// small matrix types. Nothing here brings lcms2 or the raster.
#include <array>
#include <cstdint>

// A document's RGB encoding. Values other than 1..3 read from outside are treated as Srgb where a profile or
// a table is picked by space.
enum class Space : uint8_t { Srgb = 0, AdobeRgb = 1, ProPhoto = 2, DisplayP3 = 3 };

// One colour of three f32 lanes (RGB, XYZ, Lab, the lanes of a mode's encoding...).
using Vec3 = std::array<float, 3>;

namespace mode {
// Transfer curve of a space: tag 0 the sRGB piecewise curve (gamma 0), tag 1 a pure power of `gamma`.
struct Curve {
  uint32_t tag = 0;
  float gamma = 0.0f;
};
}  // namespace mode

namespace color {

using ::Vec3;
using Vec4 = std::array<float, 4>;
using Mat3 = std::array<float, 9>;

inline constexpr Mat3 IDENTITY = {1, 0, 0, 0, 1, 0, 0, 0, 1};

}  // namespace color
