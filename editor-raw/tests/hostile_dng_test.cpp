// DNGs whose raw image cannot hold what their tags say: refused as damaged on the open and the decode, never handed
// to LibRaw to read as a picture of whatever it finds; a sound file beside them still opens.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "lib.h"
#include "linear.h"
#include "raw_error.h"
#include "raw_handover.h"
#include "tiny_tiff.h"

namespace {

using Bytes = std::vector<uint8_t>;
using tiny_tiff::Entry;

constexpr uint32_t kW = 16, kH = 8;

// A sound 16-bit RGB linear DNG of kW x kH in one strip, after `change` has altered its entries. A change may
// set the strip's offset itself; otherwise it points at the pixels.
Bytes linear_dng(const std::function<void(std::vector<Entry>&)>& change = {}) {
  using namespace tiny_tiff;
  std::vector<Entry> e = {
      bytes(50706, {1, 4, 0, 0}),    longs(254, {0}),          longs(256, {kW}),
      longs(257, {kH}),              shorts(258, {16, 16, 16}), shorts(259, {1}),
      shorts(262, {34892}),          shorts(277, {3}),         longs(278, {kH}),
      longs(279, {kW * kH * 6}),     longs(273, {0}),          ascii(271, "Maker"),
      ascii(272, "Model"),           srationals(50721, {10000, 0, 0, 0, 10000, 0, 0, 0, 10000}, 10000),
  };
  bool own_offset = false;
  if (change) {
    const std::vector<Entry> before = e;
    change(e);
    for (const Entry& x : e)
      if (x.tag == 273)
        for (const Entry& y : before)
          if (y.tag == 273 && y.value != x.value) own_offset = true;
  }
  if (!own_offset) {
    const uint32_t at = data_offset(e);
    for (Entry& x : e)
      if (x.tag == 273) x = longs(273, {at});
  }
  Bytes pixels(kW * kH * 6);
  for (size_t i = 0; i < pixels.size(); i += 2) pixels[i + 1] = static_cast<uint8_t>(i % 200);
  return write(e, pixels);
}

void set(std::vector<Entry>& e, Entry value) {
  for (Entry& x : e)
    if (x.tag == value.tag) x = std::move(value);
}

void drop(std::vector<Entry>& e, uint16_t tag) {
  std::erase_if(e, [&](const Entry& x) { return x.tag == tag; });
}

}  // namespace

TEST(HostileDng, DataThatCannotBeWhatTheTagsSayIsDamaged) {
  using namespace tiny_tiff;
  struct Case {
    const char* what;
    std::function<void(std::vector<Entry>&)> change;
    size_t cut = 0;  // bytes cut off the end
  };
  const Case cases[] = {
      {"lossless JPEG that is not JPEG", [](auto& e) { set(e, shorts(259, {7})); }},
      {"samples of 0 bits", [](auto& e) { set(e, shorts(258, {0, 0, 0})); }},
      {"samples of 64 bits", [](auto& e) { set(e, shorts(258, {64, 64, 64})); }},
      {"65535 samples a pixel", [](auto& e) { set(e, shorts(277, {65535})); }},
      {"a width of 0", [](auto& e) { set(e, longs(256, {0})); }},
      {"no height", [](auto& e) { drop(e, 257); }},
      {"the strip past the end of the file", [](auto& e) { set(e, longs(273, {1u << 30})); }},
      {"the file cut short in its strip", {}, 100},
      {"an empty strip", [](auto& e) { set(e, longs(279, {0})); }},
      {"no strip offsets", [](auto& e) { drop(e, 273); }},
      {"tiles without their offsets", [](auto& e) {
         e.push_back(longs(322, {16}));
         e.push_back(longs(323, {16}));
       }},
  };
  const RawJobSteps steps = raw_adapter::job_steps();
  for (const Case& c : cases) {
    Bytes f = linear_dng(c.change);
    f.resize(f.size() - c.cut);
    EXPECT_FALSE(read_linear_dng(f, false, false).has_value()) << c.what << ": the program's reader takes it";
    EXPECT_TRUE(dng_raw_damage(f).has_value()) << c.what;
    auto meta = open_raw(f);
    ASSERT_FALSE(meta.ok()) << c.what << ": opened as a picture";
    EXPECT_EQ(meta.error().code, RAW_DATA_ERROR) << c.what;
    auto opened = steps.open(f);
    ASSERT_FALSE(opened.ok()) << c.what;
    EXPECT_EQ(opened.error().kind, FileErrorKind::Corrupt) << c.what << ": " << opened.error().message;
    auto decoded = steps.decode(f, DecodeKind{}, false, nullptr);
    ASSERT_FALSE(decoded.ok()) << c.what;
    EXPECT_EQ(decoded.error().kind, FileErrorKind::Corrupt) << c.what;
  }
}

TEST(HostileDng, SoundFilesAndOtherFilesAreNotJudged) {
  // The sound file opens through the program's own reader, with its pixels.
  const Bytes good = linear_dng();
  EXPECT_FALSE(dng_raw_damage(good).has_value());
  auto decoded = read_linear_dng(good, false, true);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->meta.width, kW);
  EXPECT_EQ(decoded->pixels.size(), size_t{kW} * kH);
  auto meta = open_raw(good);
  ASSERT_TRUE(meta.ok());
  EXPECT_EQ(meta->model, "Model");

  // Lossless JPEG data that starts as JPEG is LibRaw's to read, and so is a TIFF that is no DNG.
  Bytes jpeg = linear_dng([](auto& e) { set(e, tiny_tiff::shorts(259, {7})); });
  const size_t strip = jpeg.size() - kW * kH * 6;
  jpeg[strip] = 0xFF;
  jpeg[strip + 1] = 0xD8;
  EXPECT_FALSE(dng_raw_damage(jpeg).has_value());
  const Bytes plain_tiff = linear_dng([](auto& e) {
    drop(e, 50706);
    set(e, tiny_tiff::shorts(258, {0, 0, 0}));
  });
  EXPECT_FALSE(dng_raw_damage(plain_tiff).has_value());
  Bytes truncated = good;
  truncated.resize(20);
  EXPECT_FALSE(dng_raw_damage(truncated).has_value());
}
