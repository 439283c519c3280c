// The settings text reader on arbitrary bytes. Whatever it accepts must write out as a text that reads back to
// the same record and writes the same text again: the written form is a fixed point.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "settings/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto read = read_settings_text(text);
  if (!read) return 0;
  const SettingsText once = write_settings_text(read.value());
  if (!once.skipped_paths.empty()) std::abort();  // the reader only gives UTF-8 texts
  auto again = read_settings_text(once.text);
  if (!again) std::abort();
  if (write_settings_text(again.value()).text != once.text) std::abort();
  return 0;
}
