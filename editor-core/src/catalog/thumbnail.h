#pragma once
// Library thumbnails: the cheapest faithful source of a photo (a raw's embedded preview, a PSD's merged image,
// or the photo opened as a document), reduced to at most 384 pixels on its longer side, as 8-bit sRGB in a
// JPEG of quality 82. Also opening any library photo as a document. Raw and PSD decoding live above this
// folder; the program hands them in through `PhotoReaders`.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "base/result.h"
#include "catalog/database.h"
#include "develop/sidecar.h"
#include "document/document.h"

namespace library {

inline constexpr uint32_t THUMB_SIDE = 384;
inline constexpr uint32_t THUMB_WORK_SIDE = 768;
inline constexpr int THUMB_QUALITY = 82;

struct Thumbnail {
  std::vector<uint8_t> bytes;  // JPEG
  uint32_t width = 0, height = 0;
};

// A camera's embedded preview: JPEG bytes, or 8-bit RGB pixels with their size; and clockwise quarter turns.
struct RawThumbnail {
  std::vector<uint8_t> jpeg;
  std::vector<uint8_t> rgb;
  uint32_t width = 0, height = 0;
  uint8_t quarter_turns = 0;
};

struct Rgb8 {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;  // width * height * 3
};

// The readers the library cannot reach from here. Any of them may be empty: that source then gives nothing.
struct PhotoReaders {
  // The embedded preview of a raw, by file path (ASCII paths only) or from the file's bytes.
  std::function<std::optional<RawThumbnail>(const std::filesystem::path&)> raw_preview_file;
  std::function<std::optional<RawThumbnail>(std::span<const uint8_t>)> raw_preview_bytes;
  // A raw developed for a thumbnail (longer side at most 768) with saved settings or the defaults.
  std::function<std::optional<Document>(const std::vector<uint8_t>& bytes, const std::filesystem::path& path,
                                        const std::optional<PhotoSidecar>& saved)>
      raw_thumbnail_document;
  // The development a raw starts with when nothing is saved for it (it depends on what the decode finds: the
  // highlight headroom, a monochrome sensor, a merged panorama); none when the bytes do not decode.
  std::function<std::optional<Develop>(const std::vector<uint8_t>& bytes)> raw_default_develop;
  // The quick merged-image read of a PSD (longer side at most 768).
  std::function<std::optional<Document>(const std::filesystem::path&)> psd_quick;
  // Full opens of raws (developed with their saved settings) and PSDs.
  std::function<Result<Document>(const std::filesystem::path&)> open_raw;
  std::function<Result<Document>(const std::filesystem::path&)> open_psd;
  // The whole document as RGB of its space; the GPU with the CPU as fallback unless replaced.
  std::function<std::optional<RasterRgbaF32>(const Document&)> composite;
  // Rows [y0, y1) of that composite in a raster of the document's size (other rows may be blank), for an export
  // made band by band; none when the document's mode has no such composite or it failed (the export then takes
  // the whole composite).
  std::function<std::optional<RasterRgbaF32>(const Document&, uint64_t y0, uint64_t y1)> composite_band;
  // The layer of a document that is its own composite (plain_layer below), for a full-size export read from its
  // rows with no composite made; null for other documents.
  std::function<const RasterRgba16*(const Document&)> plain_layer;
};

// The only layer of an RGB document of one plain layer (visible, Normal, at full opacity, with no mask, clip, scan
// or K plane: an opened photo's), whose composite is its own pixels; null for any other document.
const RasterRgba16* plain_layer(const Document& document);
// Row y of such a layer (`width` pixels into `out`) as 16-bit samples of what the GPU composites from it: each
// sample stands for v times the float nearest 1/65535, as the GPU reads it, and no colour is kept where there is
// no alpha.
void plain_layer_row(const RasterRgba16& pixels, uint64_t y, Rgba16* out);
// Every alpha inside the layer is 65535 (its composite's 1).
bool plain_layer_opaque(const RasterRgba16& pixels);
// The composite of a document of one plain layer made so: rows [y0, y1) rounded out to 256-row tiles, the other
// rows blank. None for any other document.
std::optional<RasterRgbaF32> plain_layer_composite(const Document& document, uint64_t y0, uint64_t y1);

// The readers the library works with; the program replaces the raw and PSD ones once, at start.
PhotoReaders& photo_readers();

// Opens any library photo as a document: raw, PSD or an ordinary image ("Background" layer; Gray, Lab or CMYK
// mode from what the file holds).
Result<Document> open_document(const std::filesystem::path& path, const PhotoReaders& readers = photo_readers());

std::optional<Thumbnail> thumbnail_from_document(const Document& document,
                                                 const PhotoReaders& readers = photo_readers());
std::optional<Thumbnail> thumbnail_from_preview(const RawThumbnail& preview);
std::optional<Rgb8> thumbnail_pixels_from_preview(const RawThumbnail& preview, uint32_t bound);
std::optional<Thumbnail> build_thumbnail(catalog::Catalog& cat, const std::filesystem::path& path,
                                         const PhotoReaders& readers = photo_readers());
// Builds the thumbnail and stores it; the new stamp, or nothing.
std::optional<uint64_t> make_thumbnail(catalog::Catalog& cat, const std::filesystem::path& path,
                                       const PhotoReaders& readers = photo_readers());

// The sidecar of the photo when it parses, has a development and carries this fingerprint.
std::optional<PhotoSidecar> sidecar_with_develop(const std::filesystem::path& path, std::string_view fingerprint);

// 8-bit RGB as a JPEG of quality 82; nothing when every byte is 0 or the encoder fails.
std::optional<Thumbnail> encode_thumbnail(const Rgb8& image);

}  // namespace library
