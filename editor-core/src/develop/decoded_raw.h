#pragma once
// A raw photo decoded once and shared read-only by every development of it, and the borrowed view through
// which developments read its rows or a resampled copy.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "base/huge_pages.h"
#include "develop/analysis_types.h"
#include "develop/camcolor.h"
#include "develop/develop.h"

using Rgb = std::array<float, 3>;
using Rgb16 = std::array<uint16_t, 3>;
// A decoded photo's pixels: made uninitialised (every pixel is written by the decoder that makes them), so a
// 24-megapixel photo is not zero-filled first on one thread.
using RgbPlane = std::vector<Rgb, huge_pages::LastingAllocator<Rgb>>;

struct LinearPixelsF32 {
  RgbPlane pixels;
};
struct LinearPixelsU16 {
  std::vector<Rgb16, huge_pages::LastingAllocator<Rgb16>> pixels;  // uninitialised when made
  float scale = 1.0f / 65535.0f;
};
using LinearPixels = std::variant<LinearPixelsF32, LinearPixelsU16>;

struct DustPatch {
  uint32_t index = 0;  // y * width + x
  Rgb rgb{};
};

struct DecodedRaw {
  LinearPixels pixels;
  std::optional<Bw> bw;
  std::optional<Noise> noise;
  std::optional<Blur> blur;
  std::optional<CameraColor> camera_color;
  CaFit ca;
  std::array<float, 3> white{1, 1, 1};
  uint32_t demosaic = 0;
  uint32_t quality = 0;
  uint64_t width = 0, height = 0;
  // The scan's infrared plane; the dust repair consumes it, so it is freed once the repair has run.
  mutable std::optional<std::vector<uint16_t>> infrared;
  uint32_t decoder_count = 0;
  bool panorama = false;
  bool has_infrared = false;
  // Identity of the pixel buffer for cache keys: a process-wide serial, never an address (addresses are reused).
  uint64_t serial = next_serial();

  DecodedRaw() = default;
  DecodedRaw(const DecodedRaw&) = delete;
  DecodedRaw& operator=(const DecodedRaw&) = delete;

  size_t pixel_count() const;
  // The dust repairs, computed once by the installed repair on first request; empty without one.
  const std::vector<DustPatch>& dust_patches() const;

  static uint64_t next_serial();

 private:
  mutable std::once_flag dust_once_;
  mutable std::vector<DustPatch> dust_;
};

// The dust repair of a decoded photo (installed by the retouching subsystem); none leaves the list empty.
using DustRepair = std::function<std::vector<DustPatch>(const DecodedRaw&)>;
void set_dust_repair(DustRepair repair);

// The borrowed view. Every read is bounded by `count`: pixels past the stored ones read as 0.
struct LinearImage {
  int32_t kind = 1;  // 1 f32 samples, 0 u16 samples
  float scale = 1.0f;
  const Rgb* f32 = nullptr;
  const Rgb16* u16 = nullptr;
  uint64_t count = 0;
  std::span<const DustPatch> patches;
  uint64_t width = 0, height = 0;
  uint64_t serial = 0;

  static LinearImage of(const DecodedRaw& raw, bool with_dust);
  // A view of RGB float rows (a reduced copy of a photo): borrowed, so the rows must outlive it.
  static LinearImage of_rows(const std::vector<Rgb>& rows, uint64_t width, uint64_t height);

  Rgb at(uint64_t index) const;
  // Rows y0 <= y < y1 (clamped to the height) as f32; borrowed when the storage is f32 and whole.
  struct Rows {
    std::span<const Rgb> view;
    std::vector<Rgb> owned;
    std::span<const Rgb> pixels() const { return owned.empty() && !view.empty() ? view : std::span<const Rgb>(owned); }
  };
  Rows rows_f32(uint64_t y0, uint64_t y1) const;
  Rows rows(uint64_t y0, uint64_t y1) const;
  std::vector<Rgb> at_size(uint64_t out_w, uint64_t out_h) const;
  std::vector<Rgb> resampled(uint64_t out_w, uint64_t out_h, uint64_t x0, uint64_t y0, uint64_t x1, uint64_t y1) const;
  uint64_t fingerprint() const;
};

struct AreaFilter {
  uint64_t first = 0;
  std::vector<float> weights;
};
AreaFilter area_filter(uint64_t i, uint64_t n_out, uint64_t n_src);

std::vector<Rgb> balanced_pixels(const LinearPixels& pixels, uint64_t start, uint64_t end, const std::array<float, 3>& gains);
