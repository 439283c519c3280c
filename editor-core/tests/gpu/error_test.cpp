// GPU failures in the shape files report them: each kind's FileError message and kind.
#include <gtest/gtest.h>

#include "gpu/error.h"

namespace {

TEST(GpuError, BecomesTheFileErrorOfItsKind) {
  struct Case {
    gpu::GpuDevelopError e;
    const char* message;
    FileErrorKind kind;
  };
  for (const Case& c : {Case{gpu::GpuDevelopError::Unavailable, "GPU: Unavailable", FileErrorKind::NoGpu},
                        Case{gpu::GpuDevelopError::TooLarge, "GPU: TooLarge", FileErrorKind::GpuTooLarge},
                        Case{gpu::GpuDevelopError::Failed, "GPU: Failed", FileErrorKind::RawDevelop},
                        Case{gpu::GpuDevelopError::Cancelled, "GPU: Cancelled", FileErrorKind::Cancelled}}) {
    const FileError f = gpu::file_error_from_gpu(c.e);
    EXPECT_EQ(f.message, c.message);
    EXPECT_EQ(f.kind, c.kind) << c.message;
  }
  // The kinds' UI keys as the user sees them.
  EXPECT_STREQ(file_error_key(gpu::file_error_from_gpu(gpu::GpuDevelopError::Failed).kind), "err.raw_develop");
  EXPECT_STREQ(file_error_key(gpu::file_error_from_gpu(gpu::GpuDevelopError::Unavailable).kind), "err.no_gpu");
}

}  // namespace
