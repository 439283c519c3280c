#pragma once
// The open job's road for a camera raw file opened as a new document.
#include "io/open_job.h"

namespace io {

// The photo whole when it fits the raw limit; else reduced from a decode at half the size, with the raw load
// job started for its whole decode.
OpenOutcome open_raw_road(const OpenRequest& request);

}  // namespace io
