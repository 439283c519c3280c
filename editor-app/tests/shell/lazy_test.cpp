#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "shell/lazy.h"
#include "platform/marker.h"
#include "platform/repaint_hook.h"
#include "test_support.h"

namespace fs = std::filesystem;

TEST(LazyValues, StreamSwitch) {
  EXPECT_FALSE(stream_enabled_from(std::string("0")));
  for (const char* v : {"00", "", "1", "off"}) EXPECT_TRUE(stream_enabled_from(std::string(v))) << v;
  EXPECT_TRUE(stream_enabled_from(std::nullopt));
}

// The marker is made once per process, and any App made earlier in this test program has made it already, so
// the checks run in a fresh process of their own (the child runs this test alone from the start).
TEST(LazyValues, RunningMarkerIsMadeOnceAndHeld) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir t;
  const auto check = [&]() -> const char* {
    if (running_marker_if_made()) return "made before the first call";
    const auto& marker = running_marker(t / "Recovery");
    if (!marker) return "not made";
    if (marker->path != t / "Recovery" / (std::to_string(::getpid()) + ".running")) return "wrong name";
    if (running_marker_if_made() != &*marker) return "not the made marker";
    // Later folders are ignored: the value is fixed.
    if (&running_marker(t / "elsewhere") != &marker || fs::exists(t / "elsewhere")) return "made twice";
    // Held: another opener cannot take it, but it can be deleted.
    if (platform::probe_held_file(marker->path) != platform::HeldState::InUse) return "not held";
    if (platform::create_held_file(marker->path)) return "taken twice";
    if (!fs::remove(marker->path)) return "cannot be deleted";
    return nullptr;
  };
  EXPECT_EXIT(
      {
        const char* failure = check();
        if (failure) std::fprintf(stderr, "running marker: %s\n", failure);
        std::error_code ec;
        fs::remove_all(t.path(), ec);  // the child ends without running destructors
        std::_Exit(failure ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

TEST(LazyValues, HeldFileStates) {
  TempDir t;
  EXPECT_EQ(platform::probe_held_file(t / "none.running"), platform::HeldState::Missing);
  {
    auto held = platform::create_held_file(t / "1.running");
    ASSERT_TRUE(held);
  }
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
  if (first) {
    std::thread([] { (*platform::repaint_hook())(); }).join();
    EXPECT_EQ(calls.load(), 1);
  }
}
