#pragma once
// Every raw layer of a document whose pixels are not its current development developed again at full size on
// the GPU, before the document is written, exported or copied. The decoders sit above the core and come in as
// steps.
#include "base/file_error.h"
#include "base/result.h"
#include "develop/raw_job.h"
#include "document/document.h"

namespace io {

// A layer whose source cannot be decoded keeps its pixels; a failed development fails the whole call with the
// GPU failure's file error ("GPU: {}").
Result<void> develop_raw_layers_full(Document& document, const RawJobSteps& decoders);

}  // namespace io
