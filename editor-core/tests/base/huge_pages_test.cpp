#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "base/huge_pages.h"

// The two allocators differ only in where a freed large block goes: a working plane's block is kept for the next
// plane of its size, a lasting image's block goes back to the system. Small blocks are never kept.
TEST(HugePages, FreedBlocksAreKeptOnlyForWorkingPlanes) {
  huge_pages::trim();
  const size_t large = huge_pages::THRESHOLD / sizeof(float) + 1;
  struct Case {
    const char* name;
    bool lasting;
    size_t elements;
    bool kept;
  };
  const Case cases[] = {
      {"working plane, large", false, large, true},
      {"working plane, small", false, 1000, false},
      {"lasting image, large", true, large, false},
      {"lasting image, small", true, 1000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    huge_pages::trim();
    if (c.lasting) {
      std::vector<float, huge_pages::LastingAllocator<float>> v(c.elements);
      v.back() = 1.0f;
    } else {
      std::vector<float, huge_pages::Allocator<float>> v(c.elements);
      v.back() = 1.0f;
    }
    EXPECT_EQ(huge_pages::kept_bytes() > 0, c.kept);
  }
  huge_pages::trim();
}

// A lasting image may take a kept block; giving it back must not keep it a second time.
TEST(HugePages, ALastingImageTakesAKeptBlockAndReturnsIt) {
  huge_pages::trim();
  const size_t n = huge_pages::THRESHOLD / sizeof(float) + 1;
  const float* first = nullptr;
  {
    std::vector<float, huge_pages::Allocator<float>> plane(n);
    first = plane.data();
  }
  ASSERT_GT(huge_pages::kept_bytes(), 0u);
  {
    std::vector<float, huge_pages::LastingAllocator<float>> image(n);
    EXPECT_EQ(image.data(), first);
    EXPECT_EQ(huge_pages::kept_bytes(), 0u);
  }
  EXPECT_EQ(huge_pages::kept_bytes(), 0u);
}

// A large block of a size nothing kept has: kept blocks are given back until they cover it (the smallest that does
// alone, else the largest first), and the others stay for blocks of their own sizes. Sizes go up to whole 2 MiB.
TEST(HugePages, ABlockOfANewSizeGivesBackKeptBlocksThatCoverIt) {
  const size_t mb = size_t{1} << 20;
  using Plane = std::vector<char, huge_pages::Allocator<char>>;
  struct Case {
    const char* name;
    size_t request_mb;
    size_t kept_mb;  // of the 4 + 8 + 12 MiB kept before, while the new block lives
  };
  const Case cases[] = {
      {"a kept block of the size", 8, 4 + 12},
      {"a kept block of the rounded size", 7, 4 + 12},
      {"the smallest block that covers it", 10, 4 + 8},
      {"none covers it: the largest first until they do", 18, 4},
      {"more than all of them", 40, 0},
      {"a small block keeps them all", 3, 4 + 8 + 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    huge_pages::trim();
    {
      Plane a(4 * mb), b(8 * mb), d(12 * mb);
      a.back() = b.back() = d.back() = 1;
    }
    ASSERT_EQ(huge_pages::kept_bytes(), 24 * mb);
    Plane p(c.request_mb * mb);
    p.back() = 1;
    EXPECT_EQ(huge_pages::kept_bytes(), c.kept_mb * mb);
  }
  huge_pages::trim();
}

// A pass gives back the pages of a plane it has read while its neighbours still need theirs: only the pages wholly
// inside the range go (they read as zeros and are no longer resident), and no byte outside it changes, on either
// side of a range that starts and ends inside a page.
TEST(HugePages, DiscardGivesBackOnlyThePagesWhollyInsideTheRange) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t bytes = huge_pages::THRESHOLD + 8 * page;
  auto* block = static_cast<unsigned char*>(huge_pages::allocate(bytes));
  std::memset(block, 0xAB, bytes);
  const size_t from = 2 * page + 100, to = 6 * page + 100;  // pages 3, 4 and 5 lie wholly inside
  huge_pages::discard(block + from, to - from);
  std::vector<unsigned char> resident((bytes + page - 1) / page);
  ASSERT_EQ(mincore(block, bytes, resident.data()), 0);
  for (size_t p = 3; p < 6; ++p) EXPECT_EQ(resident[p] & 1, 0) << "page " << p;
  size_t changed_outside = 0, kept_inside = 0;
  for (size_t i = 0; i < bytes; ++i) {
    const bool whole_page_inside = i >= 3 * page && i < 6 * page;
    if (whole_page_inside) kept_inside += block[i] != 0;
    else changed_outside += block[i] != 0xAB;
  }
  EXPECT_EQ(changed_outside, 0u);
  EXPECT_EQ(kept_inside, 0u);
  huge_pages::discard(block + page + 1, page - 2);  // inside one page: nothing goes
  EXPECT_EQ(block[page + 1], 0xAB);
  huge_pages::release(block, bytes);
  huge_pages::trim();
}
