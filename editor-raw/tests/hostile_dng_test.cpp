// DNGs whose raw image cannot hold what their tags say, and raw files cut short inside their first directory:
// refused as damaged on the open and the decode, never handed to LibRaw to read as a picture of whatever it finds
// or to refuse as no raw at all; a sound file beside them still opens.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dng_damage.h"
#include "dng_patch.h"
#include "lib.h"
#include "linear.h"
#include "raw_fixtures.h"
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
    size_t cut = 0;   // bytes cut off the end
    size_t keep = 0;  // else, when not 0, the bytes kept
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
      {"the strip offsets' values past the end of the file", [](auto& e) { set(e, Entry{273, 4, 2, le(1u << 30, 4)}); }},
      {"every entry's count 0x7FFFFFFF", [](auto& e) {
         for (Entry& x : e) x.count = 0x7FFFFFFF;
       }},
      {"a white level of 0", [](auto& e) { e.push_back(longs(50717, {0, 0, 0})); }},
      {"a white level at the black level", [](auto& e) {
         e.push_back(longs(50714, {4000, 4000, 4000}));
         e.push_back(longs(50717, {60000, 4000, 60000}));
       }},
      {"the file cut short inside its first directory", {}, 0, 8 + 2 + 12 * 5},
      {"the file cut short before its first directory", {}, 0, 8},
  };
  const RawJobSteps steps = raw_adapter::job_steps();
  for (const Case& c : cases) {
    Bytes f = linear_dng(c.change);
    f.resize(c.keep ? c.keep : f.size() - c.cut);
    EXPECT_FALSE(read_linear_dng(f, false, false).has_value()) << c.what << ": the program's reader takes it";
    EXPECT_TRUE(raw_file_damage(f).has_value()) << c.what;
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

  // An entry the raw image does not need (XMP here) that reaches past the end is the readers' to pass over.
  const Bytes stray = linear_dng([](auto& e) {
    Entry xmp = tiny_tiff::bytes(700, Bytes(40, 'x'));
    xmp.count = 0x7FFFFFFF;
    e.push_back(xmp);
  });
  EXPECT_FALSE(raw_file_damage(stray).has_value());
}

TEST(HostileDng, CameraDngWithOneThingChangedIsDamagedOnBothRoads) {
  // The writer's Bayer DNG is LibRaw's to read; each change below once opened as a picture (pink garbage, two
  // stops dark) or was refused as no raw at all.
  const Bytes& sound = rawtest::bayer_photo_dng();
  ASSERT_FALSE(sound.empty());
  struct Case {
    const char* what;
    std::function<bool(Bytes&)> change;
  };
  const Case cases[] = {
      {"the strip offsets' values past the end of the file",
       [](Bytes& f) { return dng_patch::set_value(f, 273, 0xFFFFFF00u); }},
      {"every entry's count 0x7FFFFFFF",
       [](Bytes& f) {
         dng_patch::set_every_count(f, 0x7FFFFFFF);
         return true;
       }},
      {"a white level of 0", [](Bytes& f) { return dng_patch::set_value(f, 50717, 0); }},
      {"a white level under the black level of 512", [](Bytes& f) { return dng_patch::set_value(f, 50717, 300); }},
      {"the file cut short inside its first directory",
       [](Bytes& f) {
         f.resize(dng_patch::first_directory_end(f) - 100);
         return true;
       }},
      {"the file cut short inside its TIFF header",
       [](Bytes& f) {
         f.resize(6);
         return true;
       }},
  };
  const RawJobSteps steps = raw_adapter::job_steps();
  for (const Case& c : cases) {
    Bytes f = sound;
    ASSERT_TRUE(c.change(f)) << c.what;
    auto meta = open_raw(f);
    ASSERT_FALSE(meta.ok()) << c.what << ": opened as a picture";
    EXPECT_EQ(meta.error().code, RAW_DATA_ERROR) << c.what << ": " << meta.error().text;
    auto opened = steps.open(f);
    ASSERT_FALSE(opened.ok()) << c.what;
    EXPECT_EQ(opened.error().kind, FileErrorKind::Corrupt) << c.what << ": " << opened.error().message;
    auto decoded = steps.decode(f, DecodeKind{}, false, nullptr);
    ASSERT_FALSE(decoded.ok()) << c.what << ": decoded as a picture";
    EXPECT_EQ(decoded.error().kind, FileErrorKind::Corrupt) << c.what << ": " << decoded.error().message;
  }

  // Unchanged, the same file opens and decodes: what is refused above is the one change.
  auto meta = open_raw(sound);
  ASSERT_TRUE(meta.ok()) << meta.error().text;
  EXPECT_EQ(meta->width, 640u);
  auto decoded = steps.decode(sound, DecodeKind{}, true, nullptr);
  ASSERT_TRUE(decoded.ok()) << decoded.error().message;
}

TEST(HostileDng, FilesThatAreNoRawStayUnsupported) {
  // A JPEG, a text and an empty file named as a raw are no raw at all: not damaged, not supported.
  const Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 0xFF, 0xD9};
  const std::string words = "these are notes, not a photograph\n";
  const Bytes text(words.begin(), words.end());
  const RawJobSteps steps = raw_adapter::job_steps();
  for (const Bytes& f : {jpeg, text, Bytes{}}) {
    EXPECT_FALSE(raw_file_damage(f).has_value());
    auto opened = steps.open(f);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().kind, FileErrorKind::Unsupported) << opened.error().message;
  }
  // A sound linear DNG with its levels given, white well above black, is read, not judged.
  const Bytes levels = linear_dng([](auto& e) {
    e.push_back(tiny_tiff::longs(50714, {4000, 4000, 4000}));
    e.push_back(tiny_tiff::longs(50717, {60000, 60000, 60000}));
  });
  EXPECT_FALSE(raw_file_damage(levels).has_value());
  EXPECT_TRUE(read_linear_dng(levels, false, true).has_value());
}

TEST(HostileDng, OtherTiffBasedRawsCutShortAreIncomplete) {
  // The marks an Olympus or Panasonic raw puts where a TIFF has 42: cut inside the first directory, such a file
  // is incomplete; whole, it is no business of the check.
  const struct {
    const char* what;
    uint8_t mark[2];
  } marks[] = {{"Olympus RO", {'R', 'O'}}, {"Olympus RS", {'R', 'S'}}, {"Panasonic", {0x55, 0}}};
  const RawJobSteps steps = raw_adapter::job_steps();
  for (const auto& m : marks) {
    Bytes f = rawtest::bayer_photo_dng();
    ASSERT_FALSE(f.empty());
    f[2] = m.mark[0];
    f[3] = m.mark[1];
    EXPECT_FALSE(tiff_cut_short(f).has_value()) << m.what;
    f.resize(dng_patch::first_directory_end(f) - 40);
    EXPECT_TRUE(tiff_cut_short(f).has_value()) << m.what;
    auto opened = steps.open(f);
    ASSERT_FALSE(opened.ok()) << m.what;
    EXPECT_EQ(opened.error().kind, FileErrorKind::Corrupt) << m.what << ": " << opened.error().message;
  }
  // Big-endian Olympus files write "MMOR": a first directory of three entries at 8, whole and then cut short.
  Bytes be = {'M', 'M', 'O', 'R', 0, 0, 0, 8, 0, 3};
  be.resize(be.size() + 3 * 12 + 4, 0);
  EXPECT_FALSE(tiff_cut_short(be).has_value());
  be.resize(be.size() - 10);
  EXPECT_TRUE(tiff_cut_short(be).has_value());
  auto opened = steps.open(be);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().kind, FileErrorKind::Corrupt) << opened.error().message;
}
