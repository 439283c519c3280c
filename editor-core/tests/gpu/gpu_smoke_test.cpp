/*
 * Checks that the kernel table holds exactly 102 entries.
 */
#include <gtest/gtest.h>

#include "gpu/kernels.h"

TEST(GpuSmoke, Builds) { EXPECT_EQ(gpu::kernel_table().size(), 102u); }
