#pragma once
// One of our own image decoders on arbitrary bytes: the header, then a decode when the stated size is one the
// open would allow (the side rules and a small memory allowance, as check_image_fits gives them).
#include <cstddef>
#include <cstdint>
#include <span>

#include "io/codecs.h"
#include "io/opened_image.h"

template <class MakeDecoder>
int fuzz_decoder(MakeDecoder make, const uint8_t* data, size_t size) {
  auto d = make(std::span<const uint8_t>(data, size), io::DecodeLimits{});
  if (!d) return 0;
  const io::ImageHeader& h = (*d)->header();
  if (!io::check_image_fits(h.width, h.height, io::layout_bytes_per_pixel(h.layout) + 8, 64u << 20).ok()) return 0;
  auto im = (*d)->decode();
  if (im) {
    io::apply_orientation(*im, 6);
    volatile size_t n = im->u8.size() + im->u16.size();
    (void)n;
  }
  return 0;
}
