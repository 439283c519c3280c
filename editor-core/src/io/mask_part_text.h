#pragma once
// The text of a layer's gradient-mask parts inside PSD documents: "shape=", "feather=", "invert=" and
// "subtract=" lines per part, parts separated by "--" and a line feed. The reader is tolerant: a block without
// a valid shape is left out, never an error. The flags read "1" or "true" as set (the layered-file writer
// writes "true" and "false").
#include <optional>
#include <string_view>
#include <vector>

#include "document/document.h"

namespace io {

// One block; none when it holds no valid shape line (or its last shape line is invalid).
std::optional<MaskPart> read_mask_part(std::string_view block);
// The whole text cut at every "--\n"; blocks without a part are left out, the order is kept.
std::vector<MaskPart> read_mask_parts(std::string_view text);

}  // namespace io
