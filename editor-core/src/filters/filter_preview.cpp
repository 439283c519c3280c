/*
 * Turns the filter dialog's settings into a kernel request and runs it on the raster of one layer,
 * which is either pixels with an optional K plane or a mask. compute_filter_preview drives the
 * work in a fixed order: filter or blend, mix with the input through the selection, then put back
 * the colour channels the caller did not ask for. Restoring last means those channels come from
 * the input whatever the earlier steps did to them. filter_region_margin reads the same settings
 * unscaled and tells how much surrounding image such a run needs.
 */
#include "filters/filter_preview.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "raster/region_edits.h"

uint64_t LayerRaster::width() const {
  return is_mask() ? std::get<Mask>(v).mask.width : std::get<Pixels>(v).pixels.width;
}

uint64_t LayerRaster::height() const {
  return is_mask() ? std::get<Mask>(v).mask.height : std::get<Pixels>(v).pixels.height;
}

// A channel above 3 counts as no single channel and selects all four, while 2 gives {0, 0, 1, 0}.
ChannelMask channel_mask_for(std::optional<uint8_t> shown_channel) {
  if (!shown_channel || *shown_channel > 3) return ALL_CHANNELS;
  ChannelMask m{0, 0, 0, 0};
  m[*shown_channel] = 1;
  return m;
}

// An unknown kind is clamped to the last one, so 12 becomes 8, Defringe, and the switch below
// matches a case.
FilterParams filter_defaults(uint8_t kind) {
  FilterParams f;
  f.kind = std::min<uint8_t>(kind, FILTER_KINDS - 1);
  // Slots 3 to 7 are read by Defringe alone, so every kind can start from the same values and the
  // switch sets just the leading slots that differ.
  f.p = {0, 0, 0, 70, 50, 145, 60, 4};
  switch (static_cast<FilterKind>(f.kind)) {
    case FilterKind::Gaussian: f.p[0] = 4; break;
    case FilterKind::Motion: f.p[1] = 20; break;
    case FilterKind::HighPass: f.p[0] = 10; break;
    case FilterKind::Unsharp: f.p[0] = 1; f.p[1] = 1; break;
    case FilterKind::Noise: f.p[0] = 0.1f; break;
    case FilterKind::Median: f.p[0] = 2; break;
    case FilterKind::Minimum:
    case FilterKind::Maximum: f.p[0] = 1; break;
    case FilterKind::Defringe: f.p[0] = 1; f.p[1] = 50; f.p[2] = 305; break;
  }
  return f;
}

namespace {

// A rank filter whose radius is a pixel or more never vanishes at a reduced scale.
float rank_radius(float radius, float s) {
  // A radius of 4 at scale 0.1 gives 0.4, which filter_window_radius would round to 0 and so
  // switch the filter off; 1 is returned instead. At scale 0.5 the result is 2. A radius of 0.4
  // rounds to 0 even at full size and is simply scaled.
  const float r = radius * s;
  if (std::round(radius) >= 1.0f && r <= 1.0f) return 1.0f;
  return r;
}

::Defringe defringe_settings(const FilterParams& p) {
  ::Defringe d;
  d.purple = {p.p[1], p.p[2], p.p[3]};
  d.green = {p.p[4], p.p[5], p.p[6]};
  d.reach = p.p[7];
  d.view = p.defringe_toggle;
  return d;
}

}  // namespace

// Lengths are multiplied by s so that a reduced raster shows the effect in proportion; angles, the
// Unsharp amount and thresholds do not depend on size and pass unchanged.
Filter filter_request(const FilterParams& p, float s) {
  switch (static_cast<FilterKind>(p.kind)) {
    case FilterKind::Gaussian: return Filter::Gaussian{p.p[0] * s};
    case FilterKind::Motion: return Filter::Motion{p.p[0], p.p[1] * s};
    case FilterKind::HighPass: return Filter::HighPass{p.p[0] * s};
    case FilterKind::Unsharp: return Filter::Unsharp{p.p[0], p.p[1] * s, p.p[2]};
    // Noise is per pixel and has no length to shrink, so its amount is reduced instead: 0.1 at
    // scale 0.25 becomes 0.025. Above scale 1 it stays as set.
    case FilterKind::Noise: return Filter::Noise{p.p[0] * std::min(s, 1.0f), p.noise_gaussian != 0, p.mono};
    case FilterKind::Median: return Filter::Median{rank_radius(p.p[0], s)};
    case FilterKind::Minimum: return Filter::Minimum{rank_radius(p.p[0], s)};
    case FilterKind::Maximum: return Filter::Maximum{rank_radius(p.p[0], s)};
    case FilterKind::Defringe:
      // For Defringe this byte carries the RGB space, limited to 3 before it is cast to the enum.
      return Filter::Defringe{static_cast<Space>(std::min<uint8_t>(p.noise_gaussian, 3)), p.p[0] * s,
                              defringe_settings(p)};
  }
  // Reached when kind matches no enumerator; a radius of 0 is below the smallest sigma that blurs,
  // so the plane keeps its values.
  return Filter::Gaussian{0.0f};
}

// The fields that say where the source comes from are not passed on: the caller has already turned
// them into the source raster.
ApplyImageParams apply_image_params(const ApplyImageSettings& a) {
  ApplyImageParams p;
  p.opacity = a.opacity;
  p.scale = a.scale;
  p.offset = a.offset;
  p.blend = a.blend;
  p.channel = static_cast<ApplyChannel>(std::min<uint8_t>(a.channel, 4));
  p.invert = a.invert;
  p.preserve = a.preserve_transparency;
  return p;
}

namespace {

// A mask through the filter's plane form; Noise per sample; Defringe has none and leaves the mask as it is.
RasterU16 filter_mask(const Filter& f, const RasterU16& mask) {
  if (const auto* n = std::get_if<Filter::Noise>(&f.v)) return noise_tiles_mask(mask, n->amount, n->gaussian);
  if (std::holds_alternative<Filter::Defringe>(f.v)) return mask;
  const size_t w = static_cast<size_t>(mask.width), h = static_cast<size_t>(mask.height);
  if (w == 0 || h == 0) return mask;
  std::vector<float> plane(w * h);
  plane_from_mask(mask, plane);
  // High Pass and Unsharp Mask need the unfiltered samples as well, and apply_to_plane overwrites
  // the plane with its blur, so a copy is taken first.
  const bool combines =
      std::holds_alternative<Filter::HighPass>(f.v) || std::holds_alternative<Filter::Unsharp>(f.v);
  std::vector<float> original;
  if (combines) original = plane;
  f.apply_to_plane(plane, w, h);
  if (combines) combine_filtered_plane(f, plane, original);
  return mask_tiles_from_plane(mask.width, mask.height, 0, plane);
}

LayerRaster filtered(const Filter& f, const LayerRaster& in, ChannelMask channels) {
  if (const auto* m = std::get_if<LayerRaster::Mask>(&in.v)) return {LayerRaster::Mask{filter_mask(f, m->mask)}};
  const auto& px = std::get<LayerRaster::Pixels>(in.v);
  // The K plane starts as the input's own and is run through the same filter just when its flag is
  // set.
  LayerRaster::Pixels out{apply_filter_full_resolution(f, px.pixels), px.k_plane};
  if (px.k_plane && channels[3]) out.k_plane = apply_filter_full_resolution(f, *px.k_plane);
  return {std::move(out)};
}

// Gives nullopt when there is no source or its size differs, because target and source are read at
// the same coordinates. The K plane passes through unblended.
std::optional<LayerRaster> blended(const ApplyImageSettings& a, const LayerRaster& in, const RasterRgba16* source) {
  if (!source || source->width != in.width() || source->height != in.height()) return std::nullopt;
  const ApplyImageParams p = apply_image_params(a);
  if (const auto* m = std::get_if<LayerRaster::Mask>(&in.v))
    return LayerRaster{LayerRaster::Mask{apply_image_tiles_mask(m->mask, *source, p)}};
  const auto& px = std::get<LayerRaster::Pixels>(in.v);
  return LayerRaster{LayerRaster::Pixels{apply_image_tiles_rgba16(px.pixels, *source, p), px.k_plane}};
}

}  // namespace

// source matters to Apply Image alone, and s and the K flag to filters alone.
std::optional<LayerRaster> compute_filter_preview(const FilterOp& op, const LayerRaster& unfiltered,
                                                  const RasterRgba16* source, const RasterU16* coverage, float s,
                                                  ChannelMask channels) {
  std::optional<LayerRaster> out;
  if (const FilterParams* f = op.filter())
    out = filtered(filter_request(*f, s), unfiltered, channels);
  else
    out = blended(*op.apply_image(), unfiltered, source);
  if (!out) return std::nullopt;
  // Coverage of another size is ignored, which leaves the filter acting on the whole layer.
  if (coverage && coverage->width == unfiltered.width() && coverage->height == unfiltered.height()) {
    if (auto* m = std::get_if<LayerRaster::Mask>(&out->v)) {
      m->mask = mix_filtered_mask_by_selection(std::get<LayerRaster::Mask>(unfiltered.v).mask, m->mask, *coverage);
    } else {
      auto& px = std::get<LayerRaster::Pixels>(out->v);
      const auto& before = std::get<LayerRaster::Pixels>(unfiltered.v);
      px.pixels = mix_filtered_by_selection(before.pixels, px.pixels, *coverage);
      // A K plane that was not filtered still shares its tiles with the input, and
      // mix_tile_by_selection leaves such tiles as they are.
      if (px.k_plane && before.k_plane) px.k_plane = mix_filtered_by_selection(*before.k_plane, *px.k_plane, *coverage);
    }
  }
  // A mask has no separate channels, so the flags have no effect on it.
  if (auto* px = std::get_if<LayerRaster::Pixels>(&out->v)) {
    const ChannelFlags flags{channels[0] != 0, channels[1] != 0, channels[2] != 0, channels[3] != 0};
    const auto& before = std::get<LayerRaster::Pixels>(unfiltered.v);
    restore_channels_from(px->pixels, before.pixels, flags, {0, 0, px->pixels.width, px->pixels.height});
  }
  return out;
}

// Apply Image works pixel by pixel and needs no margin.
uint64_t filter_region_margin(const FilterOp& op) {
  const FilterParams* f = op.filter();
  if (!f) return 0;
  double m = 0.0;
  switch (static_cast<FilterKind>(f->kind)) {
    case FilterKind::Gaussian:
    // The direct kernel reaches ceil(3 * sigma) samples each way, and 2 more are added: a radius
    // of 4 gives 14.
    case FilterKind::HighPass: m = 3.0 * double(f->p[0]) + 2.0; break;
    case FilterKind::Unsharp: m = 3.0 * double(f->p[1]) + 2.0; break;
    // The blur is centred on the pixel, so half the distance lies on either side: 20 gives 12.
    case FilterKind::Motion: m = double(f->p[1]) / 2.0 + 2.0; break;
    case FilterKind::Noise: m = 0.0; break;
    case FilterKind::Median:
    case FilterKind::Minimum:
    case FilterKind::Maximum: m = double(f->p[0]) + 2.0; break;
    case FilterKind::Defringe: {
      const float reach = std::min(12.0f, std::max(1.0f, f->p[7]));
      // With reach 4 and pixel scale 1, n is 4 and the margin becomes 24 - 2 + 1 = 23.
      const double n = std::max(1.0, std::round(double(reach) * double(f->p[0])));
      m = 6.0 * n - std::floor(n / 2.0) + 1.0;
      break;
    }
  }
  if (!(m > 0.0)) return 0;  // NaN and negative lengths read nothing around
  // Rounding up keeps a partly covered pixel, so 9.5 becomes 10. The limit is applied before the
  // cast, which keeps an infinite length within range.
  return static_cast<uint64_t>(std::min(std::ceil(m), 3000.0));
}
