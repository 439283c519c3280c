/*
 * Runs the steps from cheap to costly and stops at the first failure: source bytes, size from the
 * metadata, memory check, decode, follow-up. The memory check must come before the decode, which
 * allocates the pixels.
 */
#include "develop/raw_job.h"

#include <chrono>

#include "base/huge_pages.h"

Result<std::shared_ptr<const DecodedRaw>, FileError> decode_raw_source(const RawSource& source, DecodeKind kind,
                                                                       const RawJobSteps& steps,
                                                                       const std::atomic<uint32_t>* cancel) {
  // The planes kept for use again within the decode are given back however it ends: a failed or stopped
  // decode must not hold a gigabyte until the next photo.
  struct TrimAtEnd {
    ~TrimAtEnd() { huge_pages::trim(); }
  } trim_at_end;
  auto bytes = verify_source_fingerprint(source);
  // Every failure to get the bytes becomes NotFound, including a fingerprint that does not match;
  // the text keeps the cause.
  if (!bytes) return fail(FileError{bytes.error(), FileErrorKind::NotFound});
  const std::vector<uint8_t>& file = **bytes;
  auto size = steps.open(file);
  if (!size) return fail(FileError{size.error().message, FileErrorKind::Unsupported});
  if (!steps.fits(size->first, size->second))
    return fail(FileError{"the photo does not fit the memory left", FileErrorKind::TooLarge});
  // Taken after the checks, so the logged decode time leaves out reading the file.
  const auto start = std::chrono::steady_clock::now();
  auto decode = steps.decode(file, kind, false, cancel);
  if (!decode) return fail(std::move(decode).error());
  FinishedDecode done = finish_raw_decode(std::move(*decode), file, false, kind.choice, kind.quality, true, start);
  return std::shared_ptr<const DecodedRaw>(std::move(done.raw));
}

// Passes no cancel flag, so the decode cannot be stopped from here, and the error's kind and text
// are dropped.
std::shared_ptr<const DecodedRaw> raw_decode_job_body(const RawSource& source, DecodeKind kind, const RawJobSteps& steps) {
  auto decoded = decode_raw_source(source, kind, steps, nullptr);
  return decoded ? std::move(*decoded) : nullptr;
}
