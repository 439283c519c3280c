#pragma once
// Reading a layered file into an editable document: header checks, kept image resources, layers, the merged
// image (the document itself when the file has no layers), alpha channels and the colour profile; what the
// program cannot show is counted in the report.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "document/document.h"
#include "psd/psd_layers_read.h"
#include "psd/psd_source.h"

namespace psd {

struct PsdReadResult {
  Document document;
  RasterRgbaF32 composite;  // placeholder of the document's size, transparent
  PsdImportReport report;
  bool sixteen_bit = false;
};

// Reads the file; `locate` (the photo catalog) tells where the photos of raw layers lie now, when given.
Result<PsdReadResult> read_psd(const std::filesystem::path& path, const std::string& layer_name,
                               const RawLocator& locate = {});
// The same over bytes in memory.
Result<PsdReadResult> read_psd_bytes(std::span<const uint8_t> bytes, const std::string& layer_name,
                                     const RawLocator& locate = {});

// The merged image as the reader keeps it: one decoded plane (w x h samples as stored) per channel, or none
// for a channel that was not needed.
using MergedSlots = std::vector<std::optional<std::vector<uint8_t>>>;
MergedSlots read_merged_image(PsdSource& src, uint64_t w, uint64_t h, uint32_t channels, int shift, Mode mode,
                              bool has_layers, uint32_t first_alpha);
// The single layer of a file without layers, and its K plane in CMYK.
std::pair<RasterRgba16, std::optional<RasterRgba16>> merged_layer_raster(const MergedSlots& slots, uint64_t w,
                                                                         uint64_t h, int shift, Mode mode,
                                                                         bool transparency);
std::vector<Channel> alpha_channels(const MergedSlots& slots, uint32_t first_alpha,
                                    const std::vector<std::string>& unicode_names,
                                    const std::vector<std::string>& pascal_names, uint64_t w, uint64_t h, int shift);
void adopt_rgb_profile(Document& document);
void adopt_gray_profile(Document& document);

// The quick read of the merged image for library thumbnails: at most 768 pixels on the longer side; none when
// the file keeps no merged image.
using QuickMerged = Result<std::optional<Document>>;
QuickMerged quick_merged_document(const std::filesystem::path& path);
QuickMerged quick_merged_document_bytes(std::span<const uint8_t> bytes);
QuickMerged quick_merged_document(PsdSource& src);

// The document of thumbnails: one layer "Background" (id 0, next id 1) holding a copy of the raster.
Document single_layer_document(const RasterRgbaF32& raster);

}  // namespace psd
