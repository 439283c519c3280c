#pragma once
// The program's own demosaic: the driver that LibRaw's interpolation step calls through DemosaicHooks, the
// mosaic copy, the write-back and blend into LibRaw's image, and the overlapped X-Trans thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/huge_pages.h"
#include "demosaic_hooks.h"

struct CfaPattern {
  uint64_t period = 2;
  std::array<uint8_t, 36> bytes{};  // colour of site (x, y) at (y mod 6) x 6 + (x mod 6): 0 R, 1 G, 2 B
  uint8_t at(size_t x, size_t y) const { return bytes[(y % 6) * 6 + (x % 6)]; }
};

// Planes leave new elements uninitialised (every pass writes each element of its output exactly once, in its own
// parallel loop, so a zero-fill first would only double the memory traffic) and sit on huge pages.
using Plane = std::vector<float, huge_pages::Allocator<float>>;
using Rgb = std::array<float, 3>;

// Accepts 36 bytes of 0, 1 or 2 holding every colour, with a period of 2 or 6.
std::optional<CfaPattern> check_cfa_pattern(const uint8_t* bytes, int32_t period);
// Sample (x, y) = image[y x width + x][colour of (x, y)] / 65535, for `pixels` pixels.
Plane mosaic_from_image(const uint16_t (*image)[4], size_t pixels, size_t width, const CfaPattern& pattern);
// Bayer passes for period 2, X-Trans passes otherwise; nothing for a wrong length or a side below 16.
std::optional<std::vector<Rgb>> demosaic_plane(const Plane& mosaic, size_t width, size_t height,
                                               const CfaPattern& pattern);

extern "C" {
int demosaic_image(uint16_t (*image)[4], int32_t width, int32_t height, const uint8_t* pattern, int32_t period,
                   const int32_t* cancel);
void* demosaic_start(uint16_t (*image)[4], int32_t width, int32_t height, const uint8_t* pattern, int32_t period);
void demosaic_finish(void* handle, uint16_t (*image)[4], int32_t width, int32_t height, float* timings);
int demosaic_bayer_mosaic(const uint16_t* mosaic, int32_t width, int32_t height, const uint8_t* pattern,
                          int32_t period, const int32_t* cancel, uint16_t (*out)[3]);
}

// The two constant records: every entry, and the synchronous entries alone (no overlapped X-Trans thread).
extern const DemosaicHooks DEMOSAIC_HOOKS_FULL;
extern const DemosaicHooks DEMOSAIC_HOOKS_SYNC;
// Demosaic mode 0: the full record; 1: the synchronous entry only; 2 (or anything else): none, LibRaw's own.
const DemosaicHooks* demosaic_hooks_for_mode(int mode);
