// The decoders themselves refuse images beyond their limits, whatever their caller checked first.
#include <gtest/gtest.h>

#include "io/codecs.h"
#include "support/io_fixture.h"

using namespace io_test;

// Each refused case sits one step past the 300x2 picture: width 299 against 300, height 1 against
// 2, and 1799 bytes against 300 * 2 * 3 = 1800. The first case decodes the same bytes under
// default limits, so a refusal can only come from the limits.
TEST(DecoderLimits, PngDecodeRefusesWhatTheLimitsForbid) {
  TempDir d;
  ASSERT_EQ(run("convert -size 300x2 xc:red " + q(d / "wide.png")), 0);
  const auto bytes = read_bytes(d / "wide.png");
  struct Case {
    const char* what;
    io::DecodeLimits limits;
    bool decodes;
  } cases[] = {
      {"within", io::DecodeLimits{}, true},
      {"too wide", io::DecodeLimits{299, 30000, UINT64_MAX}, false},
      {"too tall", io::DecodeLimits{30000, 1, UINT64_MAX}, false},
      {"too many bytes", io::DecodeLimits{30000, 30000, 300 * 2 * 3 - 1}, false},
  };
  for (const Case& c : cases) {
    auto dec = io::make_png_decoder(bytes, c.limits);
    // Making the decoder succeeds even under limits the picture breaks; the refusal has to come
    // from decode().
    ASSERT_TRUE(dec.ok()) << c.what;
    auto img = (*dec)->decode();
    EXPECT_EQ(img.ok(), c.decodes) << c.what;
    if (img.ok()) {
      EXPECT_EQ(img->width, 300u);
      EXPECT_EQ(img->height, 2u);
    } else {
      EXPECT_EQ(img.error().kind, io::ImageErrorKind::Limits) << c.what;
    }
  }
}
