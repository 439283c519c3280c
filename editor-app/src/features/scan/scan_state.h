#pragma once
// The film conversion's state shared by its command, question, panel and pickers: the picker armed in the panel
// for a click on the photo (the frame it reads, the layer's pixels in the reduced copy as sRGB floats taken when
// armed, and the document and layer it was armed for), and whether the medium question is asked.
#include <cstdint>
#include <optional>

#include "raster/raster.h"

namespace feature {

enum class ScanPickKind : uint8_t { Gray = 0, Border = 1 };

struct ScanPick {
  RasterRgbaF32 image;
  uint64_t doc_id = 0;
  uint64_t layer_id = 0;
  ScanPickKind kind = ScanPickKind::Gray;
};

struct ScanPickState {
  std::optional<ScanPick> pick;
};

// Set by the conversion command when the frame does not tell its medium; the question shows while it is set
// and clears it when answered, cancelled or dismissed.
struct ScanAskState {
  bool open = false;
};

}  // namespace feature
