#pragma once
// Channel image data on reading: checks and decodes the channels of one layer (raw, PackBits, zip with or
// without prediction), keeps only the part on the canvas, and builds a layer's 16-bit tiles and K plane.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "color/mode.h"
#include "raster/raster.h"

namespace psd {

// Thrown by the decoders with the text of the failure; the reader turns it into its error.
struct DecodeFail {
  std::string message;
};

struct ChannelRecord {
  int16_t id = 0;
  std::array<int32_t, 4> rect{};  // top, left, bottom, right
  std::vector<uint8_t> data;      // compression word included
};

struct Crop {
  uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};
Crop crop_of(const std::array<int32_t, 4>& rect, uint64_t W, uint64_t H);

struct DecodedChannel {
  int16_t id = 0;
  std::vector<uint8_t> bytes;  // crop rows, samples as in the file (16-bit big-endian)
  Crop crop;
  int shift = 0;
  bool decoded = false;
};

// A zlib stream read into fixed-size buffers; the input comes from `feed` 32 KiB at a time.
class Inflater {
 public:
  using Feed = std::function<size_t(uint8_t* dst, size_t max)>;
  explicit Inflater(Feed feed);
  ~Inflater();
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  // Fills the buffer; false when the stream ended first (the rest is zeros). A damaged stream throws "zip: {}".
  bool fill(uint8_t* out, size_t n);

 private:
  struct State;
  State* s_;
};

// PackBits into exactly n bytes (zero-padded); a repeat header at the very end throws "packbits".
std::vector<uint8_t> unpack_bits(const uint8_t* data, size_t len, size_t n);
// Undoes zip prediction of one row in place (bytes at 8 bits, big-endian words at 16).
void undo_prediction(uint8_t* row, size_t bytes, int shift);

// The channels of one layer decoded in parallel (throws DecodeFail with the first recorded failure).
std::vector<DecodedChannel> decode_layer_channels(const std::vector<ChannelRecord>& channels, uint64_t W, uint64_t H,
                                                  int shift);

// Kinds of row data of a whole-canvas channel (the merged image).
std::vector<uint8_t> decode_raw_rows(const uint8_t* data, uint64_t len, uint64_t rowbytes, uint64_t rows);

// The layer's pixels over the canvas (untouched tiles shared and transparent) and its K plane.
RasterRgba16 fill_layer_tiles(const std::vector<DecodedChannel>& channels, Mode mode, Crop crop, uint64_t W, uint64_t H);
RasterRgba16 fill_k_plane_tiles(const std::vector<DecodedChannel>& channels, const RasterRgba16& colour, Crop crop);

}  // namespace psd
