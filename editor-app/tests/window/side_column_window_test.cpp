// The side column of a layered file with nested groups and masks, in the program under the test run's X server
// with each renderer: the layers area, the folded area (F7), and a layer dragged onto the delete button with
// XTest, which leaves the document changed (closing then asks about the unsaved changes). Every screenshot is
// kept beside the test binary.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "document/document.h"
#include "psd/psd_save.h"

// After the test framework: X11's macros clash with its names.
#include "../test_support.h"
#include "program_window.h"
#include "side_column_screens.h"
#include "x11_shot.h"
#include <X11/keysym.h>

namespace fs = std::filesystem;

namespace {

using Image = x11shot::Shot;

Layer group_layer(uint64_t id, const char* name, std::optional<uint64_t> parent) {
  Layer l;
  l.id = id;
  l.name = name;
  l.parent = parent;
  l.kind = Group{true, false};
  return l;
}

// Bottom to top: a background, the group "Outer" holding "Inner" (with a mask) holding "Leaf" (with a mask, a
// clipped "Tint" above it), then "Top" with a disabled mask.
Document nested_document() {
  Document d;
  d.width = 600;
  d.height = 400;
  RasterU16 half = RasterU16::new_constant_plane(600, 400, 65535);
  for (uint64_t y = 0; y < 400; ++y)
    for (uint64_t x = 300; x < 600; ++x) half.pixel_mut(x, y) = 0;
  d.layers.push_back(pixel_layer(1, "Background", std::nullopt, Rgba16{50000, 52000, 54000, 65535}));
  d.layers.push_back(pixel_layer(2, "Leaf", 4, Rgba16{60000, 20000, 5000, 65535}));
  d.layers.back().mask = half;
  d.layers.push_back(pixel_layer(3, "Tint", 4, Rgba16{5000, 20000, 60000, 40000}));
  d.layers.back().clipped = true;
  d.layers.back().opacity = 0.6f;
  d.layers.push_back(group_layer(4, "Inner", 5));
  d.layers.back().mask = half;
  d.layers.push_back(group_layer(5, "Outer", std::nullopt));
  d.layers.push_back(pixel_layer(6, "Top", std::nullopt, Rgba16{10000, 50000, 20000, 30000}));
  d.layers.back().mask = half;
  d.layers.back().mask_enabled = false;
  d.layers.back().blend = BlendMode::Multiply;
  d.next_id = 7;
  d.active = 5;
  return d;
}

class SideColumnWindow : public ProgramWindowTest {
 protected:
  SideColumnWindow() : ProgramWindowTest("side-column", Ending::Killed, 50) {}
  void SetUp() override {
    ProgramWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    file_ = home_ / "nested.psd";
    ASSERT_TRUE(psd::save_document_psd(nested_document(), file_, false, std::nullopt));
  }

  fs::path file_;
};

TEST_P(SideColumnWindow, NestedGroupsFoldAndDragOntoDelete) {
  start({file_.string()});
  // The active row ("Top", the first row) is the targeted one: its fill (60) in the list, found at the same place
  // in two screenshots once the list is in place.
  int row_y = -1;
  auto shot = wait_for(selected_row_settled(row_y), 60);
  if (shot && !layers_area_shown(*shot)) keep(*shot, "never-shown");
  ASSERT_TRUE(shot && layers_area_shown(*shot)) << "the document's side column never showed";
  ASSERT_GT(row_y, 0) << "no selected row in the layers list";
  keep(*shot, "nested");
  const int W = shot->width, H = shot->height;
  ASSERT_FALSE(unsaved_mark(*shot)) << "the document shows changes before any";

  // F7 folds the area to its header; again unfolds it.
  x.press(w_, XK_F7);
  auto folded = wait_for([&](const Image& s) { return !s.grey(W - 40, row_y, 60, 2); }, 10);
  ASSERT_TRUE(folded);
  keep(*folded, "folded");
  x.press(w_, XK_F7);
  auto unfolded = wait_for([&](const Image& s) { return s.grey(W - 40, row_y, 60, 2); }, 10);
  ASSERT_TRUE(unfolded) << "F7 did not unfold the layers area";

  // The top row dragged onto the delete button, the last of the action row.
  const int del_x = W - 25, del_y = H - 26 - 6 - 15;
  x.drag(w_, W - 120, row_y, del_x - (W - 120), del_y - row_y);
  auto after = wait_for(unsaved_mark, 20);
  ASSERT_TRUE(after);
  keep(*after, "after-delete");
  ASSERT_TRUE(unsaved_mark(*after)) << "the drag changed nothing";
  // The document has unsaved changes, so a close request asks first instead of ending the program.
  x.request_close(w_);
  auto q = wait_for(question_shown, 20);
  ASSERT_TRUE(q);
  keep(*q, "close-question");
  EXPECT_TRUE(question_shown(*q)) << "no question about the unsaved changes";
  EXPECT_NE(waitpid(pid_, nullptr, WNOHANG), pid_) << "the program closed with unsaved changes";
}

INSTANTIATE_TEST_SUITE_P(Renderers, SideColumnWindow, ::testing::Values("vulkan", "opengl"));

}  // namespace
