#pragma once
// Perspective correction of a whole document: every layer's pixels, K plane and mask and every alpha channel
// warped through the inverse of the settings' pixel homography; raw layers record it as a Warp edit; the
// document keeps a cache so that correcting again starts from the uncorrected pixels of untouched layers.
#include <optional>

#include "document/document.h"
#include "perspective/settings.h"

// The matrix from the document's pixel positions before the call to those after it, or none when the
// correction cannot be inverted (then nothing changes, the cache included). Identity settings undo an earlier
// correction and leave no cache.
std::optional<Homography> apply_perspective(Document& document, PerspectiveSettings settings);
