// Installs the test seam before the first test, and releases the shared context when the test program ends, so
// that its device is torn down like any other.
#include <gtest/gtest.h>

#include "gpu/context.h"
#include "gpu_testing.h"

namespace {
struct ReleaseContextAtExit : ::testing::Environment {
  void SetUp() override { gpu::testing::install(); }
  void TearDown() override { gpu::testing::reset_slot(); }
};
[[maybe_unused]] auto* const g_env = ::testing::AddGlobalTestEnvironment(new ReleaseContextAtExit);
}  // namespace
