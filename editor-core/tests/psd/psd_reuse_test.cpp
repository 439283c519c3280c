#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../support/temp_folder.h"
#include "psd/psd_format.h"
#include "psd/psd_reader.h"
#include "psd/psd_save.h"
#include "psd_fixture.h"

using namespace psd_test;

namespace {

Document two_layers() {
  Document d;
  d.width = 300;
  d.height = 280;
  d.layers.push_back(pixel_layer(1, "kept", pattern(300, 280, 1)));
  d.layers.back().mask = mask_pattern(300, 280);
  d.layers.push_back(pixel_layer(2, "edited", pattern(300, 280, 2)));
  d.next_id = 3;
  return d;
}

std::vector<uint8_t> file_bytes(const std::filesystem::path& p) {
  const std::string s = read_whole(p);
  return std::vector<uint8_t>(s.begin(), s.end());
}

// Overwrites bytes in place and puts the modification time back, as if the file had not changed.
void tamper_keeping_time(const std::filesystem::path& p, uint64_t at, const std::vector<uint8_t>& bytes) {
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  const int fd = ::open(p.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), off_t(at)), ssize_t(bytes.size()));
  ::close(fd);
  const timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

const PsdPart& chunk_of(const PsdParts& c, size_t index) { return c.list.at(index); }

// The garbage written over a channel: a valid PackBits channel of another colour would also do; plain bytes
// show that they were copied without being looked at.
std::vector<uint8_t> marker(size_t n) { return std::vector<uint8_t>(n, 0xA5); }

TEST(PsdChannelReuse, ASecondSaveCopiesUnchangedChannelsFromTheFileItWroteBefore) {
  for (bool sixteen : {false, true}) {
    TempFolder tmp;
    const auto path = tmp / "d.psd";
    Document d = two_layers();
    auto first = psd::save_document_psd(d, path, sixteen, std::nullopt);
    ASSERT_TRUE(first) << first.error().message;
    ASSERT_TRUE(first->stamped);
    // Layer 1: four components and the mask; layer 2: four components.
    ASSERT_EQ(first->list.size(), 9u);

    // Saving again without an edit gives the same layer and merged data (the embedded profile carries the
    // time it was made, so the comparison starts at the layer section).
    const std::vector<uint8_t> before = file_bytes(path);
    const size_t layers_at = 26 + 4 + 4 + be32(before, 30);
    auto second = psd::save_document_psd(d, path, sixteen, *first);
    ASSERT_TRUE(second);
    const std::vector<uint8_t> again = file_bytes(path);
    ASSERT_EQ(again.size(), before.size());
    size_t diff = layers_at;
    while (diff < before.size() && before[diff] == again[diff]) ++diff;
    EXPECT_EQ(diff, before.size()) << "first difference at " << diff;

    // Mark one channel of each layer in the file, keeping its length and time, then edit the second layer:
    // the first layer's channel is copied as it stands in the file, the edited layer's is encoded afresh.
    const PsdPart& kept = chunk_of(*second, 1);
    const PsdPart& edited = chunk_of(*second, 6);
    tamper_keeping_time(path, kept.offset + 2, marker(8));
    tamper_keeping_time(path, edited.offset + 2, marker(8));
    d.layers[1].pixels()->pixel_mut(150, 150).r ^= 0x1234;
    auto third = psd::save_document_psd(d, path, sixteen, *second);
    ASSERT_TRUE(third) << third.error().message;
    const std::vector<uint8_t> after = file_bytes(path);
    const PsdPart& kept3 = chunk_of(*third, 1);
    const PsdPart& edited3 = chunk_of(*third, 6);
    EXPECT_EQ(std::vector<uint8_t>(after.begin() + kept3.offset + 2, after.begin() + kept3.offset + 10), marker(8));
    EXPECT_NE(std::vector<uint8_t>(after.begin() + edited3.offset + 2, after.begin() + edited3.offset + 10), marker(8));
    // The mask of the kept layer is copied too (its tiles are the same).
    EXPECT_EQ(chunk_of(*third, 4).length, chunk_of(*second, 4).length);
  }
}

TEST(PsdChannelReuse, AFileRewrittenSinceTheLastSaveLendsNothing) {
  TempFolder tmp;
  const auto path = tmp / "d.psd";
  const Document d = two_layers();
  auto first = psd::save_document_psd(d, path, false, std::nullopt);
  ASSERT_TRUE(first);
  // Another program puts another document of the same kind at the path.
  Document other = two_layers();
  other.layers[0].kind = pattern(300, 280, 7);
  other.layers[1].kind = pattern(300, 280, 8);
  ASSERT_TRUE(psd::save_document_psd(other, path, false, std::nullopt));
  struct Case {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"rewritten", [] {}},
      {"truncated", [&] { ASSERT_EQ(::truncate(path.c_str(), 1000), 0); }},
  };
  for (const Case& c : cases) {
    c.change();
    auto again = psd::save_document_psd(d, path, false, *first);
    ASSERT_TRUE(again) << c.what << ": " << again.error().message;
    auto r = psd::read_psd(path, "x");
    ASSERT_TRUE(r) << c.what;
    for (size_t i = 0; i < 2; ++i)
      for (uint64_t y = 0; y < 280; y += 9)
        for (uint64_t x = 0; x < 300; x += 7) {
          const Rgba16 want = d.layers[i].pixels()->pixel_at(x, y);
          if (want.a < 129) continue;
          ASSERT_EQ(r->document.layers[i].pixels()->pixel_at(x, y).r, uint16_t(psd::sample8_of16(want.r) * 257))
              << c.what << " layer " << i << " at " << x << "," << y;
        }
    ASSERT_TRUE(psd::save_document_psd(other, path, false, std::nullopt));
  }
}

TEST(PsdChannelReuse, ChunksOfAnotherDepthOrAnUnstampedListAreNotUsed) {
  TempFolder tmp;
  const auto path = tmp / "d.psd";
  const Document d = two_layers();
  auto eight = psd::save_document_psd(d, path, false, std::nullopt);
  ASSERT_TRUE(eight);
  auto sixteen = psd::save_document_psd(d, path, true, *eight);
  ASSERT_TRUE(sixteen);
  auto r = psd::read_psd(path, "x");
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->sixteen_bit);
  EXPECT_EQ(r->document.layers[0].pixels()->pixel_at(100, 100), d.layers[0].pixels()->pixel_at(100, 100));
  PsdParts unstamped = *sixteen;
  unstamped.stamped = false;
  const int fd = ::open(path.c_str(), O_RDONLY);
  EXPECT_FALSE(psd::previous_file_matches(fd, unstamped));
  EXPECT_TRUE(psd::previous_file_matches(fd, *sixteen));
  ::close(fd);
}

}  // namespace
