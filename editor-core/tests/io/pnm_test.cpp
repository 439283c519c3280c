// Netpbm samples: every stored value of raw gray maps, pixmaps and PAM files at a table of maxvals scales
// exactly as the general rule says, and the plain form of the same values reads the same.
#include <gtest/gtest.h>

#include <string>

#include "io/codecs.h"

namespace {

// The scaling rule: the value clamped to maxval, to the full range of the depth, rounded half up.
uint64_t rule(uint64_t v, uint64_t maxval) {
  const uint64_t full = maxval > 255 ? 65535 : 255;
  v = std::min(v, maxval);
  return (v * full + maxval / 2) / maxval;
}

std::vector<uint8_t> bytes_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

io::DecodedImage decode(const std::vector<uint8_t>& file) {
  auto d = io::make_pnm_decoder(file, io::DecodeLimits{});
  EXPECT_TRUE(d.ok());
  if (!d.ok()) return {};
  auto im = (*d)->decode();
  EXPECT_TRUE(im.ok()) << im.error().message;
  return im.ok() ? std::move(*im) : io::DecodedImage{};
}

}  // namespace

TEST(PnmSamples, EveryStoredValueScalesByTheRuleAtEachMaxval) {
  for (uint64_t maxval : {1u, 2u, 3u, 7u, 100u, 254u, 255u, 256u, 257u, 1000u, 4095u, 65534u, 65535u}) {
    SCOPED_TRACE(maxval);
    const bool wide = maxval > 255;
    const uint64_t count = wide ? 65536 : 256;  // every value the stored bytes can hold, past maxval too
    // A gray map of one row, a pixmap of a third as many pixels, and a gray PAM.
    std::string body;
    for (uint64_t v = 0; v < count; ++v) {
      if (wide) body.push_back(char(v >> 8));
      body.push_back(char(v & 0xFF));
    }
    const std::string mv = std::to_string(maxval);
    const uint64_t rgb = count / 3 * 3;
    const std::string rgb_body = body.substr(0, rgb * (wide ? 2 : 1));
    struct File {
      std::string name, text;
      uint64_t samples;
    };
    const File files[] = {
        {"P5", "P5\n" + std::to_string(count) + " 1\n" + mv + "\n" + body, count},
        {"P6", "P6 " + std::to_string(rgb / 3) + " 1 " + mv + "\n" + rgb_body, rgb},
        {"P7", "P7\nWIDTH " + std::to_string(count) + "\nHEIGHT 1\nDEPTH 1\nMAXVAL " + mv +
                   "\nTUPLTYPE GRAYSCALE\nENDHDR\n" + body,
         count},
    };
    for (const File& f : files) {
      const io::DecodedImage im = decode(bytes_of(f.text));
      ASSERT_EQ((wide ? im.u16.size() : im.u8.size()), f.samples) << f.name;
      uint64_t wrong = 0;
      for (uint64_t v = 0; v < f.samples; ++v) {
        const uint64_t got = wide ? im.u16[v] : im.u8[v];
        if (got != rule(v, maxval) && wrong++ < 5) ADD_FAILURE() << f.name << " value " << v << " gave " << got;
      }
    }
    // The plain gray map of values up to maxval (the plain form's own reader) agrees with the raw one.
    std::string plain = "P2\n" + std::to_string(std::min<uint64_t>(count, maxval + 1)) + " 1\n" + mv + "\n";
    for (uint64_t v = 0; v <= maxval && v < count; ++v) plain += std::to_string(v) + " ";
    const io::DecodedImage p = decode(bytes_of(plain));
    for (uint64_t v = 0; v <= maxval && v < count; ++v)
      ASSERT_EQ(wide ? uint64_t(p.u16[v]) : uint64_t(p.u8[v]), rule(v, maxval)) << "plain " << v;
  }
}
