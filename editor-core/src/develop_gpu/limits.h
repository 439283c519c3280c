#pragma once
// The fixed limits that decide how a development is cut: the pixels of one piece and the largest texture side.
// Tests lower them so that bands, tiles and TooLarge run on small frames; the program never changes them.
#include <cstdint>
#include <optional>

namespace develop_gpu {

inline constexpr uint64_t SINGLE_FRAME_PIXELS = 16777216;  // 2^24

struct Limits {
  uint64_t single_frame_pixels = SINGLE_FRAME_PIXELS;
  std::optional<uint32_t> texture_side;  // none: the device's own
  std::optional<uint64_t> buffer_range;  // none: the device's largest storage buffer range
  // Pieces of a frame developed at once on a processor-run device (the shared context and its helper).
  uint32_t pieces_at_once = 2;
};

// The limits in force.
Limits limits();
// The largest texture side in force for a context's device side.
uint64_t texture_side(uint64_t device_side);

// Lowers the limits while it lives (tests only).
class ScopedLimits {
 public:
  explicit ScopedLimits(Limits l);
  ~ScopedLimits();
  ScopedLimits(const ScopedLimits&) = delete;
  ScopedLimits& operator=(const ScopedLimits&) = delete;

 private:
  Limits saved_;
};

}  // namespace develop_gpu
