// Escape in the program's window under the test run's X server, with each renderer: the layers panel's blend
// mode list, opened by a click, closes on Escape and leaves the panel as it was, the mode unchanged. The
// screenshots are kept beside the test binary.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "document/document.h"
#include "psd/psd_save.h"

// After the test framework: X11's macros clash with its names.
#include "../test_support.h"
#include "program_window.h"
#include "side_column_screens.h"
#include "x11_shot.h"
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace fs = std::filesystem;

namespace {

using Image = x11shot::Shot;

// The middle of the blend mode box, from its fill (58, 70 under the pointer) above the selected row at the
// panel's right.
int blend_box_y(const Image& s, int row) {
  const auto fill = [&](int y) {
    const x11shot::Rgb c = s.color(s.width - 40, y);
    return c.r == c.g && c.g == c.b && c.r >= 55 && c.r <= 75;
  };
  // The opacity slider's thin track lies between them: the box is the first band at least 16 px high.
  for (int y = row - 40; y > row - 240 && y > 0; --y)
    if (fill(y)) {
      int top = y;
      while (top > 0 && fill(top - 1)) --top;
      if (y - top >= 15) return (top + y) / 2;
      y = top;
    }
  return -1;
}

// The pixels that differ between two screenshots inside [x0, x1) x [y0, y1).
int differing(const Image& a, const Image& b, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const x11shot::Rgb p = a.color(x, y), q = b.color(x, y);
      if (p.r != q.r || p.g != q.g || p.b != q.b) ++n;
    }
  return n;
}

class PopupEscape : public ProgramWindowTest {
 protected:
  PopupEscape() : ProgramWindowTest("popup-escape", Ending::Killed, 50, Homes::PerTest) {}
  void SetUp() override {
    ProgramWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    file_ = home_ / "photo.psd";
    Document d = Document::new_with_layer(RasterRgba16::filled_rgba16(600, 400, Rgba16{60000, 20000, 5000, 65535}),
                                          "Background");
    ASSERT_TRUE(psd::save_document_psd(d, file_, false, std::nullopt));
  }
  fs::path file_;
};

TEST_P(PopupEscape, EscapeClosesTheBlendModeList) {
  start({file_.string()});
  int row = -1;
  auto shot = wait_for(selected_row_settled(row), 120);
  ASSERT_TRUE(shot && row > 0) << "the document's side column never showed its selected row";
  keep(*shot, "start");
  const int box = blend_box_y(*shot, row);
  ASSERT_GT(box, 0) << "no blend mode box above the layer list";
  const int W = shot->width;
  // The pointer rests on the box first, so its hover look is in the screenshot the list is compared with.
  pointer_to(W - 150, box);
  const Image resting = changed_from(*shot, 5).value_or(now());
  button(true);
  button(false);
  const std::optional<Image> open = changed_from(resting);
  ASSERT_TRUE(open) << "the click showed no list";
  keep(*open, "list-open");
  // The list opens over the side column above or below the box.
  const int x0 = W - 330, y0 = 0, x1 = W, y1 = open->height;
  ASSERT_GT(differing(resting, *open, x0, y0, x1, y1), 2000) << "the click showed no list";
  key(XK_Escape, true);
  key(XK_Escape, false);
  const std::optional<Image> closed = changed_from(*open, 10);
  ASSERT_TRUE(closed) << "Escape left the list open";
  keep(*closed, "list-closed");
  EXPECT_EQ(differing(resting, *closed, x0, y0, x1, y1), 0) << "the side column is not as it was before the list";
}

INSTANTIATE_TEST_SUITE_P(Renderers, PopupEscape, ::testing::Values("vulkan", "opengl"));

}  // namespace
