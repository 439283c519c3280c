#include <gtest/gtest.h>

#include "shell/lazy.h"
#include "shell/prof.h"

using namespace std::chrono_literals;
using prof::Clock;

TEST(FrameProfiling, SwitchReadsEitherVariable) {
  EXPECT_FALSE(profiling_enabled_from(std::nullopt, std::nullopt));
  EXPECT_TRUE(profiling_enabled_from(std::string(""), std::nullopt));
  EXPECT_TRUE(profiling_enabled_from(std::nullopt, std::string("")));
  EXPECT_TRUE(profiling_enabled_from(std::string("0"), std::string("1")));
}

TEST(FrameProfiling, SlowFrameLineListsSectionsOfAMillisecondOrMore) {
  const Clock::time_point t0{};
  prof::FrameProfile p(t0);
  p.frame_start(t0, false);
  p.mark("start", t0 + 500us);
  p.mark("jobs", t0 + 30ms);
  p.mark("menus", t0 + 30ms + 900us);
  p.count("parts", 12);
  auto r = p.frame_end(t0 + 45ms, false);
  ASSERT_TRUE(r.slow_frame);
  EXPECT_EQ(*r.slow_frame, "slow frame 45 ms: jobs 30, rest 14 (parts 12)");
  EXPECT_TRUE(r.memory_report_due);  // a new profile reports on its first frame

  // 39 ms: no line; no report again within 5 s.
  p.frame_start(t0 + 1s, false);
  r = p.frame_end(t0 + 1s + 39ms, false);
  EXPECT_FALSE(r.slow_frame);
  EXPECT_FALSE(r.memory_report_due);

  // 40 ms of sections each under 1 ms still writes the line, with an empty list and no notes.
  p.frame_start(t0 + 2s, false);
  for (int i = 1; i <= 50; ++i) p.mark("tiny", t0 + 2s + i * 800us);
  r = p.frame_end(t0 + 2s + 40ms, false);
  ASSERT_TRUE(r.slow_frame);
  EXPECT_EQ(*r.slow_frame, "slow frame 40 ms: ");

  p.frame_start(t0 + 6s, false);
  EXPECT_TRUE(p.frame_end(t0 + 7s + 1ms, false).memory_report_due);
}

TEST(FrameProfiling, WaitLineOnlyWhileThePointerStaysDown) {
  const Clock::time_point t0{};
  prof::FrameProfile p(t0);
  EXPECT_FALSE(p.frame_start(t0, true));
  p.frame_end(t0 + 5ms, true);
  auto w = p.frame_start(t0 + 105ms, true);
  ASSERT_TRUE(w);
  EXPECT_EQ(*w, "waited 100 ms for the next frame while drawing (outside the app's frame: the GPU or the system)");

  p.frame_end(t0 + 110ms, false);  // button released at the frame end
  EXPECT_FALSE(p.frame_start(t0 + 400ms, true));
  p.frame_end(t0 + 405ms, true);
  EXPECT_FALSE(p.frame_start(t0 + 504ms, true));  // 99 ms
}

TEST(FrameProfiling, MarksOutsideAFrameDoNothing) {
  prof::FrameProfile p(Clock::time_point{});
  EXPECT_FALSE(p.in_frame());
  p.mark("worker", Clock::time_point{} + 1s);
  p.count("parts", 3);
  EXPECT_FALSE(p.in_frame());
}

TEST(FrameProfiling, StartUpMilestonesAreWrittenOnceEach) {
  using Lines = std::vector<std::string>;
  prof::Milestones m;
  // The empty window's first frame, then frames without a photo, then the photo's first frame, then more.
  EXPECT_EQ(m.rendered(312.4, false), Lines{"first frame 312 ms"});
  EXPECT_EQ(m.rendered(330, false), Lines{});
  EXPECT_EQ(m.rendered(845.6, true), Lines{"first view 846 ms"});
  EXPECT_EQ(m.rendered(900, true), Lines{});
  // A photo given on the command line can show in the very first frame: both lines at once.
  prof::Milestones both;
  EXPECT_EQ(both.rendered(500, true), (Lines{"first frame 500 ms", "first view 500 ms"}));
}
