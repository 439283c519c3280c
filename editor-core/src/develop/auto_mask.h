#pragma once
// The reduced frame that auto-masked brushes compare against: its size and its key. (The frame itself is made on
// the GPU through the lens pass.)
#include <cstdint>
#include <string_view>

#include "develop/decoded_raw.h"

struct AutoMaskFrameKey {
  uint64_t width = 0, height = 0;  // the reduced size
  uint64_t key = 0;
};
// The smallest power of two f with ceil(max side / f) <= 2048 gives the size; the key hashes the image's
// fingerprint and both sizes, chained with the lens settings' text of the development.
AutoMaskFrameKey auto_mask_frame_key(const LinearImage& image, std::string_view lens_settings_text);
