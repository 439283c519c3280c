// How failed read-backs of view composites are told: the panels and tools ask in every frame, each frame of a
// drag with a new image, so a failure that goes on is one line, not one a frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canvas/view_readback.h"
#include "log_capture.h"

namespace {

constexpr const char* FAILED_LINE = "GPU: the composite could not be read back (Failed)";

TEST(ViewReadBackFailures, AFailureThatGoesOnIsLoggedOnceUntilAReadBackSucceeds) {
  LogCapture log;
  enum Step { Fails, Succeeds, Window };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    size_t lines;
  } cases[] = {
      {"a drag's frames, each with a new image, all failing", {Fails, Fails, Fails, Fails, Fails}, 1},
      {"a success in between: the next failure is said again", {Fails, Fails, Succeeds, Fails, Fails}, 2},
      {"windows onto part of the document are not failures", {Window, Window, Fails, Window, Fails}, 1},
      {"windows do not end a run of failures either", {Fails, Window, Fails}, 1},
  };
  size_t expected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a read-back that worked, as after any earlier one.
    ReadBackCache fresh;
    ASSERT_TRUE(read_back_cached(fresh, 4, 4, true, 2, 2, [](uint64_t w, uint64_t h) -> gpu::Result<RasterRgbaF32> {
      return RasterRgbaF32::filled_rgba_f32(w, h, RgbaF32{});
    }));
    int reductions = 0;
    for (Step s : c.steps) {
      ReadBackCache cache;  // a new image every frame
      ReduceFn reduce = [&](uint64_t w, uint64_t h) -> gpu::Result<RasterRgbaF32> {
        ++reductions;
        if (s == Succeeds) return RasterRgbaF32::filled_rgba_f32(w, h, RgbaF32{0.5f, 0.25f, 0, 1});
        return fail(gpu::GpuDevelopError::Failed);
      };
      const std::optional<RasterRgbaF32> got = read_back_cached(cache, 40, 30, s != Window, 20, 15, reduce);
      EXPECT_EQ(got.has_value(), s == Succeeds);
      if (got) {
        EXPECT_EQ(got->width, 20u);
        EXPECT_FLOAT_EQ(got->pixel_at(3, 3).r, 0.5f);
      }
    }
    int asked = 0;
    for (Step s : c.steps) asked += s != Window;
    EXPECT_EQ(reductions, asked) << "a window is never reduced; every other request tries again";
    expected += c.lines;
    EXPECT_EQ(log.count(FAILED_LINE), expected);
  }
  // Left as it started, for whatever reads back next in this process.
  ReadBackCache last;
  EXPECT_TRUE(read_back_cached(last, 4, 4, true, 1, 1, [](uint64_t w, uint64_t h) -> gpu::Result<RasterRgbaF32> {
    return RasterRgbaF32::filled_rgba_f32(w, h, RgbaF32{});
  }));
}

}  // namespace
