#pragma once
// Every raw layer of a document whose pixels are not its current development developed again at full size on
// the GPU, before the document is written, exported or copied. The decoders sit above the core and come in as
// steps.
#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/file_error.h"
#include "base/result.h"
#include "develop/raw_job.h"
#include "document/develop_jobs.h"
#include "document/document.h"

namespace io {

// Layers are visited bottom first. A layer is developed from a decode in `held` of its own source and decode
// kind when there is one, else from a decode of its own made now and let go once the layer is done. A layer
// whose photo cannot be read (moved, replaced, not a photo, too large) keeps its pixels and the call goes on;
// the names of those layers are the result. The decoder's failure (RawDevelop, or Cancelled for a stop through
// `cancel`) and a failed development ("GPU: {}") end the call; the layers developed before keep their new pixels.
Result<std::vector<std::string>> develop_raw_layers_full(Document& document, std::span<const InFlightDecode> held,
                                                         const RawJobSteps& decoders,
                                                         const std::atomic<uint32_t>* cancel);

}  // namespace io
