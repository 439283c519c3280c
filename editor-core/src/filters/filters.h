#pragma once
// Image filters at full resolution: the filter request, the spatial kernels on f32 planes (Gaussian blur,
// motion blur, median, minimum and maximum) and the glue between a layer's tiles and those planes.
//
// A plane is width * height f32 samples in row-major order (index y * width + x), one channel as fractions
// of full scale. Kernels change it in place and own their scratch planes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "filters/applyimage.h"
#include "filters/defringe.h"
#include "raster/raster.h"

// ---------------------------------------------------------------------------------------------------------
// The filter request
// ---------------------------------------------------------------------------------------------------------

struct Filter {
  struct Gaussian {
    float radius = 0.0f;  // standard deviation in pixels
  };
  struct Motion {
    float angle = 0.0f;     // degrees, 0 horizontal, 90 vertical
    float distance = 0.0f;  // pixels
  };
  struct HighPass {
    float radius = 0.0f;
  };
  struct Unsharp {
    float amount = 0.0f;     // 1.0 for 100 %
    float radius = 0.0f;     // standard deviation of the blur
    float threshold = 0.0f;  // smallest sharpened difference, fraction of full scale
  };
  struct Noise {
    float amount = 0.0f;     // fraction of full scale
    bool gaussian = false;   // false: uniform, true: Gaussian distribution
    bool monochrome = false; // same noise value in red, green and blue
  };
  struct Median {
    float radius = 0.0f;
  };
  struct Minimum {
    float radius = 0.0f;
  };
  struct Maximum {
    float radius = 0.0f;
  };
  struct Defringe {
    Space space{};
    float scale = 1.0f;  // pixels of this raster per full-image pixel
    ::Defringe settings;
  };

  // The tag is the variant index: the order of the Filter menu.
  using Variant = std::variant<Gaussian, Motion, HighPass, Unsharp, Noise, Median, Minimum, Maximum, Defringe>;
  Variant v;

  // A Gaussian of radius 0, as the variant would default to (spelt out: clang sees the nested types incomplete).
  Filter() : v(Gaussian{}) {}
  template <class T>
  Filter(T x) : v(std::move(x)) {}
  uint8_t tag() const { return static_cast<uint8_t>(v.index()); }

  // The spatial part of the filter on one plane, in place. Noise and Defringe do nothing here.
  void apply_to_plane(std::span<float> plane, size_t width, size_t height) const;
};

// Window radius of Median, Minimum and Maximum: rounded half away from zero, negative gives 0.
size_t filter_window_radius(float radius);

// ---------------------------------------------------------------------------------------------------------
// Gaussian blur of a plane
// ---------------------------------------------------------------------------------------------------------

// Blurs the plane in place with a Gaussian of standard deviation sigma. Nothing when the width or the height
// is 0, sigma < 0.2 or the plane holds fewer than width * height samples. Up to sigma 3 an exact sampled
// kernel; above, three box blurs per direction whose combination approximates the Gaussian.
void gaussian_blur_plane(std::span<float> plane, size_t width, size_t height, float sigma);

// The exact kernel: 2R + 1 normalised weights, R = ceil(3 sigma).
std::vector<float> gaussian_kernel(float sigma);
// The three box radii for sigma (boxes-for-Gauss rule).
std::array<size_t, 3> gaussian_box_radii(float sigma);

// Exact-kernel passes. kernel holds 2R + 1 weights. Rows: src plane into dst; columns: src back into dst.
void kernel_pass_rows(const float* src, float* dst, size_t width, size_t height, std::span<const float> kernel);
void kernel_pass_columns(const float* src, float* dst, size_t width, size_t height,
                         std::span<const float> kernel);
// Box passes: three running-sum box means along every row in place; one box mean down the columns of src
// into dst. Edge samples repeat; the divisor is always 2r + 1.
void box_pass_rows(float* plane, size_t width, size_t height, const std::array<size_t, 3>& radii);
void box_pass_columns(const float* src, float* dst, size_t width, size_t height, size_t r);

// ---------------------------------------------------------------------------------------------------------
// Other spatial kernels
// ---------------------------------------------------------------------------------------------------------

// A new plane of width `height` and height `width` with sample (x, y) moved to (y, x).
std::vector<float> transpose_plane(std::span<const float> plane, size_t width, size_t height);
// Motion blur along a direction within 45 degrees of the rows (angle in degrees).
void motion_blur_rows(std::span<float> plane, size_t width, size_t height, float angle, float distance);
// Median of the (2r + 1)^2 window on a 10-bit quantised copy; edge samples repeat. Rows are skipped once
// the current job is cancelled.
void median_filter(std::span<float> plane, size_t width, size_t height, size_t r);
// Minimum (or maximum) over the square window of radius r limited to the image; NaN samples are ignored.
// Rows are skipped once the current job is cancelled.
void min_max_filter(std::span<float> plane, size_t width, size_t height, size_t r, bool maximum);

// ---------------------------------------------------------------------------------------------------------
// Plane arithmetic and per-pixel noise
// ---------------------------------------------------------------------------------------------------------

// P = clamp(P / A, 0, 1) where A > 0.000001, else 0.
void unpremultiply_plane(std::span<float> p, std::span<const float> a);
// High Pass: clamp(O - P + 0.5, 0, 1). Unsharp Mask: O where threshold > |O - P|, else
// clamp(O + (O - P) * amount, 0, 1). Other filters leave P alone.
void combine_filtered_plane(const Filter& filter, std::span<float> p, std::span<const float> o);

// Noise value of one channel at image position (x, y): uniform in [-1, 1) or Gaussian with a standard
// deviation of about 0.5. A pure function of its arguments.
float filter_noise(uint64_t x, uint64_t y, uint64_t key, bool gaussian);

// ---------------------------------------------------------------------------------------------------------
// Between a layer's tiles and planes
// ---------------------------------------------------------------------------------------------------------

// Channel index: 0 red, 1 green, 2 blue, 3 alpha. The plane must hold width * height samples.
void plane_from_channel(const RasterRgba16& raster, int channel, std::span<float> plane);
// (c / 65535) * (alpha / 65535).
void plane_from_channel_premultiplied(const RasterRgba16& raster, int channel, std::span<float> plane);
void plane_from_alpha(const RasterRgba16& raster, std::span<float> plane);
void plane_from_mask(const RasterU16& mask, std::span<float> plane);
// Every pixel inside the image gets channel c = q(sample); other channels and the margin stay.
void channel_from_plane(RasterRgba16& raster, int channel, std::span<const float> plane);
// A new 16-bit raster: q(sample) inside the image, the fill outside.
RasterU16 mask_tiles_from_plane(uint64_t width, uint64_t height, uint16_t fill, std::span<const float> plane);

// Whether any pixel inside the image has alpha below 65535.
bool any_translucent_pixel(const RasterRgba16& raster);

// Add Noise on a layer (keys 1, 2, 3 for red, green, blue; 1 for all with monochrome) and on a mask (key 1).
// Tiles skipped by a cancelled job stay transparent (zero).
RasterRgba16 noise_tiles_rgba16(const RasterRgba16& source, float amount, bool gaussian, bool monochrome);
RasterU16 noise_tiles_mask(const RasterU16& source, float amount, bool gaussian);

// Apply Image previews: the blended layer pixels, and a mask blended as gray then reduced to its luminance.
// Target and source have the same size; tiles outside the image and tiles skipped by a cancelled job hold the fill.
RasterRgba16 apply_image_tiles_rgba16(const RasterRgba16& target, const RasterRgba16& source,
                                      const ApplyImageParams& params, Rgba16 fill = {});
RasterU16 apply_image_tiles_mask(const RasterU16& target, const RasterRgba16& source, const ApplyImageParams& params,
                                 uint16_t fill = 0);

// Linear RGB (three f32 per pixel, row-major) of every pixel, decoded with the space's transfer curve.
std::vector<float> linear_rgb_from_rgba16(std::span<const Rgba16> pixels, Space space);
// A new raster from linear RGB encoded with the space's curve, alpha from the source raster.
RasterRgba16 rgba16_tiles_from_linear(std::span<const float> rgb, uint64_t width, Space space,
                                      const RasterRgba16& source);

// ---------------------------------------------------------------------------------------------------------
// Filter application
// ---------------------------------------------------------------------------------------------------------

// The filter applied to an Rgba16 layer at its own resolution. The result has the input's size and tile
// grid; the input is never changed. Translucent layers are filtered premultiplied and divided by the
// filtered alpha. A cancelled job leaves an incomplete result for the caller to drop.
RasterRgba16 apply_filter_full_resolution(const Filter& filter, const RasterRgba16& raster);

// The per-tile step of limiting a filter result to a selection.
template <class T>
struct TileMixOf {
  enum class Kind : uint8_t { Keep, Unfiltered, New };
  Kind kind = Kind::Keep;
  Tile<T> tile;  // only for New
};
using TileMix = TileMixOf<Rgba16>;
TileMix mix_tile_by_selection(const RasterRgba16& unfiltered, const RasterRgba16& filtered, const RasterU16& mask,
                              size_t tile);
// The filtered raster limited to the selection whose coverage is mask (65535 fully selected). Rasters of
// another size give the filtered raster whole.
RasterRgba16 mix_filtered_by_selection(const RasterRgba16& unfiltered, const RasterRgba16& filtered,
                                       const RasterU16& mask);
// The same for a mask.
RasterU16 mix_filtered_mask_by_selection(const RasterU16& unfiltered, const RasterU16& filtered,
                                         const RasterU16& mask);
