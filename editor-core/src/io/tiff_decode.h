#pragma once
// Reading the first image of a TIFF through libtiff: the fields the readers decide by, the interleaved samples
// of chunky or planar, stripped or tiled files, and the ImageDecoder of the general open.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/codecs.h"
#include "io/tiff_source.h"

namespace io {

struct TiffFields {
  uint32_t width = 0, height = 0;
  uint16_t spp = 1, bits = 8, sample_format = 1, photometric = 1, planar = 1, inkset = 1;
  uint16_t orientation = 1;
  std::vector<uint16_t> extra;  // ExtraSamples
};

// Samples of the pixels, interleaved; by the bit depth one buffer holds them.
struct TiffSamples {
  SampleBuffer<uint8_t> u8;
  SampleBuffer<uint16_t> u16;
  SampleBuffer<float> f32;
};

class TiffReader {
 public:
  // Takes the source; failures carry libtiff's text.
  static Result<std::unique_ptr<TiffReader>, std::string> open(std::unique_ptr<TiffSource> source);
  ~TiffReader();
  const TiffFields& fields() const { return f_; }
  TIFF* handle() { return tif_; }
  // The first `keep` samples of each pixel as stored (8, 16 bit integers or 32-bit floats), interleaved; 0
  // keeps all. Refused with kind Limits when what must be held (samples and read buffers) exceeds `max_bytes`.
  Result<TiffSamples, ImageError> read_samples(unsigned keep = 0, uint64_t max_bytes = UINT64_MAX);

 private:
  TiffReader() = default;
  std::unique_ptr<TiffSource> source_;
  TIFF* tif_ = nullptr;
  TiffFields f_;
};

// The general decoder over a TIFF source.
Result<std::unique_ptr<ImageDecoder>, ImageError> make_tiff_decoder(std::unique_ptr<TiffSource> source,
                                                                   const DecodeLimits& limits);

}  // namespace io
