// The clipboard's readers of other programs' data: PNG and BMP pictures and "text/uri-list" texts. The first
// byte picks the reader.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "services/clipboard_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::span<const uint8_t> rest(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {
      auto pic = clip_image::decode_png(rest);
      if (pic && pic->rgba.size() != size_t(pic->width) * pic->height * 4) __builtin_trap();
      break;
    }
    case 1: {
      auto pic = clip_image::decode_bmp(rest);
      if (pic && pic->rgba.size() != size_t(pic->width) * pic->height * 4) __builtin_trap();
      break;
    }
    default:
      (void)clip_image::parse_uri_list(std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size()));
      break;
  }
  return 0;
}
