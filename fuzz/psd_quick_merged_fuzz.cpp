// The quick merged-image read of library thumbnails on arbitrary bytes: a document of at most 768 pixels on
// its longer side, the answer that there is no merged image, or an error text; never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <variant>

#include "psd/psd_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const psd::QuickMerged q = psd::quick_merged_document_bytes(std::span(data, size));
  if (!q) {
    if (q.error().message.empty()) std::abort();
  } else if (const std::optional<Document>& d = *q) {
    if (d->width == 0 || d->height == 0 || d->width > 768 || d->height > 768 || d->layers.size() != 1) std::abort();
  }
  return 0;
}
