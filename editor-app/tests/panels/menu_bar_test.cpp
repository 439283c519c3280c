// The menus' rows and their commands: a key that no command has never turns into one.
#include "panels/menu_bar.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "child_checks.h"
#include "log_capture.h"

namespace {

// A menu as text: rows by their keys, checkable ones in brackets, headings after '#', rules as '-'. The rows of
// commands of features (values from command::first_own()) are left out.
std::string menu_text(const Menu& m) {
  std::string out;
  for (const MenuEntry& e : m.entries) {
    if (e.kind <= 1 && uint8_t(e.command) >= command::first_own()) continue;
    if (!out.empty()) out += ' ';
    switch (e.kind) {
      case 0:
        out += command::label_key(e.command);
        break;
      case 1:
        out += "[" + std::string(command::label_key(e.command)) + "]";
        break;
      case 2:
        out += "#" + std::string(e.heading);
        break;
      case 3:
        out += "-";
        break;
      default:
        out += "recent";
        break;
    }
  }
  return out;
}

}  // namespace

TEST(MenuKeys, AKeyWithoutACommandRunsNothingAndIsLoggedOnce) {
  LogCapture log;
  EXPECT_EQ(menus::command_for_key("quit"), Command::Quit);
  EXPECT_EQ(menus::command_for_key("cmd.rulers"), Command::Rulers);
  // Before, an unknown key read as Quit: a slip in the table would have closed the program from a menu row.
  EXPECT_EQ(menus::command_for_key("cmd.no.such.row"), std::nullopt);
  EXPECT_EQ(menus::command_for_key("cmd.no.such.row"), std::nullopt);
  EXPECT_EQ(menus::command_for_key("cmd.another.missing.row"), std::nullopt);
  EXPECT_EQ(log.count("\"cmd.no.such.row\""), 1u);
  EXPECT_EQ(log.count("\"cmd.another.missing.row\""), 1u);
  EXPECT_EQ(log.count("\"quit\""), 0u);
}

TEST(MenuKeys, OnlyTheQuitRowRunsQuit) {
  size_t quit_rows = 0;
  for (const Menu& m : menus::all())
    for (const MenuEntry& e : m.entries)
      if (e.kind <= 1 && e.command == Command::Quit) ++quit_rows;
  EXPECT_EQ(quit_rows, 1u);
}

// The menus are made from the command rows' places: they hold what the bar always showed, row for row.
TEST(MenuRows, TheBuiltInRowsFillTheMenusAsBefore) {
  const std::pair<const char*, const char*> expected[] = {
      {"menu.file",
       "open.photo recent cmd.lib.folder place.image cmd.merge cmd.sample - tab.close - save save.as psd.depth.to8 - "
       "export.as cmd.raw.export.negative - quit"},
      {"menu.edit",
       "undo redo - cmd.cut cmd.copy cmd.copy.merged cmd.paste - cmd.develop.copy cmd.develop.paste "
       "cmd.develop.paste.all - cmd.transform cmd.flip.layer.h cmd.flip.layer.v cmd.content.fill - cmd.swap.colors "
       "cmd.default.colors cmd.reset.adjust - cmd.settings"},
      {"menu.image",
       "#menu.mode [cmd.mode.gray] [cmd.mode.rgb] [cmd.mode.cmyk] [cmd.mode.lab] - [cmd.mode.8] [cmd.mode.16] "
       "#menu.profile cmd.profile.convert cmd.profile.assign [cmd.gamut.warning] - #menu.grade cmd.grade "
       "cmd.grade.node cmd.grade.lut [cmd.grade.qualifier] [cmd.grade.matte] #menu.levels [cmd.levels.black] "
       "[cmd.levels.gray] [cmd.levels.white] cmd.levels.auto [cmd.curves.point] #menu.develop.masks [cmd.mask.linear] "
       "[cmd.mask.radial] [cmd.mask.brush] [cmd.mask.overlay] - cmd.invert cmd.scan.convert cmd.apply.image - "
       "cmd.image.size cmd.canvas.size #menu.rotation cmd.rotate.cw cmd.rotate.ccw cmd.rotate.180 cmd.flip.image.h "
       "cmd.flip.image.v - cmd.crop.selection cmd.perspective cmd.refine"},
      {"menu.layer",
       "#menu.layer.new layer.new.dialog layer.new layer.new.adjustment cmd.radial cmd.linear cmd.group.new "
       "#menu.windows cmd.window.circle cmd.window.rect cmd.window.linear [cmd.window.polygon] cmd.window.selection - "
       "layer.duplicate layer.dup.new.doc.cmd cmd.raw.image.layer cmd.raw.duplicate.bw cmd.group cmd.ungroup "
       "layer.delete - layer.add.mask layer.toggle.mask cmd.clip - layer.up layer.down - cmd.scan.convert "
       "cmd.scan.bake cmd.scan.remove - cmd.flatten"},
      {"menu.select",
       "cmd.select.all cmd.deselect cmd.select.invert - cmd.select.feather cmd.refine tool.quick tool.wand - "
       "cmd.path.select cmd.channel.save cmd.channel.load cmd.select.delete"},
      {"menu.filter",
       "cmd.filter.repeat - #menu.blur cmd.filter.gaussian cmd.filter.motion #menu.sharpen cmd.filter.unsharp "
       "cmd.filter.highpass #menu.noise cmd.filter.noise cmd.filter.median cmd.filter.defringe #menu.other "
       "cmd.filter.minimum cmd.filter.maximum - tool.liquify"},
      {"menu.view",
       "cmd.lib.toggle - cmd.zoom.in cmd.zoom.out cmd.zoom.fit cmd.zoom.100 - [cmd.rulers] [cmd.guides] "
       "cmd.guides.clear #menu.ruler.units [cmd.ruler.px] [cmd.ruler.cm] [cmd.ruler.in] - [cmd.gamut.warning] "
       "[cmd.layers.panel] cmd.side.hide cmd.fullscreen - #menu.channels [cmd.channel.rgb] [cmd.channel.red] "
       "[cmd.channel.green] [cmd.channel.blue] [cmd.channel.4]"},
      {"menu.window", "tab.next tab.prev - cmd.grade cmd.language"},
      {"menu.help", "search.actions - cmd.updates.check - cmd.about"},
  };
  ASSERT_EQ(menus::all().size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(menus::all()[i].title, expected[i].first);
    EXPECT_EQ(menu_text(menus::all()[i]), expected[i].second) << expected[i].first;
  }
  // Only the mode and channel rows are a choice, whose checked row is greyed out.
  int choices = 0;
  for (Command c : command::defined()) choices += menus::exclusive(c);
  EXPECT_EQ(choices, 11);
  EXPECT_TRUE(menus::exclusive(Command::ModeLab) && menus::exclusive(Command::Channel4));
  EXPECT_FALSE(menus::exclusive(Command::Rulers));
}

// A row defined stays for the rest of the process: these checks run in a child process of their own, so that
// the other tests see the built-in rows only (see child_checks.h).
std::string own_menu_row_fault() {
  LogCapture log;
  const size_t help_rows = menus::all()[8].entries.size();
  // Between Check for Updates (10 in its section) and the rule after it, and at the end of File; a checkable row.
  const Command own = command::named("test.menu.own");
  command::define(own, {.icon = 0xE2CE,
                        .menus = {{{"help/updates", 15}, {"file/quit", 20}}},
                        .check = command::Check::Toggle});
  const Command lost = command::named("test.menu.lost");
  command::define(lost, {.icon = 0xE2CE, .menus = {{{"help/nowhere", 10}}}});
  const Menu& help = menus::all()[8];
  FAULT_UNLESS(help.entries.size() == help_rows + 1);
  FAULT_UNLESS(help.entries[2].command == Command::UpdatesCheck);
  FAULT_UNLESS(help.entries[3].command == own && help.entries[3].kind == 1);
  FAULT_UNLESS(help.entries[4].kind == 3);
  const Menu& file = menus::all()[0];
  FAULT_UNLESS(file.entries.back().command == own);
  FAULT_UNLESS(file.entries[file.entries.size() - 2].command == Command::Quit);
  // A place in a section no menu has is left out and said.
  for (const Menu& m : menus::all())
    for (const MenuEntry& e : m.entries) FAULT_UNLESS(!(e.kind <= 1 && e.command == lost));
  FAULT_UNLESS(log.count("\"test.menu.lost\" names the section \"help/nowhere\"") == 1u);
  FAULT_UNLESS(menus::command_for_key("test.menu.own") == own);
  return {};
}

TEST(MenuRows, AFeaturesCommandShowsWhereItsRowPlacesIt) { expect_no_fault_in_child(own_menu_row_fault); }
