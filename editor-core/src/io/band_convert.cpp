#include "io/band_convert.h"

#include <algorithm>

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
    if (reduced_w && reduced_h) b->reduce_thread_ = platform::NamedThread("load-reduce", [self] { self->run_reduce(); });
  } catch (...) {
    return nullptr;  // the destructor stops a thread that did start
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
  wake_reduce_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (reduce_thread_.joinable()) reduce_thread_.join();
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
    const uint64_t ty0 = done / TILE_SIDE;
    const uint64_t ty1 = rush ? (ready + TILE_SIDE - 1) / TILE_SIDE : ty0 + 1;
    if (sixteen)
      rgba16_tile_rows_from_interleaved(pixels_, ty0, ty1, static_cast<const uint16_t*>(samples), n, rush);
    else
      rgba16_tile_rows_from_interleaved(pixels_, ty0, ty1, static_cast<const uint8_t*>(samples), n, rush);
    done = std::min(ty1 * TILE_SIDE, h_);
    {
      std::lock_guard<std::mutex> g(lock_);
      converted_rows_ = done;
    }
    wake_reduce_.notify_one();
    if (done >= h_) break;
  }
  converted_ = done;
  {
    std::lock_guard<std::mutex> g(lock_);
    convert_over_ = true;
  }
  wake_reduce_.notify_one();
}

void BandConvert::run_reduce() {
  reduced_ = std::make_unique<BandResample16>(w_, h_, reduced_w_, reduced_h_);
  uint64_t seen = 0;  // converted rows the reduced rows were made from
  for (;;) {
    uint64_t ready = 0;
    bool rush = false;
    {
      std::unique_lock<std::mutex> g(lock_);
      wake_reduce_.wait(g, [&] { return abandoned_ || convert_over_ || converted_rows_ > seen; });
      if (abandoned_) break;
      if (converted_rows_ <= seen) break;  // the converter stopped: nothing more comes
      ready = converted_rows_;
      rush = finishing_;
    }
    if (job_ && job_->cancelled.load(std::memory_order_relaxed)) break;
    // A tile row of the source at a time until the decode is through, then all that is ready on the pool.
    const uint64_t upto = rush ? ready : std::min(ready, (seen / TILE_SIDE + 1) * TILE_SIDE);
    // The converter writes only tiles below `ready`, which nothing here reads.
    reduced_->make_rows(pixels_, reduced_->rows_within(upto), rush);
    seen = upto;
    if (seen >= h_) break;
  }
  reduced_whole_ = seen >= h_;
}

std::optional<BandConvert::Made> BandConvert::finish() {
  {
    std::lock_guard<std::mutex> g(lock_);
    finishing_ = true;
  }
  wake_.notify_all();
  wake_reduce_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (reduce_thread_.joinable()) reduce_thread_.join();
  if (converted_ < h_) return std::nullopt;
  Made m;
  m.pixels = std::move(pixels_);
  if (reduced_ && reduced_whole_) m.reduced = reduced_->finish();
  return m;
}

}  // namespace io
