// The software device's thread count: two a core up to its limit, and a setting the user made is kept.
#include <gtest/gtest.h>
#include <sched.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "gpu/software_threads.h"
#include "platform/threads.h"

namespace {

TEST(SoftwareThreads, TwoACoreUpToTheDevicesLimit) {
  const std::pair<uint32_t, uint32_t> cases[] = {{0, 2}, {1, 2}, {2, 4}, {15, 30}, {16, 32}, {17, 32}, {128, 32}};
  for (auto [cores, threads] : cases) EXPECT_EQ(gpu::software_device_threads(cores), threads) << cores << " cores";
}

// The environment as it was, put back whatever the test does.
struct KeptSetting {
  std::optional<std::string> was;
  KeptSetting() {
    if (const char* v = std::getenv("LP_NUM_THREADS")) was = v;
  }
  ~KeptSetting() {
    if (was)
      setenv("LP_NUM_THREADS", was->c_str(), 1);
    else
      unsetenv("LP_NUM_THREADS");
  }
};

TEST(SoftwareThreads, SetWhenUnsetOrEmptyAndAUsersSettingIsKept) {
  KeptSetting keep;
  const std::string ours = std::to_string(gpu::software_device_threads(platform::usable_processor_count()));
  unsetenv("LP_NUM_THREADS");
  gpu::set_software_device_threads();
  ASSERT_NE(std::getenv("LP_NUM_THREADS"), nullptr);
  EXPECT_EQ(std::string(std::getenv("LP_NUM_THREADS")), ours);
  // Empty is no setting: the device would take its default.
  setenv("LP_NUM_THREADS", "", 1);
  gpu::set_software_device_threads();
  EXPECT_EQ(std::string(std::getenv("LP_NUM_THREADS")), ours);
  setenv("LP_NUM_THREADS", "7", 1);
  gpu::set_software_device_threads();
  EXPECT_EQ(std::string(std::getenv("LP_NUM_THREADS")), "7");
}

// A process pinned to fewer processors than the machine has (taskset) sizes the device by those it may use.
TEST(SoftwareThreads, APinnedProcessCountsOnlyItsProcessors) {
  cpu_set_t was;
  ASSERT_EQ(sched_getaffinity(0, sizeof was, &was), 0);
  if (CPU_COUNT(&was) < 2) GTEST_SKIP() << "one processor only";
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &was)) {
      CPU_SET(c, &one);
      break;
    }
  KeptSetting keep;
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(platform::usable_processor_count(), 1u);
  unsetenv("LP_NUM_THREADS");
  gpu::set_software_device_threads();
  const char* set = std::getenv("LP_NUM_THREADS");
  ASSERT_EQ(sched_setaffinity(0, sizeof was, &was), 0);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(std::string(set), "2");
}

}  // namespace
