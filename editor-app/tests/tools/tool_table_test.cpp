// The tool rows: one per tool, from the features that own them, the names stored with each brush, which tools
// keep a brush, size with the gesture and draw rings, and the cycles of repeated tool commands.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "commands/app_commands.h"
#include "host/feature.h"
#include "tools/tool_table.h"

namespace {

feature::Registry installed() {
  feature::Registry r;
  feature::install_features(r);
  return r;
}

template <class Pred>
std::set<ToolId> tools_where(const feature::Registry& r, Pred pred) {
  std::set<ToolId> out;
  for (const feature::ToolRow& row : r.tools())
    if (pred(row)) out.insert(row.id);
  return out;
}

TEST(ToolTable, OneRowPerToolWithItsStoredNameAndOwnCommand) {
  const feature::Registry r = installed();
  // The names are stored in settings with each tool's brush, by value.
  const char* names[TOOL_COUNT] = {"Move",  "Marquee", "Lasso",  "PolyLasso", "MagLasso", "QuickSelect",
                                   "MagicWand", "Pen", "Crop",   "Brush",     "Mixer",    "Eraser",
                                   "Dodge", "Burn",    "Heal",   "Patch",     "Remove",   "Bucket",
                                   "Gradient", "Clone", "Liquify", "Eyedropper", "Hand",  "Zoom"};
  ASSERT_EQ(r.tools().size(), size_t{TOOL_COUNT});
  std::set<Command> commands;
  for (uint8_t v = 0; v < TOOL_COUNT; ++v) {
    const feature::ToolRow* row = r.tool(static_cast<ToolId>(v));
    ASSERT_NE(row, nullptr) << int(v);
    EXPECT_EQ(row->name, names[v]);
    EXPECT_TRUE(commands.insert(row->command).second) << names[v] << " shares its command";
    EXPECT_EQ(cmdrules::tool_row_for(r, row->command), row);
  }
  // A second table of the same tools is refused.
  feature::Registry twice = installed();
  EXPECT_THROW(install_tools(twice), std::logic_error);
}

TEST(ToolTable, BrushKeepingSizingAndRingsByTool) {
  const feature::Registry r = installed();
  using T = ToolId;
  using B = feature::BrushSizing;
  using P = feature::PointerRing;
  EXPECT_EQ(tools_where(r, [](const auto& row) { return row.keeps_brush; }),
            (std::set<T>{T::QuickSelect, T::MagicWand, T::Brush, T::Mixer, T::Eraser, T::Dodge, T::Burn, T::Heal,
                         T::Remove, T::Clone}));
  EXPECT_EQ(tools_where(r, [](const auto& row) { return row.sizing == B::Brush; }),
            (std::set<T>{T::Brush, T::Mixer, T::Eraser, T::Dodge, T::Burn, T::Heal, T::Clone}));
  EXPECT_EQ(tools_where(r, [](const auto& row) { return row.sizing == B::QuickSelect; }), std::set<T>{T::QuickSelect});
  EXPECT_EQ(tools_where(r, [](const auto& row) { return row.sizing == B::Liquify; }), std::set<T>{T::Liquify});
  EXPECT_EQ(tools_where(r, [](const auto& row) { return row.ring == P::Hardness; }),
            (std::set<T>{T::Brush, T::Mixer, T::Eraser, T::Dodge, T::Burn, T::Heal, T::Remove, T::Clone}));
  EXPECT_EQ(tools_where(r, [](const auto& row) { return row.ring == P::Sign; }),
            (std::set<T>{T::QuickSelect, T::MagicWand}));
  EXPECT_EQ(tools_where(r, [](const auto& row) { return row.ring == P::Edge; }), std::set<T>{T::Liquify});
}

TEST(ToolTable, RepeatedCommandsCycleAndOthersSelectTheirTool) {
  const feature::Registry r = installed();
  using T = ToolId;
  using C = Command;
  struct Case {
    const char* what;
    C command;
    T from;
    std::vector<T> then;  // the tools after pressing the command again and again
  } cases[] = {
      {"L", C::ToolLasso, T::Brush, {T::Lasso, T::PolyLasso, T::MagLasso, T::Lasso}},
      {"J", C::ToolHeal, T::Move, {T::Heal, T::Patch, T::Remove, T::Heal}},
      {"G", C::ToolBucket, T::Move, {T::Bucket, T::Gradient, T::Bucket}},
      {"B", C::ToolBrush, T::Eraser, {T::Brush, T::Mixer, T::Brush}},
      {"O", C::ToolDodge, T::Brush, {T::Dodge, T::Burn, T::Dodge}},
      {"polygonal lasso stays", C::ToolPolylasso, T::Lasso, {T::PolyLasso, T::PolyLasso}},
      {"gradient stays", C::ToolGradient, T::Bucket, {T::Gradient, T::Gradient}},
      {"marquee stays", C::ToolMarquee, T::Marquee, {T::Marquee}},
      {"hand", C::ToolHand, T::Brush, {T::Hand, T::Hand}},
      {"no tool command", C::Save, T::Pen, {T::Pen}},
  };
  for (const Case& c : cases) {
    T t = c.from;
    std::vector<T> seen;
    for (size_t i = 0; i < c.then.size(); ++i) seen.push_back(t = cmdrules::tool_for(r, c.command, t));
    EXPECT_EQ(seen, c.then) << c.what;
  }
  // Tool commands settle the previous tool's edits; the Hand and Zoom, and commands of no tool, do not.
  std::set<uint8_t> settling;
  for (uint16_t v = 0; v < 256; ++v)
    if (cmdrules::is_tool_command(r, static_cast<Command>(v))) settling.insert(static_cast<uint8_t>(v));
  std::set<uint8_t> want{166};
  for (uint8_t v = 104; v <= 118; ++v) want.insert(v);
  for (uint8_t v = 172; v <= 177; ++v) want.insert(v);
  EXPECT_EQ(settling, want);
}

}  // namespace
