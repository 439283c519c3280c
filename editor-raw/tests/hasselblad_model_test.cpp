// Camera-model texts that LibRaw overruns when it names a Hasselblad: the bridge refuses such a file on every entry
// as damaged, and other files, long model or not, open as LibRaw reads them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lib.h"
#include "libraw_guard.h"
#include "raw_bridge.h"
#include "raw_error.h"
#include "raw_handover.h"
#include "tiny_tiff.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr int32_t kDataError = -100008;  // LibRaw's "corrupted data" code

// A 16-bit CFA TIFF of `w` x `h` with these make and model texts (none when empty) and, when `unique` is given, the
// DNG tags that make LibRaw read the model from UniqueCameraModel too. The strip is short: LibRaw's open never
// reads it.
Bytes camera_file(const std::string& make, const std::string& model, const std::string& unique, uint32_t w,
                  uint32_t h) {
  using namespace tiny_tiff;
  std::vector<Entry> e = {longs(254, {0}),     longs(256, {w}),      longs(257, {h}),
                          shorts(258, {16}),   shorts(259, {1}),     shorts(262, {32803}),
                          shorts(277, {1}),    longs(278, {h}),      longs(279, {w * h * 2}),
                          longs(273, {0})};
  if (!make.empty()) e.push_back(ascii(271, make));
  if (!model.empty()) e.push_back(ascii(272, model));
  if (!unique.empty()) {
    e.push_back(bytes(50706, {1, 4, 0, 0}));
    e.push_back(ascii(50708, unique));
  }
  const uint32_t at = data_offset(e);
  for (Entry& x : e)
    if (x.tag == 273) x = longs(273, {at});
  Bytes payload(4096);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7);
  return write(e, payload);
}

Bytes fixture(const char* name) {
  const fs::path p = fs::path(KESTRAVA_REPO_ROOT) / "editor-raw/tests/data" / name;
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(LibRawGuard, HasselbladModelTextsTooLongAreRefusedOthersOpen) {
  const std::string longest(kLibrawLongestHasselbladModel, 'A');
  struct Case {
    const char* what;
    std::string make, model, unique;
    uint32_t w, h;
    int32_t code;
    std::string opened_model;  // the model LibRaw names when it opens
  };
  const Case cases[] = {
      {"a real model", "Hasselblad", "X1D II 50C", "", 48, 36, 0, "48x36"},
      {"the longest model that is taken", "Hasselblad", longest, "", 48, 36, 0, "48x36"},
      {"one longer", "Hasselblad", longest + "A", "", 48, 36, kDataError, ""},
      {"63 bytes, all LibRaw reads", "Hasselblad", std::string(63, 'A'), "", 48, 36, kDataError, ""},
      {"the make in capitals", "HASSELBLAD", std::string(63, 'A'), "", 48, 36, kDataError, ""},
      {"the make inside a longer text", "Victor Hasselblad AB", std::string(63, 'A'), "", 48, 36, kDataError, ""},
      // Another maker's long model is LibRaw's to keep, whole.
      {"another maker", "Canon", std::string(63, 'A'), "", 48, 36, 0, std::string(63, 'A')},
      // A sensor LibRaw knows by its size gets "-100c" appended to the model taken from UniqueCameraModel (the
  // program shows LibRaw's normalised name).
      {"a unique model before the sensor suffix", "Hasselblad", "X1D", std::string(58, 'C'), 11600, 8700, 0,
       "100-17-Coated5-FFF"},
      {"a unique model one longer", "Hasselblad", "X1D", std::string(59, 'C'), 11600, 8700, kDataError, ""},
  };
  for (const Case& c : cases) {
    const Bytes f = camera_file(c.make, c.model, c.unique, c.w, c.h);
    RawBridgeInfo info;
    std::memset(&info, 0, sizeof info);
    EXPECT_EQ(raw_bridge_read_info(f.data(), f.size(), &info), c.code) << c.what;
    if (c.code == 0) EXPECT_EQ(std::string(info.model), c.opened_model) << c.what;
  }
}

TEST(LibRawGuard, TheFuzzedHasselbladFileIsDamagedOnEveryEntry) {
  // 1.6 KB whose Model entry points LibRaw at 63 bytes without a NUL, in a file whose make says Hasselblad: LibRaw
  // alone ends the process with "buffer overflow detected".
  const Bytes f = fixture("hasselblad-model-overflow.3fr");
  ASSERT_EQ(f.size(), 1634u);
  ASSERT_TRUE(libraw_names_hasselblad(f.data(), f.size()));

  RawBridgeInfo info;
  std::memset(&info, 0, sizeof info);
  EXPECT_EQ(raw_bridge_read_info(f.data(), f.size(), &info), kDataError);
  const uint16_t* data = nullptr;
  RawBridgeImage* image = nullptr;
  EXPECT_EQ(raw_bridge_decode(f.data(), f.size(), 1, 3, nullptr, &info, &data, &image, nullptr), kDataError);
  EXPECT_EQ(image, nullptr);
  int32_t flip = 0;
  EXPECT_EQ(raw_bridge_thumbnail(f.data(), f.size(), &image, &flip), kDataError);
  const fs::path path = fs::path(::testing::TempDir()) / "hasselblad-model-overflow.3fr";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
  EXPECT_EQ(raw_bridge_thumbnail_file(path.c_str(), &image, &flip), kDataError);
  EXPECT_EQ(image, nullptr);

  // What the user is told: the file is damaged, on the open, the decode and the library's preview.
  auto meta = open_raw(f);
  ASSERT_FALSE(meta.ok());
  EXPECT_EQ(file_error_from_open(meta.error()).kind, FileErrorKind::Corrupt);
  const RawJobSteps steps = raw_adapter::job_steps();
  auto opened = steps.open(f);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().kind, FileErrorKind::Corrupt) << opened.error().message;
  auto decoded = steps.decode(f, DecodeKind{}, true, nullptr);
  ASSERT_FALSE(decoded.ok());
  EXPECT_EQ(decoded.error().kind, FileErrorKind::Corrupt);
  auto preview = embedded_thumbnail_file(path);
  ASSERT_FALSE(preview.ok());
  EXPECT_EQ(preview.error().kind, FileErrorKind::Corrupt);
  fs::remove(path);
}
