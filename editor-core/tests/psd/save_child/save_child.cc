// The child process of the layered-file kill test: it saves one document to a path over and over, saying
// "ready" once the document is built, until it is killed.
// Usage: psd_save_child <path>
#include <unistd.h>

#include <cstdint>

#include "document/document.h"
#include "psd/psd_save.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const uint64_t w = 1200, h = 900;
  Document d;
  d.width = w;
  d.height = h;
  for (uint64_t id = 1; id <= 2; ++id) {
    Layer l;
    l.id = id;
    l.name = "layer " + std::to_string(id);
    l.kind = from_fn<Rgba16>(w, h, Rgba16{}, [id](uint64_t x, uint64_t y) {
      const uint32_t v = uint32_t(x * 977 + y * 131 + id * 7919);
      return Rgba16{uint16_t(v * 13), uint16_t(v * 29 + 5), uint16_t(v * 53 + 11), 65535};
    });
    d.layers.push_back(std::move(l));
  }
  d.next_id = 3;
  if (::write(1, "ready\n", 6) != 6) return 1;
  for (;;)
    if (!psd::save_document_psd(d, argv[1], false, std::nullopt)) return 1;
}
