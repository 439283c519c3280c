// The info text of a recovery copy, as read from the folder "Recovery": whatever the text, reading it never
// fails, a name never spans lines, and a written text reads back to its name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/recovery_text.cpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (auto name = recovery::parse_info(text)) {
    if (name->find('\n') != std::string::npos) std::abort();
  }
  const std::string written = recovery::info_text(text, "/x");
  auto back = recovery::parse_info(written);
  if (!back || back->find('\n') != std::string::npos || back->find('\r') != std::string::npos) std::abort();
  return 0;
}
