#pragma once
// The coordinator's on-screen part step: collects a finished part job, decides whether the view wants a part of
// the sole raw photo at a scale near the zoom, and starts the part job for the visible region when the part
// shown does not cover it.
#include <chrono>
#include <optional>

#include "composite/develop_frame.h"
#include "composite/part_job.h"

// The wake-up the step asks for (none: nothing to wait for).
std::optional<std::chrono::milliseconds> part_frame_step(DevelopJobs& jobs, PartSlots& slots, Session& session,
                                                         const DevelopView& view, const JobNotify& repaint);

// The part the canvas may draw over the session's view now: made for this session and for the current settings
// of the layer it shows; null otherwise.
const ShownPart* part_to_show(const PartSlots& slots, const Session& session);
// Whether the part shows settings that the document's full-size pixels of its layer do not have yet.
bool part_is_newer(const ShownPart& part, const Session& session);
