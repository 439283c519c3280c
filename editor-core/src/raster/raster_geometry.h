#pragma once
// Whole-image geometry: crops, quarter turns, shifts, reframes and 8-bit rounding of rasters and planes.
#include <cstdint>

#include "raster/raster.h"

// Every written result tile is new, never shared with the source;
// the rest of the result is one shared tile of the fill: 0 for four lanes, 65535 for planes. Reads stay inside
// the source's own size whatever the arguments.
// Result (x1 - x0) x (y1 - y0), pixel (x, y) from source (x + x0, y + y0).
RasterRgba16 cropped(const RasterRgba16& source, uint64_t x0, uint64_t y0, uint64_t x1, uint64_t y1);
RasterU16 plane_cropped(const RasterU16& source, uint64_t x0, uint64_t y0, uint64_t x1, uint64_t y1);
// Result H x W of a W x H source; clockwise (x, y) from (y, H - 1 - x), else from (W - 1 - y, x). A tile whose
// turn finds the current job stopped stays at the fill.
RasterRgba16 rotated_quarter(const RasterRgba16& source, bool clockwise);
RasterU16 plane_rotated_quarter(const RasterU16& source, bool clockwise);
// Same size, pixel (x, y) from (x - dx, y - dy); uncovered pixels transparent; uniform tiles shared afterwards.
RasterRgba16 shifted(const RasterRgba16& source, int64_t dx, int64_t dy);
// The raster placed with its top-left at (off_x, off_y) in a new W x H canvas of the fill, cut where it falls
// outside; uniform tiles shared afterwards.
RasterRgba16 reframe_rgba(const RasterRgba16& source, uint64_t w, uint64_t h, int64_t off_x, int64_t off_y,
                          Rgba16 fill);
RasterU16 reframe_plane(const RasterU16& source, uint64_t w, uint64_t h, int64_t off_x, int64_t off_y,
                        uint16_t fill);
// Every sample rounded to the nearest multiple of 257 (8-bit precision, alpha included); tiles already there
// stay shared, and so do tiles a stopped job did not reach.
RasterRgba16 to_8bit_precision(const RasterRgba16& source);
RasterU16 plane_to_8bit_precision(const RasterU16& source);
