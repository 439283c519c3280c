#pragma once
// The fixed limits that decide how a development is cut: the pixels of one piece and the largest texture side.
// Tests lower them so that bands, tiles and TooLarge run on small frames; the program never changes them.
#include <cstdint>
#include <optional>

namespace develop_gpu {

inline constexpr uint64_t SINGLE_FRAME_PIXELS = 16777216;  // 2^24
// Working textures of the pieces in flight: a raw of any size develops within this on the device (on a
// processor-run one, the machine's memory) beside its decoded image and its result.
inline constexpr uint64_t PIECE_BYTES = 536870912;  // 512 MiB
// What the pass sequence's working textures come to at their busiest, per pixel of a piece (measured: the
// settings a raw opens with hold about eight four-float images at once during the noise reduction).
inline constexpr uint64_t WORKING_BYTES_PER_PIXEL = 136;

struct Limits {
  uint64_t single_frame_pixels = SINGLE_FRAME_PIXELS;
  std::optional<uint32_t> texture_side;  // none: the device's own
  std::optional<uint64_t> buffer_range;  // none: the device's largest storage buffer range
  // Pieces of a frame developed at once on a processor-run device (the shared context and its helper). One: with
  // the piece bytes shared between two, their smaller pieces spend more on margins and on each pass's fixed cost
  // than the second lane wins back (measured on 3 and on 15 cores with the software device).
  uint32_t pieces_at_once = 1;
  uint64_t piece_bytes = PIECE_BYTES;
};

// The limits in force.
Limits limits();
// The padded pixels of one piece when `at_once` pieces develop together: the piece bytes shared among them, and
// never more than a single frame's pixels.
uint64_t piece_pixels(uint32_t at_once = 1);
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
