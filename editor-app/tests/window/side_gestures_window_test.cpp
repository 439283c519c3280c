// Gestures on the side column of the program under the test run's X server, with each renderer, checked on the
// document after it is saved and read back: a layer dragged into a group (the drop indicator shown while it is
// held), a layer renamed by a double click and typing, and a channel Ctrl-clicked into the selection, which
// is saved as an alpha channel. Every screenshot is kept beside the test binary.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "document/document.h"
#include "psd/psd_reader.h"
#include "psd/psd_save.h"

// After the test framework: X11's macros clash with its names.
#include "../test_support.h"
#include "program_window.h"
#include "side_column_screens.h"
#include "saved_psd.h"
#include "x11_shot.h"
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace fs = std::filesystem;

namespace {

using Image = x11shot::Shot;

// Bottom to top: "Background", the group "Folder" holding "Inside", then "Top" (active).
Document small_stack() {
  Document d;
  d.width = 600;
  d.height = 400;
  d.layers.push_back(pixel_layer(1, "Background", std::nullopt, Rgba16{50000, 52000, 54000, 65535}));
  d.layers.push_back(pixel_layer(2, "Inside", 3, Rgba16{60000, 20000, 5000, 65535}));
  Layer g;
  g.id = 3;
  g.name = "Folder";
  g.kind = Group{true, false};
  d.layers.push_back(std::move(g));
  d.layers.push_back(pixel_layer(4, "Top", std::nullopt, Rgba16{10000, 50000, 20000, 40000}));
  d.next_id = 5;
  d.active = 3;
  return d;
}

// The middle of the second channel row (Red, under the composite row): rows are 44 px high under the tabs, and
// the first row is found as the first line below the tabs where the panel's fill (38 or 43) gives way.
int red_row_y(const Image& s, int tabs_y) {
  for (int y = tabs_y + 20; y < s.height - 100; ++y) {
    const x11shot::Rgb c = s.color(s.width - 40, y);
    if (c.r != c.g || c.g != c.b || (c.r != 38 && c.r != 43 && c.r != 36)) return y + 44 + 22;
  }
  return -1;
}

const Layer* by_name(const Document& d, const std::string& name) {
  for (const Layer& l : d.layers)
    if (l.name == name) return &l;
  return nullptr;
}

class SideGestures : public ProgramWindowTest {
 protected:
  SideGestures() : ProgramWindowTest("side-gestures", Ending::Killed, 50, Homes::PerTest) {}
  void SetUp() override {
    ProgramWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    file_ = home_ / "stack.psd";
    ASSERT_TRUE(psd::save_document_psd(small_stack(), file_, false, std::nullopt));
  }
  // A key tap needs no pause between its press and release either.
  void tap(KeySym k) {
    key(k, true);
    key(k, false);
  }
  // Saves (Ctrl+S) and reads the file back once it was written again.
  std::optional<Document> saved_document() { return save_and_read_psd(x, w_, file_); }

  fs::path file_;
};

TEST_P(SideGestures, DragIntoAGroupRenameAndChannelCtrlClick) {
  start({file_.string()});
  // The active row ("Top", the first row) has the selected fill (60), found at the same place in two screenshots
  // once the list is in place; the rows are 50 px high with 2 px between them, top first: Top, Folder, Inside,
  // Background.
  int top_row = -1;
  auto shot = wait_for(selected_row_settled(top_row), 120);
  ASSERT_TRUE(shot && layers_area_shown(*shot)) << "the document's side column never showed";
  ASSERT_GT(top_row, 0) << "no selected row in the layers list";
  keep(*shot, "start");
  const int W = shot->width;
  const int folder_row = top_row + 52;

  // "Top" dragged onto the middle of the group's row: held there, the drop indicator shows; let go, it is
  // inside the group.
  Image before = *shot;
  pointer_to(W - 120, top_row);
  button(true);
  for (int i = 1; i <= 10; ++i) pointer_to(W - 120, top_row + (folder_row - top_row) * i / 10);
  if (auto held = changed_from(before)) keep(*held, "drop-indicator");
  before = now();
  button(false);
  if (auto dropped = changed_from(before)) keep(*dropped, "dropped");
  std::optional<Document> d = saved_document();
  ASSERT_TRUE(d) << "the saved file could not be read";
  const Layer* top = by_name(*d, "Top");
  const Layer* folder = by_name(*d, "Folder");
  ASSERT_TRUE(top && folder);
  EXPECT_EQ(top->parent, std::optional<uint64_t>(folder->id)) << "the dragged layer is not inside the group";

  // A click selects the bottom row's layer; a double click on its name, a new name typed over the selected one,
  // Enter. The two clicks go one right after the other: the program times them by when they came, well within
  // the double-click time.
  const int bottom_row = top_row + 3 * 52;  // Folder, Top, Inside, Background
  click_at(W - 150, bottom_row);
  ASSERT_TRUE(wait_for([&](const Image& s) { return selected_row(s) == bottom_row; }, 30))
      << "the click did not select the bottom row";
  before = now();
  for (int i = 0; i < 2; ++i) {
    button(true);
    button(false);
  }
  type("Base");
  if (auto typing = changed_from(before)) keep(*typing, "rename");
  tap(XK_Return);
  // The rename is an unsaved change again.
  auto renamed = wait_for(unsaved_mark, 30);
  ASSERT_TRUE(renamed && unsaved_mark(*renamed)) << "the rename changed nothing";
  keep(*renamed, "renamed");
  d = saved_document();
  ASSERT_TRUE(d);
  EXPECT_TRUE(by_name(*d, "Base")) << "the rename did not reach the document";
  EXPECT_FALSE(by_name(*d, "Background"));

  // The Channels tab (beside Layers, above the blend row), then Ctrl+click on the Red row loads the red channel
  // as the selection; saved as a channel through the command palette, it reaches the file.
  before = now();
  click_at(W - 214, top_row - 144);
  shot = changed_from(before);
  ASSERT_TRUE(shot);
  keep(*shot, "channels");
  const int red_row = red_row_y(*shot, top_row - 144);
  ASSERT_GT(red_row, 0) << "no channel rows under the tabs";
  // Ctrl is down before the press and up after the release; the program hands each change over in order.
  before = *shot;
  pointer_to(W - 150, red_row);
  key(XK_Control_L, true);
  button(true);
  button(false);
  key(XK_Control_L, false);
  // The selection's outline moves on its own: the first screenshot that differs is the one kept.
  if (auto selected = wait_for([&](const Image& s) { return s.rgb != before.rgb; }, 30))
    keep(*selected, "channel-selection");
  before = now();
  x.press(w_, XK_k, {XK_Control_L});
  // The palette shown before its field is typed into.
  ASSERT_TRUE(changed_from(before)) << "Ctrl+K showed nothing";
  before = now();
  type("Save selection as channel");
  if (auto palette = changed_from(before)) keep(*palette, "palette");
  tap(XK_Return);
  // The channel saved is an unsaved change.
  ASSERT_TRUE(wait_for(unsaved_mark, 30));
  d = saved_document();
  ASSERT_TRUE(d);
  ASSERT_EQ(d->channels.size(), 1u) << "the Ctrl+click loaded no selection";
  // Red of the composite: "Inside" (red 60000) under "Top" (red 10000 at alpha 40000), about 0.45.
  const uint16_t v = d->channels[0].plane.pixel_at(300, 200);
  EXPECT_GT(v, uint16_t(0.40 * 65535));
  EXPECT_LT(v, uint16_t(0.50 * 65535));
}

// A burst of input sent with nothing between its events lands between two of the program's frames: a press, the
// motion and a release still drag from where the press was (the layer goes into the group, where a click at the
// end would only have selected the group), and a click, then a double click, a name typed and Enter, rename a
// layer with every key taken.
TEST_P(SideGestures, InputSentInOneBurstIsTakenWhole) {
  start({file_.string()});
  // The list in place: the selected row found at the same place twice.
  int top_row = -1;
  auto shot = wait_for(selected_row_settled(top_row), 120);
  ASSERT_TRUE(shot && top_row > 0) << "the document's side column never showed its selected row";
  const int W = shot->width;
  const int folder_row = top_row + 52;
  // Each burst leaves together at its sync().
  const WindowUser u = x.user();
  const auto g = x.geometry(w_);
  const auto at = [&](int wx, int wy) { u.pointer(g[0] + wx, g[1] + wy, false); };
  const auto press = [&](bool down) { u.button(down, 1, false); };
  const auto keys = [&](KeySym k, bool down) { u.key(k, down, false); };

  at(W - 120, top_row);
  press(true);
  for (int i = 1; i <= 10; ++i) at(W - 120, top_row + (folder_row - top_row) * i / 10);
  press(false);
  u.sync();
  std::optional<Document> doc = saved_document();
  ASSERT_TRUE(doc) << "the saved file could not be read";
  const Layer* top = by_name(*doc, "Top");
  const Layer* folder = by_name(*doc, "Folder");
  ASSERT_TRUE(top && folder);
  EXPECT_EQ(top->parent, std::optional<uint64_t>(folder->id)) << "the burst was not a drag";

  // Folder, Top, Inside, Background: the bottom row selected by a click, then renamed.
  const int bottom_row = top_row + 3 * 52;
  at(W - 150, bottom_row);
  press(true);
  press(false);
  u.sync();
  ASSERT_TRUE(wait_for([&](const Image& s) { return selected_row(s) == bottom_row; }, 20))
      << "the click did not select the bottom row";
  u.focus(w_);
  for (int i = 0; i < 2; ++i) {
    press(true);
    press(false);
  }
  u.type("Base", false);
  keys(XK_Return, true);
  keys(XK_Return, false);
  u.sync();
  // The rename is an unsaved change again.
  auto renamed = wait_for(unsaved_mark, 20);
  ASSERT_TRUE(renamed);
  keep(*renamed, "burst-renamed");
  ASSERT_TRUE(unsaved_mark(*renamed)) << "the burst changed nothing";
  doc = saved_document();
  ASSERT_TRUE(doc);
  EXPECT_TRUE(by_name(*doc, "Base")) << "the rename in one burst did not reach the document";
  EXPECT_FALSE(by_name(*doc, "Background"));
}

// A rename ended with Enter and Ctrl+S pressed at once after it, all in one burst that lands between two frames:
// the field lets go of the keyboard only frames after Enter, and the shortcut read before then is lost, so the
// keys after Enter must wait for those frames rather than be taken while the field still holds the keyboard.
TEST_P(SideGestures, RenameEndedWithEnterThenSavedInOneBurst) {
  start({file_.string()});
  int top_row = -1;
  auto shot = wait_for(selected_row_settled(top_row), 120);
  ASSERT_TRUE(shot && top_row > 0) << "the document's side column never showed its selected row";
  const int W = shot->width;
  // Each burst leaves together at its sync().
  const WindowUser u = x.user();
  const auto g = x.geometry(w_);
  const auto press = [&](bool down) { u.button(down, 1, false); };
  const auto keys = [&](KeySym k, bool down) { u.key(k, down, false); };

  // Folder, Top, Inside, Background: the bottom row selected first, so the double click renames it.
  const int bottom_row = top_row + 3 * 52;
  u.pointer(g[0] + W - 150, g[1] + bottom_row, false);
  press(true);
  press(false);
  u.sync();
  ASSERT_TRUE(wait_for([&](const Image& s) { return selected_row(s) == bottom_row; }, 20))
      << "the click did not select the bottom row";
  // A double click on its name and a new one typed; the window shows the field with it.
  const Image typed_from = now();
  u.focus(w_);
  for (int i = 0; i < 2; ++i) {
    press(true);
    press(false);
  }
  type("Ground");
  ASSERT_TRUE(changed_from(typed_from)) << "the double click and the typing showed nothing";
  // Enter and Ctrl+S in one burst.
  const auto before = fs::last_write_time(file_);
  keys(XK_Return, true);
  keys(XK_Return, false);
  keys(XK_Control_L, true);
  keys(XK_s, true);
  keys(XK_s, false);
  keys(XK_Control_L, false);
  u.sync();

  // Saved: the file is written again (unchanged when it never is, so the name is missing) with the new name.
  const std::optional<Document> doc = psd_written_after(file_, before);
  if (auto after = x.capture(w_)) keep(*after, "burst-enter-save");
  ASSERT_TRUE(doc) << "the file could not be read";
  EXPECT_TRUE(by_name(*doc, "Ground")) << "Ctrl+S right after the Enter that ended the rename saved nothing";
  EXPECT_FALSE(by_name(*doc, "Background"));
}

INSTANTIATE_TEST_SUITE_P(Renderers, SideGestures, ::testing::Values("vulkan", "opengl"));

}  // namespace
