// The film conversion row of the layers panel drawn headless in the side column: which layers get it, its
// indent, the eye's undo steps and the negative's pixels, selection by the row and the menu's commands.
#include <gtest/gtest.h>

#include "features/scan/scan_row.h"
#include "panels/side_column_fixture.h"

using namespace stacks;

namespace {

// A converted pixel layer (a visible conversion differing from the defaults).
Layer converted(Layer l) {
  Scan s;
  s.film = ScanFilm::Portra400;
  s.base = {0.2f, 0.5f, 0.8f};
  l.scan = s;
  return l;
}

}  // namespace

class ScanRowTest : public SideColumnTest {
 protected:
  void SetUp() override {
    SideColumnTest::SetUp();
    height = 1600;
    app->settings.layers_h = 900.0f;  // room in the list for every row of the stacks below
  }
  // The right ends of the rows' labels drawn in the last frame, top to bottom (the label has one width, so
  // its end moves with its start).
  static std::vector<float> row_icon_xs() {
    std::vector<float> xs;
    const std::string w = unspaced("Film conversion");
    for (const DrawnText& t : all_texts()) {
      const std::string u = unspaced(t.text);
      if (u.size() >= w.size() && u.compare(u.size() - w.size(), w.size(), w) == 0) xs.push_back(t.x1);
    }
    return xs;
  }
  // The centre of a text drawn in the last frame that ends with the words (an icon may lead it).
  static std::optional<ImVec2> text_ending(const std::string& words) {
    const std::string w = unspaced(words);
    for (const DrawnText& t : all_texts()) {
      const std::string u = unspaced(t.text);
      if (u.size() >= w.size() && u.compare(u.size() - w.size(), w.size(), w) == 0)
        return ImVec2(t.x1 - 10.0f, (t.y0 + t.y1) * 0.5f);
    }
    return std::nullopt;
  }
  // A point of the conversion row under the layer's own row: dx from its left edge, on its vertical middle.
  ImVec2 scan_row_at(uint64_t id, float dx) {
    const auto* r = row(id);
    EXPECT_TRUE(r);
    if (!r) return ImVec2(-100, -100);
    return ImVec2(r->x0 + dx, r->y1 + 2.0f + scan_row::ROW_HEIGHT * 0.5f);
  }
};

TEST_F(ScanRowTest, OnlyConvertedPixelLayersGetTheRowIndentedByTheirGroups) {
  // Bottom to top: 1 converted; 4 converted inside group 3 inside group 2; 5 plain; 6 an adjustment with a scan
  // record set by hand; group 7 with one too.
  Document d = document({converted(pixels(1)), converted(pixels(4, 3)), group(3, 2), group(2), pixels(5),
                         converted(adjustment(6)), converted(group(7))});
  open(std::move(d));
  column();
  const std::vector<float> xs = row_icon_xs();
  ASSERT_EQ(xs.size(), 2u);  // the layers 4 and 1, top first
  // Two groups deep: 28 px further right than a top-level layer's.
  EXPECT_NEAR(xs[0] - xs[1], 28.0f, 0.5f);
  EXPECT_EQ(scan_row::label_x(20.0f, 2) - scan_row::label_x(20.0f, 0), 28.0f);
}

TEST_F(ScanRowTest, EyeHidesAndShowsWithAStepEachAndLeavesThePixelsAlone) {
  open(document({converted(pixels(1)), pixels(2)}));
  const auto tiles = doc().layers[0].pixels()->fingerprint();
  column();
  click(scan_row_at(1, 16.0f));
  EXPECT_FALSE(doc().layers[0].scan_shown);
  click(scan_row_at(1, 16.0f));
  EXPECT_TRUE(doc().layers[0].scan_shown);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Film conversion visibility", "Film conversion visibility"}));
  EXPECT_EQ(doc().layers[0].pixels()->fingerprint(), tiles);
  // The eye of a layer that is not active neither selects it nor opens the panel.
  EXPECT_EQ(doc().active, 1u);
  EXPECT_FALSE(app->tools.scan_panel_open());
}

TEST_F(ScanRowTest, ClickSelectsTheLayerForThePanelWithoutAStep) {
  Document d = document({converted(pixels(1)), pixels(2)});
  open(std::move(d));
  session().paint_target = 1;
  column();
  click(scan_row_at(1, 120.0f));
  EXPECT_EQ(doc().active, 0u);
  EXPECT_EQ(session().reduced.document.active, 0u);
  EXPECT_EQ(session().selected_layers, std::vector<uint64_t>{1});
  EXPECT_EQ(session().paint_target, 0);
  EXPECT_TRUE(app->tools.scan_panel_open());
  EXPECT_TRUE(labels().empty());
  // Selecting the layer by its own row ends the panel.
  click(row_point(1, 0.7f, 0.5f));
  EXPECT_FALSE(app->tools.scan_panel_open());
}

TEST_F(ScanRowTest, MenuActsOnTheRowsLayerAfterMakingItActive) {
  // Layer 1 converted with its conversion hidden, layer 2 active: removing and baking act on layer 1.
  Layer hidden = converted(pixels(1));
  hidden.scan_shown = false;
  open(document({hidden, pixels(2)}));
  const auto tiles = doc().layers[0].pixels()->fingerprint();
  column();
  right_click(scan_row_at(1, 120.0f));
  column({.at = scan_row_at(1, 120.0f)});  // a new pop-up is measured in its first frame
  // Each entry: the command's icon, then its label.
  const auto bake = text_ending("Turn film conversion into pixels");
  ASSERT_TRUE(bake);
  ASSERT_TRUE(text_ending("Remove film conversion"));
  click(*bake);
  EXPECT_EQ(doc().active, 0u);
  // A hidden conversion is baked away leaving the negative's pixels as they are.
  EXPECT_FALSE(doc().layers[0].scan);
  EXPECT_TRUE(doc().layers[0].scan_shown);
  EXPECT_EQ(doc().layers[0].pixels()->fingerprint(), tiles);
  EXPECT_FALSE(app->tools.scan_panel_open());  // the menu opened it; baking leaves nothing to show
  EXPECT_EQ(labels(), std::vector<std::string>{"Turn film conversion into pixels"});
  column();
  EXPECT_TRUE(row_icon_xs().empty());
}
