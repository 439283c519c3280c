// The app's workers are detached threads, and a test often ends while one still runs (a levels measurement, a
// thumbnail, a driver loading on its first GPU call). Ending the process the ordinary way destroys the
// program's and the drivers' statics under those threads: it crashed in the kernel table, or hung in exit
// while the driver's compiler set itself up. So the test process ends as soon as the last test has finished,
// with its result, and without running static destructors.
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

class EndWithoutStaticTeardown final : public testing::Environment {
 public:
  void TearDown() override {
    const testing::UnitTest& run = *testing::UnitTest::GetInstance();
    const bool passed = run.Passed();
    std::printf("[==========] %d tests ran; %d failed.\n", run.test_to_run_count(), run.failed_test_count());
    std::printf("%s\n", passed ? "[  PASSED  ]" : "[  FAILED  ]");
    std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();
#endif
    std::_Exit(passed ? 0 : 1);
  }
};

[[maybe_unused]] testing::Environment* const registered =
    testing::AddGlobalTestEnvironment(new EndWithoutStaticTeardown);

}  // namespace
