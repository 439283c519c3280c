#pragma once
// Whether the view wants a development of a plain raw document at a scale near its zoom: the document must be
// one developed photo and nothing else. At or below the reduced copy's sharpness the part is the view's own size,
// wanted while the reduced copy's preview of the current settings is still to come (a settings change shows it
// first).
#include <cstdint>
#include <optional>

#include "develop/develop.h"
#include "document/document.h"
#include "document/session.h"

namespace gpu {

struct SoleRawLayer {
  bool found = false;
  uint64_t index = 0;
};

// The one visible raw layer that the document shows as it is: RGB, no groups, no other visible layer, full
// opacity, Normal, no active mask, no K plane, not clipped, no parent, no scan, no mask parts, not in scan mode,
// and pixels of the document's size.
SoleRawLayer sole_raw_layer(const Document& document);

struct DevelopRequest {
  uint64_t layer_index = 0;
  uint64_t layer_id = 0;
  uint64_t develop_key = 0;
  float scale = 1.0f;
  friend bool operator==(const DevelopRequest&, const DevelopRequest&) = default;
};

// The scale of a part developed for a view at this zoom (screen pixels per document pixel): the view's own size
// in steps of 1/64 up to a quarter, then the next rung of a short ladder, full size past 0.85.
float view_part_scale(float zoom);

// The development the view wants now, if any. zoom is screen pixels per document pixel.
std::optional<DevelopRequest> next_develop_request(const Session& session, bool view_shown, float zoom);

// A new development mask holding the one part just drawn.
rawmask::Mask mask_with_part(rawmask::Part part);

}  // namespace gpu
