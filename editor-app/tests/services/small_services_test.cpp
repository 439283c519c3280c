// The command labels that follow the application's state, the per-tool brush memory, the save dialog's name
// rules, and the open queue's modes and recent files.
#include <gtest/gtest.h>

#include "tools/brush_memory.h"
#include "tools/tool_table.h"
#include "commands/command_label.h"
#include "kit/i18n.h"
#include "host/services/files/open_queue.h"
#include "kit/save_names.h"
#include "test_support.h"

namespace {

// The English text as a string of its own, so that the tables below can join it with other text
// and compare it.
std::string en(std::string_view key) { return std::string(i18n::tr(i18n::ENGLISH, key)); }

// Each row gives a state, a command and the label wanted. Rows that expect en(...) alone mostly
// show when a label stays plain, and rows with written-out text show what the state changes it to.
TEST(CommandLabel, TextsThatFollowTheState) {
  CommandLabelState none;
  CommandLabelState doc;
  doc.has_document = true;
  // Takes the state by value and returns the changed copy, so none and doc stay as they are for
  // the other rows.
  auto with = [](CommandLabelState s, auto change) {
    change(s);
    return s;
  };
  const uint8_t E = i18n::ENGLISH, S = i18n::SPANISH;
  // The channel commands go by position, so ChannelRed names Lightness in a Lab document. The
  // depth label names the depth the command would switch to, and the document's own flag wins over
  // the setting: with the setting at 8 bits and the document at 16, the label is the one for going
  // to 8.
  struct Case {
    const char* what;
    uint8_t lang;
    CommandLabelState state;
    Command c;
    std::string want;
  } cases[] = {
      {"duplicate without selection", E, doc, Command::LayerDuplicate, en("layer.duplicate")},
      {"duplicate with a selection", E, with(doc, [](auto& s) { s.has_selection = true; }), Command::LayerDuplicate,
       "Layer via copy"},
      {"selection without a document", E, with(none, [](auto& s) { s.has_selection = true; }),
       Command::LayerDuplicate, en("layer.duplicate")},
      {"composite view of a Lab document", E, with(doc, [](auto& s) { s.mode = Mode::Lab; }), Command::ChannelRgb,
       "View the color image (Lab)"},
      {"composite view without a document counts as RGB", E, with(none, [](auto& s) { s.mode = Mode::Cmyk; }),
       Command::ChannelRgb, "View the color image (RGB)"},
      {"red channel of RGB", E, doc, Command::ChannelRed, "View and edit the Red channel"},
      {"fourth channel of RGB stays plain", E, doc, Command::Channel4, en("cmd.channel.4")},
      {"fourth channel of CMYK", E, with(doc, [](auto& s) { s.mode = Mode::Cmyk; }), Command::Channel4,
       "View and edit the Black channel"},
      {"Lab lightness", E, with(doc, [](auto& s) { s.mode = Mode::Lab; }), Command::ChannelRed,
       "View and edit the Lightness channel"},
      {"gray channel views stay plain", E, with(doc, [](auto& s) { s.mode = Mode::Gray; }), Command::ChannelGreen,
       en("cmd.channel.green")},
      {"depth from the setting without a document", E, with(none, [](auto& s) { s.psd_16bit = false; }),
       Command::PsdDepthTo8, en("psd.depth.to16")},
      {"depth from the document's own flag", E,
       with(doc, [](auto& s) { s.psd_16bit = false, s.document_16bit = true; }), Command::PsdDepthTo8,
       en("psd.depth.to8")},
      {"document without its own flag takes the setting", E, doc, Command::PsdDepthTo8, en("psd.depth.to8")},
      {"clipped active layer", E, with(doc, [](auto& s) { s.active_layer_clipped = true; }), Command::Clip,
       "Release clipping mask"},
      {"side panel hidden", E, with(none, [](auto& s) { s.side_hidden = true; }), Command::SideHide,
       "Show the side panel"},
      {"repeat a remembered filter", E, with(none, [](auto& s) { s.last_filter = 3; }), Command::FilterRepeat,
       "Repeat: " + en("filter.unsharp")},
      {"repeat without a filter", E, none, Command::FilterRepeat, en("cmd.filter.repeat")},
      {"language while English", E, none, Command::Language, "Switch language to Español"},
      {"language while Spanish", S, none, Command::Language,
       i18n::tr_args(S, "cmd.language", {"English"})},
      {"plain label", E, doc, Command::Save, en("save")},
  };
  for (const Case& c : cases) {
    CommandLabelState state = c.state;
    // The language is part of the state that command_label reads, so it is set here from the row
    // and the rows need not repeat it in their states.
    state.language = c.lang;
    EXPECT_EQ(command_label(state, c.c), c.want) << c.what;
  }
}

// The settings hold one current brush, the name of the tool it belongs to, and a store with a
// brush for each tool. Changing to another brush tool stores the current brush under the old
// tool's name and loads the new tool's; the result tells whether anything changed.
TEST(BrushMemory, EachBrushToolKeepsItsOwnBrush) {
  feature::Registry tools;
  feature::install_features(tools);
  auto row = [&](ToolId id) -> const feature::ToolRow& { return *tools.tool(id); };
  Settings s = Settings::defaults();
  s.brush_tool = "Brush";
  s.brush = {80, 0.5f, 0.2f};
  EXPECT_TRUE(remember_tool_brush(s, row(ToolId::Eraser)));
  EXPECT_EQ(s.brush, DEFAULT_BRUSH) << "first time on the eraser: the default brush";
  // A change made while the eraser is active touches only the current brush; it is stored on
  // leaving the eraser and comes back as 20 further down.
  s.brush[0] = 20;
  EXPECT_TRUE(remember_tool_brush(s, row(ToolId::Brush)));
  EXPECT_EQ(s.brush[0], 80);
  EXPECT_TRUE(remember_tool_brush(s, row(ToolId::Eraser)));
  EXPECT_EQ(s.brush[0], 20);
  // Move is not brush-type: nothing changes, and back on the eraser nothing changes either.
  const Settings before = s;
  EXPECT_FALSE(remember_tool_brush(s, row(ToolId::Move)));
  // Move did not take over as the brush's owner, so the eraser still is and there is nothing to
  // swap.
  EXPECT_FALSE(remember_tool_brush(s, row(ToolId::Eraser)));
  EXPECT_EQ(s, before);
  // One entry for the brush and one for the eraser; Move has left none.
  EXPECT_EQ(s.brushes.size(), 2u);
}

// Only the last extension goes, so a.b.c becomes a.b.psd, and the dot that starts .hidden does not
// begin an extension. Folders are dropped, a trailing slash leaves the folder's own name, and a
// name with nothing usable in it becomes the untitled one.
TEST(SaveNames, SuggestedNameDropsTheExtension) {
  struct Case {
    const char* name;
    std::string want;
  } cases[] = {{"photo.jpg", "photo.psd"}, {"a.b.c", "a.b.psd"}, {".hidden", ".hidden.psd"},
               {"dir/sub/shot.tif", "shot.psd"}, {"plain", "plain.psd"}, {"", en("app.untitled") + ".psd"},
               {"x/..", en("app.untitled") + ".psd"}, {"trailing/", "trailing.psd"}};
  for (const Case& c : cases) EXPECT_EQ(suggested_save_name(c.name, i18n::ENGLISH), c.want) << c.name;
}

TEST(SaveNames, ChosenPathsGetPsdAndTakenNamesAreAskedAgain) {
  TempDir dir;
  // The name is taken whatever the file contains, so the text inside does not matter for the rows
  // that ask again.
  write_text(dir / "out.psd", "not a psd but taken");
  // 8BPS is the signature at the start of a PSD file, and because of it the chosen name is kept
  // although it has no extension.
  write_text(dir / "real", "8BPS....");
  // Answering "out" becomes out.psd, a file the user did not pick and which exists, so the dialog
  // opens a second time. Picking out.psd there is taken as consent to replace it.
  struct Case {
    const char* what;
    std::vector<std::string> answers;  // the dialog's successive choices (file names in the folder)
    std::optional<std::string> want;
    size_t asked;
  } cases[] = {
      {"upper-case extension kept", {"out.PSD"}, "out.PSD", 1},
      {"other extension kept in front", {"out.tif"}, "out.tif.psd", 1},
      {"no extension", {"fresh"}, "fresh.psd", 1},
      {"existing PSD content kept", {"real"}, "real", 1},
      {"taken name asked again, confirmed", {"out", "out.psd"}, "out.psd", 2},
      {"taken name asked again, cancelled", {"out"}, std::nullopt, 2},
  };
  for (const Case& c : cases) {
    std::vector<SaveDialogRequest> seen;
    SaveDialog dialog = [&](const SaveDialogRequest& r) -> std::optional<std::filesystem::path> {
      seen.push_back(r);
      // The request is recorded before this check, so a dialog that runs out of answers counts as
      // asked and then cancelled: one answer and two requests give no path.
      if (seen.size() > c.answers.size()) return std::nullopt;
      return dir / c.answers[seen.size() - 1];
    };
    auto got = choose_save_path(dialog, "photo.jpg", dir / "photo.jpg", i18n::ENGLISH);
    EXPECT_EQ(got, c.want ? std::optional(dir / *c.want) : std::nullopt) << c.what;
    // Stops here on a wrong count, as the checks below index into the requests.
    ASSERT_EQ(seen.size(), c.asked) << c.what;
    EXPECT_EQ(seen[0].suggested_name, "photo.psd");
    EXPECT_EQ(seen[0].folder, dir.path());
    EXPECT_EQ(seen[0].title, en("save.as"));
    EXPECT_EQ(seen[0].filter_name, en("save.filter.psd"));
    if (c.asked > 1) {
      // The second dialog offers the completed name, not the one that was typed.
      EXPECT_EQ(seen[1].suggested_name, "out.psd") << c.what;
    }
  }
  // Only the file name of /x/out.psd appears in the status, which is then put inside the waiting
  // text.
  EXPECT_EQ(busy_wait_text(i18n::ENGLISH, saving_status_text(i18n::ENGLISH, "/x/out.psd")),
            i18n::tr_args(i18n::ENGLISH, "busy.wait", {i18n::tr_args(i18n::ENGLISH, "busy.saving", {"out.psd"})}));
}

// The target the frame's open step places into (dropped files are planned by plan_drop, tested with the frame).
TEST(OpenQueue, PlaceTargets) {
  // Documents 4 and 7 are the open ones in every row.
  auto open = [](uint64_t id) { return id == 4 || id == 7; };
  // The newest document is the one numbered just below the next number: with 5 next it is 4, which
  // is open, and with 4 next it is 3, which is closed, so there is no target.
  struct Case {
    OpenRequest request;
    uint64_t next_document_number;
    std::optional<uint64_t> want;
    const char* what;
  };
  const Case cases[] = {
      {{"/x", OpenKind::PlaceIntoNewest, 0}, 5, 4, "the document added last when the request starts"},
      {{"/x", OpenKind::PlaceIntoNewest, 0}, 4, std::nullopt, "the newest document was closed: opens anew"},
      {{"/x", OpenKind::PlaceInto, 7}, 9, 7, "its own target"},
      {{"/x", OpenKind::PlaceInto, 3}, 9, std::nullopt, "a closed target opens anew"},
      {{"/x", OpenKind::Open, 7}, 9, std::nullopt, "an open never places"},
  };
  for (const Case& c : cases) EXPECT_EQ(place_target(c.request, c.next_document_number, open), c.want) << c.what;
}

TEST(OpenQueue, RecentFilesCanonicalNewestFirstAtMostTen) {
  TempDir dir;
  std::filesystem::create_directories(dir / "sub");
  std::vector<std::string> recent;
  // Each file goes to the front, so after f0 to f11 the two oldest, f0 and f1, have dropped off
  // the end and f2 is last.
  for (int i = 0; i < 12; ++i) {
    write_text(dir / ("f" + std::to_string(i) + ".png"), "x");
    // The way through sub and back must be resolved away, and sub has to exist for that.
    remember_recent_file(recent, dir / "sub" / ".." / ("f" + std::to_string(i) + ".png"));
  }
  ASSERT_EQ(recent.size(), 10u);
  // The temporary folder may itself be reached through a link, so the expected paths are resolved
  // too.
  const auto canon = std::filesystem::canonical(dir.path());
  EXPECT_EQ(recent.front(), (canon / "f11.png").string());
  EXPECT_EQ(recent.back(), (canon / "f2.png").string());
  // Given without the detour, f5 still matches its stored entry, so it moves to the front and is
  // not added a second time.
  remember_recent_file(recent, dir / "f5.png");
  EXPECT_EQ(recent.front(), (canon / "f5.png").string());
  EXPECT_EQ(std::count(recent.begin(), recent.end(), (canon / "f5.png").string()), 1);
  EXPECT_EQ(recent.size(), 10u);
  remember_recent_file(recent, "/no/such/file.png");
  EXPECT_EQ(recent.front(), "/no/such/file.png") << "a path the system cannot resolve stays as given";
}

}  // namespace
