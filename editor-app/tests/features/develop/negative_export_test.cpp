// Export as Monochrome DNG… in the main window: when it is offered, the name it suggests in both languages, the
// extension rule of the chosen name, and the negative written by the export's file task with its toast while
// the user goes on editing, switching tabs and asking to quit.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>

#include "host/services/files/file_tasks.h"
#include "features/develop/negative_export.h"
#include "features/export/export_dialog.h"
#include "dngwrite.h"
#include "dialogs/quit_question.h"
#include "host/open_document.h"
#include "parts/tasks.h"
#include "host/window_services.h"
#include "host/services/commands/commands_service.h"
#include "kit/extension_rule.h"
#include "kit/i18n.h"
#include "kit/save_names.h"
#include "linear.h"
#include "main_window_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t W = 48, H = 32;

std::shared_ptr<const std::vector<uint8_t>> photo_bytes(uint64_t width = W, uint64_t height = H) {
  const std::vector<float> px(width * height * 3, 0.18f);
  DngDesc d;
  d.make = "Kestrava";
  d.model = "Test";
  d.width = width;
  d.height = height;
  auto bytes = write_linear_dng(d, DngPixels{DngPixels::Kind::Rgb, px}, DngColour{{1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 1, 1}});
  EXPECT_TRUE(bytes.ok());
  return std::make_shared<const std::vector<uint8_t>>(bytes.ok() ? std::move(*bytes) : std::vector<uint8_t>{});
}

RawLayer raw_layer(std::optional<std::string> path, uint64_t width = W, uint64_t height = H) {
  RawLayer raw;
  raw.name = "photo";
  raw.source = std::make_shared<RawSource>(RawSource{"fp", std::move(path), photo_bytes(width, height), true});
  raw.width = width;
  raw.height = height;
  raw.develop.bw = Bw::of_kind(BwKind::Portrait);
  return raw;
}

class NegativeExportTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    hold_threads();
  }
  void open_raw(RawLayer raw) {
    Document doc = Document::new_with_layer(RasterRgba16::filled(raw.width, raw.height, Rgba16{1, 2, 3, 65535}),
                                            "photo");
    doc.layers[0].raw = std::move(raw);
    app->documents.add_document(Session(std::move(doc), "photo"));
    // The window is up before a command runs, as in the program.
    frame();
  }
  bool offered() { return app->commands.available(Command::RawExportNegative); }
  bool exporting() const { return app->tasks.running(file_tasks::EXPORT); }
  // The program's frames (its logic, where the jobs are polled, then the drawing) until the export's file task
  // has answered (its toast is then shown).
  void until_exported() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (exporting() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      app->logic(w);
      frame();
    }
    ASSERT_FALSE(exporting()) << "the export never answered";
  }
  // The last toast tells that no GPU could develop the photo here.
  bool no_gpu() const {
    return !app->main_window.toasts.empty() && app->main_window.toasts.back().error &&
           app->main_window.toasts.back().text.find("GPU") != std::string::npos;
  }
  NegativeSaveDialog* dialog() { return app->dialogs.find<NegativeSaveDialog>(); }
  // Types the path into the open save dialog and confirms it.
  void choose(const fs::path& p) {
    ASSERT_TRUE(dialog());
    dialog()->browser->name = p.string();
    dialog()->browser->confirm();
    frame();
  }
};

}  // namespace

TEST_F(NegativeExportTest, OfferedForARawPhotoThatCanBeDecodedOutsideFilmScans) {
  EXPECT_FALSE(offered()) << "no document";
  app->documents.add_document(
      Session(Document::new_with_layer(RasterRgba16::filled(W, H, Rgba16{}), "pixels"), "pixels"));
  EXPECT_FALSE(offered()) << "a pixel layer";
  struct Case {
    const char* name;
    std::function<void(RawLayer&)> change;
    bool offered;
  } cases[] = {
      {"raw photo", [](RawLayer&) {}, true},
      // A colour development is offered too: the export itself refuses it with "not in black and white".
      {"colour development", [](RawLayer& r) { r.develop.bw.reset(); }, true},
      {"film-scan mode", [](RawLayer& r) { r.scan_mode = 1; }, false},
      {"film scan settings", [](RawLayer& r) { r.develop.scan = true; }, false},
      {"source neither on disk nor held",
       [](RawLayer& r) { r.source = std::make_shared<RawSource>(RawSource{"fp", std::nullopt, nullptr, false}); },
       false},
  };
  for (const Case& c : cases) {
    RawLayer raw = raw_layer("/photos/IMG_0001.CR3");
    c.change(raw);
    open_raw(std::move(raw));
    EXPECT_EQ(offered(), c.offered) << c.name;
  }
}

TEST_F(NegativeExportTest, SuggestsThePhotosStemWithTheLanguagesSuffix) {
  struct Case {
    std::optional<std::string> path;
    uint8_t lang;
    const char* name;
  } cases[] = {
      {"/photos/IMG_0001.CR3", 1, "IMG_0001-BW.dng"},
      {"/photos/IMG_0001.CR3", 0, "IMG_0001-ByN.dng"},
      {"/photos/archive.tar.cr2", 1, "archive.tar-BW.dng"},
      {"/photos/.hidden", 1, ".hidden-BW.dng"},
      {std::nullopt, 1, "Untitled-BW.dng"},
      {std::nullopt, 0, "Sin título-ByN.dng"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(negative_export::default_file_name(raw_layer(c.path), c.lang), c.name) << c.name;
}

TEST_F(NegativeExportTest, KeepsADngNameAndCorrectsAnyOther) {
  const fs::path dir = env.dir().path();
  { std::ofstream(dir / "taken.dng") << "x"; }
  const std::vector<std::string> dng = {"dng"};
  struct Case {
    const char* typed;
    const char* settled;
    bool ask_again;
  } cases[] = {
      {"photo.DNG", "photo.DNG", false},   {"photo", "photo.dng", false},   {"photo.tif", "photo.dng", false},
      {"taken", "taken.dng", true},        {".dng", ".dng.dng", false},     {"shot.Dng", "shot.Dng", false},
  };
  for (const Case& c : cases) {
    const ExtensionChoice r = corrected_extension(dir / c.typed, dng);
    EXPECT_EQ(r.path, dir / c.settled) << c.typed;
    EXPECT_EQ(r.ask_again, c.ask_again) << c.typed;
  }
}

// The picker starts beside the photo in front, else in the folder of the last file chosen in any picker; the
// folder the negative is saved in becomes that last one.
TEST_F(NegativeExportTest, ThePickerStartsBesideThePhotoInFrontElseInTheLastFolderChosen) {
  open_raw(raw_layer("/photos/IMG_0001.CR3"));
  TempDir last, photos;
  feature::Context(*app, w).state<PickerFolders>().last = last.path();
  const auto started_in = [&]() -> std::optional<fs::path> {
    app->commands.execute(w, Command::RawExportNegative);
    frame();
    if (!dialog()) return std::nullopt;
    return dialog()->browser->folder();
  };
  EXPECT_EQ(started_in(), std::optional<fs::path>(last.path())) << "a photo without a file";
  app->dialogs.close_all_of<NegativeSaveDialog>();
  app->documents.active_tab->session.set_source_path(photos.path() / "IMG_0001.dng");
  EXPECT_EQ(started_in(), std::optional<fs::path>(photos.path()));
  choose(env.dir().path() / "negative.dng");
  EXPECT_FALSE(dialog());
  EXPECT_EQ(feature::Context(*app, w).state<PickerFolders>().last, std::optional<fs::path>(env.dir().path()));
}

TEST_F(NegativeExportTest, AskedAgainForATakenNameThenWrittenInTheBackground) {
  open_raw(raw_layer("/photos/IMG_0001.CR3"));
  const fs::path dir = env.dir().path();
  { std::ofstream(dir / "photo.dng") << "keep"; }
  app->commands.execute(w, Command::RawExportNegative);
  frame();
  ASSERT_TRUE(dialog());
  EXPECT_EQ(dialog()->browser->options().suggested_name, "IMG_0001-BW.dng");
  EXPECT_EQ(dialog()->browser->options().extensions, std::vector<std::string>{"dng"});

  // "photo" becomes photo.dng, which exists: the dialog asks again, preset to it, and nothing starts.
  choose(dir / "photo");
  ASSERT_TRUE(dialog());
  EXPECT_EQ(dialog()->browser->options().suggested_name, "photo.dng");
  EXPECT_EQ(dialog()->browser->options().folder, dir);
  EXPECT_TRUE(held.empty());

  const size_t toasts = app->main_window.toasts.size();
  choose(dir / "negative.DNG");
  EXPECT_FALSE(dialog());
  EXPECT_FALSE(app->background.operation && app->background.operation->filled()) << "the document's operation stays free";
  ASSERT_NO_FATAL_FAILURE(until_exported());
  ASSERT_EQ(app->main_window.toasts.size(), toasts + 1);
  if (no_gpu()) GTEST_SKIP() << "no GPU development here";
  EXPECT_FALSE(app->main_window.toasts.back().error) << app->main_window.toasts.back().text;
  EXPECT_EQ(app->main_window.toasts.back().text, "Exported: negative.DNG");
  std::ifstream f(dir / "negative.DNG", std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  auto d = read_linear_dng(bytes, false, false);
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->meta.mono);
  EXPECT_EQ(d->meta.width, W);
  std::ifstream kept(dir / "photo.dng");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep");
}

// The negative of a large photo takes a while to write. Meanwhile the document's operation, the other commands
// and the tabs are the user's: an Invert of another tab runs and lands, the tabs switch, a save or a second
// export waits with "busy.wait", the busy line shows the export without a Stop, and a quit waits for the file.
// The file then lands whole and the quit goes on.
TEST_F(NegativeExportTest, WhileALargeNegativeIsWrittenTheUserGoesOnWorking) {
  constexpr uint64_t BW = 4000, BH = 3000;
  open_raw(raw_layer("/photos/IMG_0001.CR3", BW, BH));
  app->documents.add_document(Session(
      Document::new_with_layer(RasterRgba16::filled(8, 8, Rgba16{1000, 2000, 3000, 65535}), "pixels"), "pixels"));
  frame();
  app->commands.execute(w, Command::TabNext);
  frame();
  ASSERT_EQ(app->documents.active_tab->name(), "photo");
  app->commands.execute(w, Command::RawExportNegative);
  frame();
  const fs::path path = env.dir().path() / "large.dng";
  choose(path);
  ASSERT_TRUE(exporting());
  const std::string label = i18n::tr_args(1, "busy.exporting", {"large.dng"});

  // The busy line: the export's label, no Stop; a Stop sent to its row does nothing.
  std::vector<BusyTask> rows = busy_tasks(*app);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].label, label);
  EXPECT_FALSE(rows[0].stoppable);
  app->tasks.stop(rows[0].id);
  EXPECT_TRUE(exporting());

  // Another export of the photo, and a save, are refused with the running task's label.
  EXPECT_FALSE(offered());
  const std::string wait = i18n::tr_args(1, "busy.wait", {label});
  feature::Context cx(*app, w);
  EXPECT_FALSE(negative_export::export_monochrome_dng(cx));
  EXPECT_EQ(app->main_window.toasts.back().text, wait);
  app->documents.active_tab->session.save.path = env.dir().path() / "photo.psd";
  EXPECT_FALSE(app->files.in_frame(&w).save_document(false));
  EXPECT_EQ(app->main_window.toasts.back().text, wait);

  // A tab switch and an edit of the other tab through the document's operation.
  app->commands.execute(w, Command::TabNext);
  frame();
  ASSERT_EQ(app->documents.active_tab->name(), "pixels");
  ASSERT_TRUE(app->commands.available(Command::Invert));
  app->commands.execute(w, Command::Invert);
  frame();
  run_held();
  frame();
  EXPECT_EQ(app->documents.active_tab->session.document.layers[0].pixels()->pixel_at(2, 2).r, 65535 - 1000);
  EXPECT_TRUE(app->documents.active_tab->session.has_unsaved_changes());
  EXPECT_FALSE(fs::exists(path)) << "the edit landed while the file was still being written";

  // A quit waits for the file.
  feature::Context(*app, w).files().request_quit();
  EXPECT_TRUE(app->files.quit_after_save);
  EXPECT_FALSE(w.closed);
  EXPECT_FALSE(app->dialogs.find<QuitQuestion>());
  ASSERT_TRUE(exporting()) << "the export ended before the user's work was checked against it";

  ASSERT_NO_FATAL_FAILURE(until_exported());
  frame();
  const auto exported = std::find_if(app->main_window.toasts.begin(), app->main_window.toasts.end(),
                                     [](const auto& t) { return t.text == "Exported: large.dng"; });
  if (exported == app->main_window.toasts.end() && no_gpu()) GTEST_SKIP() << "no GPU development here";
  ASSERT_NE(exported, app->main_window.toasts.end()) << app->main_window.toasts.back().text;
  // The quit went on: the tab inverted meanwhile asks whether to save it.
  EXPECT_FALSE(app->files.quit_after_save);
  EXPECT_TRUE(app->dialogs.find<QuitQuestion>());

  std::ifstream f(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  auto d = read_linear_dng(bytes, false, true);
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->meta.mono);
  EXPECT_EQ(d->meta.width, BW);
  EXPECT_EQ(d->meta.height, BH);
  // An even photo has an even negative: the last pixel written is the first one's value.
  ASSERT_EQ(d->pixels.size(), BW * BH);
  EXPECT_GT(d->pixels.front()[0], 0.0f);
  EXPECT_NEAR(d->pixels.back()[0], d->pixels.front()[0], 1e-3f);
}

TEST_F(NegativeExportTest, AColourDevelopmentIsRefusedWithAnErrorToastAndNoFile) {
  RawLayer raw = raw_layer("/photos/IMG_0001.CR3");
  raw.develop.bw.reset();
  open_raw(std::move(raw));
  app->commands.execute(w, Command::RawExportNegative);
  frame();
  const fs::path path = env.dir().path() / "colour.dng";
  const size_t toasts = app->main_window.toasts.size();
  choose(path);
  ASSERT_NO_FATAL_FAILURE(until_exported());
  ASSERT_EQ(app->main_window.toasts.size(), toasts + 1);
  EXPECT_TRUE(app->main_window.toasts.back().error);
  EXPECT_EQ(app->main_window.toasts.back().text.rfind("\xE2\x80\x9C" "colour.dng\xE2\x80\x9D: ", 0), 0u)
      << app->main_window.toasts.back().text;
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(NegativeExportTest, ACancelledDialogStartsNothing) {
  open_raw(raw_layer("/photos/IMG_0001.CR3"));
  app->commands.execute(w, Command::RawExportNegative);
  frame();
  ASSERT_TRUE(dialog());
  dialog()->browser->cancel();
  frame();
  EXPECT_FALSE(dialog());
  EXPECT_FALSE(exporting());
  EXPECT_FALSE(app->background.operation && app->background.operation->filled());
  EXPECT_TRUE(held.empty());
}

TEST_F(NegativeExportTest, TheExportDialogOffersDngWithThePhotosSize) {
  RawLayer raw = raw_layer("/photos/IMG_0001.CR3");
  raw.scan_mode = 1;
  open_raw(std::move(raw));
  start_export(*app, w);
  ASSERT_TRUE(app->dialogs.find<ExportDialog>());
  EXPECT_FALSE(app->dialogs.find<ExportDialog>()->dng) << "film-scan mode";
  app->dialogs.close_all_of<ExportDialog>();

  open_raw(raw_layer("/photos/IMG_0001.CR3"));
  start_export(*app, w);
  ASSERT_TRUE(app->dialogs.find<ExportDialog>());
  EXPECT_EQ(app->dialogs.find<ExportDialog>()->dng, (std::pair<uint64_t, uint64_t>{W, H}));
}
