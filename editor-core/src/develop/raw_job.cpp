#include "develop/raw_job.h"

#include <chrono>

std::shared_ptr<const DecodedRaw> raw_decode_job_body(const RawSource& source, DecodeKind kind, const RawJobSteps& steps) {
  auto bytes = verify_source_fingerprint(source);
  if (!bytes) return nullptr;
  const std::vector<uint8_t>& file = **bytes;
  auto size = steps.open(file);
  if (!size) return nullptr;
  if (!steps.fits(size->first, size->second)) return nullptr;
  const auto start = std::chrono::steady_clock::now();
  auto decode = steps.decode(file, kind);
  if (!decode) return nullptr;
  FinishedDecode done = finish_raw_decode(std::move(*decode), file, false, kind.choice, kind.quality, true, start);
  return std::shared_ptr<const DecodedRaw>(std::move(done.raw));
}
