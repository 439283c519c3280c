#pragma once
// The body of the background decode "raw": checks the source file, guards memory, decodes and finishes the decode.
// The decoders and the image size check sit outside this layer and come in as steps.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/file_error.h"
#include "base/result.h"
#include "develop/decoded_raw.h"
#include "develop/raw_budget.h"
#include "develop/raw_followup.h"

struct RawJobSteps {
  // The photo's size from its metadata (linear DNG reader or LibRaw). A file no decoder opens fails Unsupported
  // with LibRaw's own words, "LibRaw {code}: {text}".
  std::function<Result<std::pair<uint64_t, uint64_t>, FileError>(const std::vector<uint8_t>& file)> open;
  // Whether a decode of that size fits the memory left (30 bytes a pixel plus the check's own 8).
  std::function<bool(uint64_t width, uint64_t height)> fits;
  // The decode, whole or at half the size: the linear DNG reader keeping an infrared plane, else LibRaw with the
  // kind's hooks. A non-zero `cancel` (may be null) stops it; a failure is LibRaw's error as a file error
  // (Corrupt, or Cancelled when stopped).
  std::function<Result<RawFollowUpInput, FileError>(const std::vector<uint8_t>& file, DecodeKind kind, bool half,
                                                    const std::atomic<uint32_t>* cancel)>
      decode;
};

// The decoded photo of a source at full size. A source that cannot be read (no file, another file, a read error)
// fails NotFound; a file no decoder opens, Unsupported; a photo over the limits or the memory left, TooLarge;
// the decoder's own failure comes as the decoder gave it (Corrupt, or Cancelled once `cancel` is raised).
Result<std::shared_ptr<const DecodedRaw>, FileError> decode_raw_source(const RawSource& source, DecodeKind kind,
                                                                       const RawJobSteps& steps,
                                                                       const std::atomic<uint32_t>* cancel);
// The decoded photo of a source at full size, or null after any failure (a missing, replaced or unreadable
// file, a size over the limits or the budget, a decoder error).
std::shared_ptr<const DecodedRaw> raw_decode_job_body(const RawSource& source, DecodeKind kind, const RawJobSteps& steps);
