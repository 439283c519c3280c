#pragma once
// The rotated crop and the perspective correction as undo steps of a session, run like the other image
// commands: on a copy of the document, so that a stopped operation leaves document and history as they were.
#include <memory>
#include <vector>

#include "document/image_edit.h"
#include "perspective/settings.h"

// Moves every anchor and handle of the paths through the pixel homography; a point with w' <= 1e-9 stays.
void transform_knots_homography(std::vector<Path>& paths, const Homography& m);

namespace edits {

inline constexpr const char* kPerspectiveLabel = "h.perspective";

// Nothing (no step) when the frame would leave the image as it is.
OpOutcome crop_frame(Session& session, const GeomOp::CropRect& frame, const std::shared_ptr<Job>& job = nullptr);
// Nothing (no step, the document and its cache untouched) when the correction cannot be inverted; paths move
// through the matrix the correction returns.
OpOutcome apply_perspective(Session& session, const PerspectiveSettings& settings,
                            const std::shared_ptr<Job>& job = nullptr);

}  // namespace edits
