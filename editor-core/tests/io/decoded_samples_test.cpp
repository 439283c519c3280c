// Decoded sample buffers are not zero-filled before the decoders write them: every format and layout must
// write each sample it keeps. The same file decodes to the same samples whatever the memory it is given held
// before: once over freed blocks of zeros, once over freed blocks of a pattern.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/huge_pages.h"
#include "io/codecs.h"
#include "support/io_fixture.h"

namespace {

using namespace io_test;

// Frees blocks of `bytes` filled with `fill`, which the next allocations of that size are likely to get back.
void leave_freed_blocks(size_t bytes, uint8_t fill) {
  huge_pages::LastingAllocator<uint8_t> a;
  std::vector<uint8_t*> blocks;
  for (int i = 0; i < 32; ++i) {
    uint8_t* p = a.allocate(bytes);
    std::memset(p, fill, bytes);
    blocks.push_back(p);
  }
  for (uint8_t* p : blocks) a.deallocate(p, bytes);
}

struct Samples {
  bool ok = false;
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> bytes;  // u8, u16 and f32 one after the other
};

Samples decode(const std::vector<uint8_t>& file, uint8_t orientation, size_t poison_bytes, uint8_t fill) {
  Samples s;
  auto format = io::guess_format(std::span<const uint8_t>(file).subspan(0, std::min<size_t>(file.size(), 16)));
  if (!format) return s;
  auto d = io::make_decoder(*format, file, io::DecodeLimits{});
  if (!d) return s;
  if (poison_bytes) leave_freed_blocks(poison_bytes, fill);
  auto im = (*d)->decode();
  if (!im) return s;
  if (orientation > 1) {
    if (poison_bytes) leave_freed_blocks(poison_bytes, fill);
    io::apply_orientation(*im, orientation);
  }
  s.ok = true;
  s.width = im->width;
  s.height = im->height;
  auto append = [&](const auto& v) {
    const auto* b = reinterpret_cast<const uint8_t*>(v.data());
    s.bytes.insert(s.bytes.end(), b, b + v.size() * sizeof(v[0]));
  };
  append(im->u8);
  append(im->u16);
  append(im->f32);
  return s;
}

TEST(DecodedSamples, EverySampleIsWrittenWhateverTheMemoryHeld) {
  TempDir d;
  // Odd sizes (partial tiles, strips and MCUs), noise so that no sample is zero by chance, 16-bit and float
  // extremes, interlaced and planar layouts, palettes, plain text samples, a cut file and a turned one.
  const std::string noise = "-size 37x23 xc: +noise Random ";
  struct Case {
    std::string make;  // convert options before the output
    std::string file;
    uint8_t orientation = 1;
    size_t cut = 0;  // bytes dropped from the end
  };
  const std::vector<Case> cases = {
      {noise + "-quality 90", "c.jpg"},
      {noise + "-colorspace Gray -quality 90", "g.jpg"},
      {noise + "-quality 90", "cut.jpg", 1, 300},
      {noise + "-quality 90", "turned.jpg", 6},
      {noise + "-interlace PNG", "interlaced.png"},
      {noise + "-alpha set -channel A -evaluate set 0 +channel -depth 16 PNG64:", "a16.png"},
      {noise + "-depth 16 -fx 'u>0.5?1:0' PNG48:", "extremes16.png"},
      {noise + "-colorspace Gray -alpha set", "ga.png"},
      {noise + "PNG8:", "pal.png"},
      {noise + "-compress lzw", "strips.tif"},
      {noise + "-compress zip -define tiff:tile-geometry=16x16", "tiles.tif"},
      {noise + "-interlace plane", "planar.tif"},
      {noise + "-depth 16 -alpha set", "rgba16.tif"},
      {noise + "-define quantum:format=floating-point -depth 32", "float.tif"},
      {noise + "-orient RightTop", "turned.tif", 6},
      {noise + "BMP3:", "c.bmp"},
      {noise + "-alpha set BMP:", "a.bmp"},
      {noise + "-colors 16 -type Palette BMP3:", "p.bmp"},
      {noise + "-compress none", "plain.ppm"},
      {noise + "-depth 16 -colorspace Gray", "g16.pgm"},
      {noise + "-alpha set", "a.pam"},
      {noise + "-define webp:lossless=true -alpha set", "a.webp"},
  };
  int decoded = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string out = (c.make.back() == ':' ? "" : " ") + q(d / c.file);
    run("convert " + c.make + out);  // a float TIFF is written with a complaint about a tag, and a failure status
    ASSERT_TRUE(std::filesystem::file_size(d / c.file) > 0) << c.make;
    std::vector<uint8_t> file = read_bytes(d / c.file);
    if (c.cut) file.resize(file.size() > c.cut ? file.size() - c.cut : 0);
    const Samples plain = decode(file, c.orientation, 0, 0);
    if (!plain.ok) continue;  // a file refused is refused the same way below
    ++decoded;
    // The sizes the decoder and the orientation ask for: the sample buffers of this file.
    for (size_t bytes : {size_t(plain.width) * plain.height * 3, size_t(plain.width) * plain.height * 4,
                         size_t(plain.width) * plain.height * 8, size_t(plain.width) * plain.height * 16,
                         size_t(plain.width) * plain.height, size_t(plain.width) * plain.height * 2,
                         size_t(plain.width) * plain.height * 6, size_t(plain.width) * plain.height * 12}) {
      const Samples zeros = decode(file, c.orientation, bytes, 0x00);
      const Samples pattern = decode(file, c.orientation, bytes, 0xA5);
      ASSERT_TRUE(zeros.ok && pattern.ok);
      EXPECT_EQ(zeros.bytes, plain.bytes);
      EXPECT_TRUE(pattern.bytes == zeros.bytes) << "a sample was left unwritten (" << bytes << "-byte buffer)";
    }
  }
  EXPECT_GE(decoded, int(cases.size()) - 1);
}

}  // namespace
