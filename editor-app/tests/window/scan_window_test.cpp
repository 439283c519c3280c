// Film conversion in the running program under the test run's X server, with each renderer: a scanned colour
// negative opens, "Convert scanned film" from the command palette turns the canvas into a positive, the
// Brightness slider dragged in the panel moves the conversion's brightness, the eye of the conversion's row in
// the layers panel hides it, Undo brings it back, and the row's menu turns it into pixels.
// Each step is checked on the saved document; the screenshots are kept beside the test binary.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "adjust/scan.h"
#include "document/document.h"
#include "psd/psd_reader.h"
#include "psd/psd_save.h"

// After the test framework: X11's macros clash with its names.
#include "../test_support.h"
#include "program_window.h"
#include "saved_psd.h"
#include "x11_shot.h"
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace fs = std::filesystem;

namespace {

using Image = x11shot::Shot;

uint16_t u16(float v) { return uint16_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 65535.0f)); }

// A colour negative: the orange film base as a 30 px border around a wedge of densities that rise to the right.
Document negative_frame() {
  Document d;
  d.width = 600;
  d.height = 400;
  RasterRgba16 r = RasterRgba16::filled_rgba16(600, 400, Rgba16{0, 0, 0, 65535});
  for (uint64_t y = 0; y < 400; ++y)
    for (uint64_t x = 0; x < 600; ++x) {
      const bool edge = x < 30 || y < 30 || x >= 570 || y >= 370;
      const float t = edge ? 0.0f : float(x - 30) / 540.0f;
      // Base transmittances of an orange mask, darkened by density 0.1 .. 1.6 in every dye layer.
      const float k = std::pow(10.0f, -(edge ? 0.0f : 0.1f + 1.5f * t));
      r.pixel_mut(x, y) = Rgba16{u16(0.85f * k), u16(0.55f * k), u16(0.32f * k), 65535};
    }
  Layer l;
  l.id = 1;
  l.name = "Scan";
  l.kind = std::move(r);
  d.layers.push_back(std::move(l));
  d.next_id = 2;
  d.active = 0;
  return d;
}

x11shot::Rgb canvas_colour(const Image& s) { return s.color(s.width / 3, s.height / 2); }

bool negative_shown(const Image& s) {
  if (s.width < 1000) return false;
  const x11shot::Rgb c = canvas_colour(s);
  return c.r > c.b + 15;
}

// The accent-coloured text in the lower part of the side column, right of the thumbnails (the conversion row's
// label while selected; its small letters are blended into the row, so an orange hue is what is looked for):
// their leftmost x and their middle y.
std::optional<std::pair<int, int>> accent_row(const Image& s) {
  int min_x = s.width, y0 = s.height, y1 = -1;
  for (int y = s.height / 2; y < s.height - 50; ++y)
    for (int x = s.width - 228; x < s.width - 20; ++x) {
      const x11shot::Rgb c = s.color(x, y);
      if (c.r > 130 && c.r - c.b > 60 && c.g - c.b > 25) {
        min_x = std::min(min_x, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
    }
  if (y1 < 0 || y1 - y0 > 20) return std::nullopt;
  return std::make_pair(min_x, (y0 + y1) / 2);
}

// The bottom of the panel's second row of filled accent buttons (the film type, then the lab), or none: the
// sliders follow it, and the buttons and the film list above it must not be dragged across.
std::optional<int> lab_row_bottom(const Image& s) {
  int bands = 0;
  bool in_band = false;
  for (int y = 120; y < s.height / 2; ++y) {
    int n = 0;
    for (int x = s.width - 300; x < s.width - 20; ++x) {
      const x11shot::Rgb c = s.color(x, y);
      if (c.r > 200 && c.g > 130 && c.g < 190 && c.b < 90) ++n;
    }
    const bool filled = n > 30;
    if (filled && !in_band) ++bands;
    if (!filled && in_band && bands == 2) return y;
    in_band = filled;
  }
  return std::nullopt;
}

class ScanWindow : public ProgramWindowTest {
 protected:
  ScanWindow() : ProgramWindowTest("scan", Ending::Killed, 100) {}
  // Starts the program on the document saved as a layered file of that name.
  void start_on(const Document& d, const char* name) {
    file_ = home_ / name;
    ASSERT_TRUE(psd::save_document_psd(d, file_, false, std::nullopt));
    start({file_.string()});
  }
  void keep_now(const std::string& what) {
    if (auto s = x.capture(w_)) keep(*s, what);
  }
  // The palette shown before its field is typed into, and the list filtered before Enter takes its first entry.
  void run_from_palette(const std::string& text) {
    Image before = now();
    x.press(w_, XK_k, {XK_Control_L});
    ASSERT_TRUE(changed_from(before)) << "Ctrl+K showed no palette";
    before = now();
    type(text);
    ASSERT_TRUE(changed_from(before)) << "the palette showed nothing typed";
    key(XK_Return, true);
    key(XK_Return, false);
  }
  std::optional<Document> saved() { return save_and_read_psd(x, w_, file_); }

  fs::path file_;
};

TEST_P(ScanWindow, ConvertAdjustHideUndoAndBake) {
  start_on(negative_frame(), "negative.psd");
  auto shot = wait_for(negative_shown, 90);
  ASSERT_TRUE(shot && negative_shown(*shot)) << "the negative never showed";
  // The canvas as it stays once the opening drew it.
  shot = x.still(w_);
  ASSERT_TRUE(shot);
  keep(*shot, "opened");
  const x11shot::Rgb neg = canvas_colour(*shot);
  // The layers panel gets the room for the conversion's own row: its splitter dragged up.
  {
    const auto first = x.capture(w_);
    ASSERT_TRUE(first);
    x.drag(w_, first->width - 156, 593, 0, -130);
    ASSERT_TRUE(changed_from(*first)) << "the splitter did not move";
  }

  ASSERT_NO_FATAL_FAILURE(run_from_palette("Convert scanned film"));
  shot = wait_for([&](const Image& s) { return accent_row(s).has_value(); }, 30);
  ASSERT_TRUE(shot && accent_row(*shot)) << "no selected film conversion row";
  // The canvas developed with the conversion: its colour leaves the negative's.
  const auto converted_view = [&](const Image& s) {
    const x11shot::Rgb c = canvas_colour(s);
    return accent_row(s).has_value() && !(c.r == neg.r && c.g == neg.g && c.b == neg.b);
  };
  shot = wait_for(converted_view, 60);
  ASSERT_TRUE(shot);
  keep(*shot, "converted");
  const x11shot::Rgb pos = canvas_colour(*shot);
  EXPECT_FALSE(pos.r == neg.r && pos.g == neg.g && pos.b == neg.b) << "the canvas still shows the negative";
  std::optional<Document> d = saved();
  ASSERT_TRUE(d);
  ASSERT_TRUE(d->layers[0].scan) << "no conversion saved";
  const Scan converted = *d->layers[0].scan;
  EXPECT_EQ(converted.film, ScanFilm::GenericColor);

  // The panel sits at the top of the side column: the Brightness slider is the first track under the lab row.
  // Its row is found by dragging across the column's upper part until the saved brightness moves.
  const int W = shot->width;
  // Below the lab row: a drag that starts on a button or the film list would change the conversion instead.
  const std::optional<int> lab = lab_row_bottom(*shot);
  ASSERT_TRUE(lab) << "no film type and lab rows in the panel";
  bool dragged = false;
  for (int y = *lab + 8; y < shot->height / 2 && !dragged; y += 14) {
    // Ctrl+S reaches the program after the drag's release: the file tells what the drag did.
    x.drag(w_, W - 160, y, 60, 0);
    d = saved();
    ASSERT_TRUE(d && d->layers[0].scan);
    dragged = d->layers[0].scan->brightness != converted.brightness;
  }
  ASSERT_TRUE(dragged) << "no slider of the panel answered a drag";
  keep_now("slider");
  EXPECT_GT(d->layers[0].scan->brightness, 0.0f);

  // The eye of the selected conversion row hides the conversion; the canvas shows the negative again.
  auto row = accent_row(*x.capture(w_));
  ASSERT_TRUE(row) << "the conversion row lost its selection";
  Image before = now();
  click_at(row->first - 48, row->second);
  if (auto hidden = changed_from(before)) keep(*hidden, "hidden");
  d = saved();
  ASSERT_TRUE(d && d->layers[0].scan);
  EXPECT_FALSE(d->layers[0].scan_shown);
  // Undo shows it again.
  x.press(w_, XK_z, {XK_Control_L});
  d = saved();
  ASSERT_TRUE(d && d->layers[0].scan);
  EXPECT_TRUE(d->layers[0].scan_shown);

  // The row's menu: the first entry turns the conversion into pixels.
  row = accent_row(*x.capture(w_));
  ASSERT_TRUE(row);
  before = now();
  click_at(row->first + 20, row->second, 3);
  // The menu shown before its entry is clicked.
  auto menu = changed_from(before);
  ASSERT_TRUE(menu);
  keep(*menu, "menu");
  click_at(row->first + 60, row->second + 6);  // the menu opens under the pointer: its first entry
  // Baked, the menu is gone and the layer has no conversion row left.
  ASSERT_TRUE(changed_from(*menu));
  auto baked = wait_for([](const Image& s) { return !accent_row(s); }, 60);
  ASSERT_TRUE(baked);
  keep(*baked, "baked");
  d = saved();
  ASSERT_TRUE(d);
  EXPECT_FALSE(d->layers[0].scan) << "the conversion was not baked";
  const Rgba16 p = d->layers[0].pixels()->pixel_at(300, 200);
  // The negative's middle was a dark orange-brown; the baked positive there is a light, near-neutral tone.
  EXPECT_GT(p.g, 20000);
  EXPECT_LT(std::abs(int(p.r) - int(p.b)), 12000);
}

INSTANTIATE_TEST_SUITE_P(Renderers, ScanWindow, ::testing::Values("vulkan", "opengl"));

}  // namespace
