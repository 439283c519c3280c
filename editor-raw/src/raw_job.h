#pragma once
// The body of the background decode "raw": checks the source file, guards memory, decodes and finishes the decode.
#include <memory>

#include "develop/decoded_raw.h"
#include "develop/raw_budget.h"

// The decoded photo of a source at full size, or null after any failure (a missing, replaced or unreadable
// file, a size over the limits or the budget, a decoder error).
std::shared_ptr<const DecodedRaw> raw_decode_job_body(const RawSource& source, DecodeKind kind);
