// Fuzz target: the editing-settings text reader of adjustment layers. Any input must read without a crash, and
// the text written from what was read must read back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "adjust/adjustments.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Adjustments read = Adjustments::parse(text);
  const std::string once = read.to_text();
  const Adjustments again = Adjustments::parse(once);
  if (again.to_text() != once) std::abort();
  // Equal records hash alike.
  if (again == read && again.content_hash() != read.content_hash()) std::abort();
  return 0;
}
