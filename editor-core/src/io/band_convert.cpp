#include "io/band_convert.h"

#include "io/decoded_raster.h"
#include "raster/job.h"

namespace io {

std::unique_ptr<BandConvert> BandConvert::start(uint64_t w, uint64_t h, DecodedLayout layout, uint64_t reduced_w,
                                                uint64_t reduced_h) {
  std::unique_ptr<BandConvert> b(new BandConvert());
  b->w_ = w;
  b->h_ = h;
  b->layout_ = layout;
  b->job_ = job::current();
  b->pixels_ = RasterRgba16::filled(w, h, Rgba16{});
  b->reduced_w_ = reduced_w;
  b->reduced_h_ = reduced_h;
  try {
    BandConvert* self = b.get();
    b->thread_ = platform::NamedThread("load-convert", [self] { self->run(); });
  } catch (...) {
    return nullptr;
  }
  return b;
}

BandConvert::~BandConvert() { stop(); }

void BandConvert::stop() {
  {
    std::lock_guard<std::mutex> g(lock_);
    abandoned_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void BandConvert::rows_decoded(const void* samples, uint64_t rows) {
  if (!samples) {
    stop();
    return;
  }
  bool band = false;
  {
    std::lock_guard<std::mutex> g(lock_);
    samples_ = samples;
    // Only whole tile rows (or the last) are worth waking the thread for.
    band = rows / TILE_SIDE != rows_ / TILE_SIDE || rows >= h_;
    rows_ = rows;
  }
  if (band) wake_.notify_one();
}

void BandConvert::run() {
  const bool sixteen = layout_is_high_depth(layout_);
  const unsigned n = layout_channels(layout_);
  if (reduced_w_ && reduced_h_) reduced_ = std::make_unique<BandResample16>(w_, h_, reduced_w_, reduced_h_);
  uint64_t done = 0;  // rows converted
  for (;;) {
    const void* samples = nullptr;
    uint64_t ready = 0;
    bool rush = false;
    {
      std::unique_lock<std::mutex> g(lock_);
      wake_.wait(g, [&] { return abandoned_ || finishing_ || rows_ >= h_ || rows_ / TILE_SIDE > done / TILE_SIDE; });
      // Abandoned, the samples may go at any moment; finishing short, the rest never comes.
      if (abandoned_ || (finishing_ && rows_ < h_)) break;
      samples = samples_;
      ready = rows_ >= h_ ? h_ : rows_ / TILE_SIDE * TILE_SIDE;
      // Once the decode is through, the open waits on what is left: all processors take it.
      rush = finishing_;
    }
    if (job_ && job_->cancelled.load(std::memory_order_relaxed)) break;
    const uint64_t ty0 = done / TILE_SIDE, ty1 = (ready + TILE_SIDE - 1) / TILE_SIDE;
    if (sixteen)
      rgba16_tile_rows_from_interleaved(pixels_, ty0, ty1, static_cast<const uint16_t*>(samples), n, rush);
    else
      rgba16_tile_rows_from_interleaved(pixels_, ty0, ty1, static_cast<const uint8_t*>(samples), n, rush);
    done = ready;
    if (reduced_) reduced_->make_rows(pixels_, reduced_->rows_within(done), rush);
    if (done >= h_) break;
  }
  converted_ = done;
}

std::optional<BandConvert::Made> BandConvert::finish() {
  {
    std::lock_guard<std::mutex> g(lock_);
    finishing_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (converted_ < h_) return std::nullopt;
  Made m;
  m.pixels = std::move(pixels_);
  if (reduced_) m.reduced = reduced_->finish();
  return m;
}

}  // namespace io
