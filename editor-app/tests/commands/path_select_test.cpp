// "Make selection from path": usable paths replace the selection with one undo step; when no path is usable the
// error toast shows and the selection and the history stay.
#include <gtest/gtest.h>

#include "app_test_support.h"
#include "commands/app_commands.h"
#include "kit/i18n.h"
#include "selection/paths.h"

namespace {

// Starts each test with one 40 by 30 document, into which the tests put paths and an old selection
// directly.
struct Fixture : TestHost {
  Fixture() {
    app->documents.add_document_tab(
        Document::new_with_layer(RasterRgba16::filled_rgba16(40, 30, Rgba16{1000, 2000, 3000, 65535}), "doc"), "doc",
        std::nullopt);
  }
  Session& s() { return app->documents.active_tab->session; }
  // Does not ask first whether the command is available; the last test checks that separately.
  void run() { app->commands.execute(w, Command::PathSelect); }
  size_t toasts_with(std::string_view key) const {
    const std::string text(i18n::tr(i18n::ENGLISH, key));
    size_t n = 0;
    // The comparison gives 0 or 1, so n grows only for error toasts with exactly this text.
    for (const Toast& t : app->main_window.toasts) n += t.text == text && t.error;
    return n;
  }
};

// All three points coincide, so the curve between two such knots is a straight line.
PathKnot corner(float x, float y) { return PathKnot{{x, y}, {x, y}, {x, y}}; }

}  // namespace

TEST(PathSelect, UsablePathsReplaceTheSelection) {
  Fixture f;
  Shape old;
  old.v = Shape::Rect{0, 0, 5, 5};
  // An inverted old selection shows whether the flag wrongly carries over to the new one.
  old.invert = true;
  f.app->documents.replace_selection(old);
  // The closed square is usable and the single knot is not. The second is passed over without a
  // toast because one usable path is enough.
  f.s().paths = {Path{{corner(10, 5), corner(30, 5), corner(30, 25), corner(10, 25)}, true},
                 Path{{corner(1, 1)}, false}};
  const size_t steps = f.s().history.undo.size();
  f.run();
  ASSERT_TRUE(f.s().selection);
  EXPECT_FALSE(f.s().selection->invert);
  EXPECT_TRUE(std::holds_alternative<Shape::Polygon>(f.s().selection->v));
  EXPECT_EQ(f.s().history.undo.size(), steps + 1);
  EXPECT_EQ(f.s().history.undo.back().label, std::string(i18n::tr(i18n::ENGLISH, "h.select")));
  ASSERT_TRUE(f.s().selection_mask);
  // (20, 15) is the middle of the square from (10, 5) to (30, 25), and (2, 2) lies outside it.
  EXPECT_EQ(f.s().selection_mask->pixel_at(20, 15), 65535);
  EXPECT_EQ(f.s().selection_mask->pixel_at(2, 2), 0);
  EXPECT_EQ(f.toasts_with("path.too.small"), 0u);
}

TEST(PathSelect, NoUsablePathToastsAndKeepsTheSelection) {
  Fixture f;
  Shape old;
  old.v = Shape::Rect{0, 0, 5, 5};
  f.app->documents.replace_selection(old);
  const size_t steps = f.s().history.undo.size();
  // Three ways to enclose nothing: a single knot, a closed line between two knots, and three knots
  // in a row at y = 5 together with another single knot.
  for (const std::vector<Path>& paths :
       {std::vector<Path>{Path{{corner(4, 4)}, false}}, std::vector<Path>{Path{{corner(0, 0), corner(10, 10)}, true}},
        std::vector<Path>{Path{{corner(0, 5), corner(10, 5), corner(20, 5)}, false}, Path{{corner(3, 3)}, true}}}) {
    f.s().paths = paths;
    // Cleared so that the count of 1 belongs to this run alone.
    f.app->main_window.toasts.clear();
    f.run();
    EXPECT_EQ(f.toasts_with("path.too.small"), 1u) << paths.size() << " paths";
  }
  ASSERT_TRUE(f.s().selection);
  EXPECT_TRUE(shapes_equal(*f.s().selection, old));
  // Compared after all three runs, so none of them may have added a step.
  EXPECT_EQ(f.s().history.undo.size(), steps);
  // Without a path to turn into a selection the command cannot run at all.
  f.s().paths.clear();
  EXPECT_FALSE(f.app->commands.available(Command::PathSelect));
}
