// The menus' rows and their commands: a key that no command has never turns into one.
#include <gtest/gtest.h>

#include "log_capture.h"
#include "panels/menu_bar.h"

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
