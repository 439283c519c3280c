// The .cube reader on arbitrary text. A table it accepts must look up without fault and survive its
// one-line record form unchanged; the record reader also gets the raw input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <variant>

#include "adjust/cube.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CubeParse parsed = Cube::parse(text);
  if (const Cube* cube = std::get_if<Cube>(&parsed)) {
    for (float v : {-1.0f, 0.0f, 0.37f, 0.5f, 1.0f, 7.0f}) cube_lookup(*cube, {v, 1.0f - v, 0.5f * v});
    const std::optional<Cube> back = cube_from_record(cube_record_text(*cube));
    if (!back || back->hash != cube->hash || back->size != cube->size || back->is_3d != cube->is_3d ||
        back->entries.size() != cube->entries.size() ||
        std::memcmp(back->entries.data(), cube->entries.data(), cube->entries.size() * sizeof(cube->entries[0])) ||
        back->domain_min != cube->domain_min || back->domain_max != cube->domain_max)
      std::abort();
  }
  if (std::optional<Cube> rec = cube_from_record(text)) cube_lookup(*rec, {0.25f, 0.5f, 0.75f});
  return 0;
}
