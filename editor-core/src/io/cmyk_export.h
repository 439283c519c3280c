#pragma once
// The CMYK export writer: the composite of a CMYK document (CMY light values with coverage, and the K light
// composite) into the bytes of a CMYK JPEG under the Adobe marker or a CMYK TIFF, both carrying the built-in
// CMYK profile. Nothing is written to disk here.
#include <cstdint>
#include <optional>
#include <vector>

#include "base/result.h"
#include "io/image_writer.h"
#include "raster/raster.h"

namespace io {

// Ink bytes C, M, Y, K per pixel over the matte (light values, 0..1).
std::vector<uint8_t> cmyk_ink_bytes(const RasterRgbaF32& composite, const RasterRgbaF32& k_composite,
                                    const float matte[4]);
std::vector<uint16_t> cmyk_ink_words(const RasterRgbaF32& composite, const RasterRgbaF32& k_composite,
                                     const float matte[4]);

Result<std::vector<uint8_t>> export_cmyk_image(const RasterRgbaF32& composite, const RasterRgbaF32& k_composite,
                                               OutputFormat format, const float matte[4],
                                               std::optional<float> resolution);

// Header segments of a JPEG before its first SOS put into the order SOI, APPn as written, SOF, DQT by table
// number, DHT by class and table number, then the rest of the stream unchanged. Empty on a malformed stream.
std::vector<uint8_t> reorder_jpeg_header(const std::vector<uint8_t>& jpeg);

}  // namespace io
