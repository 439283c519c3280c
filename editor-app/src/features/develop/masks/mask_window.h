#pragma once
// The window of the selected development mask, under its row in the masks list: its parts, the amount, the red
// overlay switch, the local adjustments by group, and Reset and Duplicate.
#include <array>
#include <cstdint>
#include <string_view>

#include "develop/develop.h"
#include "features/develop/masks/raw_mask_state.h"

namespace maskui {

// One local adjustment's control: its slot, label and tooltip keys and range.
struct LocalSlot {
  uint8_t slot;
  std::string_view label, tip;
  float min, max;
  int decimals;
  bool stops;  // value text in EV
};
// The groups in their order, with their slots in order; `filter` is the black-and-white group's one slot.
struct LocalGroup {
  std::string_view title;
  std::array<LocalSlot, 6> slots;
  size_t count;
};
const std::array<LocalGroup, 4>& local_groups();
const LocalSlot& filter_slot();

// What a local slider stores: 0 for a value that is not finite, else the value limited to the slot's range.
float stored_local(const LocalSlot& slot, float value);

struct MaskWindowPhoto {
  float longer = 1;  // the photo's longer side in pixels
  bool bw = false;   // the development is in black and white
  bool mono = false;  // the photo comes from a monochrome sensor
};

// Draws the window for the mask (edited in place); true when it asks for a duplicate.
bool mask_window(uint8_t lang, feature::RawMaskState& st, rawmask::Mask& mask, const MaskWindowPhoto& photo);

}  // namespace maskui
