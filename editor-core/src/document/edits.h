#pragma once
// Pixel edits of the paint target of an open document: the invert, the colour fill through a coverage plane,
// and the replacement of the active layer's gradient-mask parts. They run on the thread that owns the session;
// the caller pushes the undo step first.
#include <array>
#include <cstdint>
#include <variant>
#include <vector>

#include "document/session.h"
#include "raster/region_edits.h"

namespace edits {

enum class EditTargetKind : uint8_t { Pixels = 0, Mask = 1, Channel = 2 };
struct EditTarget {
  EditTargetKind kind = EditTargetKind::Pixels;
  uint64_t channel = 0;  // Channel: its index
  friend bool operator==(const EditTarget&, const EditTarget&) = default;
};
enum class EditRefusal : uint8_t { NoActiveLayer = 0, RawPixels = 1, NoTargetPlane = 2 };

// Inverts the chosen alpha channel, or the paint target of the active layer (its mask, or its pixels with the
// K plane in CMYK), weighted by the selection; sets the changed flags. A refusal changes nothing.
std::variant<EditTarget, EditRefusal> invert(Session& session, bool alpha_channel, uint64_t index,
                                             ChannelFlags channels);

// Lays one colour onto the paint target of the active layer through coverage x opacity x selection, inside the
// rectangle (clamped to each plane). Pixels and the K plane take it source-over on straight colour; a mask moves
// towards `mask_level`. Lanes whose flag is clear keep their values. Always ends with the changed flags set.
void apply_layer_edit(Session& session, const RasterF32& coverage, PixelRect rect, std::array<float, 3> colour,
                      float k, float mask_level, float opacity, ChannelFlags channels);

// Puts the parts on the active layer of the reduced copy (mask re-rendered there) and of the document (mask
// re-rendered there only when `full`); an empty list removes the mask. Sets the changed flags.
void set_gradient_mask_parts(Session& session, std::vector<MaskPart> parts, bool full);

}  // namespace edits
