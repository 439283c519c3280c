#pragma once
// The repair map that dust detection hands to the repair: how strongly each pixel is replaced and which
// defect it belongs to.
#include <cstdint>
#include <vector>

namespace dust {

struct DustComponent {
  uint64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int32_t label = 0;
};

struct DustMap {
  uint64_t w = 0, h = 0;
  std::vector<uint8_t> weights;  // 0, 85, 170 or 255
  std::vector<int32_t> labels;   // 0 where the weight is 0, else the component's label from 1
  std::vector<DustComponent> components;
};

}  // namespace dust
