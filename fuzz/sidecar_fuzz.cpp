// The sidecar reader on arbitrary text. A sidecar it accepts, written and read again, settles after one more
// pass (line breaks inside header values become spaces once).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "develop/sidecar.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto first = parse_sidecar(text);
  if (!first) return 0;
  const std::string t1 = sidecar_text(first->sidecar, "photo.NEF", 1700000000);
  auto second = parse_sidecar(t1);
  if (!second || !second->has_develop) std::abort();
  const std::string t2 = sidecar_text(second->sidecar, "photo.NEF", 1700000000);
  auto third = parse_sidecar(t2);
  if (!third || sidecar_text(third->sidecar, "photo.NEF", 1700000000) != t2) std::abort();
  return 0;
}
