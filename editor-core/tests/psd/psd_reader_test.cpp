#include <gtest/gtest.h>

#include <random>

#include "../support/temp_folder.h"
#include "base/numeric.h"
#include "io/opened_image.h"
#include "psd/psd_format.h"
#include "psd/psd_reader.h"
#include "psd_fixture.h"
#include "raster/tile.h"
#include "support/resident_pages.h"

using namespace psd_test;

namespace {

std::vector<uint8_t> header(uint16_t version, uint16_t channels, uint32_t h, uint32_t w, uint16_t depth,
                            uint16_t mode) {
  std::vector<uint8_t> b;
  psd::put_text(b, "8BPS");
  psd::put_u16(b, version);
  b.resize(b.size() + 6, 0);
  psd::put_u16(b, channels);
  psd::put_u32(b, h);
  psd::put_u32(b, w);
  psd::put_u16(b, depth);
  psd::put_u16(b, mode);
  return b;
}

FileError read_error(const std::vector<uint8_t>& bytes) {
  auto r = psd::read_psd_bytes(bytes, "Background");
  EXPECT_FALSE(r);
  return r ? FileError{} : r.error();
}

TEST(PsdReaderHeader, EachBadFieldGivesItsMessageAndKind) {
  std::vector<uint8_t> not_psd = header(1, 3, 1, 1, 8, 3);
  not_psd[0] = 'X';
  std::vector<uint8_t> short_16 = header(1, 3, 10000, 10000, 16, 3);
  short_16.resize(581000, 0);
  struct Case {
    std::vector<uint8_t> bytes;
    std::string message;
    FileErrorKind kind;
  } cases[] = {
      {not_psd, "not a PSD", FileErrorKind::Unsupported},
      {header(2, 3, 1, 1, 8, 3), "PSB (large document)", FileErrorKind::Unsupported},
      {header(1, 3, 1, 1, 32, 3), "32 bits", FileErrorKind::Unsupported},
      {header(1, 3, 1, 1, 8, 8), "color mode 8", FileErrorKind::Unsupported},
      {header(1, 3, 10, 30001, 8, 3), "size", FileErrorKind::Corrupt},
      {header(1, 57, 1, 1, 8, 3), "channels", FileErrorKind::Corrupt},
      {short_16, "file too short for its size", FileErrorKind::Corrupt},
      {header(1, 3, 1, 1, 8, 3), "truncated at 26", FileErrorKind::Corrupt},
  };
  for (const Case& c : cases) {
    const FileError e = read_error(c.bytes);
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(e.kind, c.kind) << c.message;
  }
}

// A complete small file: two layers with masks, an alpha channel, 8 or 16 bits.
std::vector<uint8_t> sample_file(bool sixteen) {
  Document d;
  d.width = 40;
  d.height = 30;
  d.layers.push_back(pixel_layer(1, "one", pattern(40, 30, 1)));
  d.layers.push_back(pixel_layer(2, "two", pattern(40, 30, 2, false)));
  d.layers[1].mask = mask_pattern(40, 30);
  d.channels.push_back(Channel{"A", mask_pattern(40, 30)});
  return written_bytes(d, sixteen);
}

TEST(PsdReaderDamage, EveryTruncationIsAClearErrorNeverACrash) {
  for (bool sixteen : {false, true}) {
    const std::vector<uint8_t> whole = sample_file(sixteen);
    ASSERT_TRUE(psd::read_psd_bytes(whole, "x"));
    for (size_t n = 0; n < whole.size(); n += (n < 4000 ? 1 : 97)) {
      std::vector<uint8_t> cut(whole.begin(), whole.begin() + n);
      auto r = psd::read_psd_bytes(cut, "x");
      // The merged image's last rows may be short data inside PackBits rows, which read as zeros.
      if (r) continue;
      EXPECT_FALSE(r.error().message.empty());
      EXPECT_TRUE(r.error().kind == FileErrorKind::Corrupt || r.error().kind == FileErrorKind::Unsupported)
          << n << ": " << r.error().message;
    }
  }
}

TEST(PsdReaderDamage, FlippedBytesNeverCrashOrHang) {
  std::mt19937 rng(11);
  for (bool sixteen : {false, true}) {
    const std::vector<uint8_t> whole = sample_file(sixteen);
    for (int n = 0; n < 400; ++n) {
      std::vector<uint8_t> b = whole;
      for (int k = 0; k < 4; ++k) b[rng() % b.size()] = uint8_t(rng());
      auto r = psd::read_psd_bytes(b, "x");
      if (!r) {
        EXPECT_FALSE(r.error().message.empty());
      }
    }
  }
}

TEST(PsdReaderBudget, AFileThatWouldNotFitFailsBeforeDecoding) {
  const std::vector<uint8_t> whole = sample_file(false);
  io::set_memory_budget_for_tests(1 << 20);
  auto r = psd::read_psd_bytes(whole, "x");
  io::set_memory_budget_for_tests(0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, FileErrorKind::TooLarge);
  EXPECT_EQ(r.error().message.rfind("needs ", 0), 0u) << r.error().message;
  EXPECT_NE(r.error().message.find(", budget "), std::string::npos);
}

// Appends an empty layer section and a merged image header of the given compression.
std::vector<uint8_t> no_layers_file(uint16_t compression) {
  std::vector<uint8_t> b = header(1, 3, 2, 2, 8, 3);
  psd::put_u32(b, 0);
  psd::put_u32(b, 0);
  psd::put_u32(b, 0);
  psd::put_u16(b, compression);
  b.resize(b.size() + 12, 0);
  return b;
}

TEST(PsdReaderMerged, CompressionsAndChannelCountsAreChecked) {
  EXPECT_EQ(read_error(no_layers_file(4)).message, "image compression 4");
  EXPECT_EQ(read_error(no_layers_file(4)).kind, FileErrorKind::Unsupported);
  // PackBits row counts adding up to less than two bytes a row.
  std::vector<uint8_t> rle = no_layers_file(1);
  EXPECT_EQ(read_error(rle).message, "merged image too short for its size");
  std::vector<uint8_t> two = header(1, 2, 2, 2, 8, 3);
  for (int i = 0; i < 3; ++i) psd::put_u32(two, 0);
  psd::put_u16(two, 0);
  two.resize(two.size() + 8, 0);
  EXPECT_EQ(read_error(two).message, "missing channels");
  // A raw merged image: one layer whose pixels are the samples.
  std::vector<uint8_t> raw = no_layers_file(0);
  for (int i = 0; i < 12; ++i) raw[raw.size() - 12 + i] = uint8_t(i * 20);
  auto r = psd::read_psd_bytes(raw, "Background");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->document.layers[0].pixels()->pixel_at(1, 0), (Rgba16{20 * 257, 100 * 257, 180 * 257, 65535}));
  EXPECT_TRUE(r->document.channels.empty());
}

// A layer record (no mask, one channel list, empty channels) with extra tagged blocks.
// Every channel of such a record is the empty channel of two bytes (or no channels at all).
void put_record(std::vector<uint8_t>& b, const std::string& name, const std::string& blocks,
                std::array<int32_t, 4> rect = {0, 0, 0, 0}, const char* blend = "norm", bool channels = true) {
  for (int32_t v : rect) psd::put_i32(b, v);
  psd::put_u16(b, channels ? 4 : 0);
  for (int16_t id : {-1, 0, 1, 2}) {
    if (!channels) break;
    psd::put_i16(b, id);
    psd::put_u32(b, 2);
  }
  psd::put_text(b, "8BIM");
  psd::put_text(b, blend);
  b.insert(b.end(), {255, 0, 0, 0});
  std::vector<uint8_t> extra;
  psd::put_u32(extra, 0);
  psd::put_u32(extra, 0);
  psd::put_u8(extra, uint8_t(name.size()));
  psd::put_text(extra, name);
  while ((name.size() + 1 + (extra.size() - 9 - name.size())) % 4) extra.push_back(0);
  psd::put_text(extra, blocks);
  psd::put_u32(b, uint32_t(extra.size()));
  b.insert(b.end(), extra.begin(), extra.end());
}

std::string block(const char* key, std::vector<uint8_t> data) {
  std::string s = "8BIM";
  s += key;
  std::vector<uint8_t> len;
  psd::put_u32(len, uint32_t(data.size()));
  s.append(len.begin(), len.end());
  s.append(data.begin(), data.end());
  return s;
}

std::vector<uint8_t> divider(uint32_t type, const char* key = nullptr) {
  std::vector<uint8_t> d;
  psd::put_u32(d, type);
  if (key) {
    psd::put_text(d, "8BIM");
    psd::put_text(d, key);
  }
  return d;
}

// A file of layer records as given (`empty_channels` two-byte channels in all), then a raw merged image of the
// given samples (zeros when none).
std::vector<uint8_t> layered_file(int16_t count, const std::vector<uint8_t>& records, int empty_channels = -1,
                                  uint16_t channels = 3, std::vector<uint8_t> merged = {}) {
  std::vector<uint8_t> b = header(1, channels, 4, 4, 8, 3);
  psd::put_u32(b, 0);
  psd::put_u32(b, 0);
  std::vector<uint8_t> info;
  psd::put_i16(info, count);
  info.insert(info.end(), records.begin(), records.end());
  const int records_n = count < 0 ? -count : count;
  for (int i = 0; i < (empty_channels < 0 ? records_n * 4 : empty_channels); ++i) psd::put_u16(info, 0);
  while (info.size() % 4) info.push_back(0);
  psd::put_u32(b, uint32_t(info.size() + 8));
  psd::put_u32(b, uint32_t(info.size()));
  b.insert(b.end(), info.begin(), info.end());
  psd::put_u32(b, 0);
  psd::put_u16(b, 0);
  if (merged.empty()) merged.assign(16 * channels, 0);
  b.insert(b.end(), merged.begin(), merged.end());
  return b;
}

TEST(PsdReaderLayers, GroupsRebuildFromDividersAndNestingIsLimited) {
  std::vector<uint8_t> recs;
  put_record(recs, "</Layer group>", block("lsct", divider(3)));
  put_record(recs, "a", "");
  put_record(recs, "b", block("luni", {0, 0, 0, 10, 0, 'b', 0, 'e', 0, 'e'}));
  put_record(recs, "g", block("lsct", divider(2, "pass")));
  put_record(recs, "h", block("lsct", divider(1)), {0, 0, 0, 0}, "blah");
  auto r = psd::read_psd_bytes(layered_file(5, recs), "x");
  ASSERT_TRUE(r) << r.error().message;
  const auto& L = r->document.layers;
  ASSERT_EQ(L.size(), 4u);
  EXPECT_EQ(L[0].id, 2u);
  EXPECT_EQ(L[0].parent, std::optional<uint64_t>(1));
  EXPECT_EQ(L[1].name, "bee");
  EXPECT_EQ(L[2].id, 1u);
  EXPECT_FALSE(L[2].parent);
  EXPECT_EQ(*L[2].group(), (Group{true, true}));
  EXPECT_EQ(L[3].id, 4u) << "a group without an end marker takes a fresh id";
  EXPECT_EQ(L[3].blend, BlendMode::Normal);
  EXPECT_EQ(r->document.next_id, 5u);

  // 40 nested groups around one layer: the layer hangs under the group at nesting level 32.
  std::vector<uint8_t> deep;
  for (int i = 0; i < 40; ++i) put_record(deep, "</Layer group>", block("lsct", divider(3)));
  put_record(deep, "inner", "");
  for (int i = 0; i < 40; ++i) put_record(deep, "g", block("lsct", divider(1)));
  auto d = psd::read_psd_bytes(layered_file(81, deep), "x");
  ASSERT_TRUE(d) << d.error().message;
  const Layer& inner = d->document.layers[0];
  // End markers reserved ids 1..40 outermost first; level 32 is id 32.
  EXPECT_EQ(inner.parent, std::optional<uint64_t>(32));
}

TEST(PsdReaderLayers, ForeignBlocksAreCountedInTheReport) {
  std::vector<uint8_t> recs;
  put_record(recs, "fx", block("lfx2", {1}) + block("TySh", {1}) + block("lspf", {0, 0, 0, 0}));
  put_record(recs, "fill", block("SoCo", {1}));
  put_record(recs, "curves", block("curv", {1}) + block("iOpa", {128}), {0, 0, 0, 0}, "lbrn");
  put_record(recs, "out", "", {-1, 0, 2, 2}, "norm", false);
  auto r = psd::read_psd_bytes(layered_file(4, recs, 12), "x");
  ASSERT_TRUE(r) << r.error().message;
  const psd::PsdImportReport& rep = r->report;
  EXPECT_EQ(rep.effects, 1u);
  EXPECT_EQ(rep.text, 1u);
  EXPECT_EQ(rep.layer_options, 0u);
  EXPECT_EQ(rep.adjustments, 2u) << "an empty fill layer counts as an adjustment";
  EXPECT_EQ(rep.fills, 0u);
  EXPECT_EQ(rep.fill_opacity, 1u);
  EXPECT_EQ(rep.outside, 1u);
  EXPECT_FALSE(r->document.layers[1].visible);
  EXPECT_FLOAT_EQ(r->document.layers[2].opacity, 128.0f / 255.0f);
}

TEST(PsdReaderMerged, ANegativeCountWithoutLayersUnmattesTheMergedImage) {
  // Only an end marker: no layer, so the merged image with its transparency is the document.
  std::vector<uint8_t> recs;
  put_record(recs, "</Layer group>", block("lsct", divider(3)));
  std::vector<uint8_t> merged(64, 0);
  for (int c = 0; c < 3; ++c) merged[c * 16] = 191;  // pixel (0, 0) stored at 0.75 in every colour
  merged[48] = 128;                                  // alpha about 0.5
  merged[1] = 191;
  merged[49] = 0;  // pixel (1, 0): alpha 0 leaves the value as stored
  merged[2] = 200;
  merged[50] = 255;
  auto r = psd::read_psd_bytes(layered_file(-1, recs, -1, 4, merged), "Background");
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(r->document.layers.size(), 1u);
  const RasterRgba16& px = *r->document.layers[0].pixels();
  const float a = 128.0f / 255.0f;
  EXPECT_EQ(px.pixel_at(0, 0).r, quantize16(clamp01((191.0f / 255.0f - (1.0f - a)) / a)));
  EXPECT_EQ(px.pixel_at(0, 0).a, 128 * 257);
  EXPECT_EQ(px.pixel_at(1, 0).r, 191 * 257);
  EXPECT_EQ(px.pixel_at(2, 0).r, 200 * 257);
  EXPECT_TRUE(r->document.channels.empty());
}

TEST(PsdReaderLayers, BlendKeysMapToModesAndUnknownKeysToNormal) {
  struct Case {
    const char* key;
    BlendMode mode;
  } cases[] = {{"hue ", BlendMode::Hue}, {"lLit", BlendMode::LinearLight}, {"zzzz", BlendMode::Normal},
               {"pass", BlendMode::Normal}, {"smud", BlendMode::Exclusion}};
  for (const Case& c : cases) EXPECT_EQ(psd::blend_from_key(psd::key_of(c.key)), c.mode) << c.key;
  for (int m = 0; m < BLEND_MODE_COUNT; ++m)
    EXPECT_EQ(psd::blend_from_key(psd::blend_key(BlendMode(m))), BlendMode(m));
}

TEST(PsdReaderDamage, LyingChannelLengthsAndCompressionsFailCleanly) {
  std::vector<uint8_t> whole = sample_file(false);
  // The first record's first channel length lies (far past the end of the file).
  const std::string s(whole.begin(), whole.end());
  size_t ls = 26;
  ls += 4 + be32(whole, ls);
  ls += 4 + be32(whole, ls);
  const size_t first_len = ls + 8 + 2 + 16 + 2 + 2;
  std::vector<uint8_t> lying = whole;
  psd::set_u32(lying, first_len, 0x7FFFFFF0);
  auto r = psd::read_psd_bytes(lying, "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message.rfind("truncated at ", 0), 0u) << r.error().message;
}

}  // namespace

namespace {

// Empty names, empty blocks and empty channel data are reads of zero bytes from a buffer in memory.
TEST(PsdReaderLayers, EmptyNamesAndBlocksReadFromMemory) {
  std::vector<uint8_t> recs;
  put_record(recs, "", block("luni", {}) + block("oVAd", {}));
  auto r = psd::read_psd_bytes(layered_file(1, recs), "x");
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(r->document.layers.size(), 1u);
  EXPECT_EQ(r->document.layers[0].name, "");
  EXPECT_TRUE(r->document.layers[0].is_adjust());
}

// Many small layers are the shape of file where a whole tile per layer dominates: each read layer must take the
// memory of the rows it covers, and its tile must still read as transparent around them.
TEST(PsdReaderLayers, ASmallLayerTakesMemoryForItsRowsOnly) {
  Document d;
  d.width = 64;
  d.height = 64;
  const RasterRgba16 block = from_fn<Rgba16>(64, 64, Rgba16{}, [](uint64_t x, uint64_t y) {
    const bool inside = x >= 20 && x < 28 && y >= 30 && y < 38;
    return inside ? Rgba16{uint16_t(x * 257), uint16_t(y * 257), 0, 65535} : Rgba16{};
  });
  for (uint64_t id = 1; id <= 3; ++id) d.layers.push_back(pixel_layer(id, "small", block));
  const std::vector<uint8_t> bytes = written_bytes(d, false);
  tile_detail::trim_recycled_tiles();  // a recycled buffer is cleared whole
  auto r = psd::read_psd_bytes(bytes, "x");
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(r->document.layers.size(), 3u);
  const size_t page = test_support::page_bytes();
  // Rows 30..37 of a 2 KiB-per-row tile, wherever they fall across pages.
  const size_t most = (8 * TILE_SIDE * sizeof(Rgba16) + page - 1) / page + 1;
  for (const Layer& l : r->document.layers) {
    const RasterRgba16* px = l.pixels();
    ASSERT_TRUE(px);
    ASSERT_EQ(px->tiles.size(), 1u);
    EXPECT_EQ(px->pixel_at(27, 37), (Rgba16{27 * 257, 37 * 257, 0, 65535}));
    EXPECT_EQ(px->pixel_at(28, 37), Rgba16{});
    EXPECT_EQ(px->pixel_at(63, 63), Rgba16{});
    EXPECT_LE(test_support::resident_pages(px->tiles[0].data(), Tile<Rgba16>::BYTES), most);
  }
}

}  // namespace
