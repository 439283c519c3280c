// The main window's plain logic: panel geometry, resize handles, key texts, palette matching and keys, status
// line texts, menu tables and the package list's count.
#include <gtest/gtest.h>

#include <algorithm>

#include "kit/i18n.h"
#include "panels/main_window.h"
#include "panels/menu_bar.h"
#include "dialogs/palette.h"
#include "dialogs/quit_dialogs.h"
#include "dialogs/recovery_dialog.h"
#include "dialogs/settings_window.h"
#include "dialogs/settings_window_legal.h"
#include "panels/status_line.h"
#include "panels/tab_bar.h"
#include "test_support.h"
#include "features/update/update_check.h"
#include "kit/widgets.h"

namespace mw = main_window;

namespace {
// Rect holds two corners, x0, y0, x1, y1, not a position and a size. The two readings look alike
// here because the window starts at 0, 0. The expected rectangles below use the corner form, so
// the side panel reads 1048 to 1360 for a width of 312.
const Rect WINDOW{0, 0, 1360, 860};
}

// Each row feeds one combination of flags to plan() and checks which panels exist and where they
// lie. The bars at the top and bottom keep the same rectangles in every row that isn't full
// screen. Only the tab strip and the central area follow the panels beside them.
TEST(MainWindowLayout, PanelsTakeTheirExactSizes) {
  // The first four flags and the tab count are the input, the rest is the expected result. The
  // rows are positional, so a new field must go into every row at the same place.
  struct Case {
    const char* name;
    bool library, side_hidden, grade, full_screen;
    size_t tabs;
    bool toolbar, side, grade_panel, full;
    float central_x0, central_x1;
  };
  // The library overrides several flags: with documents open it keeps the side panel although
  // side_hidden is set, shows no grading panel although grade is set, and stays out of full
  // screen. Hiding the side panel gives its 312 points to the central area, which then ends at
  // 1360 instead of 1048.
  const Case cases[] = {
      // No tab: the library whatever the flag says, no toolbar, the side panel at the right.
      {"start", false, false, true, false, 0, false, true, false, false, 0, 1360 - 312},
      {"document", false, false, false, false, 1, true, true, false, false, 52, 1360 - 312},
      {"side hidden", false, true, false, false, 1, true, false, false, false, 52, 1360},
      {"side hidden, grading", false, true, true, false, 1, true, false, true, false, 52, 1360},
      {"library with documents", true, true, true, false, 2, false, true, false, false, 0, 1360 - 312},
      {"full screen", false, false, false, true, 1, false, false, false, true, 0, 1360},
      {"full screen in the library", true, false, false, true, 1, false, true, false, false, 0, 1360 - 312},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mw::LayoutInput in;
    in.window = WINDOW;
    in.library_shown = c.library;
    in.side_hidden = c.side_hidden;
    in.grade_shown = c.grade;
    in.full_screen = c.full_screen;
    in.tab_count = c.tabs;
    // The active document follows from the tab count, so no row describes a document without a
    // tab.
    in.active_document = c.tabs > 0;
    const mw::Layout l = mw::plan(in);
    EXPECT_EQ(l.full_screen, c.full);
    EXPECT_EQ(l.toolbar.has_value(), c.toolbar);
    EXPECT_EQ(l.side_panel.has_value(), c.side);
    EXPECT_EQ(l.grade_panel.has_value(), c.grade_panel);
    EXPECT_EQ(l.central.x0, c.central_x0);
    EXPECT_EQ(l.central.x1, c.central_x1);
    // In full screen the central area is the whole window, so the checks of the bars below don't
    // apply and the row ends here.
    if (c.full) {
      EXPECT_EQ(l.central, WINDOW);
      continue;
    }
    EXPECT_EQ(l.menu_bar, (Rect{0, 0, 1360, 46}));
    EXPECT_EQ(l.options_bar, (Rect{0, 46, 1360, 84}));
    EXPECT_EQ(l.bottom_bar, (Rect{0, 834, 1360, 860}));
    // The tab strip spans just the central area, between toolbar and side panel, while the menu
    // and options bars above it run the full width.
    EXPECT_EQ(l.tab_strip, (Rect{c.central_x0, 84, c.central_x1, 118}));
    if (l.side_panel) {
      EXPECT_EQ(*l.side_panel, (Rect{1048, 84, 1360, 834}));
    }
    if (l.toolbar) {
      EXPECT_EQ(*l.toolbar, (Rect{0, 84, 52, 834}));
    }
    // The grading panel takes its 312 points from the bottom of the central area: 834 - 312 = 522
    // is both its top and the central area's lower edge. It starts at 52, right of the toolbar,
    // and ends where the central area ends.
    if (l.grade_panel) {
      EXPECT_EQ(*l.grade_panel, (Rect{52, 834 - 312, c.central_x1, 834}));
      EXPECT_EQ(l.central.y1, 834 - 312);
    } else {
      EXPECT_EQ(l.central.y1, 834);
    }
  }
}

TEST(MainWindowLayout, GradingPanelHeightStaysWithinItsLimits) {
  mw::LayoutInput in;
  in.window = WINDOW;
  // The panel exists only with a document in view and the library off. These inputs guarantee it,
  // which the unchecked dereference in the loop relies on.
  in.library_shown = false;
  in.tab_count = 1;
  in.active_document = true;
  in.grade_shown = true;
  // Too tall a request is cut to 640, too small a one is raised to 220, and 400 passes unchanged.
  // The first pair names its type so that the list's element type can be deduced; the other two
  // take it from there.
  for (auto [asked, kept] : {std::pair{700.0f, 640.0f}, {100.0f, 220.0f}, {400.0f, 400.0f}}) {
    in.grade_height = asked;
    EXPECT_EQ(mw::plan(in).grade_panel->height(), kept);
  }
}

// The index is the handle's identity, shared by resize_handles(), handle_at() and resized(): 0 to
// 3 are the corners top left, top right, bottom left and bottom right, then 4 top, 5 bottom, 6
// left and 7 right. Changing the order changes which edge a drag moves.
TEST(ResizeHandles, EightRectanglesAndTheStripsBetweenTheCorners) {
  const auto h = mw::resize_handles(WINDOW);
  EXPECT_EQ(h[0], (Rect{0, 0, 12, 12}));
  EXPECT_EQ(h[1], (Rect{1348, 0, 1360, 12}));
  EXPECT_EQ(h[2], (Rect{0, 848, 12, 860}));
  EXPECT_EQ(h[3], (Rect{1348, 848, 1360, 860}));
  // Edge strips are 5 points thick and start 12 points in, where the corner squares end. No strip
  // overlaps a corner, so a point such as 3, 3 has one answer.
  EXPECT_EQ(h[4], (Rect{12, 0, 1348, 5}));
  EXPECT_EQ(h[5], (Rect{12, 855, 1348, 860}));
  EXPECT_EQ(h[6], (Rect{0, 12, 5, 848}));
  EXPECT_EQ(h[7], (Rect{1355, 12, 1360, 848}));
  // In the top strip away from the corners: the top edge; six points below it: nothing.
  EXPECT_EQ(mw::handle_at(WINDOW, 600, 4.5f), 4);
  EXPECT_EQ(mw::handle_at(WINDOW, 600, 6), std::nullopt);
  EXPECT_EQ(mw::handle_at(WINDOW, 3, 3), 0);
  EXPECT_EQ(mw::handle_at(WINDOW, 1359, 500), 7);
}

TEST(ResizeHandles, DragsMoveOnlyTheirEdgesAndKeepTheMinimumSize) {
  // Here the four numbers are x, y, width and height, unlike the corners of a Rect.
  const std::array<int, 4> start{100, 100, 1360, 860};
  // Dragging the top edge up by 40 moves y from 100 to 60 and adds the same 40 to the height, so
  // the bottom edge stays at 960.
  EXPECT_EQ(mw::resized(start, 4, 0, -40), (std::array<int, 4>{100, 60, 1360, 900}));  // top, north
  EXPECT_EQ(mw::resized(start, 5, 30, 40), (std::array<int, 4>{100, 100, 1360, 900}));  // bottom ignores dx
  EXPECT_EQ(mw::resized(start, 0, -10, -20), (std::array<int, 4>{90, 80, 1370, 880}));
  EXPECT_EQ(mw::resized(start, 3, 10, 20), (std::array<int, 4>{100, 100, 1370, 880}));
  // 1360 - 1000 would leave a width of 360; the minimum of 960 is kept instead, with the left edge
  // unmoved.
  EXPECT_EQ(mw::resized(start, 7, -1000, 0), (std::array<int, 4>{100, 100, 960, 860}));
  // When the left edge is dragged, the limit has to hold back x as well: the right edge is at 100
  // + 1360 = 1460, so the width of 960 puts x at 500 rather than 1100.
  EXPECT_EQ(mw::resized(start, 6, 1000, 0), (std::array<int, 4>{500, 100, 960, 860}));  // right edge stays
  // An index that names no handle leaves the rectangle as it was.
  EXPECT_EQ(mw::resized(start, 9, 10, 10), start);
}

// Modifiers are written in the fixed order Ctrl, Alt, Shift. Commands with a key of their own and
// no modifier, such as V or Tab, give just that key.
TEST(Widgets, ShortcutTextsOfCommands) {
  struct Case {
    Command c;
    const char* text;
  } cases[] = {
      {Command::OpenPhoto, "Ctrl+O"},        {Command::SaveAs, "Ctrl+Shift+S"},
      {Command::ExportAs, "Ctrl+Alt+Shift+W"}, {Command::TabNext, "Ctrl+Tab"},
      {Command::Guides, "Ctrl+Semicolon"},   {Command::Settings, "Ctrl+,"},
      {Command::ToolMove, "V"},              {Command::SideHide, "Tab"},
      {Command::CompareBefore, "\\"},        {Command::BrushSofter, "{"},
  };
  for (const Case& c : cases) EXPECT_EQ(widgets::command_shortcut_text(c.c), c.text) << command::label_key(c.c);
  // Without keys the label stands alone; with keys they follow in parentheses.
  EXPECT_EQ(widgets::label_with_shortcut("Open", Command::OpenPhoto), "Open  (Ctrl+O)");
  // The first command with neither a shortcut nor a key of its own stands for all such commands,
  // hence the break. Searching for it keeps the test independent of which commands have keys.
  for (Command c : command::all())
    if (!command::shortcut(c) && !command::key_alone(c)) {
      EXPECT_EQ(widgets::label_with_shortcut("X", c), "X");
      break;
    }
}

TEST(Widgets, ElideCutsBetweenCharacters) {
  // The measure is passed in, so the test needs no font: each character is one unit wide, however
  // many bytes it has.
  auto count = [](std::string_view s) { return static_cast<float>(widgets::characters(s).size()); };
  EXPECT_EQ(widgets::elide("abc", 3, count), "abc");
  // The ellipsis counts towards the width: of 3 units it takes one, which leaves two characters.
  // The first of them is two bytes long, so a cut by bytes would give another text.
  EXPECT_EQ(widgets::elide("ñandú", 3, count), "ña\xe2\x80\xa6");
  // Where not even the ellipsis fits, it is still returned, never an empty text.
  EXPECT_EQ(widgets::elide("abc", 0.5f, count), "\xe2\x80\xa6");
}

TEST(Palette, MatchingFoldsAccentsAndCapitalsAndSplitsAtAnySpace) {
  EXPECT_EQ(palette::search_key("ACCIÓN Ñu"), "accion nu");
  // The separators include the ideographic space and, in the next check, the no-break space. Runs
  // of spaces and those at the ends produce no empty words.
  EXPECT_EQ(palette::words("  Layer\xe3\x80\x80NEW\t "), (std::vector<std::string>{"layer", "new"}));
  EXPECT_TRUE(palette::words(" \t\xc2\xa0 ").empty());
  const auto key = palette::search_key("Ver el canal rojo");
  // Every word of the query must occur in the label, in any order; one missing word, as in the
  // next check, rules the row out.
  EXPECT_TRUE(palette::matches(key, palette::words("rojo canal")));
  EXPECT_FALSE(palette::matches(key, palette::words("rojo verde")));
  EXPECT_TRUE(palette::matches(palette::search_key("Acción"), palette::words("accion")));
  // Letters outside the folded set keep their accent.
  EXPECT_FALSE(palette::matches(palette::search_key("São"), palette::words("sao")));
}

TEST(Palette, AvailableRowsFirstInTheirOrder) {
  // Available and unavailable rows alternate, so keeping the input order and sorting by
  // availability give different results.
  const std::vector<PaletteRow> rows = {
      {"New layer", false, Command::LayerNew, ""},
      {"Quit", true, Command::Quit, ""},
      {"New layer…", true, Command::LayerNewDialog, ""},
      {"Layer up", false, Command::LayerUp, ""},
  };
  auto commands = [](const std::vector<PaletteRow>& r) {
    std::vector<Command> out;
    for (const auto& x : r) out.push_back(x.command);
    return out;
  };
  // An empty query keeps all rows. Quit and LayerNewDialog are available and come first, then
  // LayerNew and LayerUp, each pair in its input order.
  EXPECT_EQ(commands(palette::filter(rows, "")),
            (std::vector<Command>{Command::Quit, Command::LayerNewDialog, Command::LayerNew, Command::LayerUp}));
  // A query of spaces has no words and so acts like an empty one.
  EXPECT_EQ(commands(palette::filter(rows, "   ")), commands(palette::filter(rows, "")));
  EXPECT_EQ(commands(palette::filter(rows, "NEW layer")),
            (std::vector<Command>{Command::LayerNewDialog, Command::LayerNew}));
  EXPECT_TRUE(palette::filter(rows, "zzz").empty());
}

TEST(Palette, TheLabelTheQueryNamesBestComesFirst) {
  // After one blur the repeat command names the filter too; typing the filter's name must offer the filter
  // itself first, not the repeat that runs with no dialog.
  struct Case {
    const char* query;
    std::vector<PaletteRow> rows;
    // The commands only tag the rows so that the winner can be recognised; they have nothing to do
    // with the labels beside them.
    Command first;
  };
  const Case cases[] = {
      {"Gaussian Blur",
       {{"Repeat: Gaussian Blur", true, Command::Quit, ""}, {"Gaussian Blur\xe2\x80\xa6", true, Command::LayerNew, ""}},
       Command::LayerNew},
      {"desenfoque gaussiano",
       {{"Repetir: Desenfoque gaussiano", true, Command::Quit, ""},
        {"Desenfoque gaussiano\xe2\x80\xa6", true, Command::LayerNew, ""}},
       Command::LayerNew},
      // The beginning of the label beats the beginning of a later word, which beats the middle of a word.
      {"lay", {{"Player", true, Command::Quit, ""}, {"New layer", true, Command::LayerUp, ""},
               {"Layer up", true, Command::LayerNew, ""}},
       Command::LayerNew},
      {"new  LAYER", {{"Renew layer", true, Command::Quit, ""}, {"New layer", true, Command::LayerNew, ""}},
       Command::LayerNew},
      // Availability still comes first.
      {"Gaussian Blur",
       {{"Repeat: Gaussian Blur", true, Command::Quit, ""}, {"Gaussian Blur\xe2\x80\xa6", false, Command::LayerNew, ""}},
       Command::Quit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const std::vector<PaletteRow> kept = palette::filter(c.rows, c.query);
    // Every row matches its query, so the check of the first row tests the ranking and not the
    // filtering. The assertion also keeps front() from being called on an empty list.
    ASSERT_EQ(kept.size(), c.rows.size());
    EXPECT_EQ(kept.front().command, c.first);
  }
}

// The arguments are the selection, the number of rows, then whether to move down and up. An old
// selection can lie beyond a list that has become shorter: 7 of 3 rows becomes 2, the last one.
// With no rows there is nothing to wrap around and the value is returned as it is.
TEST(Palette, SelectionWrapsAndClamps) {
  EXPECT_EQ(palette::move_selection(4, 5, true, false), 0u);
  EXPECT_EQ(palette::move_selection(0, 5, false, true), 4u);
  EXPECT_EQ(palette::move_selection(2, 3, true, true), 2u);  // both in one frame: back where it was
  EXPECT_EQ(palette::move_selection(7, 3, false, false), 2u);
  EXPECT_EQ(palette::move_selection(7, 0, true, false), 7u);
}

TEST(Palette, EntriesAreRebuiltWhenALabelInputChanges) {
  PaletteState s;
  const PaletteCacheKey key{1, 0, 0, 1, 0, 255, 0};
  EXPECT_TRUE(palette::needs_rebuild(s, key));  // not built yet
  s.cache_key = key;
  EXPECT_TRUE(palette::needs_rebuild(s, key));  // no entries
  s.entries.push_back({});
  EXPECT_FALSE(palette::needs_rebuild(s, key));
  // One field at a time gets its lowest bit flipped, which always changes its value (255 becomes
  // 254, 0 becomes 1). This shows that each field alone triggers a rebuild, with the entries
  // already present.
  for (size_t i = 0; i < key.size(); ++i) {
    PaletteCacheKey other = key;
    other[i] ^= 1;
    EXPECT_TRUE(palette::needs_rebuild(s, other)) << i;
  }
}

TEST(StatusLine, DocumentFacts) {
  StatusDocument d;
  d.width = 6000;
  d.height = 4000;
  d.mode = Mode::Rgb;
  d.space = Space::AdobeRgb;
  d.sixteen_bit = true;
  d.zoom = 0.08f;
  d.layer = "Fondo";
  const auto items = status_line::items(i18n::ENGLISH, d);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0], "6000 \xc3\x97 4000 px");
  EXPECT_EQ(items[1], "RGB/16 \xc2\xb7 Adobe RGB (1998)");
  // Small zooms keep a decimal, 0.08 gives 8.0%, while 2.5 gives 250% without one.
  EXPECT_EQ(items[2], "Zoom 8.0%");
  EXPECT_EQ(items[3], "Layer: Fondo");
  EXPECT_EQ(status_line::zoom_text(i18n::ENGLISH, 2.5f), "Zoom 250%");
  // A document's own depth wins over the setting: Cmyk with own false stays at 8 bits although the
  // setting asks for 16. Without an own value the setting decides. Lab and Gray show no profile
  // name.
  struct Case {
    Mode mode;
    std::optional<bool> own;
    bool settings;
    const char* text;
  } cases[] = {
      {Mode::Cmyk, false, true, "CMYK/8 \xc2\xb7 Kestrava SWOP (TR001)"},
      {Mode::Lab, true, false, "Lab/16"},
      {Mode::Gray, std::nullopt, true, "Gray/16"},
      {Mode::Rgb, std::nullopt, false, "RGB/8 \xc2\xb7 sRGB IEC61966-2.1"},
  };
  for (const Case& c : cases) {
    StatusDocument x;
    x.mode = c.mode;
    x.sixteen_bit = c.own;
    x.settings_16bit = c.settings;
    EXPECT_EQ(status_line::mode_text(i18n::ENGLISH, x), c.text);
  }
  // The note about the reduced preview is appended after the document's facts, so the positions
  // checked above don't shift.
  d.reduced_preview = true;
  EXPECT_EQ(status_line::items(i18n::ENGLISH, d).back(), i18n::tr(i18n::ENGLISH, "preview.note"));
}

// Progress counts in thousandths, so 250 is a quarter of the bar. The largest 32-bit value stands
// for progress that can't be measured and gives a spinner. Values above 1000 fill the bar and go
// no further.
TEST(StatusLine, BusyProgress) {
  EXPECT_EQ(status_line::progress_kind(0xFFFFFFFFu), status_line::Progress::Spinner);
  EXPECT_EQ(status_line::progress_kind(250), status_line::Progress::Bar);
  EXPECT_EQ(status_line::bar_fraction(250), 0.25f);
  EXPECT_EQ(status_line::bar_fraction(1250), 1.0f);
}

TEST(Menus, NineMenusWithTheirRows) {
  const auto& menus = menus::all();
  // This has to stop the test on failure, since the loop and the checks below index up to menu 8.
  ASSERT_EQ(menus.size(), 9u);
  const size_t rows[] = {17, 22, 47, 34, 13, 17, 26, 5, 5};
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(menus[i].entries.size(), rows[i]) << menus[i].title;
  // Every command row names a real command (a key that no command has would read as Quit).
  for (const Menu& m : menus)
    for (const MenuEntry& e : m.entries)
      if (e.kind <= 1 && e.command == Command::Quit) {
        EXPECT_EQ(m.title, "menu.file");
      }
  // These two pin a row's position inside its menu, which the row counts alone wouldn't notice if
  // rows were swapped.
  EXPECT_EQ(menus[2].entries[1].command, Command::ModeGray);
  EXPECT_EQ(menus[8].entries[4].command, Command::About);
  // A checked row of an exclusive choice is disabled; other checked rows follow availability.
  EXPECT_FALSE(menus::check_row_enabled(Command::ModeRgb, true, true));
  EXPECT_TRUE(menus::check_row_enabled(Command::ModeRgb, false, true));
  EXPECT_TRUE(menus::check_row_enabled(Command::Rulers, true, true));
  EXPECT_FALSE(menus::check_row_enabled(Command::Rulers, false, false));
  EXPECT_EQ(menus::check_row_text(false, "Rulers"), "      Rulers");
}

TEST(Questions, QuitTitleNamesAndSaveLabel) {
  const auto one = quit_prompt_text(i18n::ENGLISH, {"a.psd"});
  // The literal is split after the opening quotation mark because the name starts with a, a
  // hexadecimal digit, which would otherwise be read as part of the escape before it.
  EXPECT_EQ(one.title, "\xe2\x80\x9c" "a.psd\xe2\x80\x9d has unsaved changes");
  EXPECT_TRUE(one.bullets.empty());
  EXPECT_EQ(one.save_label, "Save");
  // Ten names exceed the list's limit of eight: the title gives the full count, the bullets stop
  // at doc7, and the flag more says that some are left out. Two names fit, so the flag stays off.
  std::vector<std::string> ten;
  for (int i = 0; i < 10; ++i) ten.push_back("doc" + std::to_string(i));
  const auto many = quit_prompt_text(i18n::ENGLISH, ten);
  EXPECT_EQ(many.title, "10 documents have unsaved changes");
  ASSERT_EQ(many.bullets.size(), 8u);
  EXPECT_EQ(many.bullets[0], "\xe2\x80\xa2  doc0");
  EXPECT_TRUE(many.more);
  EXPECT_EQ(many.save_label, "Save All");
  EXPECT_FALSE(quit_prompt_text(i18n::ENGLISH, {"a", "b"}).more);
}

TEST(RecoveryDialog, ListsEightNamesAndTheRest) {
  std::vector<recovery::RecoveryCopy> copies;
  // Copy 3 has an empty name and shows up as Untitled at its own position. Ten copies give eight
  // names and one closing line for the other two, nine lines in all.
  for (int i = 0; i < 10; ++i) copies.push_back({"/x/" + std::to_string(i) + ".psd", i == 3 ? "" : "n" + std::to_string(i), 0});
  const auto lines = recovery_dialog_lines(i18n::ENGLISH, copies);
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "\xe2\x80\xa2  n0");
  EXPECT_EQ(lines[3], "\xe2\x80\xa2  Untitled");
  EXPECT_EQ(lines[8], "and 2 more");
  EXPECT_EQ(recovery_dialog_lines(i18n::SPANISH, copies)[8], "y 2 más");
}

TEST(RecoveryDialog, DiscardKeepsTheInfoOfACopyThatStays) {
  TempDir dir;
  const auto copy = dir.path() / "1-2-3.psd";
  write_text(copy, "psd");
  write_text(recovery::info_path(copy), "name=a\nfile=\n");
  EXPECT_TRUE(discard_recovery_copy(copy));
  EXPECT_FALSE(std::filesystem::exists(copy));
  EXPECT_FALSE(std::filesystem::exists(recovery::info_path(copy)));
  // A copy that cannot be deleted (here a folder with something in it) keeps its info file for the next start.
  const auto stuck = dir.path() / "1-3-3.psd";
  // The folder takes the copy's own path, and a folder that isn't empty can't be removed by a
  // plain delete. The info file is what still describes the copy, so it may go only after the copy
  // itself has gone.
  std::filesystem::create_directories(stuck / "inside");
  write_text(recovery::info_path(stuck), "name=b\nfile=\n");
  EXPECT_FALSE(discard_recovery_copy(stuck));
  EXPECT_TRUE(std::filesystem::exists(recovery::info_path(stuck)));
}

TEST(SettingsWindow, TextsOfTheAboutAndLegalPages) {
  EXPECT_EQ(settings_window::version_text(), "1.2.2 (build 1)");
  EXPECT_EQ(settings_window::system_text(), "linux \xc2\xb7 x86_64");
  EXPECT_EQ(settings_window::copy_info_text(i18n::ENGLISH), "Kestrava 1.2.2 (build 1)\nlinux \xc2\xb7 x86_64");
  EXPECT_EQ(settings_window::legal_link(i18n::SPANISH, false), "https://www.kestrava.app/es/terminos.html");
  EXPECT_EQ(settings_window::legal_link(i18n::ENGLISH, true), "https://www.kestrava.app/privacy.html");
  // The page stays as it is until one of the two flags is set; either alone closes the window.
  EXPECT_EQ(settings_window::next_page(3, false, false), 3);
  EXPECT_EQ(settings_window::next_page(3, true, false), settings_window::CLOSED);
  EXPECT_EQ(settings_window::next_page(3, false, true), settings_window::CLOSED);
}

TEST(SettingsWindow, PackageListCountsItsOwnLines) {
  EXPECT_EQ(legal::line_count(""), 0u);
  // A last line counts with or without its line break, so both texts have two lines.
  EXPECT_EQ(legal::line_count("a\nb\n"), 2u);
  EXPECT_EQ(legal::line_count("a\nb"), 2u);
  const std::string_view list = legal::package_list();
  ASSERT_FALSE(list.empty());
  // The two counts agree only if the list ends with a line break. The loop below needs that too:
  // without it the last find() would return npos, and npos + 1 wraps to 0, the start of the list.
  EXPECT_EQ(legal::line_count(list), static_cast<size_t>(std::count(list.begin(), list.end(), '\n')));
  // Every line: name, version, a dash and a licence.
  size_t start = 0;
  while (start < list.size()) {
    const size_t end = list.find('\n', start);
    const std::string_view line = list.substr(start, end - start);
    EXPECT_NE(line.find(" - "), std::string_view::npos) << line;
    start = end + 1;
  }
  EXPECT_NE(legal::package_list().find("libraw20 "), std::string_view::npos);
  EXPECT_NE(legal::libraw_licence().find("CDDL"), std::string_view::npos);
  EXPECT_FALSE(legal::lensfun_licence().empty());
  EXPECT_FALSE(legal::font_licence().empty());
}

// Between its limits a tab is 58 points wider than its name, 100 giving 158. A name of 7 would
// give 65 and is raised to 110; one of 900 is held at 230.
TEST(TabBar, TabWidthFollowsTheName) {
  EXPECT_EQ(tab_bar::tab_width(7), 110);
  EXPECT_EQ(tab_bar::tab_width(100), 158);
  EXPECT_EQ(tab_bar::tab_width(900), 230);
}

// The checks have a fixed precedence: no document or an open library gives no strip at all, a
// running transform comes before the tool's strip, and the liquify flag wins even with the brush
// chosen. Tools without a strip of their own share the general one.
TEST(ToolOptionsBar, StripChoice) {
  using S = mw::OptionsStrip;
  struct Case {
    bool doc, library, transform;
    ToolId tool;
    bool liquify;
    S strip;
  } cases[] = {
      {false, false, false, ToolId::Brush, false, S::None},
      {true, true, false, ToolId::Brush, false, S::None},
      {true, false, true, ToolId::Crop, false, S::Transform},
      {true, false, false, ToolId::Crop, false, S::Crop},
      {true, false, false, ToolId::Liquify, false, S::Liquify},
      {true, false, false, ToolId::Brush, true, S::Liquify},
      {true, false, false, ToolId::Brush, false, S::General},
      {true, false, false, ToolId::Dodge, false, S::General},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mw::options_strip(c.doc, c.library, c.transform, c.tool, c.liquify), c.strip)
        << c.doc << c.library << c.transform << int(c.tool) << c.liquify;
}

TEST(MenuBarPlan, NarrowerBarsDropTheirPartsInOrder) {
  const std::vector<float> titles(9, 60.0f);  // W = 540
  const float save = 40, exp = 50;
  // Level totals for the editing view (side button 42): 1 = 540+36+42+76+64 + 74 + 76 + 76 + 224 = 1208.
  struct Case {
    // Neighbouring widths sit on either side of a limit: at 1208 everything fits, one point less
    // drops the plan's first flag. The fourth goes below 1176, the third below 1006, and at 929
    // the second is gone too. Only then do titles go, from 892 down. The first of them frees just
    // 26 points, 892 to 866, though it is 60 wide.
    float avail;
    BarPlan plan;
  } cases[] = {
      {1208, {true, true, true, true, 9}},
      {1207, {false, true, true, true, 9}},
      {1176, {false, true, true, true, 9}},
      {1175, {false, true, true, false, 9}},
      {1006, {false, true, true, false, 9}},
      {1005, {false, true, false, false, 9}},
      {929, {false, false, false, false, 9}},
      {892, {false, false, false, false, 9}},
      {891, {false, false, false, false, 8}},
      {866, {false, false, false, false, 8}},
      {865, {false, false, false, false, 7}},
      {430, {false, false, false, false, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(plan_bar(titles, save, exp, false, c.avail), c.plan) << c.avail;
  // The library view has no side-panel button: 42 more points for the titles.
  EXPECT_EQ(plan_bar(titles, save, exp, true, 1208 - 42), (BarPlan{true, true, true, true, 9}));
}
