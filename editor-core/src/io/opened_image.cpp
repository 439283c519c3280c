/*
 * Decides whether an image may be opened within a memory budget, and reads small facts from file
 * headers. The budget is taken once from physical memory; max_alloc subtracts the bytes counted in
 * open_tile_bytes to get what a new image may use. The two checks refuse impossible or oversized
 * dimensions by arithmetic alone, without touching pixels.
 */
#include "io/opened_image.h"

#include <tiffio.h>

#include <mutex>
#include <string>

#include "io/codecs.h"
#include "io/tiff_source.h"
#include "platform/memory.h"

namespace io {

std::atomic<uint64_t> open_tile_bytes{0};

namespace {
std::once_flag budget_once;
// Stays 0 until ensure_memory_budget has run, so memory_budget alone does not measure anything.
std::atomic<uint64_t> budget_value{0};
// Zero means no override, so setting 0 brings the measured budget back.
std::atomic<uint64_t> budget_override{0};
}  // namespace

void ensure_memory_budget() {
  std::call_once(budget_once, [] {
    auto total = platform::total_physical_memory();
    // Eighty percent of physical memory, divided first so the product cannot overflow; 6 GiB when
    // the total is unknown.
    budget_value.store(total ? *total / 10 * 8 : 6442450944ull, std::memory_order_relaxed);
  });
}

uint64_t memory_budget() {
  uint64_t o = budget_override.load(std::memory_order_relaxed);
  return o ? o : budget_value.load(std::memory_order_relaxed);
}

void set_memory_budget_for_tests(uint64_t bytes) { budget_override.store(bytes, std::memory_order_relaxed); }

uint64_t max_alloc_for(uint64_t budget, uint64_t open_tiles) {
  // The comparison keeps the unsigned subtraction from wrapping. With a budget of 8 GiB and 7 GiB
  // of tiles, 1 GiB is left, but the quarter floor raises the answer to 2 GiB.
  uint64_t left = budget > open_tiles ? budget - open_tiles : 0;
  return std::max(left, budget / 4);
}

uint64_t max_alloc() {
  ensure_memory_budget();
  return max_alloc_for(memory_budget(), open_tile_bytes.load(std::memory_order_relaxed));
}

Result<void> check_image_fits(uint64_t width, uint64_t height, uint64_t bytes_per_pixel, uint64_t allowance) {
  if (width == 0 || height == 0)
    return fail(FileError{std::to_string(width) + "x" + std::to_string(height), FileErrorKind::Corrupt});
  if (width > MAX_IMAGE_SIDE || height > MAX_IMAGE_SIDE)
    return fail(FileError{std::to_string(width) + "x" + std::to_string(height) + " over " +
                              std::to_string(MAX_IMAGE_SIDE) + " px",
                          FileErrorKind::TooLarge});
  // Sides are at most 30000 here, so the product fits easily in 64 bits.
  uint64_t need = width * height * (bytes_per_pixel + 8);
  // For example, 4000 x 3000 at 8 bytes per pixel needs 12,000,000 x 16 = 192,000,000 bytes.
  if (need > allowance)
    return fail(FileError{std::to_string(width) + "x" + std::to_string(height) + " needs " + std::to_string(need) +
                              " bytes, budget " + std::to_string(allowance),
                          FileErrorKind::TooLarge});
  return {};
}

Result<void> check_compressed_size(ImageFormat format, uint64_t width, uint64_t height, uint64_t file_size) {
  // With no pixel bytes and an unlimited allowance, only the test of the sides can fail here.
  auto sides = check_image_fits(width, height, 0, UINT64_MAX);
  if (!sides) return sides;
  bool short_file = false;
  // Counts a row as one bit per pixel plus its filter byte: 8000 x 8000 gives 8000 x 1001 / 2064 =
  // 3879, and a smaller file is refused.
  if (format == ImageFormat::Png) short_file = file_size < height * ((width + 7) / 8 + 1) / 2064;
  if (format == ImageFormat::Jpeg) short_file = file_size < width * height / 1024;
  if (short_file)
    return fail(FileError{std::to_string(width) + "x" + std::to_string(height) + " in " + std::to_string(file_size) +
                              " bytes",
                          FileErrorKind::Corrupt});
  return {};
}

std::optional<uint8_t> read_file_orientation(const std::filesystem::path& path) {
  auto head = PatchedFileReader::open(path);
  if (!head) return std::nullopt;
  uint8_t first[16] = {0};
  int64_t got = head->read(first, sizeof first);
  if (got <= 0) return std::nullopt;
  auto format = guess_format(std::span<const uint8_t>(first, static_cast<size_t>(got)));
  if (!format) return std::nullopt;
  if (*format == ImageFormat::Tiff) {
    // Closes the first reader before the path is opened again by the decoder.
    head.reset();
    auto d = make_tiff_file_decoder(path, DecodeLimits{});
    if (!d) return std::nullopt;
    return (*d)->header().orientation;
  }
  head.reset();
  auto bytes = read_whole_file(path);
  if (!bytes) return std::nullopt;
  auto d = make_decoder(*format, *bytes, DecodeLimits{});
  if (!d) return std::nullopt;
  return (*d)->header().orientation;
}

bool tiff_extra_samples_are_alpha(const std::filesystem::path& path) {
  auto src = PatchedFileReader::open(path);
  if (!src) return false;
  std::string err;
  TIFF* t = tiff_open_source(src.get(), 1ull << 20, &err);
  if (!t) return false;
  uint16_t n = 0;
  uint16_t* v = nullptr;
  bool alpha = false;
  // Only the first extra sample is looked at; TIFF defines 1 as associated and 2 as unassociated
  // alpha. The array belongs to the open TIFF, so it must be read before tiff_close.
  if (TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &n, &v) && v && n > 0) alpha = v[0] == 1 || v[0] == 2;
  tiff_close(t);
  return alpha;
}

}  // namespace io
