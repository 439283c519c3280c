// LUT files and the LUT tab over an App: the command's import (one step, a node made, the space kept), one
// table under two titles, cancelled and refused files, the tab's import and Remove with undo, the export's
// names, title and failure, and what the tab shows.
#include <gtest/gtest.h>

#include <fstream>

#include "adjust/cube.h"
#include "adjust/cube_file.h"
#include "features/grade/grade_panel_state.h"
#include "host/open_document.h"
#include "kit/save_names.h"
#include "log_capture.h"
#include "features/grade/panel/grade_edit.h"
#include "features/grade/panel/grade_panel.h"
#include "features/grade/panel/lut_files.h"
#include "features/grade/panel/lut_tab.h"
#include "test_support.h"
#include "tools/tool_ui_fixture.h"

namespace fs = std::filesystem;

namespace {

// A 3-D table of size 2 whose numbers depend on `seed`, so each test registers tables of its own.
std::string table(const std::string& title, float seed) {
  std::string s = title.empty() ? "" : "TITLE \"" + title + "\"\n";
  s += "LUT_3D_SIZE 2\n";
  for (int i = 0; i < 8; ++i)
    s += std::to_string((i & 1) * 0.9f + seed) + " " + std::to_string(((i >> 1) & 1) * 0.8f) + " " +
         std::to_string((i >> 2) * 0.7f) + "\n";
  return s;
}

class GradeLutTest : public ToolUiTest {
 protected:
  void SetUp() override {
    ToolUiTest::SetUp();
    app->documents.add_document(small_session("photo", 32, 24));
    feature::Context(*app).library().show(false);
  }
  Session& session() { return app->documents.active_tab->session; }
  Document& document() { return session().document; }
  const Layer& active() { return *document().active_layer(); }
  std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (const HistoryEntry& e : session().history.undo) out.push_back(e.label);
    return out;
  }
  fs::path write(const std::string& name, const std::string& text) {
    const fs::path p = dir.path() / name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  GradeLutDialog* dialog() { return app->dialogs.find<GradeLutDialog>(); }
  // The browser answers: the file chosen (or the browser cancelled), then a frame draws the dialogs.
  void answer(std::optional<fs::path> file) {
    ASSERT_TRUE(dialog());
    FileBrowser& b = *dialog()->browser;
    if (!file) {
      b.cancel();
    } else if (b.options().save) {
      b.name = file->string();
      b.confirm();
    } else {
      ASSERT_TRUE(b.open_folder(file->parent_path()));
      size_t index = SIZE_MAX;
      for (size_t i = 0; i < b.entries().size(); ++i)
        if (b.entries()[i].name == file->filename().string()) index = i;
      ASSERT_NE(index, SIZE_MAX) << *file;
      b.click(index, false);
      b.confirm();
    }
    app->tools.end_gesture_step();
    frame([](feature::Context& cx) { cx.dialogs().draw(cx); }, ImVec2(1300, 800));
    EXPECT_FALSE(dialog());
  }
  void run(Command c) {
    ASSERT_TRUE(app->commands.available(c));
    app->commands.execute(w, c);
  }
  void add_node(LutRef lut = {}) {
    document().add_adjustment_layer("node");
    document().active_layer()->adjustments()->grade.lut = lut;
    session().sync_reduced();
  }
  TempDir dir;
};

}  // namespace

TEST_F(GradeLutTest, TheCommandImportsIntoANewNodeAsOneStep) {
  const fs::path file = write("teal.cube", table("Teal", 0.01f));
  run(Command::GradeLut);
  const feature::GradePanel& panel = app->registry.state<feature::GradePanel>();
  EXPECT_TRUE(panel.open);
  EXPECT_EQ(panel.tab, feature::GradeTab::Lut);
  EXPECT_EQ(document().layers.size(), 1u) << "nothing happens before the browser answers";
  answer(file);
  EXPECT_EQ(labels(), std::vector<std::string>{"Import LUT"});
  ASSERT_EQ(document().layers.size(), 2u);
  ASSERT_TRUE(active().is_adjust());
  const LutRef lut = active().adjustments()->grade.lut;
  EXPECT_EQ(lut.mix, 1.0f);
  EXPECT_TRUE(lut.srgb);
  const std::shared_ptr<const Cube> entry = cube_registry_find(lut.id);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->title, "Teal");
  ASSERT_FALSE(app->main_window.toasts.empty());
  EXPECT_EQ(app->main_window.toasts.back().text, "LUT loaded: Teal");
  EXPECT_FALSE(app->main_window.toasts.back().error);
  // The node's space is kept: a node reading document values imports the next table the same way.
  document().active_layer()->adjustments()->grade.lut.srgb = false;
  run(Command::GradeLut);
  answer(write("warm.cube", table("", 0.02f)));
  EXPECT_FALSE(active().adjustments()->grade.lut.srgb);
  EXPECT_EQ(cube_registry_find(active().adjustments()->grade.lut.id)->title, "warm");
  EXPECT_EQ(document().layers.size(), 2u);
  // One undo takes the second table off, the next the node.
  session().undo();
  EXPECT_EQ(active().adjustments()->grade.lut.id, lut.id);
  session().undo();
  EXPECT_EQ(document().layers.size(), 1u);
}

TEST_F(GradeLutTest, OneTableUnderTwoTitlesIsOneEntry) {
  run(Command::GradeLut);
  answer(write("a.cube", table("First", 0.03f)));
  const uint64_t id = active().adjustments()->grade.lut.id;
  run(Command::GradeLut);
  answer(write("b.cube", table("Second", 0.03f)));
  EXPECT_EQ(active().adjustments()->grade.lut.id, id);
  EXPECT_EQ(cube_registry_find(id)->title, "First") << "the entry keeps the first title";
  EXPECT_EQ(app->main_window.toasts.back().text, "LUT loaded: Second") << "the toast names the title just read";
}

TEST_F(GradeLutTest, CancelledOrRefusedFilesChangeNothing) {
  LogCapture log;
  run(Command::GradeLut);
  answer(std::nullopt);
  EXPECT_TRUE(labels().empty());
  EXPECT_EQ(document().layers.size(), 1u);
  EXPECT_TRUE(app->main_window.toasts.empty());

  struct Case {
    const char* name;
    std::string text;
    const char* kind;
  } cases[] = {
      {"truncated.cube", table("T", 0.04f).substr(0, 60), "BadData"},
      {"nul.cube", std::string("LUT_3D_SIZE\0 2\n", 15), "NoSize"},
      {"lying.cube", "LUT_3D_SIZE 17\n0 0 0\n", "BadData"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path p = write(c.name, c.text);
    run(Command::GradeLut);
    answer(p);
    EXPECT_TRUE(labels().empty());
    EXPECT_EQ(document().layers.size(), 1u);
    ASSERT_FALSE(app->main_window.toasts.empty());
    EXPECT_TRUE(app->main_window.toasts.back().error);
    EXPECT_EQ(app->main_window.toasts.back().text,
              "The LUT couldn't be read: it doesn't look like a valid .cube file.");
    EXPECT_EQ(log.count("LUT import failed (" + p.string() + "): " + c.kind), 1u);
  }
  // A file longer than the largest table is refused without being read (sparse: nothing is on disk).
  const fs::path huge = write("huge.cube", "LUT_3D_SIZE 2\n");
  fs::resize_file(huge, uint64_t{3} << 30);
  run(Command::GradeLut);
  answer(huge);
  EXPECT_EQ(document().layers.size(), 1u);
  EXPECT_EQ(log.count("LUT import failed (" + huge.string() + "): TooLarge"), 1u);
  // Its toast says it is too large, not that it is no valid .cube.
  ASSERT_FALSE(app->main_window.toasts.empty());
  EXPECT_TRUE(app->main_window.toasts.back().error);
  EXPECT_EQ(app->main_window.toasts.back().text,
            "The file is too large to be a LUT: a .cube file takes at most 205 MB.");

  // A table past the largest size is too large too, whether its data lines outnumber any table's or not; the
  // log still names the reader's kind.
  std::string big = "LUT_3D_SIZE 200\n";
  for (uint64_t i = 0; i < 129ull * 129 * 129 + 1; ++i) big += "0 0 0\n";
  const struct {
    const char* name;
    std::string text;
    const char* toast;
  } too_many[] = {
      {"big.cube", big, "The LUT is too large: it has 200 points per side, and a 3D .cube LUT can have at most 129."},
      {"long.cube", "LUT_1D_SIZE 70000\n0 0 0\n1 1 1\n",
       "The LUT is too large: it has 70000 entries, and a 1D .cube LUT can have at most 65,536."},
  };
  for (const auto& c : too_many) {
    SCOPED_TRACE(c.name);
    const fs::path p = write(c.name, c.text);
    run(Command::GradeLut);
    answer(p);
    EXPECT_EQ(document().layers.size(), 1u);
    EXPECT_EQ(log.count("LUT import failed (" + p.string() + "): NoSize"), 1u);
    ASSERT_FALSE(app->main_window.toasts.empty());
    EXPECT_TRUE(app->main_window.toasts.back().error);
    EXPECT_EQ(app->main_window.toasts.back().text, c.toast);
  }
}

TEST_F(GradeLutTest, TheTabImportsThroughTheWriteBackAndRemoveUndoes) {
  add_node(LutRef{0, 1.0f, false});
  session().history.undo.clear();
  feature::Context cx(*app, w);
  start_lut_import(cx, LutImportFrom::Tab, false);
  answer(write("look.cube", table("Look", 0.05f)));
  EXPECT_EQ(labels(), std::vector<std::string>{"Color grading"});
  const LutRef lut = active().adjustments()->grade.lut;
  EXPECT_NE(lut.id, 0u);
  EXPECT_FALSE(lut.srgb) << "the space chosen before the import is kept";

  // Remove forgets the reference only; undoing it brings the table back.
  app->tools.end_gesture_step();
  GradeEdit e = begin_grade_edit(cx);
  e.working.grade.lut.id = 0;
  e.working.grade.lut.mix = 1.0f;
  finish_grade_edit(cx, e);
  EXPECT_EQ(active().adjustments()->grade.lut.id, 0u);
  session().undo();
  EXPECT_EQ(active().adjustments()->grade.lut, lut);
  EXPECT_TRUE(cube_registry_find(lut.id));
}

TEST_F(GradeLutTest, ExportNamesTitleAndFailure) {
  LogCapture log;
  add_node();
  Grade g;
  g.gain.x = 0.4f;
  struct Case {
    const char* typed;
    const char* written;
  } cases[] = {{"look", "look.cube"}, {"look.CUBE", "look.CUBE"}, {"look.txt", "look.txt.cube"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    feature::Context cx(*app, w);
    start_lut_export(cx, g);
    ASSERT_TRUE(dialog());
    EXPECT_EQ(dialog()->browser->options().suggested_name, "grade.cube") << "a document without a file";
    answer(dir.path() / c.typed);
    const fs::path written = dir.path() / c.written;
    ASSERT_TRUE(fs::exists(written));
    std::ifstream in(written);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "TITLE \"grade\"");
    EXPECT_EQ(app->main_window.toasts.back().text, std::string("LUT saved: ") + c.written);
  }
  // A document with a file proposes its name; quotes in it become apostrophes.
  session().set_source_path(dir.path() / "say \"hi\".psd");
  feature::Context cx(*app, w);
  start_lut_export(cx, g);
  EXPECT_EQ(dialog()->browser->options().suggested_name, "say \"hi\".cube");
  EXPECT_EQ(dialog()->title, "say 'hi'");
  // A folder that cannot hold the file: the error toast and the log line, nothing written.
  const fs::path blocked = write("plain-file", "x") / "look.cube";
  answer(blocked);
  EXPECT_TRUE(app->main_window.toasts.back().error);
  EXPECT_EQ(app->main_window.toasts.back().text, "The LUT couldn't be saved.");
  EXPECT_EQ(log.count("LUT export failed: "), 1u);
}

// Import and export start beside the photo in front, else in the folder of the last file chosen in any picker,
// and the folder a table is chosen in becomes that last one.
TEST_F(GradeLutTest, ThePickersStartBesideThePhotoInFrontElseInTheLastFolderChosen) {
  TempDir last, photos;
  Grade g;
  const auto started_in = [&](bool import) -> std::optional<fs::path> {
    feature::Context cx(*app, w);
    if (import) start_lut_import(cx, LutImportFrom::Command, true);
    else start_lut_export(cx, g);
    if (!dialog()) return std::nullopt;
    const fs::path folder = dialog()->browser->folder();
    app->dialogs.close_all_of<GradeLutDialog>();
    return folder;
  };
  for (bool import : {true, false}) {
    SCOPED_TRACE(import ? "import" : "export");
    // A photo without a file: the last folder chosen.
    session().set_source_path(std::nullopt);
    { feature::Context cx(*app, w); cx.state<PickerFolders>().last = last.path(); }
    EXPECT_EQ(started_in(import), std::optional<fs::path>(last.path()));
    // A photo opened from a folder: that folder.
    session().set_source_path(photos.path() / "photo.png");
    EXPECT_EQ(started_in(import), std::optional<fs::path>(photos.path()));
  }
  // A table chosen in a third folder makes it the last one.
  session().set_source_path(std::nullopt);
  const fs::path cube = write("chosen.cube", table("", 0.05f));
  {
    feature::Context cx(*app, w);
    start_lut_import(cx, LutImportFrom::Command, true);
  }
  answer(cube);
  feature::Context cx(*app, w);
  EXPECT_EQ(cx.state<PickerFolders>().last, std::optional<fs::path>(dir.path()));
}

TEST(GradeLutStatus, Texts) {
  Cube teal = Cube::make("Teal", 33, true, {0, 0, 0}, {1, 1, 1}, {});
  Cube plain = Cube::make("", 33, true, {0, 0, 0}, {1, 1, 1}, {});
  Cube one_d = Cube::make("", 1024, false, {0, 0, 0}, {1, 1, 1}, {});
  const uint8_t en = 1;
  EXPECT_EQ(grade_lut_status(en, LutRef{}, nullptr), "No LUT");
  EXPECT_EQ(grade_lut_status(en, LutRef{7, 1, true}, nullptr), "The LUT isn't available");
  EXPECT_EQ(grade_lut_status(en, LutRef{7, 1, true}, &teal), "Teal  (3D \xC2\xB7 33\xC2\xB3)");
  EXPECT_EQ(grade_lut_status(en, LutRef{7, 1, true}, &plain), "3D \xC2\xB7 33\xC2\xB3");
  EXPECT_EQ(grade_lut_status(en, LutRef{7, 1, true}, &one_d), "1D \xC2\xB7 1024");
}

TEST_F(GradeLutTest, TheTabShowsRemoveOnlyWithATable) {
  auto texts = [&](LutRef& lut) {
    bool import = false;
    frame([&](feature::Context&) { grade_lut_tab(1, lut, nullptr, import); }, ImVec2(900, 260));
    std::vector<std::string> out;
    // The reader of drawn glyphs sees no blanks inside a scaled text: compare without them.
    for (const DrawnText& t : all_texts()) {
      std::string text = t.text;
      std::erase(text, ' ');
      out.push_back(text);
    }
    return out;
  };
  LutRef none;
  std::vector<std::string> shown = texts(none);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "Remove"), 0);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "NoLUT"), 1);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "100%"), 1);
  LutRef missing{99, 0.75f, true};
  shown = texts(missing);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "Remove"), 1);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "75%"), 1);
}
