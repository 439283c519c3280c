#pragma once
// A decode's rows converted into tiles, and the reduced copy's rows made from them, band by band on threads of
// their own while the decoder goes on with the rows below: the open's conversion and reduced copy then finish
// soon after the decode instead of running after it. One thread converts and another makes the reduced copy
// from the converted rows, so that each keeps up with the decoder (a JPEG's, or PNG's inflate) on a quiet
// machine; the shared pool woken for each band took the processors the decoder needed. Each takes a tile row at
// a time, so that what is left when the decode is through (a start-up busy with the window and the GPU holds
// the threads back) goes to the pool at once. The results are exactly those of the whole conversion
// (rgba16_from_interleaved) and the whole reduced resample (resampled_rgba16).
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "io/codecs.h"
#include "platform/threads.h"
#include "raster/raster.h"
#include "raster/resample.h"

struct Job;

namespace io {

class BandConvert {
 public:
  // For w x h samples of `layout` (integer samples only); with a reduced copy of reduced_w x reduced_h when
  // both are non-zero. Null when the thread could not start.
  static std::unique_ptr<BandConvert> start(uint64_t w, uint64_t h, DecodedLayout layout, uint64_t reduced_w,
                                            uint64_t reduced_h);
  ~BandConvert();
  BandConvert(const BandConvert&) = delete;
  BandConvert& operator=(const BandConvert&) = delete;

  // The decoder's sink: rows [0, rows) of the samples starting at `samples` are final and stay where they are
  // until finish(). A null `samples` says they are about to go (the decode failed): returns once nothing reads
  // them.
  void rows_decoded(const void* samples, uint64_t rows);

  struct Made {
    RasterRgba16 pixels;
    std::optional<RasterRgba16> reduced;
  };
  // Once every row was reported: the rest converted, then both rasters. None when the rows did not all come.
  std::optional<Made> finish();

 private:
  BandConvert() = default;
  void run();
  void run_reduce();
  void stop();

  uint64_t w_ = 0, h_ = 0;
  uint64_t reduced_w_ = 0, reduced_h_ = 0;
  DecodedLayout layout_ = DecodedLayout::Rgb8;
  std::shared_ptr<Job> job_;
  RasterRgba16 pixels_;
  std::unique_ptr<BandResample16> reduced_;
  std::mutex lock_;
  std::condition_variable wake_;         // the converter: rows decoded, or the end
  std::condition_variable wake_reduce_;  // the reducer: rows converted, or the end
  const void* samples_ = nullptr;
  uint64_t rows_ = 0;
  bool abandoned_ = false;
  bool finishing_ = false;
  uint64_t converted_rows_ = 0;  // rows the converter has finished, for the reducer
  bool convert_over_ = false;    // the converter has stopped
  uint64_t converted_ = 0;       // rows converted by the thread (read after it ends)
  bool reduced_whole_ = false;   // every reduced row was made (read after the reducer ends)
  platform::NamedThread thread_, reduce_thread_;
};

}  // namespace io
