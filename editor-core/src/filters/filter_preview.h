#pragma once
// The filter dialog's computation: the settings the dialog edits (a filter or Apply Image), the raster of one
// layer a filter reads and writes, and the one computation that the live preview, the 100 % view, the full-size
// preview and the apply all run, so that what the user saw is what the document gets.
#include <array>
#include <cstdint>
#include <optional>
#include <variant>

#include "filters/filters.h"
#include "raster/raster.h"

// The pixels (with the K plane of CMYK documents) or the mask of one layer. Copies share tiles.
struct LayerRaster {
  struct Pixels {
    RasterRgba16 pixels;
    std::optional<RasterRgba16> k_plane;
  };
  struct Mask {
    RasterU16 mask;
  };
  std::variant<Pixels, Mask> v;

  bool is_mask() const { return std::holds_alternative<Mask>(v); }
  uint64_t width() const;
  uint64_t height() const;
};

// Which channels a filter writes: red, green, blue (of the pixel raster) and the K plane.
using ChannelMask = std::array<uint8_t, 4>;
inline constexpr ChannelMask ALL_CHANNELS{1, 1, 1, 1};
// Only the shown channel (0..3) when one is shown alone, else all four.
ChannelMask channel_mask_for(std::optional<uint8_t> shown_channel);

// Filter kinds, in the order of the Filter menu.
enum class FilterKind : uint8_t { Gaussian, Motion, HighPass, Unsharp, Noise, Median, Minimum, Maximum, Defringe };
inline constexpr uint8_t FILTER_KINDS = 9;

// A filter's settings as the dialog edits them; lengths in pixels of the full-resolution image.
//   Gaussian, High pass: p0 radius. Motion: p0 angle (degrees), p1 distance. Unsharp: p0 amount (1 = 100 %),
//   p1 radius, p2 threshold (0..1). Noise: p0 amount (0..1). Median, Minimum, Maximum: p0 radius.
//   Defringe: p0 pixel scale, p1..p3 purple amount, hue, range, p4..p6 green amount, hue, range, p7 reach.
struct FilterParams {
  uint8_t kind = 0;
  uint8_t noise_gaussian = 1;  // Noise: 1 Gaussian, 0 uniform. Defringe: the document's RGB space (0..3)
  bool mono = true;
  std::array<float, 8> p{};
  bool defringe_toggle = false;  // Defringe: show what is taken for fringe
  bool operator==(const FilterParams&) const = default;
};

enum class ApplySourceKind : uint8_t { Merged, Layer };

// Apply Image: where the source comes from and how it is blended in.
struct ApplyImageSettings {
  ApplySourceKind source = ApplySourceKind::Merged;
  uint64_t layer_id = 0;  // with source Layer
  float opacity = 1.0f;
  float scale = 1.0f;
  float offset = 0.0f;
  uint8_t blend = 2;    // blend mode 0..25, 26 Add, 27 Subtract
  uint8_t channel = 0;  // 0 RGB, 1 red, 2 green, 3 blue, 4 transparency
  bool invert = false;
  bool preserve_transparency = false;
  uint64_t source_doc = 0;
  bool operator==(const ApplyImageSettings&) const = default;
};

struct FilterOp {
  std::variant<FilterParams, ApplyImageSettings> v;
  bool operator==(const FilterOp&) const = default;
  uint32_t tag() const { return static_cast<uint32_t>(v.index()); }
  const FilterParams* filter() const { return std::get_if<FilterParams>(&v); }
  const ApplyImageSettings* apply_image() const { return std::get_if<ApplyImageSettings>(&v); }
};

// The defaults of a kind when nothing is remembered for it (Defringe's space byte is the caller's to set).
FilterParams filter_defaults(uint8_t kind);

// The kernel request of the settings at scale s (the raster's pixels per full-resolution pixel).
Filter filter_request(const FilterParams& params, float s);
// The per-pixel arithmetic's settings.
ApplyImageParams apply_image_params(const ApplyImageSettings& settings);

// The filtered (or blended) layer raster: at scale s, mixed with the unfiltered raster through the selection
// coverage when it has the raster's size, limited to the channels of `channels`. Tiles left alone stay shared
// with the input. None for Apply Image without a source of the target's size.
std::optional<LayerRaster> compute_filter_preview(const FilterOp& op, const LayerRaster& unfiltered,
                                                  const RasterRgba16* source, const RasterU16* coverage, float s,
                                                  ChannelMask channels);

// How many pixels around a region a filter reads, so that a cut-out region is filtered as the whole layer would
// be there; at most 3000.
uint64_t filter_region_margin(const FilterOp& op);
