#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <set>
#include <string>

#include "child_checks.h"
#include "kit/commands.h"
#include "kit/i18n.h"
#include "shell/lazy.h"

using C = Command;

namespace {

// "Ctrl" is the platform command modifier, "Control" the Control key itself.
std::string shortcut_text(const std::optional<Shortcut>& s) {
  if (!s) return "";
  std::string out;
  if (s->mac_command) out += "Cmd+";
  if (s->command_key) out += "Ctrl+";
  if (s->ctrl) out += "Control+";
  if (s->alt) out += "Alt+";
  if (s->shift) out += "Shift+";
  return out + std::string(command::key_name(s->key));
}

std::string key_text(const std::optional<Key>& k) { return k ? std::string(command::key_name(*k)) : ""; }

uint32_t decode_utf8(std::string_view s) {
  if (s.size() != 3 || (uint8_t(s[0]) & 0xF0) != 0xE0) return 0;
  return (uint32_t(uint8_t(s[0]) & 0x0F) << 12) | (uint32_t(uint8_t(s[1]) & 0x3F) << 6) | (uint8_t(s[2]) & 0x3F);
}

std::vector<Command> every_command() {
  std::vector<Command> out;
  for (int v = 0; v < 256; ++v)
    if (auto c = command::from_value(uint8_t(v))) out.push_back(*c);
  return out;
}

}  // namespace

static_assert(uint8_t(C::OpenPhoto) == 0 && uint8_t(C::About) == 191 && uint8_t(C::UpdatesCheck) == 193 &&
              uint8_t(C::SearchActions) == 195 && sizeof(Command) == 1);

TEST(Commands, LookupsAreTotalOverEveryByte) {
  std::set<std::string_view> labels;
  std::set<std::string> shortcuts, singles;
  int commands = 0, with_shortcut = 0, with_single = 0;
  for (int v = 0; v < 256; ++v) {
    SCOPED_TRACE(v);
    const auto c = static_cast<Command>(v);
    const bool expected = command::from_value(uint8_t(v)).has_value();
    ASSERT_EQ(command::is_command(uint8_t(v)), expected);
    if (!expected) {
      // The unused value and bytes past the last command have no face at all.
      EXPECT_TRUE(command::label_key(c).empty());
      EXPECT_TRUE(command::icon(c).empty());
      EXPECT_EQ(command::icon_code_point(c), 0u);
      EXPECT_FALSE(command::shortcut(c));
      EXPECT_FALSE(command::key_alone(c));
      continue;
    }
    ++commands;
    EXPECT_TRUE(labels.insert(command::label_key(c)).second) << "label key used twice";
    const uint32_t cp = command::icon_code_point(c);
    EXPECT_TRUE(cp >= 0xE000 && cp <= 0xF8FF);
    EXPECT_EQ(decode_utf8(command::icon(c)), cp);
    if (auto s = command::shortcut(c)) {
      ++with_shortcut;
      EXPECT_FALSE(s->mac_command);
      EXPECT_FALSE(s->ctrl && s->command_key);
      EXPECT_TRUE(shortcuts.insert(shortcut_text(s)).second) << "shortcut used twice";
    }
    if (auto k = command::key_alone(c)) {
      ++with_single;
      EXPECT_TRUE(singles.insert(key_text(k)).second) << "single key used twice";
    }
  }
  EXPECT_GT(commands, 0);
  EXPECT_GT(with_single, 0);
  // The shortcut table holds exactly the commands that have a shortcut (each once: see ShortcutTableOrder).
  EXPECT_EQ(size_t(with_shortcut), shortcut_table().size());

  // The palette order holds every command once except the palette's own.
  auto all = command::all();
  std::sort(all.begin(), all.end());
  auto expected = every_command();
  expected.erase(std::remove(expected.begin(), expected.end(), C::SearchActions), expected.end());
  EXPECT_EQ(all, expected);
}

TEST(Commands, KeyNames) {
  EXPECT_EQ(command::key_name(Key::A), "A");
  EXPECT_EQ(command::key_name(Key::Digit0), "0");
  EXPECT_EQ(command::key_name(Key::F1), "F1");
  EXPECT_EQ(command::key_name(Key::F35), "F35");
  EXPECT_EQ(command::key_name(Key::Backslash), "\\");
  EXPECT_EQ(command::key_name(Key::Minus), "-");
  int letters_and_digits = 0;
  for (int k = 0; k <= int(Key::Minus); ++k) {
    EXPECT_FALSE(command::key_name(Key(k)).empty()) << k;
    letters_and_digits += command::letter_or_digit(Key(k));
  }
  EXPECT_EQ(letters_and_digits, 36);
  EXPECT_FALSE(command::letter_or_digit(Key::F7));
  EXPECT_FALSE(command::letter_or_digit(Key::Tab));
}

TEST(Commands, ShortcutTableOrder) {
  const auto& table = shortcut_table();
  EXPECT_EQ(&table, &shortcut_table());
  ASSERT_FALSE(table.empty());

  // Position of each command in the starting order: the palette order, then "search.actions".
  std::vector<int> rank(256, -1);
  int n = 0;
  for (Command c : command::all()) rank[uint8_t(c)] = n++;
  rank[uint8_t(C::SearchActions)] = n;

  std::set<Command> seen;
  for (size_t i = 0; i < table.size(); ++i) {
    const ShortcutEntry& e = table[i];
    SCOPED_TRACE(command::label_key(e.command));
    const auto s = command::shortcut(e.command);
    ASSERT_TRUE(s);
    EXPECT_TRUE(seen.insert(e.command).second);
    EXPECT_EQ(e.alt, s->alt);
    EXPECT_EQ(e.ctrl, s->ctrl);
    EXPECT_EQ(e.shift, s->shift);
    EXPECT_EQ(e.mac_command, s->mac_command);
    EXPECT_EQ(e.command_key, s->command_key);
    EXPECT_EQ(e.key, s->key);
    EXPECT_EQ(e.letter_or_digit, command::letter_or_digit(s->key));
    if (i == 0) continue;
    const ShortcutEntry& p = table[i - 1];
    const int wp = int(p.alt) + int(p.shift), we = int(e.alt) + int(e.shift);
    EXPECT_GE(wp, we) << "more Alt and Shift comes first";
    if (wp == we) {
      EXPECT_LT(rank[uint8_t(p.command)], rank[uint8_t(e.command)]) << "ties keep palette order";
    }
  }

  auto pos = [&](Command c) {
    auto it = std::find_if(table.begin(), table.end(), [&](const ShortcutEntry& e) { return e.command == c; });
    return it == table.end() ? -1 : int(it - table.begin());
  };
  EXPECT_EQ(table[0].command, C::ExportAs);
  EXPECT_EQ(table[1].command, C::LayerNew);
  // A shortcut that adds Shift or Alt to another is tried first.
  EXPECT_LT(pos(C::SaveAs), pos(C::Save));
  EXPECT_LT(pos(C::Redo), pos(C::Undo));
  EXPECT_LT(pos(C::LayerNew), pos(C::LayerNewDialog));
  EXPECT_LT(pos(C::CopyMerged), pos(C::Copy));
  EXPECT_LT(pos(C::DevelopCopy), pos(C::Copy));
  // Palette order, not value order: Fit to window (180) comes before Zoom in (178).
  EXPECT_LT(pos(C::ZoomFit), pos(C::ZoomIn));
  EXPECT_EQ(table.back().command, C::SearchActions);
  for (Command c : {C::PlaceImage, C::ToolBrush, C::ToolPolylasso, C::Language}) EXPECT_EQ(pos(c), -1);

  for (Command c : {C::SelectAll, C::Zoom100, C::ChannelRgb, C::SaveAs})
    EXPECT_TRUE(table[pos(c)].letter_or_digit) << command::label_key(c);
  for (Command c : {C::ZoomIn, C::Settings, C::PathSelect, C::TabNext, C::LayersPanel, C::Guides})
    EXPECT_FALSE(table[pos(c)].letter_or_digit) << command::label_key(c);
  // Tab switching tests the Control key itself; the rest use the platform command modifier.
  EXPECT_TRUE(table[pos(C::TabNext)].ctrl);
  EXPECT_FALSE(table[pos(C::TabNext)].command_key);
  EXPECT_TRUE(table[pos(C::Save)].command_key);
  EXPECT_FALSE(table[pos(C::Save)].ctrl);
  EXPECT_FALSE(table[pos(C::GradeNode)].command_key);
  EXPECT_TRUE(table[pos(C::GradeNode)].alt);
}

TEST(Commands, EveryLabelHasTextsInBothLanguages) {
  for (Command c : every_command()) {
    const auto key = command::label_key(c);
    for (uint8_t lang : {i18n::SPANISH, i18n::ENGLISH}) {
      const auto text = i18n::tr(lang, key);
      EXPECT_NE(text, "?") << key;
      EXPECT_FALSE(text.empty()) << key;
    }
  }
  EXPECT_EQ(i18n::tr(i18n::ENGLISH, command::label_key(C::SaveAs)), "Save as\u2026");
  EXPECT_EQ(i18n::tr(i18n::ENGLISH, command::label_key(C::RotateCw)), "Rotate image 90\u00b0 clockwise");
  EXPECT_EQ(i18n::tr(i18n::ENGLISH, command::label_key(C::About)), "About Kestrava");
  EXPECT_EQ(i18n::tr_args(i18n::ENGLISH, command::label_key(C::Language), {"Español"}), "Switch language to Español");
  EXPECT_EQ(i18n::tr_args(i18n::SPANISH, command::label_key(C::Language), {"English"}), "Cambiar idioma a English");
}

// A feature's own command: its row under its name, in a child process (see child_checks.h).
std::string own_command_fault() {
  // Built-in commands answer to their label keys; a new name takes a free value, the same one each time.
  FAULT_UNLESS(command::named("save") == C::Save);
  const Command own = command::named("test.kit.own");
  FAULT_UNLESS(uint8_t(own) >= command::first_own());
  FAULT_UNLESS(command::named("test.kit.own") == own);
  FAULT_UNLESS(command::named("test.kit.other") != own);
  FAULT_UNLESS(!command::is_command(uint8_t(own)));  // a name alone is no command until its row is defined

  const size_t before = command::generation();
  const size_t shortcuts_before = shortcut_table().size();
  const command::Face face{.icon = 0xE2CE,
                           .shortcut = command::keys(command::CMD | command::ALT, Key::F9),
                           .alone = Key::F8,
                           .menus = {{{"help/about", 20}}},
                           .check = command::Check::Toggle};
  command::define(own, face);
  FAULT_UNLESS(command::generation() == before + 1);
  FAULT_UNLESS(command::is_command(uint8_t(own)));
  FAULT_UNLESS(command::label_key(own) == "test.kit.own");  // no key of its own: the name is its label key
  FAULT_UNLESS(decode_utf8(command::icon(own)) == 0xE2CEu);
  FAULT_UNLESS(command::shortcut(own) == command::keys(command::CMD | command::ALT, Key::F9));
  FAULT_UNLESS(command::key_alone(own) == Key::F8);
  FAULT_UNLESS((command::menu_places(own)[0] == command::MenuPlace{"help/about", 20}));
  FAULT_UNLESS(command::check(own) == command::Check::Toggle);
  FAULT_UNLESS(command::defined().back() == own);
  FAULT_UNLESS(command::all().back() == own);
  // The shortcut table is made again with the new row in it.
  FAULT_UNLESS(shortcut_table().size() == shortcuts_before + 1);
  FAULT_UNLESS(std::any_of(shortcut_table().begin(), shortcut_table().end(),
                           [&](const ShortcutEntry& e) { return e.command == own; }));

  // Every App of a process registers the same row again: nothing happens. Another row for it is a slip.
  command::define(own, face);
  FAULT_UNLESS(command::generation() == before + 1);
  command::Face changed = face;
  changed.icon = 0xE2CC;
  FAULT_UNLESS(throws_logic_error([&] { command::define(own, changed); }));
  // Keys another command has, a name another command has and a row without an icon are refused.
  const Command other = command::named("test.kit.other");
  FAULT_UNLESS(throws_logic_error(
      [&] { command::define(other, {.icon = 0xE2CE, .shortcut = command::keys(command::CMD, Key::S)}); }));
  FAULT_UNLESS(throws_logic_error([&] { command::define(other, {.icon = 0xE2CE, .alone = Key::V}); }));
  FAULT_UNLESS(throws_logic_error([&] { command::define(other, {.key = "save", .icon = 0xE2CE}); }));
  FAULT_UNLESS(throws_logic_error([&] { command::define(other, {}); }));
  FAULT_UNLESS(!command::is_command(uint8_t(other)));
  return {};
}

TEST(Commands, AFeaturesOwnCommandIsOneRowUnderItsName) { expect_no_fault_in_child(own_command_fault); }
