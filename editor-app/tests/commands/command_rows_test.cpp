// The command rows: every command the program carries out has exactly one row, and the executor runs rows only.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app_test_support.h"
#include "child_checks.h"
#include "host/feature.h"
#include "host/library_seam.h"

namespace {

struct Fixture : TestHost {
  Fixture() : TestHost({.library = false}) {}
};

}  // namespace

TEST(CommandRows, EveryCommandHasExactlyOneRow) {
  feature::Registry registry;
  // A second row for one command is refused as it is added.
  ASSERT_NO_THROW(feature::install_features(registry));
  std::set<Command> registered;
  for (const feature::CommandRow& row : registry.commands()) {
    EXPECT_TRUE(registered.insert(row.command).second) << command::label_key(row.command);
    EXPECT_TRUE(static_cast<bool>(row.run)) << command::label_key(row.command);
  }
  // Every built-in command is carried out: a command row without its behaviour would be a dead menu entry.
  const std::vector<Command> defined = command::defined();
  EXPECT_EQ(registered, std::set<Command>(defined.begin(), defined.end()));
  EXPECT_THROW(registry.add_command({.command = Command::Rulers}), std::logic_error);
}

// A command with its face but no row of what it does (defined in a child process: the face stays for the rest
// of the process).
std::string bare_command_fault() {
  const Command bare = command::named("test.rows.bare");
  command::define(bare, {.icon = 0xE2CE, .menus = {{{"help/about", 20}}}});
  // The states in which most rows would say yes: a document with a selection, and the library view.
  for (const bool library : {false, true}) {
    Fixture f;
    f.app->documents.add_document_tab(small_session("a").document.clone(), "a", std::nullopt);
    f.app->documents.active_tab->session.set_selection(Shape{Shape::Rect{0, 0, 4, 4}});
    feature::Context(*f.app).library().show(library);
    // A command with its row is available here; the bare one is not.
    if (!library) FAULT_UNLESS(f.app->commands.available(Command::SelectAll));
    FAULT_UNLESS(!f.app->commands.available(bare));
  }
  return {};
}

TEST(CommandRows, ACommandWithoutARowIsNeverAvailable) { expect_no_fault_in_child(bare_command_fault); }

TEST(CommandRows, TheExecutorRunsOnlyRegisteredRows) {
  Fixture f;
  const bool rulers = f.app->settings.rulers, guides_hidden = f.app->settings.guides_hidden;
  int ran = 0;
  std::vector<bool> seen_recent;
  f.app->registry = feature::Registry{};
  // The library's state is the registry's: a fresh registry shows the library again. These rows are the canvas's.
  feature::Context(*f.app).library().show(false);
  // A row of its own for Rulers, and a document-bound one for Guides, over a program without a document.
  f.app->registry.add_command({.command = Command::Rulers,
                               .available = [&](const feature::Context& cx) {
                                 seen_recent.push_back(cx.settings().recent.empty());
                                 return true;
                               },
                               .run = [&](feature::Context&) { ++ran; }});
  f.app->registry.add_command(
      {.command = Command::Guides, .needs_document = true, .run = [&](feature::Context&) { ++ran; }});

  f.app->commands.execute(f.w, Command::Rulers);
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(f.app->settings.rulers, rulers);  // the program's own row is gone with the registry
  EXPECT_FALSE(seen_recent.empty());          // its test read the state through the context

  f.app->commands.execute(f.w, Command::Guides);  // needs a document: not run
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(f.app->settings.guides_hidden, guides_hidden);

  // Without rows even Quit, which is always available, runs nothing.
  EXPECT_TRUE(f.app->commands.available(Command::Quit));
  f.app->commands.execute(f.w, Command::Quit);
  EXPECT_FALSE(f.app->files.quit_confirmed);
  EXPECT_FALSE(f.w.closed);
  EXPECT_FALSE(f.app->commands.available(Command::Language));
  f.app->commands.execute(f.w, Command::Language);
  EXPECT_EQ(ran, 1);
}
