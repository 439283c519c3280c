#include "develop/raw_job.h"

#include <chrono>

#include "base/huge_pages.h"

std::shared_ptr<const DecodedRaw> raw_decode_job_body(const RawSource& source, DecodeKind kind, const RawJobSteps& steps) {
  // The planes kept for use again within the decode are given back however it ends: a failed or stopped
  // decode must not hold a gigabyte until the next photo.
  struct TrimAtEnd {
    ~TrimAtEnd() { huge_pages::trim(); }
  } trim_at_end;
  auto bytes = verify_source_fingerprint(source);
  if (!bytes) return nullptr;
  const std::vector<uint8_t>& file = **bytes;
  auto size = steps.open(file);
  if (!size) return nullptr;
  if (!steps.fits(size->first, size->second)) return nullptr;
  const auto start = std::chrono::steady_clock::now();
  auto decode = steps.decode(file, kind, false, nullptr);
  if (!decode) return nullptr;
  FinishedDecode done = finish_raw_decode(std::move(*decode), file, false, kind.choice, kind.quality, true, start);
  return std::shared_ptr<const DecodedRaw>(std::move(done.raw));
}
