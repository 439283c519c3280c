// The DNG tag directory reader, the profile tables in it, and the program's own private text of a DNG.
#include <cstddef>
#include <cstdint>
#include <span>

#include "develop/dng_tables.h"
#include "develop/raw_followup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  if (auto dir = read_first_directory(bytes)) {
    for (const TiffEntry& e : dir->entries) (void)tag_values_f32(*dir, e);
    (void)read_hue_sat_map(*dir, 50937, 50938, 51107);
    (void)read_hue_sat_map(*dir, 50981, 50982, 51108);
  }
  CameraColor cc;
  attach_dng_tables(cc, bytes);
  const MergeText m = read_merge_text(bytes);
  (void)m;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (text.size() >= 12 && text.substr(0, 12) == "negative=bw\n") (void)Bw::parse(text);
  return 0;
}
