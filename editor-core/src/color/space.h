#pragma once
// The light part of colour: a document's RGB space, the three-float colour every layer above uses, the
// spaces' XYZ matrices and transfer curves. Nothing here brings lcms2 or the raster.
//
// Matrices are 3x3 f32 stored by rows and applied to column vectors; XYZ is relative to D50. Transfer curves
// act on the magnitude and keep the sign. Only the functions that say so clamp.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// A document's RGB encoding. Numbers read from outside go through `space_from_index`; tables picked by space
// read any other value as Srgb, and the raster conversions refuse it.
enum class Space : uint8_t { Srgb = 0, AdobeRgb = 1, ProPhoto = 2, DisplayP3 = 3 };

// The space numbered 0..3; none for any other number.
inline std::optional<Space> space_from_index(unsigned index) {
  if (index > 3) return std::nullopt;
  return static_cast<Space>(index);
}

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

// 0..3 for a valid space, 0 (Srgb) for anything else.
inline unsigned space_index(Space s) {
  auto v = static_cast<unsigned>(s);
  return v <= 3 ? v : 0;
}
// "sRGB", "Adobe RGB (1998)", "ProPhoto RGB", "Display P3".
std::string_view space_name(Space s);

// Per-space record: curve, then linear RGB to XYZ and back (20 four-byte values).
struct SpaceData {
  mode::Curve curve;
  Mat3 to_xyz{};
  Mat3 from_xyz{};
};
static_assert(sizeof(SpaceData) == 80);

// Built once per space by its first reader, read without locks afterwards.
const SpaceData& space_data(Space s);

// --- small linear algebra, f32 in the written order ---
[[gnu::always_inline]] inline Vec3 mul(const Mat3& m, const Vec3& v) {
  return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
          m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}
Mat3 mat_mul(const Mat3& a, const Mat3& b);
// The inverse in double precision, converted to f32; none for a (near-)singular or overflowing matrix.
std::optional<Mat3> mat3_inverse(const Mat3& m);

// --- transfer curves (sign-preserving, NaN stays NaN) ---
float srgb_decode(float v);
float srgb_encode(float v);
float curve_decode(const mode::Curve& c, float v);
float curve_encode(const mode::Curve& c, float v);

Vec3 decode_to_xyz(const Vec3& c, Space s);
Vec3 decode_to_working(const Vec3& c, Space s);
Vec3 linear_to_working(const Vec3& c, Space s);
Mat3 space_to_space_matrix(Space a, Space b);
Vec3 srgb_to_space(const Vec3& c, Space s);

}  // namespace color
