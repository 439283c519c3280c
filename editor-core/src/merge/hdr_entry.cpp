/*
 * Turns the photos' file bytes into the bytes of one merged DNG. merge_hdr decodes and normalises
 * the photos one at a time in input order, hands the frames to merge_exposures and describes the
 * result from the decode of the reference photo. Decoding takes progress up to 0.4, merging up to
 * 0.8 and writing fills the rest. The memory estimate is held against merge_memory_limit once the
 * first photo gives its size.
 */
#include "merge/hdr_entry.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "merge/ghost.h"
#include "platform/memory.h"

namespace merge {

namespace {

std::atomic<uint64_t> assumed_memory{0};  // 0: the machine's own

bool stopped(const MergeProgress& p) { return p.cancelled.load(std::memory_order_relaxed) != 0; }

void set_per_mille(MergeProgress& p, float fraction) {
  const float v = std::clamp(fraction, 0.0f, 1.0f) * 1000.0f;
  p.progress.store(static_cast<uint32_t>(std::lround(v)), std::memory_order_relaxed);
}

}  // namespace

namespace testing {
void assume_memory(std::optional<uint64_t> bytes) { assumed_memory.store(bytes.value_or(0)); }
}  // namespace testing

std::optional<uint64_t> merge_memory_limit() {
  if (const uint64_t a = assumed_memory.load(); a != 0) return a;
  return platform::total_physical_memory();
}

// Counted in long double so that w x h cannot wrap, and capped at UINT64_MAX. Three photos of 6000
// x 4000 with alignment and no ghost removal: 24,000,000 x 12 x 4 gives 1,152,000,000 bytes and
// the pyramids add 128,000,000.
uint64_t hdr_pixel_memory(uint64_t n, uint64_t w, uint64_t h, bool align, GhostLevel ghost) {
  const long double px = static_cast<long double>(w) * static_cast<long double>(h);
  long double bytes = px * 12.0L * static_cast<long double>(n + 1);
  if (ghost != GhostLevel::Off) bytes += static_cast<long double>(ghost_memory(n, w, h));
  if (align) bytes += px * 16.0L / 3.0L;
  return bytes >= 1.8e19L ? UINT64_MAX : static_cast<uint64_t>(bytes);
}

MergeResult<std::vector<uint8_t>> merge_hdr(std::span<const std::vector<uint8_t>> photos, bool align, GhostLevel ghost,
                                            MergeProgress& progress, const DngSteps& steps) {
  const size_t n = photos.size();
  if (n < 2) return fail(MergeError::of(MergeError::Kind::TooFew));
  std::vector<DecodedPhoto> decoded;
  std::vector<HdrFrame> frames;
  for (size_t j = 0; j < n; ++j) {
    if (stopped(progress)) return fail(MergeError::of(MergeError::Kind::Cancelled));
    const auto position = static_cast<uint16_t>(std::min<size_t>(j, UINT16_MAX));
    auto photo = decode_photo(photos[j], position, steps.decoders);
    if (!photo) return fail(std::move(photo).error());
    auto normal = normalise_photo(*photo, position);
    if (!normal) return fail(std::move(normal).error());
    if (j > 0 && photo->shot.camera != decoded[0].shot.camera) return fail(MergeError::of(MergeError::Kind::Cameras));
    if (j == 0) {
      // Refuse a list whose pixels the machine cannot hold before decoding the rest of it.
      const auto limit = merge_memory_limit();
      if (limit && hdr_pixel_memory(n, normal->width, normal->height, align, ghost) > *limit)
        return fail(MergeError::of(MergeError::Kind::Memory));
    }
    // The merge reads only the normalised frame; the decode's own pixels are let go.
    photo->raw.reset();
    // decoded and frames grow together in input order, so the reference position the merge returns
    // also indexes decoded.
    decoded.push_back(std::move(*photo));
    frames.push_back(HdrFrame{std::move(normal->pixels), normal->width, normal->height, normal->exposure});
    set_per_mille(progress, std::min(float(j + 1) * 0.4f / float(n), 1.0f));
  }
  auto merged = merge_exposures(frames, align, ghost, progress, 0.4f, 0.8f);
  if (!merged) return fail(std::move(merged).error());
  // Frees the frames' pixels before the DNG is built; the writer works from merged and the
  // reference's decode.
  frames = {};
  if (stopped(progress)) return fail(MergeError::of(MergeError::Kind::Cancelled));
  set_per_mille(progress, 0.8f);
  auto bytes = write_merged_dng(steps, *merged, decoded[merged->reference], "hdr", n);
  if (!bytes) return fail(MergeError{MergeError::Kind::Write, bytes.error().message, 0, {}});
  set_per_mille(progress, 1.0f);
  return std::move(*bytes);
}

}  // namespace merge
