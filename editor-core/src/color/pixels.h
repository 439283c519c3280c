#pragma once
// Pixels entering a document from outside (opened, placed, pasted pictures) and leaving it for the clipboard
// and export: fitting into the document's size and the row conversions to 8-bit RGBA.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "color/color.h"
#include "color/mode.h"
#include "raster/raster.h"

// 16-bit sample to byte: truncate(min(1, v / 65535) x 255 + 0.5), i.e. (v + 128) / 257.
inline uint8_t byte_from_u16(uint16_t v) { return sat_u8(std::fmin(1.0f, unorm16(v)) * 255.0f + 0.5f); }
// Float lane to byte, clamped to 0..1 first; NaN gives 0.
inline uint8_t byte_from_f32(float x) {
  float c = x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
  return sat_u8(c * 255.0f + 0.5f);
}

// The picture scaled down to fit W x H (never up), centred on a transparent W x H raster.
RasterRgba16 fit_to_document(const RasterRgbaF32& picture, uint64_t width, uint64_t height);
RasterRgba16 fit_to_document(const RasterRgba16& picture, uint64_t width, uint64_t height);

// Rows of `source` to 8-bit RGBA (source.width x 4 bytes per row, rows in parallel), alpha multiplied by the
// selection sample at (x + x0, y + y0) when a selection plane is given.
void copy_rows_to_rgba8_kernel(const RasterRgba16& source, const RasterU16* selection, uint64_t x0, uint64_t y0,
                               std::span<uint8_t> out);
void copy_rows_to_rgba8_kernel(const RasterRgbaF32& source, const RasterU16* selection, uint64_t x0, uint64_t y0,
                               std::span<uint8_t> out);
// Rows of a float raster to 8-bit RGBA, every lane clamped.
void export_rows_to_rgba8_kernel(const RasterRgbaF32& source, std::span<uint8_t> out);

// The rectangle [x0, x1) x [y0, y1) of a raster (inside it) as a new raster of its size; tiles whose turn comes
// after the current job was cancelled hold the fill.
RasterRgba16 extract_rect(const RasterRgba16& source, PixelRect rect, Rgba16 fill);

// RGB pixels of the document's space to layer pixels of its mode, fitted into W x H; a K plane for Cmyk.
std::pair<RasterRgba16, std::optional<RasterRgba16>> layer_pixels_for_document(const RasterRgbaF32& source,
                                                                              uint64_t width, uint64_t height,
                                                                              Space space, Mode mode);
std::pair<RasterRgba16, std::optional<RasterRgba16>> layer_pixels_for_document(const RasterRgba16& source,
                                                                              uint64_t width, uint64_t height,
                                                                              Space space, Mode mode);

// New layer pixels ready for a document, with the caller's name and pass-through value.
template <class Pass>
struct NewLayerPixels {
  RasterRgba16 pixels;
  std::optional<RasterRgba16> k_plane;
  std::string name;
  Pass pass;
  Mode mode;
  Space space;
};

// Consumes the source (RasterRgbaF32 or RasterRgba16, RGB encoded in the document's space).
template <class Source, class Pass>
NewLayerPixels<Pass> pixels_for_document(Source source, Pass pass, uint64_t width, uint64_t height, Space space,
                                         Mode mode, std::string name) {
  auto [pixels, k] = layer_pixels_for_document(source, width, height, space, mode);
  source = Source();
  return NewLayerPixels<Pass>{std::move(pixels), std::move(k), std::move(name), std::move(pass), mode, space};
}

// A rectangle of a layer's stored pixels (any mode; CMYK with its K plane) as 8-bit sRGB RGBA bytes, alpha
// multiplied by the selection (document-sized plane) when one is given.
std::vector<uint8_t> pixels_for_copy(const RasterRgba16& pixels, const RasterRgba16* k_plane, Mode mode, Space space,
                                     PixelRect rect, const RasterU16* selection);
