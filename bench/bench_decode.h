#pragma once
// The shared 24 MP photo decoded as the program decodes it: LibRaw with the program's demosaic, then the
// follow-up (highlights, fringes, blur).
#include <chrono>
#include <cstdint>
#include <vector>

#include "../editor-raw/tests/raw_followup_adapter.h"
#include "demosaic.h"
#include "raw_bridge.h"

inline FinishedDecode decode_bench_photo(const std::vector<uint8_t>& file, std::chrono::steady_clock::time_point t0) {
  RawBridgeInfo info{};
  const uint16_t* data = nullptr;
  RawBridgeImage* img = nullptr;
  const int code = raw_bridge_decode(file.data(), file.size(), 0, 3, &DEMOSAIC_HOOKS_FULL, &info, &data, &img, nullptr);
  auto dec = raw_image_from_bridge(code, info, data, img);
  if (!dec) return {};
  return finish_raw_decode(raw_adapter::followup_input(std::move(*dec)), file, true, 2, 3, true, t0);
}
