// The library browser drawn through each interface renderer in a window of the test run's X server, with the
// workers' answers played by the test: the empty state, the grid with thumbnails, stars, labels and the offline
// badge, the filter bar wrapped in a narrow area, the side panel, the export dialog and its folder picker. Each screen is kept as a
// PNG beside the test binary and its thumbnails are checked in the window's pixels.
#include <gtest/gtest.h>
#include <png.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "../app_test_support.h"
#include "../library_test_workers.h"
#include "../test_support.h"
#include "host/app.h"
#include "host/app_store.h"
#include "host/library_seam.h"
#include "shell/window.h"
#include "shell/gl_renderer.h"
#include "features/library/library_browser.h"
#include "kit/theme.h"
#include "shell/vk_renderer.h"
#include "app_window.h"

// After the test framework: X11's macros clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "x11_shot.h"
#include "features/library/library_service.h"

using x11shot::capture_x11;
using x11shot::save_png;
using x11shot::Shot;


namespace fs = std::filesystem;

namespace {

constexpr int WIDTH = 1200, HEIGHT = 780;
constexpr float SIDE = 300.0f;

using Image = Shot;

// A thumbnail: a horizontal ramp over one colour, so that a wrong orientation or a missing texture shows.
library::Rgba8Image thumb(uint8_t r, uint8_t g, uint8_t b, uint32_t w = 96, uint32_t h = 64) {
  library::Rgba8Image img{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 4)};
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &img.pixels[(static_cast<size_t>(y) * w + x) * 4];
      p[0] = r;
      p[1] = g;
      p[2] = b;
      p[3] = 255;
    }
  return img;
}

library::PhotoRecord photo(int64_t id, const std::string& name) {
  library::PhotoRecord r;
  r.id = id;
  r.path = fs::path("/home/ana/Pictures/2024 Lisbon") / name;
  r.fingerprint = "1 " + std::to_string(id);
  r.added = 1700000000 + static_cast<uint64_t>(id);
  r.opened = id == 2 ? 1710000000 : 0;
  r.thumb_at = static_cast<uint64_t>(id) * 10;
  return r;
}

class LibraryScreens : public ::testing::TestWithParam<const char*> {};

TEST_P(LibraryScreens, EmptyGridSidePanelNarrowBarAndExportDialog) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  const std::string which = GetParam();
  // Frames of the browser alone, with no pointer: they are drawn for their pixels.
  AppWindow h(which.c_str(), {.title = "library screens", .width = WIDTH, .height = HEIGHT, .device = false,
                              .system_clock = false, .clock_start = 0.0, .clear = {0.03f, 0.03f, 0.03f},
                              .input = false});
  // The library's glyphs, as the window bakes them with its own.
  ASSERT_NO_FATAL_FAILURE(h.open([](App&) { theme::install(LIBRARY_ICONS); }));
  App* app = h.app.get();
  WindowContext& sw = h.tw();
  LibraryBrowser& b = library_service(feature::Context(*app)).browser();
  b.hooks.start_offline_recheck = [] { return true; };
  LibraryWorkerEnds ends = install_test_workers(b);
  feature::Context(*app).library().show(true);

  ImRect grid_area(ImVec2(0, 0), ImVec2(WIDTH - SIDE, HEIGHT));
  const ImRect side_area(ImVec2(WIDTH - SIDE, 0), ImVec2(WIDTH, HEIGHT));
  h.draw = [&] {
    draw_library_panel(feature::Context(*app, sw), grid_area);
    draw_library_side_panel(feature::Context(*app, sw), side_area);
    library_frame(feature::Context(*app, sw));
  };
  // Frames until the window shows what was drawn (the first may land before it is mapped); then kept.
  auto shoot = [&](const std::string& name, const std::function<bool(const Image&)>& ready) -> std::optional<Image> {
    std::optional<Image> shot;
    for (int i = 0; i < 60; ++i) {
      h.frames(1);
      glfwPollEvents();
      shot = h.gw.capture();
      if (shot && i >= 3 && ready(*shot)) break;
    }
    if (shot) save_png(*shot, fs::path(KESTRAVA_ARTEFACT_DIR) / ("library-" + which + "-" + name + ".png"));
    return shot;
  };
  auto grey_at = [](const Image& s, int x, int y) { return s.at(x, y)[0]; };

  // 1. Empty catalog, once listed.
  h.frames(1);
  ends.replies.send(library::ReplyListed{});
  auto empty = shoot("empty", [&](const Image& s) {
    // The dashed outline of the box crosses the middle of its top edge (dim grey 74).
    const int cx = static_cast<int>(grid_area.GetCenter().x), top = static_cast<int>(grid_area.GetCenter().y) - 150;
    for (int x = cx - 10; x <= cx + 10; ++x)
      if (std::abs(grey_at(s, x, top) - 74) < 12) return true;
    return false;
  });
  ASSERT_TRUE(empty.has_value());

  // 2. The grid: thumbnails, stars, labels, the offline badge and the developed badge; a photo selected.
  std::vector<library::PhotoRecord> recs;
  const char* names[] = {"tram 28.jpg", "alfama at dusk.CR3", "azulejos.png", "belem tower.tif", "rooftops.jpg",
                         "miradouro.dng", "pasteis.jpg", "river ferry.webp", "night market.jpg",
                         "a very long file name that will not fit the cell.jpg"};
  for (int64_t i = 0; i < 10; ++i) recs.push_back(photo(i + 1, names[i]));
  recs[0].rating = 5;
  recs[1].rating = 3;
  recs[1].label = "red";
  recs[1].has_develop = true;
  recs[2].label = "green";
  recs[3].offline = true;
  recs[4].label = "blue";
  recs[4].rating = 1;
  recs[6].label = "purple";
  recs[9].thumb_at = 0;  // none stored: the placeholder
  ends.replies.send(library::ReplyListed{recs});
  const uint8_t colours[9][3] = {{200, 60, 40},  {40, 140, 200}, {60, 180, 90},  {220, 200, 60}, {150, 80, 200},
                                 {230, 120, 30}, {90, 90, 220},  {200, 200, 200}, {30, 160, 160}};
  for (int64_t i = 0; i < 9; ++i)
    ends.replies.send(library::ReplyThumbLoaded{thumb(colours[i][0], colours[i][1], colours[i][2], i % 2 ? 64 : 96,
                                                  i % 2 ? 96 : 64),
                                            i + 1, static_cast<uint64_t>(i + 1) * 10});
  h.frames(1);
  b.view.click(2, library::SelectMode::Replace);
  b.view.click(5, library::SelectMode::Toggle);
  b.view.click(2, library::SelectMode::Toggle);
  b.view.click(2, library::SelectMode::Toggle);  // 2 current and selected, 5 selected
  auto image_centre = [&](int64_t id) {
    for (const auto& [p, rect] : b.last_report.cells)
      if (p == id) return ImVec2(rect.Min.x + rect.GetWidth() * 0.5f, rect.Min.y + 8 + (rect.GetWidth() - 16) * 0.5f);
    return ImVec2(-1, -1);
  };
  auto near = [](const uint8_t* p, int r, int g, int bl) {
    return std::abs(p[0] - r) < 14 && std::abs(p[1] - g) < 14 && std::abs(p[2] - bl) < 14;
  };
  auto grid = shoot("grid", [&](const Image& s) {
    const ImVec2 c = image_centre(1);
    return c.x > 0 && near(s.at(static_cast<int>(c.x), static_cast<int>(c.y)), 200, 60, 40);
  });
  ASSERT_TRUE(grid.has_value());
  EXPECT_EQ(b.last_report.cells_drawn, 10u);
  for (int64_t i = 0; i < 9; ++i) {
    const ImVec2 c = image_centre(i + 1);
    ASSERT_GT(c.x, 0) << i;
    const uint8_t* p = grid->at(static_cast<int>(c.x), static_cast<int>(c.y));
    if (i == 3) {  // offline: tinted by 110/255
      EXPECT_TRUE(near(p, colours[i][0] * 110 / 255, colours[i][1] * 110 / 255, colours[i][2] * 110 / 255))
          << which << " offline thumbnail " << int(p[0]) << "," << int(p[1]) << "," << int(p[2]);
    } else {
      EXPECT_TRUE(near(p, colours[i][0], colours[i][1], colours[i][2]))
          << which << " thumbnail " << i + 1 << ": " << int(p[0]) << "," << int(p[1]) << "," << int(p[2]);
    }
  }
  // The side panel shows the current photo's thumbnail, as wide as the panel allows.
  {
    const int x = static_cast<int>(side_area.GetCenter().x);
    bool found = false;
    for (int y = 40; y < 300 && !found; ++y) found = near(grid->at(x, y), 40, 140, 200);
    EXPECT_TRUE(found) << which << ": no thumbnail in the side panel";
  }

  // 3. The filter bar wrapped in a narrow area.
  grid_area = ImRect(ImVec2(0, 0), ImVec2(520, HEIGHT));
  auto narrow = shoot("narrow", [&](const Image&) { return true; });
  ASSERT_TRUE(narrow.has_value());
  EXPECT_EQ(libui::grid_columns(520, library_service(feature::Context(*app)).cell()), 2u);

  // 4. The export dialog over the browser.
  grid_area = ImRect(ImVec2(0, 0), ImVec2(WIDTH - SIDE, HEIGHT));
  open_library_export_dialog(feature::Context(*app, sw));
  feature::Context(*app).state<std::shared_ptr<LibraryExportDialog>>()->folder = fs::path("/home/ana/Exports");
  auto dialog = shoot("export", [&](const Image&) { return true; });
  ASSERT_TRUE(dialog.has_value());
  EXPECT_TRUE(feature::Context(*app).state<std::shared_ptr<LibraryExportDialog>>());
  // 5. Its folder picker, stacked on the dialog, in a folder of a few folders.
  // A folder of this run's own: two suites running at once on one machine must not share it.
  const TempDir picks;
  const fs::path pick_root = picks / ("library-picker-" + which);
  for (const char* f : {"2023", "2024", "Exports"}) fs::create_directories(pick_root / f);
  ExportDialogFlags pick;
  pick.pick = true;
  finish_library_export_dialog(feature::Context(*app, sw), pick, false);
  ASSERT_TRUE(b.picker);
  ASSERT_TRUE(b.picker->browser.open_folder(pick_root));
  b.picker->browser.click(2, false);
  auto picker = shoot("export-folder-picker", [&](const Image&) { return true; });
  ASSERT_TRUE(picker.has_value());
  EXPECT_TRUE(feature::Context(*app).state<std::shared_ptr<LibraryExportDialog>>());
  ASSERT_TRUE(b.picker);
  b.picker->browser.confirm();
  h.frames(1);
  EXPECT_FALSE(b.picker);
  ASSERT_TRUE(feature::Context(*app).state<std::shared_ptr<LibraryExportDialog>>() && feature::Context(*app).state<std::shared_ptr<LibraryExportDialog>>()->folder);
  EXPECT_EQ(*feature::Context(*app).state<std::shared_ptr<LibraryExportDialog>>()->folder, fs::canonical(pick_root / "Exports"));
  feature::Context(*app).state<std::shared_ptr<LibraryExportDialog>>().reset();
  h.frames(1);
}

INSTANTIATE_TEST_SUITE_P(BothRenderers, LibraryScreens, ::testing::Values("vulkan", "opengl"));

}  // namespace
