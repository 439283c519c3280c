#pragma once
// The four RGB spaces of a document, their XYZ matrices and transfer curves, Oklab gamut fitting, the ICC
// profiles of the spaces (through lcms2), the display conversion to dithered 8-bit sRGB, and the conversion of
// whole rasters between spaces and profiles.
//
// Matrices are 3x3 f32 stored by rows and applied to column vectors; XYZ is relative to D50. Transfer curves
// act on the magnitude and keep the sign. Only the functions that say so clamp.
#include <lcms2.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "color/space.h"
#include "raster/raster.h"

namespace color {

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

// --- ICC (lcms2) ---
struct ProfileCloser {
  void operator()(void* p) const { cmsCloseProfile(p); }
};
struct TransformDeleter {
  void operator()(void* t) const { cmsDeleteTransform(t); }
};
using IccProfile = std::unique_ptr<void, ProfileCloser>;
using IccTransform = std::unique_ptr<void, TransformDeleter>;

// The built-in profile of a space (Srgb for any value other than 1..3); null only when lcms2 fails.
IccProfile built_in_profile(Space s);
// A profile parsed from bytes (an embedded profile of a file); null when the bytes are not a profile.
IccProfile parse_icc_profile(std::span<const uint8_t> bytes);
// f32 transform between two profiles for RGB (3 floats) or RGBA (4 floats) pixels, default intent, no cache
// so that threads may share it; null when lcms2 cannot make it.
IccTransform make_float_transform(cmsHPROFILE from, cmsHPROFILE to, bool with_alpha);

// The Space (0..3) the profile describes, or 255.
uint8_t space_of_icc_profile(cmsHPROFILE profile);
// The space's profile as bytes; empty on failure.
std::vector<uint8_t> icc_profile_bytes(Space s);

// --- Oklab and gamut fitting ---
// The real cube root of any sign, rounded once to f32 (Oklab's cube roots).
float cube_root(float v);

struct OklabSpace {
  Mat3 rgb_to_lms{};
  Mat3 lms_to_rgb{};
};
const OklabSpace& oklab_space_data(Space s);

Vec3 oklab_from_linear(const OklabSpace& o, const Vec3& c);
Vec3 oklab_to_linear(const OklabSpace& o, const Vec3& lab);

struct GamutScale {
  float d, l, a, b;
};
// How far out a linear colour of the space lies (d <= 1 inside), with its capped Oklab L and its a, b.
std::optional<GamutScale> gamut_scale(const OklabSpace& o, const Vec3& c);

// The fit into one target space from one source space (22 floats).
struct GamutFit {
  OklabSpace target;
  float reach = 1.05f;
  Vec3 luma{};

  // The parameters for fitting colours of space a into space b.
  static GamutFit create(Space a, Space b);
  // The knee's scale for this reach (the GPU block carries it; the CPU recomputes it).
  float scale() const;
  // luma (3), reach, scale, rgb_to_lms (9), lms_to_rgb (9).
  std::array<float, 23> gpu_block() const;
};

// The compression of a distance d for reach r (d <= threshold unchanged).
float gamut_compress_distance(float d, float reach);
Vec3 gamut_compress_color(const GamutFit& fit, const Vec3& c);
// The same fit of n colours in place; `scale` is fit.scale(), computed once by the caller.
void gamut_compress_colors(const GamutFit& fit, float scale, Vec3* c, size_t n);

struct SpaceConversion {
  GamutFit fit;
  Mat3 matrix{};
  Space from = Space::Srgb;
  Space to = Space::Srgb;
  float scale = 0.0f;  // fit.scale(), computed once

  static SpaceConversion create(Space from, Space to);
};
Vec4 convert_pixel_between_spaces(const SpaceConversion& conv, const Vec4& pixel);
// The same conversion of n pixels in place.
void convert_pixels_between_spaces(const SpaceConversion& conv, RgbaF32* px, size_t n);

// --- display tables and the per-pixel display step ---
struct DisplayTable {
  std::vector<float> decode;  // 65536 entries: the space's curve decoded at i / 65535
  GamutFit fit;               // the space into sRGB
  Mat3 to_srgb{};             // linear RGB of the space to linear sRGB
};
const DisplayTable& display_table(Space s);

// 65536 entries: sRGB encode of i / 65535, times 255.
const std::vector<float>& srgb8_encode_table();
// 256 entries: sRGB decode of i / 255.
const std::vector<float>& srgb8_decode_table();
void srgb_lut_init();

// The 16-bit index of a value, rounded to nearest.
inline uint16_t step16(float v) {
  if (!(v == v)) return 0;
  float c = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
  return static_cast<uint16_t>(c * 65535.0f + 0.5f);
}
// Ordered dither offset of pixel (x, y): (m + 0.5) / 16 for the 4x4 matrix entry m.
float dither_offset(uint64_t x, uint64_t y);

// Everything one row of the display conversion needs, fetched once per call.
struct DisplayContext {
  const DisplayTable* table = nullptr;  // null for an sRGB document
  const float* encode = nullptr;
  bool warn = false;
  float scale = 0.0f;  // the table's fit.scale()

  static DisplayContext create(Space s, bool warn);
};
// One pixel (RGB encoded in the context's space, any alpha) to 8-bit sRGB RGBA at (x, y).
void display_pixel_rgba8(const DisplayContext& ctx, const Vec4& px, uint64_t x, uint64_t y, uint8_t* out);
// A row of n pixels starting at column 0 of row y, 4 bytes each; equal to display_pixel_rgba8 per pixel.
void display_row_rgba8(const DisplayContext& ctx, const RgbaF32* px, uint64_t n, uint64_t y, uint8_t* out);
void display_row_rgba8(const DisplayContext& ctx, const Rgba16* px, uint64_t n, uint64_t y, uint8_t* out);

Vec3 oklch_to_srgb(float l, float c, float h);

// --- whole rasters ---
// Space conversion of RGBA rasters, alpha untouched. `relative`: ICC relative colorimetric with channels clipped
// to 0..1; otherwise the matrix with the Oklab gamut fit. The same space gives a raster sharing every tile; a
// conversion that cannot be made gives an unchanged copy. Tiles are converted once per distinct buffer, and a
// tile whose turn comes after the current job was cancelled stays unconverted.
RasterRgbaF32 image_between_spaces(const RasterRgbaF32& src, Space from, Space to, bool relative);
RasterRgba16 convert_space_tiles(const RasterRgba16& src, Space from, Space to, bool relative);
RasterRgba16 image_between_spaces_icc(const RasterRgba16& src, Space from, Space to);
// Between two ICC profiles (an embedded profile of a file, say); none when no transform can be made.
std::optional<RasterRgba16> convert_icc_tiles(const RasterRgba16& src, cmsHPROFILE from, cmsHPROFILE to);

// RGB encoded in `space` (alpha straight) to dithered 8-bit sRGB RGBA rows, width x height x 4 bytes.
std::vector<uint8_t> display_rgb_rows_rgba8(const RasterRgbaF32& rgb, Space space, bool warn);
std::vector<uint8_t> display_rgb_rows_rgba8(const RasterRgba16& rgb, Space space, bool warn);

}  // namespace color
