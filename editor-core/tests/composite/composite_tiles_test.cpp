// The part schedule of view composites: which parts run first when the user looks at a rectangle, and that a
// reorder never loses, repeats or misorders a part.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "composite/composite_tiles.h"

namespace {

using gpu::CompositeTiles;
using gpu::ViewPart;

// A 1000 x 600 document in parts of 256: 4 across, 3 down; every base part, then every top part.
CompositeTiles schedule(bool with_base, uint64_t top_margin = 0) {
  CompositeTiles s;
  s.width = 1000;
  s.height = 600;
  s.part_size = 256;
  s.parts_across = 4;
  s.top_margin = top_margin;
  if (with_base)
    for (uint64_t i = 0; i < 12; ++i) s.queue.push_back({ViewPart::Base, i});
  for (uint64_t i = 0; i < 12; ++i) s.queue.push_back({ViewPart::Top, i});
  s.visible_end = s.near_end = s.queue.size();
  s.small_change.assign(12, 0);
  return s;
}

std::vector<uint64_t> indices(const std::vector<ViewPart>& q, size_t from, size_t to) {
  std::vector<uint64_t> out;
  for (size_t i = from; i < to; ++i) out.push_back(q[i].index * 2 + q[i].kind);  // even base, odd top
  return out;
}

TEST(CompositeTiles, VisiblePartsComeFirstNearestTheCentreWithTheBasePartsTheyRead) {
  CompositeTiles s = schedule(true);
  // Visible: the middle of parts 5 and 6 (row 1, columns 1 and 2); centre (512, 384).
  s.requeue_near(PixelRect{300, 300, 724, 468}, PixelRect{0, 0, 1000, 600});
  // The centres of parts 5 (384, 384) and 6 (640, 384) are equally far: list order holds, 5 before 6.
  // No margin: each top part reads only its own base part.
  EXPECT_EQ(indices(s.queue, 0, 4), (std::vector<uint64_t>{10, 11, 12, 13}));
  EXPECT_EQ(s.visible_end, 4u);
  // Near parts: all the others, nearest first; the bottom row is clipped (512..600, centres at y = 556), so
  // parts 9 and 10 come before 1 and 2, and part 7 at the clipped right edge (centre x = 884) before part 4.
  EXPECT_EQ(s.near_end, 24u);
  EXPECT_EQ(s.queue.size(), 24u);
  EXPECT_EQ(indices(s.queue, 4, 12), (std::vector<uint64_t>{18, 19, 20, 21, 2, 3, 4, 5}));
  EXPECT_EQ(indices(s.queue, 12, 16), (std::vector<uint64_t>{14, 15, 8, 9}));
}

TEST(CompositeTiles, ABasePartUnderTwoReadAreasIsQueuedOnceBeforeTheFirst) {
  // A top margin of 40 makes parts 5 and 6 both read base parts 4..7 of row 1 and their neighbours' edges.
  CompositeTiles s = schedule(true, 40);
  s.requeue_near(PixelRect{300, 300, 724, 468}, PixelRect{300, 300, 724, 468});
  std::vector<ViewPart> q(s.queue.begin(), s.queue.begin() + static_cast<std::ptrdiff_t>(s.visible_end));
  // The read area of part 5 (256..512, 256..512) is 0..552 x 0..552, its origin rounded down to the alignment
  // of 256: base parts 0, 1, 2, 4, 5, 6, 8, 9, 10; part 6 then needs only 3, 7 and 11 more.
  EXPECT_EQ(indices(q, 0, q.size()),
            (std::vector<uint64_t>{0, 2, 4, 8, 10, 12, 16, 18, 20, 11, 6, 14, 22, 13}));
  // The same rectangle twice: no near parts.
  EXPECT_EQ(s.near_end, s.visible_end);
}

TEST(CompositeTiles, EdgesAndEndsOfTheQueue) {
  struct Case {
    const char* what;
    PixelRect visible;
    uint64_t position;
    std::vector<uint64_t> first;  // the visible parts' entries
  };
  const Case cases[] = {
      // Touching part 1's right edge at x = 512 does not make part 2 visible.
      {"touching an edge", PixelRect{300, 0, 512, 100}, 0, {3}},
      // Every pending entry done: nothing moves, both ends at the position.
      {"queue done", PixelRect{0, 0, 1000, 600}, 12, {}},
      // Outside the document: no visible part.
      {"outside", PixelRect{2000, 2000, 2100, 2100}, 0, {}},
  };
  for (const Case& c : cases) {
    CompositeTiles s = schedule(false);
    s.position = c.position;
    const std::vector<ViewPart> before = s.queue;
    s.requeue_near(c.visible, c.visible);
    EXPECT_EQ(indices(s.queue, c.position, c.position + c.first.size()), c.first) << c.what;
    EXPECT_EQ(s.visible_end, c.position + c.first.size()) << c.what;
    EXPECT_EQ(s.near_end, s.visible_end) << c.what;
    if (c.position == 12) {
      EXPECT_EQ(s.queue, before) << c.what;
    }
  }
}

TEST(CompositeTiles, ReorderingKeepsEveryPartOnceAndBasesBeforeTheTopPartsReadingThem) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    CompositeTiles s = schedule(true, uint64_t(rng() % 300));
    s.position = rng() % 10;
    for (int k = 0; k < 3; ++k) {
      const uint64_t x0 = rng() % 1000, y0 = rng() % 600;
      const PixelRect v{x0, y0, x0 + rng() % 500, y0 + rng() % 400};
      const PixelRect n{v.x0 > 200 ? v.x0 - 200 : 0, v.y0 > 200 ? v.y0 - 200 : 0, v.x1 + 200, v.y1 + 200};
      const std::vector<ViewPart> before = s.queue;
      s.requeue_near(v, n);
      ASSERT_EQ(s.queue.size(), before.size());
      EXPECT_TRUE(std::equal(before.begin(), before.begin() + s.position, s.queue.begin()));
      std::vector<uint64_t> a = indices(before, 0, before.size()), b = indices(s.queue, 0, s.queue.size());
      std::sort(a.begin(), a.end());
      std::sort(b.begin(), b.end());
      ASSERT_EQ(a, b);
      ASSERT_LE(s.visible_end, s.near_end);
      // A pending base part comes before every pending top part whose read area it meets.
      for (size_t i = s.position; i < s.queue.size(); ++i) {
        if (s.queue[i].kind != ViewPart::Top) continue;
        const PixelRect r = s.part_rect(s.queue[i].index);
        const uint64_t m = s.top_margin;
        const PixelRect area{(r.x0 > m ? r.x0 - m : 0) / 256 * 256, (r.y0 > m ? r.y0 - m : 0) / 256 * 256,
                             std::min<uint64_t>(1000, r.x1 + m), std::min<uint64_t>(600, r.y1 + m)};
        for (size_t j = i + 1; j < s.queue.size(); ++j)
          if (s.queue[j].kind == ViewPart::Base) {
            ASSERT_FALSE(gpu::rects_meet(s.part_rect(s.queue[j].index), area)) << round;
          }
      }
    }
  }
}

TEST(CompositeTiles, QueuedRectsListPendingThenDeferredTopParts) {
  CompositeTiles s = schedule(true);
  s.small_change[11] = 1;
  s.position = 20;  // base parts and top parts 0..7 done
  s.deferred.push_back({ViewPart::Top, 1});
  s.deferred.push_back({ViewPart::Base, 2});
  const std::vector<gpu::QueuedRect> r = s.queued_rects();
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[0], (gpu::QueuedRect{0, 512, 256, 600, 0}));  // part 8, clipped at the bottom
  EXPECT_EQ(r[3], (gpu::QueuedRect{768, 512, 1000, 600, 1}));  // part 11, clipped on both sides
  EXPECT_EQ(r[4], (gpu::QueuedRect{256, 0, 512, 256, 0}));     // deferred part 1
  // Only base parts pending: nothing listed although work remains.
  CompositeTiles b = schedule(true);
  b.queue.resize(12);
  EXPECT_TRUE(b.queued_rects().empty());
}

}  // namespace
