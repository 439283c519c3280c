// The preset file reader on arbitrary bytes. A preset it accepts is written and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "develop/preset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  PresetRead r = read_preset_text(text);
  if (!r.preset) return 0;
  PresetRead back = read_preset_text(preset_file_text(*r.preset));
  if (!back.preset || !(*back.preset == *r.preset)) std::abort();
  (void)apply_develop_preset(*r.preset, Develop{});
  return 0;
}
