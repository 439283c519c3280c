/*
 * Turns a source into a finished photo, opening the metadata first so that an oversized image is
 * refused before its pixels are decoded. The linear DNG reader gets the first try and LibRaw
 * decodes what it declines. Both results go through the same finishing step, and a failed check or
 * decode returns null.
 */
#include "raw_job.h"

#include <chrono>
#include <cstring>

#include "demosaic.h"
#include "io/opened_image.h"
#include "linear.h"
#include "raw_finish.h"

std::shared_ptr<const DecodedRaw> raw_decode_job_body(const RawSource& source, DecodeKind kind) {
  auto bytes = verify_source_fingerprint(source);
  if (!bytes) return nullptr;
  const std::vector<uint8_t>& file = **bytes;
  auto meta = open_raw(file);
  if (!meta) return nullptr;
  const uint64_t available = max_alloc();
  if (!check_image_fits(meta->width, meta->height, 30, available)) return nullptr;
  const auto start = std::chrono::steady_clock::now();
  std::optional<RawDecode> decode = read_linear_dng(file, false, true);
  if (!decode) {
    const DemosaicHooks* hooks = nullptr;
    int32_t quality = static_cast<int32_t>(kind.quality);
    // Choices 0 and 1 run with demosaic hooks and quality 3; any other choice passes kind.quality
    // and no hooks.
    if (kind.choice == 0 || kind.choice == 1) {
      hooks = demosaic_hooks_for_mode(static_cast<int>(kind.choice));
      quality = 3;
    }
    RawBridgeInfo info;
    std::memset(&info, 0, sizeof info);
    const uint16_t* data = nullptr;
    RawBridgeImage* image = nullptr;
    const int32_t code = raw_bridge_decode(file.data(), file.size(), 0, quality, hooks, &info, &data, &image, nullptr);
    auto r = raw_image_from_bridge(code, info, data, image);
    if (!r) return nullptr;
    decode = std::move(*r);
  }
  // Receives the requested kind.quality, even where the bridge ran with 3.
  FinishedDecode done = finish_raw_decode(std::move(*decode), file, false, kind.choice, kind.quality, true, start);
  return std::shared_ptr<const DecodedRaw>(std::move(done.raw));
}
