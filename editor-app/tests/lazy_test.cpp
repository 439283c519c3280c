/*
 * Checks values that are settled by the first call and then kept, and the held files that the
 * running marker is built on. The marker and the repaint hook outlive the test that sets them, so
 * order matters: the marker test has to be the first in its process to ask for one, while the hook
 * test allows for an earlier hook.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <thread>

#include "lazy.h"
#include "platform/marker.h"
#include "platform/repaint_hook.h"
#include "test_support.h"

namespace fs = std::filesystem;

TEST(LazyValues, StreamSwitch) {
  EXPECT_FALSE(stream_enabled_from(std::string("0")));
  // Only the exact text "0" switches streaming off; "00" and "off" both leave it on.
  for (const char* v : {"00", "", "1", "off"}) EXPECT_TRUE(stream_enabled_from(std::string(v))) << v;
  EXPECT_TRUE(stream_enabled_from(std::nullopt));
}

TEST(LazyValues, RunningMarkerIsMadeOnceAndHeld) {
  TempDir t;
  const auto& marker = running_marker(t / "Recovery");
  ASSERT_TRUE(marker);
  EXPECT_EQ(marker->path, t / "Recovery" / (std::to_string(::getpid()) + ".running"));
  EXPECT_EQ(running_marker_if_made(), &*marker);
  // Later folders are ignored: the value is fixed.
  EXPECT_EQ(&running_marker(t / "elsewhere"), &marker);
  EXPECT_FALSE(fs::exists(t / "elsewhere"));
  // Held: another opener cannot take it, but it can be deleted.
  EXPECT_EQ(platform::probe_held_file(marker->path), platform::HeldState::InUse);
  EXPECT_FALSE(platform::create_held_file(marker->path));
  EXPECT_TRUE(fs::remove(marker->path));
}

TEST(LazyValues, HeldFileStates) {
  TempDir t;
  EXPECT_EQ(platform::probe_held_file(t / "none.running"), platform::HeldState::Missing);
  {
    auto held = platform::create_held_file(t / "1.running");
    ASSERT_TRUE(held);
  }
  // The inner scope has dropped the hold but left the file, so the probe answers Free, not
  // Missing.
  EXPECT_EQ(platform::probe_held_file(t / "1.running"), platform::HeldState::Free);
}

TEST(LazyValues, TotalMemoryIsKnownHere) {
  ASSERT_TRUE(total_ram_mib());
  EXPECT_GT(*total_ram_mib(), 0u);
}

TEST(LazyValues, RepaintHookKeepsTheFirstValue) {
  static std::atomic<int> calls{0};
  const bool first = platform::set_repaint_hook([] { calls += 1; });
  const bool second = platform::set_repaint_hook([] { calls += 100; });
  EXPECT_FALSE(second);
  ASSERT_NE(platform::repaint_hook(), nullptr);
  // If a hook was already in place, calling it would not touch this counter.
  if (first) {
    std::thread([] { (*platform::repaint_hook())(); }).join();
    EXPECT_EQ(calls.load(), 1);
  }
}
