#pragma once
// Small layered files made byte by byte, holding the tagged blocks a test needs the reader to meet.
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "psd/psd_format.h"
#include "test_support.h"

namespace layered_bytes {

// A 4 x 4 layered file of the given layer records (each with four empty channels) and a blank merged image.
// A record is its name and its extra tagged blocks: key and data.
struct Record {
  std::string name;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> blocks;
};
inline std::vector<uint8_t> layered_file(const std::vector<Record>& records) {
  std::vector<uint8_t> b;
  psd::put_text(b, "8BPS");
  psd::put_u16(b, 1);
  b.resize(b.size() + 6, 0);
  psd::put_u16(b, 3);
  psd::put_u32(b, 4);
  psd::put_u32(b, 4);
  psd::put_u16(b, 8);
  psd::put_u16(b, 3);
  psd::put_u32(b, 0);  // colour mode data
  psd::put_u32(b, 0);  // image resources
  std::vector<uint8_t> info;
  psd::put_i16(info, int16_t(records.size()));
  for (const Record& r : records) {
    for (int i = 0; i < 4; ++i) psd::put_i32(info, 0);  // an empty layer: no pixels to read
    psd::put_u16(info, 4);
    for (int16_t id : {-1, 0, 1, 2}) {
      psd::put_i16(info, id);
      psd::put_u32(info, 2);
    }
    psd::put_text(info, "8BIMnorm");
    info.insert(info.end(), {255, 0, 0, 0});
    std::vector<uint8_t> extra;
    psd::put_u32(extra, 0);  // no mask
    psd::put_u32(extra, 0);  // no blending ranges
    psd::put_u8(extra, uint8_t(r.name.size()));
    psd::put_text(extra, r.name);
    while ((extra.size() - 8) % 4) extra.push_back(0);
    for (const auto& [key, data] : r.blocks) {
      psd::put_text(extra, "8BIM" + key);
      psd::put_u32(extra, uint32_t(data.size()));
      extra.insert(extra.end(), data.begin(), data.end());
    }
    psd::put_u32(info, uint32_t(extra.size()));
    info.insert(info.end(), extra.begin(), extra.end());
  }
  for (size_t i = 0; i < records.size() * 4; ++i) psd::put_u16(info, 0);  // the empty channels
  while (info.size() % 4) info.push_back(0);
  psd::put_u32(b, uint32_t(info.size() + 8));
  psd::put_u32(b, uint32_t(info.size()));
  b.insert(b.end(), info.begin(), info.end());
  psd::put_u32(b, 0);  // no global mask info
  psd::put_u16(b, 0);  // raw merged image
  b.resize(b.size() + 16 * 3, 0);
  return b;
}

inline void write_bytes(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
  write_text(p, std::string(bytes.begin(), bytes.end()));
}

}  // namespace layered_bytes
