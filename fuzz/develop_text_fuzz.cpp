// The development settings reader on arbitrary text. It never fails, so what it reads must write out as
// a text that reads back to the same settings: the written form is a fixed point.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "develop/develop.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string once = Develop::parse(text).to_text();
  const std::string twice = Develop::parse(once).to_text();
  if (once != twice) std::abort();
  return 0;
}
