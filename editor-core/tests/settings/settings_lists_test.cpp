/*
 * Runs the helpers that edit a Settings record in place and reads the record back after the calls.
 * The tests build on state: a later check depends on the order and contents the earlier calls left
 * behind. Refused input is checked by comparing the whole record with a copy taken before the
 * call, so a side effect elsewhere in it would show too.
 */
#include "settings/settings_lists.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/temp_folder.h"

namespace fs = std::filesystem;

TEST(SettingsLists, RecentFiles) {
  TempFolder t;
  Settings s;
  for (int i = 0; i < 11; ++i) {
    write_whole(t / ("f" + std::to_string(i) + ".jpg"), "x");
    remember_recent_file(s, t / ("f" + std::to_string(i) + ".jpg"), std::nullopt);
  }
  ASSERT_EQ(s.recent.size(), 10u);  // the oldest dropped
  // The list holds resolved paths, so the expected ones start from the canonical folder, as the
  // temporary folder may itself lie behind a link.
  EXPECT_EQ(s.recent.front(), (fs::canonical(t.path) / "f10.jpg").string());
  EXPECT_EQ(s.recent.back(), (fs::canonical(t.path) / "f1.jpg").string());
  // The third entry again, through a link and a doubled separator: moved to the front, the rest in order.
  const std::vector<std::string> before = s.recent;
  fs::create_symlink(t / "f8.jpg", t / "link.jpg");
  remember_recent_file(s, t.path.string() + "//link.jpg", std::nullopt);
  EXPECT_EQ(s.recent[0], before[2]);
  EXPECT_EQ(s.recent[1], before[0]);
  EXPECT_EQ(s.recent[2], before[1]);
  EXPECT_EQ(s.recent[3], before[3]);
  EXPECT_EQ(s.recent.size(), 10u);
  // A file that cannot be resolved is kept as given; a recovery copy is never added.
  remember_recent_file(s, "/no/such/file.psd", std::nullopt);
  EXPECT_EQ(s.recent.front(), "/no/such/file.psd");
  remember_recent_file(s, t / "Recovery" / "copy.psd", t / "Recovery");
  EXPECT_EQ(s.recent.front(), "/no/such/file.psd");
}

TEST(SettingsLists, ScannerCalibration) {
  Settings s;
  EXPECT_TRUE(calibrate_scanner(s, "Plustek", {1.1f, 1.0f, 0.91f}));
  EXPECT_TRUE(calibrate_scanner(s, "Plustek", {1.2f, 0.95f, 0.877f}));
  ASSERT_EQ(s.scanners.size(), 1u);
  EXPECT_EQ(s.scanners[0].frames, 2u);
  const auto g = scanner_gains(s, "Plustek");
  // Factors average as logarithms, which makes the result a geometric mean: sqrt(1.1 * 1.2) =
  // 1.149 over two frames.
  EXPECT_NEAR(g[0], std::sqrt(1.1f * 1.2f), 1e-5);
  EXPECT_NEAR(g[2], std::sqrt(0.91f * 0.877f), 1e-5);
  const Settings before = s;
  EXPECT_FALSE(calibrate_scanner(s, "Plustek", {1.0f, 1.5f, 1.0f}));
  EXPECT_FALSE(calibrate_scanner(s, "Other", {1.0f, NAN, 1.0f}));
  EXPECT_EQ(s, before);
  forget_scanner(s, "Nobody");
  EXPECT_EQ(s, before);
  EXPECT_EQ(scanner_gains(s, "Other"), (std::array{1.0f, 1.0f, 1.0f}));
  forget_scanner(s, "Plustek");
  EXPECT_TRUE(s.scanners.empty());
}

TEST(SettingsLists, GradientPresetsAndBrushMemory) {
  GradientSettings g = GradientSettings::defaults();
  add_gradient_preset(g, "  Dusk ", g.colors, g.alphas);
  add_gradient_preset(g, "Dusk", {}, {});
  ASSERT_EQ(g.presets.size(), 2u);
  EXPECT_EQ(g.presets[0].name, "Dusk");
  EXPECT_EQ(g.presets[0].colors, g.colors);
  // Index 5 is past the two presets and changes nothing. Index 0 then removes the first "Dusk",
  // leaving the one with empty lists.
  delete_gradient_preset(g, 5);
  delete_gradient_preset(g, 0);
  ASSERT_EQ(g.presets.size(), 1u);
  EXPECT_TRUE(g.presets[0].colors.empty());

  Settings s;
  s.brush = {100.0f, 0.9f, 0.5f};
  // Switching stores the current values under the outgoing tool, "Brush", before loading the new
  // tool's. "Eraser" has none stored yet and gets the default.
  remember_tool_brush(s, "Eraser");
  EXPECT_EQ(s.brush_tool, "Eraser");
  EXPECT_EQ(s.brush, DEFAULT_BRUSH);
  s.brush[0] = 12;
  remember_tool_brush(s, "Move");  // not a brush-type tool: nothing changes
  EXPECT_EQ(s.brush_tool, "Eraser");
  remember_tool_brush(s, "Brush");
  EXPECT_EQ(s.brush, (BrushValues{100.0f, 0.9f, 0.5f}));
  ASSERT_EQ(s.brushes.size(), 2u);
  EXPECT_EQ(s.brushes[0].first, "Brush");
  EXPECT_EQ(s.brushes[1], (std::pair<std::string, BrushValues>{"Eraser", {12.0f, 0.6f, 0.35f}}));
}
