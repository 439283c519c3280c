/*
 * Turns the GPU development's raster into a finished layer on the processor, passing one raster
 * from step to step. The layer's recorded edits are replayed in order, their full-size coordinates
 * scaled to the developed size, then the result is fitted to the target size and converted to the
 * document's mode. The pixel helpers here work tile by tile in parallel, each item writing its own
 * output tile. Some stop early when the job is cancelled, so a raster can be half done until the
 * check at the end of develop_raw.
 */
#include "develop_gpu/develop_raw.h"

#include <cmath>

#include "color/cmyk.h"
#include "color/space.h"
#include "develop_gpu/driver.h"
#include "raster/job.h"
#include "raster/pool.h"
#include "perspective/warp.h"
#include "raster/raster_geometry.h"
#include "transform/rotated_crop.h"
#include "transform/samplers.h"

namespace develop_gpu {

namespace {

// Negative values become 0 before the unsigned cast; halves round up, so 2.5 gives 3.
uint64_t round_u(double v) { return v <= 0 ? 0 : static_cast<uint64_t>(std::round(v)); }
int64_t round_i(double v) { return static_cast<int64_t>(std::round(v)); }

RasterRgba16 mirrored(const RasterRgba16& src, bool horizontal) {
  RasterRgba16 out = RasterRgba16::filled(src.width, src.height, Rgba16{});
  // One item per output tile: the tiles of a new raster share one block until written, so rows written from
  // several threads would race on its copy and lose pixels.
  pool::parallel_for(out.tiles.size(), [&](size_t t) {
    const uint64_t tx = t % out.tiles_x, ty = t / out.tiles_x;
    Rgba16* tile = out.tile_mut(t);
    for (uint64_t y = ty * TILE_SIDE; y < std::min(out.height, (ty + 1) * TILE_SIDE); ++y)
      for (uint64_t x = tx * TILE_SIDE; x < std::min(out.width, (tx + 1) * TILE_SIDE); ++x) {
        // Flipping a 100-pixel row reads source column 99 for output column 0.
        const uint64_t sx = horizontal ? src.width - 1 - x : x, sy = horizontal ? y : src.height - 1 - y;
        tile[RasterRgba16::element_index(x, y)] = src.pixel_at(sx, sy);
      }
  });
  return out;
}

// The clamp keeps the cast in range, and adding 0.5 turns its truncation into rounding: 0.5 gives
// 32768 and 1 gives 65535.
uint16_t to16(float v) { return static_cast<uint16_t>(std::clamp(v, 0.0f, 1.0f) * 65535.0f + 0.5f); }

void convert_mode(RasterRgba16& r, Mode mode) {
  pool::parallel_for(r.tiles.size(), [&](size_t t) {
    if (job::is_cancelled()) return;
    Rgba16* px = r.tile_mut(t);
    // The whole tile is converted, even what lies past the raster's edge: each pixel depends on
    // itself alone, so position does not matter.
    for (size_t i = 0; i < TILE_SIDE * TILE_SIDE; ++i) {
      Rgba16& p = px[i];
      const color::Vec3 xyz = color::decode_to_xyz({p.r / 65535.0f, p.g / 65535.0f, p.b / 65535.0f}, Space::ProPhoto);
      if (mode == Mode::Gray) {
        // Gray is the luminance Y under a 1/2.2 power; without the clamp a negative Y would give
        // NaN.
        const uint16_t v = to16(std::pow(std::clamp(xyz[1], 0.0f, 1.0f), 0.45454544f));
        p = {v, v, v, p.a};
      } else {
        auto f = [](float t) { return t > 0.008856f ? std::cbrt(t) : (903.2963f * t + 16) / 116; };
        // X and Z are divided by the D50 white, so a neutral colour has fx = fy = fz.
        const float fx = f(xyz[0] / 0.9642f), fy = f(xyz[1]), fz = f(xyz[2] / 0.8249f);
        // L runs over 0..100, while a and b are stored offset by 128 over 255: a neutral pixel's a
        // and b are both 32896.
        p = {to16((116 * fy - 16) / 100), to16((500 * (fx - fy) + 128) / 255), to16((200 * (fy - fz) + 128) / 255),
             p.a};
      }
    }
  });
}

}  // namespace

RasterRgba16 resample_to(const RasterRgba16& r, uint64_t w, uint64_t h) {
  RasterRgba16 out = RasterRgba16::filled(std::max<uint64_t>(w, 1), std::max<uint64_t>(h, 1), Rgba16{});
  const float W = float(r.width), H = float(r.height);
  const float rx = W / float(std::max<uint64_t>(w, 1)), ry = H / float(std::max<uint64_t>(h, 1));
  pool::parallel_for(out.tiles.size(), [&](size_t t) {
    if (job::is_cancelled()) return;
    const uint64_t tx = t % out.tiles_x, ty = t / out.tiles_x;
    Rgba16* tile = out.tile_mut(t);
    for (uint64_t y = ty * TILE_SIDE; y < std::min(out.height, (ty + 1) * TILE_SIDE); ++y)
      for (uint64_t x = tx * TILE_SIDE; x < std::min(out.width, (tx + 1) * TILE_SIDE); ++x) {
        // Pixel centres are mapped to pixel centres: halving a width of 4 puts output 0 at 1.0,
        // midway between source pixels 0 and 1. The clamp holds samples at the outermost centres,
        // so edges do not blend with what lies outside.
        const auto s = transform::sample_rgba_bilinear(r, std::clamp((x + 0.5f) * rx, 0.5f, W - 0.5f),
                                                       std::clamp((y + 0.5f) * ry, 0.5f, H - 0.5f));
        tile[RasterRgba16::element_index(x, y)] = {to16(s[0]), to16(s[1]), to16(s[2]), to16(s[3])};
      }
  });
  return out;
}

gpu::Result<DevelopedLayer> develop_raw(const RawLayer& raw, const LinearImage& image, const DecodedRaw& m,
                                        float scale, Mode mode, Space space, uint64_t tw, uint64_t th) {
  // Both convert_mode and the CMYK conversion below read their input as ProPhoto.
  const Space dev_space = mode == Mode::Rgb ? space : Space::ProPhoto;
  // A layer in film-scan mode is read as the sensor's linear light, not developed as a photo.
  Develop develop = raw.develop;
  if (raw.in_scan_mode()) develop.scan = true;
  auto out = develop_on_gpu(image, m, raw.shot, develop, scale, dev_space);
  if (!out) return fail(out.error());
  RasterRgba16 r = std::move(out->raster);
  // Taken from the real widths rather than the requested scale: a 3000-pixel image of a 6000-pixel
  // layer gives 0.5.
  const double s = raw.width ? double(image.width) / double(raw.width) : double(scale);
  for (const GeomOp& op : raw.geometry) {
    switch (op.kind) {
      case GeomOp::Kind::Rotate: r = rotated_quarter(r, op.flag); break;
      case GeomOp::Kind::Flip: r = mirrored(r, op.flag); break;
      case GeomOp::Kind::Crop: {
        uint64_t x0 = round_u(op.crop.x0 * s), y0 = round_u(op.crop.y0 * s);
        // A crop keeps at least one pixel: at s = 0.1, edges 12 and 14 both round to 1, and x1
        // becomes 2.
        uint64_t x1 = std::max(round_u(op.crop.x1 * s), x0 + 1), y1 = std::max(round_u(op.crop.y1 * s), y0 + 1);
        x0 = std::min(x0, r.width - 1), y0 = std::min(y0, r.height - 1);
        x1 = std::clamp(x1, x0 + 1, r.width), y1 = std::clamp(y1, y0 + 1, r.height);
        r = cropped(r, x0, y0, x1, y1);
        break;
      }
      case GeomOp::Kind::Shift: r = shifted(r, round_i(double(op.dx) * s), round_i(double(op.dy) * s)); break;
      case GeomOp::Kind::Scale: {
        const uint64_t w = std::max<uint64_t>(1, round_u(double(op.width) * s));
        const uint64_t h = std::max<uint64_t>(1, round_u(double(op.height) * s));
        // An oversized step is skipped; the final resampling still brings the layer to its target
        // size.
        if (w <= LAYER_SIDE_LIMIT && h <= LAYER_SIDE_LIMIT) r = resample_to(r, w, h);
        break;
      }
      case GeomOp::Kind::CropTo: {
        const float fs = float(s);
        transform::RotatedFrame f{op.crop_to.center_x * fs, op.crop_to.center_y * fs, op.crop_to.width * fs,
                                  op.crop_to.height * fs, op.crop_to.angle};
        f = transform::snapped_frame(f);
        const auto [w, h] = transform::frame_output_size(f);
        // A frame past the layer limit, or a rotated one far larger than the photo, is a damaged edit: skipped.
        const bool too_wide = w > LAYER_SIDE_LIMIT || h > LAYER_SIDE_LIMIT;
        const bool too_large = f.angle != 0.0f && double(w) * double(h) > 4.0 * double(std::max<uint64_t>(
                                                                                     1, r.width * r.height));
        if (!too_wide && !too_large) r = transform::crop_rotated_rgba(r, f);
        break;
      }
      case GeomOp::Kind::Warp: {
        // S H S^-1 with S = diag(s, s, 1): the matrix brought from full-size pixels to the developed size.
        Homography at = op.warp;
        // Offsets scale with s and perspective terms against it: at s = 0.5 an offset of 100
        // becomes 50, while at[6] doubles because x has halved.
        at[2] *= s;
        at[5] *= s;
        at[6] /= s;
        at[7] /= s;
        r = perspective::warp_rgba_homography(r, at);
        break;
      }
    }
  }
  if (tw > LAYER_SIDE_LIMIT || th > LAYER_SIDE_LIMIT) return fail(gpu::GpuDevelopError::TooLarge);
  // Rounding in the scaled edits can leave the raster a pixel off the target.
  if (r.width != tw || r.height != th) r = resample_to(r, tw, th);
  std::optional<RasterRgba16> k;
  if (mode == Mode::Gray || mode == Mode::Lab) {
    convert_mode(r, mode);
  } else if (mode == Mode::Cmyk) {
    auto [colour, k_plane] = cmyk::image_from_rgb_with_k(r, Space::ProPhoto);
    r = std::move(colour);
    k = std::move(k_plane);
  }
  if (job::is_cancelled()) return fail(gpu::GpuDevelopError::Cancelled);
  return DevelopedLayer{std::move(r), std::move(k)};
}

}  // namespace develop_gpu
