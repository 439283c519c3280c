// Publishing a new file never replaces an entry: an existing name fails with "file exists" and keeps its
// content, and no temporary file is left either way.
#include <gtest/gtest.h>

#include "platform/atomic_write.h"
#include "support/temp_folder.h"

TEST(PublishNewFile, RefusesAnExistingNameAndLeavesNoTemporary) {
  TempFolder dir;
  const std::vector<uint8_t> bytes = {1, 2, 3};
  ASSERT_TRUE(publish_new_file(dir / "a.dng", bytes));
  EXPECT_EQ(read_whole(dir / "a.dng"), std::string("\1\2\3"));
  write_whole(dir / "b.dng", "keep");
  auto clash = publish_new_file(dir / "b.dng", bytes);
  ASSERT_FALSE(clash);
  EXPECT_TRUE(is_exists_error(clash.error()));
  EXPECT_EQ(read_whole(dir / "b.dng"), "keep");
  auto missing = publish_new_file(dir / "no-such-folder" / "c.dng", bytes);
  ASSERT_FALSE(missing);
  EXPECT_FALSE(is_exists_error(missing.error()));
  size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path)) entries += e.is_regular_file();
  EXPECT_EQ(entries, 2u);
}
