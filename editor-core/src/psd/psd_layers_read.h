#pragma once
// Layer records on reading: every record with its channel data becomes a layer of the program (pixels,
// adjustment, group, film scan, gradient-mask parts, raw layer), the group tree is rebuilt from the section
// dividers, and what cannot be shown is counted in the report.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "document/document.h"
#include "psd/psd_decode.h"
#include "psd/psd_mask.h"
#include "psd/psd_source.h"

namespace psd {

struct PsdLayerRecord {
  std::array<int32_t, 4> rect{};
  std::vector<std::pair<int16_t, uint32_t>> channels;
  std::array<char, 4> blend_key{};
  uint8_t opacity = 255;
  bool clipping = false;
  bool hidden = false;
  std::array<int32_t, 4> mask_rect{};
  uint8_t mask_default = 0;
  uint8_t mask_state = 2;  // 0 enabled, 1 disabled, 2 no mask data
  bool real_mask = false;
  std::array<int32_t, 4> real_rect{};
  uint8_t real_background = 0;
  std::optional<uint8_t> user_density, vector_density;
  std::optional<float> user_feather, vector_feather;
  bool blend_ranges = false;
  std::string name;
  std::optional<uint8_t> fill_opacity;
  bool fill_layer = false, foreign_adjustment = false, has_effects = false, artboard = false, text = false,
       smart_object = false, layer_options = false, vector_mask_off = false;
  std::optional<std::vector<Ring>> vector_rings;
  bool vector_invert = false;
  std::optional<uint32_t> section_type;
  std::optional<std::array<char, 4>> section_blend;
  std::optional<std::string> edit, scan, raw, gradient;
  std::optional<std::vector<uint8_t>> raw_bytes;
};

// Finds where a photo is now by its fingerprint (and the remembered path); none when unknown.
using RawLocator = std::function<std::optional<std::string>(const std::string& fingerprint,
                                                            const std::optional<std::string>& remembered)>;

struct LayersRead {
  std::vector<Layer> layers;
  bool negative_count = false;
};

// Reads the layer information at the source's position.
LayersRead read_layer_records(PsdSource& src, uint64_t W, uint64_t H, Mode mode, bool sixteen,
                              PsdImportReport& report, ReadBudget& budget);

// Makes the document layer of a record (name, blend, opacity, visibility, clipping, merged mask).
Layer convert_layer_record(const PsdLayerRecord& rec, uint64_t id, std::optional<uint64_t> parent, uint64_t W,
                           uint64_t H, const std::vector<DecodedChannel>& channels, PsdImportReport& report);

// The shared source of a photo at a path: present when the file there is a regular file with that fingerprint.
std::shared_ptr<const RawSource> source_at_path(const std::string& path, const std::string& fingerprint);

}  // namespace psd
