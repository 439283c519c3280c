/*
 * Writes documents with the PSD writer and checks the bytes at the offsets the format gives them.
 * Helpers walk the length-prefixed sections to find the resources and the layer section, and the
 * tests count on from there to records, names, group dividers and the merged image. Further tests
 * cover the size and channel limits, the progress counted into a job and cancellation. Most
 * offsets are sums of the fields before them, so a field added to the writer's output moves the
 * later checks too.
 */
#include <gtest/gtest.h>

#include <string>

#include "psd/psd_decode.h"
#include "psd/psd_format.h"
#include "psd/psd_reader.h"
#include "psd/psd_writer.h"
#include "psd_fixture.h"
#include "raster/job.h"

using namespace psd_test;

namespace {

// The name is five bytes of UTF-8 but three characters, so a test can tell whether the writer
// counts bytes, characters or UTF-16 units.
Document small_rgb() {
  Document d;
  d.width = 8;
  d.height = 6;
  d.layers.push_back(pixel_layer(1, "\xC3\x89t\xC3\xA9", pattern(8, 6, 1)));
  d.next_id = 2;
  return d;
}

// Offset of the layer and mask section.
size_t layer_section(const std::vector<uint8_t>& b) {
  // The header is 26 bytes; two sections follow, each a four-byte length and that many bytes, and
  // both are stepped over.
  size_t at = 26;
  at += 4 + be32(b, at);
  at += 4 + be32(b, at);
  return at;
}

// The data field is an offset into the file's bytes, not a copy, and size leaves out the pad byte.
struct Resource {
  uint16_t id;
  uint32_t size;
  size_t data;
};
// Starts right after the colour mode section, which it takes to be empty (26 + 4), so it suits
// only files where that length is zero.
std::vector<Resource> resources(const std::vector<uint8_t>& b) {
  std::vector<Resource> out;
  size_t at = 26 + 4;
  const size_t end = at + 4 + be32(b, at);
  at += 4;
  while (at < end) {
    EXPECT_EQ(std::string(b.begin() + at, b.begin() + at + 4), "8BIM");
    const uint16_t id = be16(b, at + 4);
    // The resource name is empty and takes two zero bytes, which makes the block header 4 + 2 + 2
    // + 4 = 12 bytes.
    EXPECT_EQ(be16(b, at + 6), 0);
    const uint32_t size = be32(b, at + 8);
    out.push_back({id, size, at + 12});
    // Odd sizes are padded to even: a 49-byte resource moves on by 12 + 49 + 1 = 62.
    at += 12 + size + (size % 2);
  }
  // A wrong size or a missing pad byte makes the walk overshoot the section's end or lose the
  // signature on the way.
  EXPECT_EQ(at, end);
  return out;
}

TEST(PsdWriterLayout, HeaderResourcesAndEightBitLayerSectionOfASmallDocument) {
  Document d = small_rgb();
  // Two resources the document already carries: 1033 must be dropped and 4000 kept. The three
  // bytes of 4000 also exercise the padding.
  d.resources->push_back(ImageResource{1033, {1, 2}});
  d.resources->push_back(ImageResource{4000, {9, 8, 7}});
  const std::vector<uint8_t> b = written_bytes(d, false);
  ASSERT_GT(b.size(), 26u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "8BPS");
  EXPECT_EQ(be16(b, 4), 1);
  for (int i = 6; i < 12; ++i) EXPECT_EQ(b[i], 0);
  EXPECT_EQ(be16(b, 12), 3);
  EXPECT_EQ(be32(b, 14), 6u);
  EXPECT_EQ(be32(b, 18), 8u);
  EXPECT_EQ(be16(b, 22), 8);
  EXPECT_EQ(be16(b, 24), 3);
  EXPECT_EQ(be32(b, 26), 0u);

  const std::vector<Resource> rs = resources(b);
  std::vector<uint16_t> ids;
  for (const Resource& r : rs) ids.push_back(r.id);
  // Comparing the whole list also proves that 1033 is gone. The carried resource comes first, then
  // those the writer adds.
  EXPECT_EQ(ids, (std::vector<uint16_t>{4000, 1057, 1039, 1005}));
  const Resource& version = rs[1];
  EXPECT_EQ(version.size, 49u);
  EXPECT_EQ(b[version.data + 4], 0) << "no merged composite was supplied";
  EXPECT_EQ(b[version.data + 49], 0) << "pad byte";
  EXPECT_EQ(be32(b, rs[3].data), 0x00480000u);

  const size_t ls = layer_section(b);
  const uint32_t section = be32(b, ls);
  const uint32_t info = be32(b, ls + 4);
  EXPECT_EQ(info % 4, 0u);
  // The section holds the four-byte length of the layer info, the info itself and the four-byte
  // zero length of the global mask.
  EXPECT_EQ(section, 4 + info + 4);
  EXPECT_EQ(be32(b, ls + 8 + info), 0u) << "global layer mask information";
  // The record: rectangle of the visible pixels, four channels, Pascal name "_t_", luni with 3 units.
  const size_t rec = ls + 10;
  EXPECT_EQ(int16_t(be16(b, ls + 8)), 1);
  EXPECT_EQ(be32(b, rec), 3u);       // top
  EXPECT_EQ(be32(b, rec + 4), 2u);   // left
  EXPECT_EQ(be32(b, rec + 8), 4u);   // bottom
  EXPECT_EQ(be32(b, rec + 12), 7u);  // right
  EXPECT_EQ(be16(b, rec + 16), 4);
  // Each channel entry takes six bytes, a two-byte id and a four-byte data length; transparency
  // (-1) comes before the colours.
  const int16_t ids_expected[4] = {-1, 0, 1, 2};
  for (int c = 0; c < 4; ++c) EXPECT_EQ(int16_t(be16(b, rec + 18 + 6 * c)), ids_expected[c]);
  // 18 is the rectangle (16) plus the channel count (2), and 24 is four channel entries of six
  // bytes.
  const size_t blend = rec + 18 + 24;
  EXPECT_EQ(std::string(b.begin() + blend, b.begin() + blend + 8), "8BIMnorm");
  EXPECT_EQ(b[blend + 8], 255);
  // Here stands the length of the extra data; inside it follow the mask length at +4, the blending
  // ranges at +8 and the Pascal name at +12.
  const size_t extra = blend + 12;
  EXPECT_EQ(be32(b, extra + 4), 0u) << "no mask";
  EXPECT_EQ(be32(b, extra + 8), 0u) << "blending ranges";
  // Each accented letter becomes one underscore, though it is two bytes in UTF-8. The length byte
  // and three characters fill four bytes, so luni follows without padding.
  EXPECT_EQ(b[extra + 12], 3);
  EXPECT_EQ(std::string(b.begin() + extra + 13, b.begin() + extra + 16), "_t_");
  EXPECT_EQ(std::string(b.begin() + extra + 16, b.begin() + extra + 24), "8BIMluni");
  // A four-byte count and three two-byte units make 10, padded to 12.
  EXPECT_EQ(be32(b, extra + 24), 12u);
  EXPECT_EQ(be32(b, extra + 28), 3u);
  EXPECT_EQ(be16(b, extra + 32), 0xC9);
  EXPECT_EQ(be16(b, extra + 34), 't');
  EXPECT_EQ(be16(b, extra + 36), 0xE9);
}

TEST(PsdWriterLayout, SixteenBitFilesCarryTheLayersInAnLr16Block) {
  const std::vector<uint8_t> b = written_bytes(small_rgb(), true);
  const size_t ls = layer_section(b);
  // These are the two lengths, layer info and global mask, both zero because the layers move to
  // the tagged block after them.
  for (int i = 4; i < 12; ++i) EXPECT_EQ(b[ls + i], 0);
  EXPECT_EQ(std::string(b.begin() + ls + 12, b.begin() + ls + 20), "8BIMLr16");
  // The section length covers the 8 zero bytes, the 8 of signature and key, the block's four-byte
  // length and its contents.
  EXPECT_EQ(be32(b, ls), 8 + 8 + 4 + be32(b, ls + 20));
}

TEST(PsdWriterLayout, NamesAreCutInThePascalStringButWholeInLuni) {
  Document d = small_rgb();
  d.layers[0].name = std::string(300, 'x');
  const std::vector<uint8_t> b = written_bytes(d, false);
  // The same sum as in the first layout test; the 24 holds only while the layer has four channels.
  const size_t extra = layer_section(b) + 10 + 18 + 24 + 12;
  EXPECT_EQ(b[extra + 12], 255);
  // The length byte and 255 characters make 256, a multiple of four, so there is no padding before
  // luni.
  const size_t luni = extra + 12 + 256;
  EXPECT_EQ(std::string(b.begin() + luni, b.begin() + luni + 8), "8BIMluni");
  EXPECT_EQ(be32(b, luni + 12), 300u);
}

TEST(PsdWriterLayout, GroupRecordsComeAsEndMarkerChildrenThenTheGroup) {
  Document d;
  d.width = d.height = 4;
  d.layers.push_back(pixel_layer(2, "lower", pattern(4, 4, 2, false)));
  // Children name the group by id, and the group stands after them in the list, since layers run
  // from bottom to top.
  d.layers.back().parent = 1;
  d.layers.push_back(pixel_layer(3, "upper", pattern(4, 4, 3, false)));
  d.layers.back().parent = 1;
  Layer g;
  g.id = 1;
  g.name = "group";
  g.kind = Group{true, true};
  d.layers.push_back(g);
  d.next_id = 4;
  const std::vector<uint8_t> b = written_bytes(d, false);
  const std::string s(b.begin(), b.end());
  const size_t end_marker = s.find("</Layer group>");
  // The length byte 5 is part of the search because the end marker's own name also contains
  // "group" and comes earlier. The luni copies are UTF-16 and can't match these plain strings.
  const size_t lower = s.find("lower"), upper = s.find("upper"), group = s.find("\x05group");
  ASSERT_NE(end_marker, std::string::npos);
  EXPECT_LT(end_marker, lower);
  EXPECT_LT(lower, upper);
  EXPECT_LT(upper, group);
  // The group record's divider: collapsed (2) and pass-through.
  const size_t lsct = s.find("lsct", group);
  ASSERT_NE(lsct, std::string::npos);
  // From the key, the block's length is at +4, the divider type at +8, and the signature with the
  // blend key at +12.
  EXPECT_EQ(be32(b, lsct + 8), 2u);
  EXPECT_EQ(s.substr(lsct + 12, 8), "8BIMpass");
  EXPECT_EQ(be32(b, s.find("lsct", end_marker) + 8), 3u);
}

TEST(PsdWriterLimits, SizeAndChannelCountAreCheckedBeforeWriting) {
  Document wide;
  wide.width = 30001;
  wide.height = 10;
  char name[] = "/tmp/kestrava-psd-XXXXXX";
  // The name is removed at once, so the file lives only as long as the descriptor and nothing is
  // left behind if the test stops early.
  const int fd = ::mkstemp(name);
  ::unlink(name);
  auto r = psd::write_psd(wide, nullptr, nullptr, false, fd, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "30001×10 px (PSD allows 30000)");
  EXPECT_EQ(psd::file_error_from_psd_write(r.error()).kind, FileErrorKind::TooLarge);
  EXPECT_EQ(::lseek(fd, 0, SEEK_END), 0) << "nothing written";

  Document many;
  many.width = many.height = 2;
  // 53 extra channels, three colours and the transparency that the half-clear composite pixel
  // calls for make 57. Without a composite there are 56, exactly the limit, and the last write
  // succeeds.
  for (int i = 0; i < 53; ++i) many.channels.push_back(Channel{"a", RasterU16::new_constant_plane(2, 2, 0)});
  RasterRgbaF32 comp = RasterRgbaF32::filled(2, 2, RgbaF32{1, 1, 1, 1});
  comp.pixel_mut(1, 1).a = 0.5f;
  auto r2 = psd::write_psd(many, &comp, nullptr, false, fd, std::nullopt);
  ASSERT_FALSE(r2);
  EXPECT_EQ(r2.error().message, "57 channels (PSD allows 56)");
  EXPECT_TRUE(psd::write_psd(many, nullptr, nullptr, false, fd, std::nullopt));
  ::close(fd);
}

TEST(PsdWriterMerged, SaveWritesWhiteRowsAndExportWritesTheComposite) {
  struct Case {
    Mode mode;
    bool sixteen, composite;
    // The compression word before the merged image: 1 for packed rows, 0 for raw samples.
    uint16_t word;
    std::vector<uint16_t> first_samples;  // first sample of every colour channel
  } cases[] = {
      {Mode::Rgb, false, false, 1, {255, 255, 255}},
      {Mode::Lab, false, false, 1, {255, 128, 128}},
      {Mode::Lab, true, false, 1, {65535, 32896, 32896}},
      {Mode::Rgb, true, true, 0, {32768, 0, 65535}},
  };
  // White in Lab is full lightness with neutral a and b: 128 at 8 bits, 128 * 257 = 32896 at 16.
  // The composite's 0.5 becomes 32767.5 and rounds to 32768.
  for (const Case& c : cases) {
    Document d;
    d.width = 3;
    d.height = 2;
    d.mode = c.mode;
    RasterRgbaF32 comp = RasterRgbaF32::filled(3, 2, RgbaF32{0.5f, 0.0f, 1.0f, 1.0f});
    const std::vector<uint8_t> b = written_bytes(d, c.sixteen, c.composite ? &comp : nullptr);
    const size_t ls = layer_section(b);
    const size_t merged = ls + 4 + be32(b, ls);
    ASSERT_EQ(be16(b, merged), c.word);
    const uint64_t rowbytes = 3 * (c.sixteen ? 2 : 1);
    for (size_t ch = 0; ch < 3; ++ch) {
      uint16_t v;
      if (c.word == 0) {
        // Raw planes lie one after another, two rows each: channel 1 at 16 bits starts 2 * 6 = 12
        // bytes after channel 0.
        const size_t at = merged + 2 + ch * 2 * rowbytes;
        v = be16(b, at);
      } else {
        // Packed rows: the first row of channel ch follows the table and the earlier channels' rows.
        size_t at = merged + 2 + 3 * 2 * 2;
        // The table has one two-byte length per row, so channel ch has 2 * ch rows before it, and
        // its own first length is 4 * ch bytes into the table.
        for (size_t k = 0; k < ch * 2; ++k) at += be16(b, merged + 2 + 2 * k);
        std::vector<uint8_t> row = psd::unpack_bits(b.data() + at, be16(b, merged + 2 + 4 * ch), rowbytes);
        v = c.sixteen ? uint16_t((row[0] << 8) | row[1]) : row[0];
      }
      EXPECT_EQ(v, c.first_samples[ch]) << int(c.mode) << " channel " << ch;
    }
    // Thumbnail and version flag only with a composite; an opaque composite gives a positive layer count.
    bool thumb = false;
    for (const Resource& r : resources(b)) {
      if (r.id == 1036) thumb = true;
      if (r.id == 1057) {
        EXPECT_EQ(b[r.data + 4], c.composite ? 1 : 0);
      }
    }
    EXPECT_EQ(thumb, c.composite);
  }
}

TEST(PsdWriterMerged, ThumbnailSizesFollowTheLongerSide) {
  // The longer side goes down to 160: 1000 * 160 / 4000 = 40. Smaller images are not enlarged, and
  // 10000 x 1 keeps a height of 1.
  struct Case {
    uint64_t w, h, tw, th;
  } cases[] = {{4000, 1000, 160, 40}, {100, 50, 100, 50}, {10000, 1, 160, 1}};
  for (const Case& c : cases) {
    Document d;
    d.width = c.w;
    d.height = c.h;
    RasterRgbaF32 comp = RasterRgbaF32::filled(c.w, c.h, RgbaF32{0.2f, 0.4f, 0.6f, 1.0f});
    const std::vector<uint8_t> b = written_bytes(d, false, &comp);
    bool found = false;
    for (const Resource& r : resources(b))
      if (r.id == 1036) {
        found = true;
        EXPECT_EQ(be32(b, r.data), 1u);
        EXPECT_EQ(be32(b, r.data + 4), c.tw);
        EXPECT_EQ(be32(b, r.data + 8), c.th);
        // Bytes per row at three bytes a pixel, rounded up to a multiple of four: a width of 100
        // gives 4 * (303 / 4) = 300.
        EXPECT_EQ(be32(b, r.data + 12), 4 * ((3 * c.tw + 3) / 4));
        // The thumbnail's own fields take 28 bytes, and the JPEG stream starts after them.
        EXPECT_EQ(b[r.data + 28], 0xFF);
        EXPECT_EQ(b[r.data + 29], 0xD8) << "JPEG data";
      }
    EXPECT_TRUE(found);
  }
}

TEST(PsdWriterMerged, TransparencyMakesTheLayerCountNegative) {
  Document d = small_rgb();
  RasterRgbaF32 comp = RasterRgbaF32::filled(8, 6, RgbaF32{1, 1, 1, 1});
  const std::vector<uint8_t> opaque = written_bytes(d, false, &comp);
  // One pixel that is not opaque is enough: the merged image gains a fourth channel and the layer
  // count changes sign, which tells readers that the extra channel is transparency.
  comp.pixel_mut(3, 3).a = 0.25f;
  const std::vector<uint8_t> clear = written_bytes(d, false, &comp);
  EXPECT_EQ(be16(opaque, 12), 3);
  EXPECT_EQ(be16(clear, 12), 4);
  EXPECT_EQ(int16_t(be16(opaque, layer_section(opaque) + 8)), 1);
  EXPECT_EQ(int16_t(be16(clear, layer_section(clear) + 8)), -1);
}

TEST(PsdWriterMerged, AWriteAndARereadCountTheirProgressIntoTheJob) {
  Document d = small_rgb();
  d.layers.push_back(pixel_layer(2, "b", pattern(8, 6, 2)));
  d.layers.push_back(pixel_layer(3, "c", pattern(8, 6, 3)));
  d.next_id = 4;
  auto writing = Job::create();
  char name[] = "/tmp/kestrava-psd-XXXXXX";
  const int fd = ::mkstemp(name);
  ::unlink(name);
  auto r = job::run(writing, false, [&] { return psd::write_psd(d, nullptr, nullptr, false, fd, std::nullopt); });
  ASSERT_TRUE(r);
  // The layers make nine tenths; the merged image's channels bring it on towards the whole.
  EXPECT_GE(writing->progress.load(), 900u);
  EXPECT_LT(writing->progress.load(), 1000u);
  // Seeking to the end gives the file's size; pread then reads from offset 0 whatever the current
  // position is.
  std::vector<uint8_t> bytes(size_t(::lseek(fd, 0, SEEK_END)));
  (void)::pread(fd, bytes.data(), bytes.size(), 0);
  ::close(fd);
  auto reading = Job::create();
  auto back = job::run(reading, false, [&] { return psd::read_psd_bytes(bytes, "x"); });
  ASSERT_TRUE(back);
  EXPECT_EQ(back->document.layers.size(), 3u);
  // The reader stops at exactly nine tenths, so a job's progress of 1000 is not to be waited for
  // as the sign of a finished read.
  EXPECT_EQ(reading->progress.load(), 900u);
  // Without a job nothing is counted and nothing fails.
  EXPECT_TRUE(psd::read_psd_bytes(bytes, "x"));
}

TEST(PsdWriterMerged, ACancelledJobStopsTheWrite) {
  auto job = Job::create();
  // Cancelled before the run starts, so the outcome does not depend on timing. It arrives as an
  // error value, not as an exception.
  job->cancel();
  const Document d = small_rgb();
  char name[] = "/tmp/kestrava-psd-XXXXXX";
  const int fd = ::mkstemp(name);
  ::unlink(name);
  auto r = job::run(job, false, [&] { return psd::write_psd(d, nullptr, nullptr, false, fd, std::nullopt); });
  ::close(fd);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "cancelled");
}

}  // namespace
