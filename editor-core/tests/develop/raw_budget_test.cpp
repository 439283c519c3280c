/*
 * Exercises the checks made before a raw decode: the memory a picture may take, the decode each
 * process value asks for, and whether the bytes at a path still belong to the recorded photo. The
 * first two tests are plain value tables. The third writes a real file, then copies one matching
 * RawSource and changes a single field per failing case, so each refusal has one cause.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "develop/raw_budget.h"
#include "develop/sidecar.h"
#include "io/opened_image.h"
#include "support/temp_folder.h"

namespace {

TEST(RawBudget, BudgetAllowanceAndImageLimits) {
  const uint64_t gib = 1ull << 30;
  EXPECT_EQ(io::max_alloc_for(8 * gib, 10 * gib), 2 * gib);
  EXPECT_EQ(io::max_alloc_for(8 * gib, 1 * gib), 7 * gib);
  // Both limits are inclusive. 30000 x 30000 is 900,000,000 pixels, and 34,200,000,000 /
  // 900,000,000 = 38 bytes each, 8 more than b = 30; a budget one byte smaller fails. In passing
  // rows kind is a filler that is not compared.
  struct Case {
    uint64_t w, h, b, budget;
    bool ok;
    FileErrorKind kind;
    const char* message;
  } cases[] = {
      {0, 4000, 30, 1ull << 40, false, FileErrorKind::Corrupt, "0x4000"},
      {30001, 10, 30, 1ull << 40, false, FileErrorKind::TooLarge, "30001x10 over 30000 px"},
      {30000, 30000, 30, 34200000000ull, true, FileErrorKind::Corrupt, ""},
      {30000, 30000, 30, 34199999999ull, false, FileErrorKind::TooLarge,
       "30000x30000 needs 34200000000 bytes, budget 34199999999"},
      {100, 100, 0, UINT64_MAX, true, FileErrorKind::Corrupt, ""},
  };
  for (const Case& c : cases) {
    auto r = io::check_image_fits(c.w, c.h, c.b, c.budget);
    EXPECT_EQ(r.ok(), c.ok) << c.w << "x" << c.h;
    if (!c.ok) {
      EXPECT_EQ(r.error().kind, c.kind);
      if (c.message) {
        EXPECT_EQ(r.error().message, c.message);
      }
    }
  }
}

TEST(RawBudget, DecodeKindsOfProcesses) {
  Develop d;
  const std::pair<uint8_t, uint32_t> cases[] = {{0, 2}, {1, 2}, {2, 0}, {3, 1}, {4, 1}};
  for (auto [process, choice] : cases) {
    d.process = process;
    EXPECT_EQ(decode_kind_for(d).choice, choice);
    EXPECT_EQ(decode_kind_for(d).quality, 3u);
  }
  // Quality counts for choice 2 but is ignored for choice 1.
  EXPECT_TRUE(decode_kinds_match({2, 3}, {2, 3}));
  EXPECT_FALSE(decode_kinds_match({2, 3}, {2, 1}));
  EXPECT_TRUE(decode_kinds_match({1, 3}, {1, 0}));
  EXPECT_FALSE(decode_kinds_match({0, 3}, {1, 3}));
}

TEST(RawBudget, SourceBytesAreCheckedBeforeTheWholeRead) {
  TempFolder dir;
  const std::string path = (dir.path / "photo.dng").string();
  // Longer than the stretch the fingerprint hashes, so comparing all bytes below also shows that
  // the rest was read.
  std::vector<uint8_t> bytes(3 << 20);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  // The unnamed stream closes at the end of this statement, which flushes the file before it is
  // verified.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  RawSource src;
  src.fingerprint = photo_fingerprint(bytes);
  src.path = path;
  auto ok = verify_source_fingerprint(src);
  ASSERT_TRUE(ok);
  EXPECT_EQ(**ok, bytes);
  // Bytes held in memory are used as they are.
  RawSource held;
  held.bytes = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{1, 2, 3});
  EXPECT_EQ((*verify_source_fingerprint(held))->size(), 3u);
  RawSource none;
  EXPECT_EQ(verify_source_fingerprint(none).error(), "no file");
  // Another file at the path.
  RawSource other = src;
  other.fingerprint = "12 0000000000000000";
  EXPECT_EQ(verify_source_fingerprint(other).error(), path + ": another file");
  // A folder, a pipe and a device are never read.
  const std::string fifo = (dir.path / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a pipe without a writer can block and /dev/zero has no end, so a regression here may
  // show as a hang.
  for (std::string p : {dir.path.string(), fifo, std::string("/dev/zero")}) {
    RawSource s = src;
    s.path = p;
    auto r = verify_source_fingerprint(s);
    EXPECT_FALSE(r) << p;
  }
  RawSource missing = src;
  missing.path = (dir.path / "gone.dng").string();
  EXPECT_NE(verify_source_fingerprint(missing).error().find("gone.dng: "), std::string::npos);
}

}  // namespace
