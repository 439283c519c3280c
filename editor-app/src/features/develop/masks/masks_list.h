#pragma once
// The masks section of the raw panel: the title with hide/show all, the new-mask buttons, one row per mask
// (choose, rename, switch on or off, delete) with the selected mask's window under its row. It edits a copy of
// the list and puts a new shared list into the working development only when the copy changed.
#include "develop/develop.h"
#include "host/feature.h"

namespace maskui {

struct MasksPhoto {
  float longer = 1;   // the photo's longer side in pixels
  bool mono = false;  // the photo comes from a monochrome sensor
};

void develop_masks_list(feature::Context& cx, Develop& work, const MasksPhoto& photo);

}  // namespace maskui
