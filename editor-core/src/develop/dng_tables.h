#pragma once
// The first TIFF directory of a DNG, read only as far as the file goes, and the profile's hue/saturation and
// look tables in it.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "develop/camcolor.h"

struct TiffEntry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  uint64_t data_offset = 0;  // where the values lie in the file (inside the entry for small data)
};

struct TiffDirectory {
  std::span<const uint8_t> file;
  bool big_endian = false;
  std::vector<TiffEntry> entries;
  const TiffEntry* find(uint16_t tag) const;
};

// None unless the bytes start like a TIFF file with its directory inside; at most 4096 entries.
std::optional<TiffDirectory> read_first_directory(std::span<const uint8_t> file);
// Every value of an entry as f32; none for ASCII, unknown types or values past the end of the file.
std::optional<std::vector<float>> tag_values_f32(const TiffDirectory& dir, const TiffEntry& entry);
std::optional<HueSatMap> read_hue_sat_map(const TiffDirectory& dir, uint16_t dims_tag, uint16_t data_tag,
                                          uint16_t encoding_tag);
// Adds the DNG profile tables of the file to a camera colour (only for files with a DNGVersion tag).
void attach_dng_tables(CameraColor& cc, std::span<const uint8_t> file);
