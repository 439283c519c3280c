// The tool rows: one per tool, from the features that own them, the names stored with each brush, which tools
// keep a brush, size with the gesture and draw rings, and the cycles of repeated tool commands.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "child_checks.h"
#include "commands/app_commands.h"
#include "host/feature.h"
#include "kit/i18n.h"
#include "tools/tool_table.h"
#include "tools/toolbar_table.h"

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
  for (uint8_t v = 0; v < TOOL_COUNT; ++v) {
    const feature::ToolRow* row = r.tool(static_cast<ToolId>(v));
    ASSERT_NE(row, nullptr) << int(v);
    EXPECT_EQ(row->name, names[v]);
  }
  // Past the built-in ones, a feature's own tools take their values from their names.
  std::set<Command> commands;
  for (const feature::ToolRow& row : r.tools()) {
    EXPECT_TRUE(uint8_t(row.id) < TOOL_COUNT || tool_named(row.name) == row.id) << row.name;
    EXPECT_TRUE(commands.insert(row.command).second) << row.name << " shares its command";
    EXPECT_EQ(cmdrules::tool_row_for(r, row.command), &row);
  }
  // A second table of the same tools is refused.
  feature::Registry twice = installed();
  EXPECT_THROW(install_tools(twice), std::logic_error);
}

// A tool's name and tooltip are looked up by its row's keys: a key without texts shows "?" on its button.
TEST(ToolTable, EveryToolsNameAndTipHaveTextsInBothLanguages) {
  const feature::Registry r = installed();
  for (const feature::ToolRow& row : r.tools())
    for (std::string_view key : {row.label_key, row.tip_key}) {
      EXPECT_FALSE(key.empty()) << row.name;
      for (uint8_t lang : {i18n::SPANISH, i18n::ENGLISH}) EXPECT_NE(i18n::tr(lang, key), "?") << row.name << " " << key;
    }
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
  std::set<std::string_view> settling;
  for (uint16_t v = 0; v < 256; ++v)
    if (const auto c = static_cast<Command>(v); cmdrules::is_tool_command(r, c)) settling.insert(command::label_key(c));
  std::set<std::string_view> want;
  for (C c : {C::ToolMove, C::ToolMarquee, C::ToolLasso, C::ToolPolylasso, C::ToolMaglasso, C::ToolQuick, C::ToolWand,
              C::ToolPen, C::ToolCrop, C::ToolHeal, C::ToolPatch, C::ToolRemove, C::ToolClone, C::ToolLiquify,
              C::ToolBrush, C::ToolMixer, C::ToolEraser, C::ToolBucket, C::ToolGradient, C::ToolDodge, C::ToolBurn,
              C::ToolEyedropper})
    want.insert(command::label_key(c));
  EXPECT_EQ(settling, want);
}

// A tool of a feature's own is one row: its value from its name, its command and that command's row with it, its
// own button at its place in its group, or a place in a family. The command's row stays for the rest of the
// process, so the checks run in a child process of their own (see child_checks.h).
std::string own_tool_fault() {
  feature::Registry r = installed();
  const size_t buttons = toolbar::buttons(r.tools()).size();
  const ToolId own = tool_named("TestOwn");
  FAULT_UNLESS(uint8_t(own) >= TOOL_COUNT && tool_named("TestOwn") == own);
  const Command select = command::named("test.tool.own");
  // Its own button after the eyedropper's, the last of the painting group, before the rule above Hand.
  r.add_tool({.id = own, .command = select, .face = command::Face{.icon = 0xE2CE, .alone = Key::U},
              .name = "TestOwn", .label_key = "tool.eyedropper", .tip_key = "tool.eyedropper.tip",
              .group = feature::ToolGroup::Paint, .place = 90});
  FAULT_UNLESS(command::key_alone(select) == Key::U);
  FAULT_UNLESS(r.command(select) && r.command(select)->needs_document);
  FAULT_UNLESS(cmdrules::tool_for(r, select, ToolId::Move) == own);
  const std::span<const toolbar::Button> column = toolbar::buttons(r.tools());
  FAULT_UNLESS(column.size() == buttons + 1);
  FAULT_UNLESS(column[14].tool == ToolId::Eyedropper && column[15].tool == own && !column[15].rule_before);
  FAULT_UNLESS(column[16].tool == ToolId::Hand && column[16].rule_before);
  FAULT_UNLESS(toolbar::shown_icon(column[15], own, false) == 0xE2CEu);
  // A second tool at the Hand's place joins its family, after it: Hand's command now cycles through both.
  const ToolId second = tool_named("TestSecond");
  r.add_tool({.id = second, .command = command::named("test.tool.second"), .face = command::Face{.icon = 0xE2CE},
              .name = "TestSecond", .group = feature::ToolGroup::View, .place = 10, .member = 1});
  FAULT_UNLESS(toolbar::buttons(r.tools()).size() == buttons + 1);
  FAULT_UNLESS(cmdrules::tool_for(r, Command::ToolHand, ToolId::Hand) == second);
  FAULT_UNLESS(cmdrules::tool_for(r, Command::ToolHand, second) == ToolId::Hand);
  FAULT_UNLESS(toolbar::buttons(r.tools())[16].variants.size() == 2);
  // A name another tool has is refused.
  FAULT_UNLESS(throws_logic_error([&] {
    r.add_tool({.id = tool_named("TestThird"), .command = command::named("test.tool.third"),
                .face = command::Face{.icon = 0xE2CE}, .name = "Brush"});
  }));
  return {};
}

TEST(ToolTable, AFeaturesOwnToolIsOneRow) { expect_no_fault_in_child(own_tool_fault); }

}  // namespace
