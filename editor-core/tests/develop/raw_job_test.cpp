#include <gtest/gtest.h>

#include "base/huge_pages.h"
#include "develop/raw_job.h"

// A decode that fails after its planes were made must not keep them for the next photo.
TEST(RawDecodeJob, AFailedDecodeKeepsNoPlanes) {
  RawSource source;
  source.bytes = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{1, 2, 3});
  RawJobSteps steps;
  steps.open = [](const std::vector<uint8_t>&) -> Result<std::pair<uint64_t, uint64_t>, FileError> {
    return std::pair<uint64_t, uint64_t>{64, 64};
  };
  steps.fits = [](uint64_t, uint64_t) { return true; };
  steps.decode = [](const std::vector<uint8_t>&, DecodeKind, bool,
                   const std::atomic<uint32_t>*) -> Result<RawFollowUpInput, FileError> {
    // A plane over the huge-page size, given back to the keeper as a demosaic would before failing.
    const size_t bytes = huge_pages::THRESHOLD * 2;
    void* p = huge_pages::allocate(bytes);
    huge_pages::release(p, bytes);
    EXPECT_GT(huge_pages::kept_bytes(), 0u);
    return fail(FileError{"LibRaw -1: failed", FileErrorKind::Corrupt});
  };
  EXPECT_EQ(raw_decode_job_body(source, DecodeKind{}, steps), nullptr);
  EXPECT_EQ(huge_pages::kept_bytes(), 0u);
}
