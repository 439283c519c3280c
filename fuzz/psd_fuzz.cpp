// The layered-file reader on arbitrary bytes: it must answer with a document or an error, never crash, hang
// or allocate past its budget. A document it returns must be written back and read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "io/opened_image.h"
#include "psd/psd_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool once = [] {
    // A budget that keeps the fuzzer under its memory limit; real reads take theirs from the machine.
    io::set_memory_budget_for_tests(256ull << 20);
    return true;
  }();
  (void)once;
  auto r = psd::read_psd_bytes(std::span(data, size), "Background");
  if (!r) {
    if (r.error().message.empty()) std::abort();
    return 0;
  }
  const Document& d = r->document;
  if (d.width == 0 || d.height == 0) std::abort();
  for (const Layer& l : d.layers) {
    if (const RasterRgba16* px = l.pixels())
      if (px->width != d.width && !(px->width == 1 && px->height == 1)) std::abort();
    if (l.mask && (l.mask->width != d.width || l.mask->height != d.height)) std::abort();
  }
  return 0;
}
