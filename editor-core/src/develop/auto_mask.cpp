/*
 * Halves the image until its longer side fits 2048, then hashes the fingerprint and both sizes
 * into a key chained with the lens text.
 */
#include "develop/auto_mask.h"

#include <string>

#include "develop/lensprofile.h"
#include "raster/raster_hash.h"

AutoMaskFrameKey auto_mask_frame_key(const LinearImage& image, std::string_view lens_text) {
  // For 5000 x 3000 the factor goes 1, 2, 4 and the frame becomes 1250 x 750.
  uint64_t f = 1;
  const uint64_t side = std::max(image.width, image.height);
  while ((side + f - 1) / f > 2048) f *= 2;
  AutoMaskFrameKey k;
  k.width = std::max<uint64_t>((image.width + f - 1) / f, 1);
  k.height = std::max<uint64_t>((image.height + f - 1) / f, 1);
  std::string b;
  for (uint64_t v : {image.fingerprint(), image.width, image.height, k.width, k.height})
    for (int i = 0; i < 8; ++i) b += static_cast<char>(v >> (8 * i));
  k.key = lensprofile::chain_key(raster_detail::siphash13(reinterpret_cast<const uint8_t*>(b.data()), b.size()), lens_text);
  return k;
}
