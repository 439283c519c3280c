// Every icon the tool column and the tool options draw is in the embedded icon font, so none falls back to
// the missing-glyph box.
#include <gtest/gtest.h>

#include "headless_ui.h"
#include "host/feature.h"
#include "kit/commands.h"
#include "kit/theme.h"
#include "kit/widgets.h"
#include "tools/toolbar_table.h"

// Gathers the code points from three places, a list by hand, the toolbar's table and the option
// commands, then looks each one up in both text fonts.
TEST(ToolGlyphs, EveryIconOfTheToolColumnAndOptionsIsInTheIconFont) {
  HeadlessUi ui(ImVec2(800, 600));
  theme::install(widgets::interface_icon_code_points());
  // Icons given directly by code point and not through a command, such as the marquee's
  // Rectangular (0xE69A) and Elliptical (0xE602). No table yields them here, so a new one has to
  // be added by hand.
  std::vector<uint32_t> wanted = {0xE602, 0xE6F0, 0xE6F2, 0xE392, 0xEB42, 0xE69A, 0xE878, 0xEBD4, 0xE87A,
                                  0xE18C, 0xE2CA, 0xE432, 0xE83C, 0xE462, 0xE182, 0xE4F6, 0xE9C0};
  feature::Registry registry;
  feature::install_features(registry);
  // The buttons are built from the installed features' tools, so a tool added there is checked
  // without a change here.
  for (const toolbar::Button& b : toolbar::buttons(registry.tools())) {
    wanted.push_back(command::icon_code_point(b.command));
    for (const toolbar::Variant& v : b.variants) wanted.push_back(toolbar::variant_icon(v));
  }
  for (Command c : {Command::SelectAll, Command::Deselect, Command::SelectInvert, Command::SelectFeather,
                    Command::CropSelection, Command::Transform, Command::FlipLayerH, Command::FlipLayerV,
                    Command::PathSelect, Command::PathDelete, Command::Refine})
    wanted.push_back(command::icon_code_point(c));
  // FindGlyph would hand back the fallback glyph for a missing icon and the check would pass; the
  // NoFallback form returns null.
  for (ImFont* f : {theme::font(theme::TextStyle::Body), theme::font(theme::TextStyle::Small)})
    for (uint32_t cp : wanted) EXPECT_NE(f->FindGlyphNoFallback(static_cast<ImWchar>(cp)), nullptr) << std::hex << cp;
}
