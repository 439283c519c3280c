// Merge photos in the main window: choosing photos in the file browser, the kind guessed and its options shown,
// Escape and Cancel, a real HDR merge that saves beside the first photo and opens the DNG as a raw layer, Stop,
// the errors of unreadable, truncated and non-raw photos (a pipe named like one among them), a worker that ends
// without a word or cannot start, and a tab closed meanwhile.
#include <gtest/gtest.h>
#include <imgui.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "features/merge/merge_task.h"
#include "features/merge/merge_dialog.h"
#include "features/merge/merge_photos.h"
#include "features/merge/merge_start.h"
#include "host/services/files/file_tasks.h"
#include "host/window_services.h"
#include "host/services/commands/commands_service.h"
#include "kit/i18n.h"
#include "kit/save_names.h"
#include "log_capture.h"
#include "main_window_fixture.h"
#include "synthetic_dng.h"
#include "top_text.h"
#include "merge/merge_job.h"

namespace fs = std::filesystem;

namespace {

// The running merge of the application, none while none runs.
std::shared_ptr<FileJob> merging(App& app) { return app.tasks.record<FileJob>(merge_task::ID); }

// Three small CFA photos of one scene at -2, 0 and +2 EV (1/1000, 1/250 and 1/62.5 s at ISO 400), made once.
const fs::path& bracket_folder() {
  static TempDir dir;
  static std::once_flag once;
  std::call_once(once, [] {
    const char* evs[] = {"-2", "0", "2"};
    for (int i = 0; i < 3; ++i) {
      const fs::path out = dir.path() / ("IMG_000" + std::to_string(i + 1) + ".dng");
      std::string printed;
      if (synthetic_dng::write(std::string("--ev ") + evs[i] + " 96 64", out, &printed) != 0)
        ADD_FAILURE() << "make_dng failed: " << printed;
    }
  });
  return dir.path();
}

std::vector<char> bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& p, const std::vector<char>& bytes) {
  std::ofstream(p, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class MergeDialogTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    feature::Context(*app).library().show(false);
    for (const auto& e : fs::directory_iterator(bracket_folder())) fs::copy_file(e.path(), dir.path() / e.path().filename());
    frame();  // the window is up before a command runs, as in the program
  }
  MergeDialog* dialog() { return app->dialogs.find<MergeDialog>(); }
  feature::Context cx() { return feature::Context(*app, w); }
  // "cmd.merge", then the named files of the folder chosen in the browser (in the order given).
  void pick(const std::vector<std::string>& names, const fs::path& folder) {
    cx().commands().execute(cx().window(), Command::Merge);
    frame();
    ASSERT_TRUE(dialog() && dialog()->browser);
    FileBrowser& b = *dialog()->browser;
    ASSERT_TRUE(b.open_folder(folder));
    for (const std::string& name : names) {
      const auto& list = b.entries();
      const auto at = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.name == name; });
      ASSERT_NE(at, list.end()) << name;
      b.click(size_t(at - list.begin()), true);
    }
    // Confirmed with the browser's own button, as the user does (the browser's pop-up closes in its frame).
    frame();
    click_text("Choose");
    frame();
    frame();
  }
  void pick(const std::vector<std::string>& names) { pick(names, dir.path()); }
  void click(ImVec2 at) {
    frame({}, at);
    frame({}, at, true);
    frame({}, at);
  }
  static std::optional<ImVec2> find(const std::string& s) { return top_text_at(s); }
  void click_text(const std::string& s) {
    const auto at = find(s);
    std::string drawn;
    ImDrawData* dd = ImGui::GetDrawData();
    for (int i = 0; !at && dd && i < dd->CmdListsCount; ++i)
      for (const DrawnText& t : drawn_texts(dd->CmdLists[i])) drawn += "[" + t.text + "]";
    ASSERT_TRUE(at) << s << " not among " << drawn;
    click(*at);
  }
  bool shown(const std::string& s) { return find(s).has_value(); }
  std::string last_toast() const {
    return app->main_window.toasts.empty() ? std::string() : app->main_window.toasts.back().text;
  }
  // Frames until the merge slot is empty (the held workers run first).
  void finish_merge() {
    run_held();
    poll();
  }
  // The frame logic's job polls (the fixture's frames draw only), then a frame.
  void poll() {
    app->poll_job_results(w);
    frame();
  }

  TempDir dir;
};

}  // namespace

TEST_F(MergeDialogTest, ThePickerListsRawPhotosAndTheGuessedKindShowsItsOptions) {
  const FileBrowserOptions o = merge_picker_options(uint8_t(Lang::En));
  EXPECT_EQ(o.title, "Choose the photos to merge (RAW)");
  EXPECT_EQ(o.filter_name, "RAW photos");
  EXPECT_TRUE(o.multiple);
  ASSERT_EQ(o.extensions.size(), 25u);
  EXPECT_EQ(o.extensions.front(), "dng");
  EXPECT_EQ(o.extensions.back(), "dcr");

  // Chosen last first: the photos are sorted, and -2, 0, +2 EV make an HDR.
  pick({"IMG_0003.dng", "IMG_0001.dng", "IMG_0002.dng"});
  ASSERT_TRUE(dialog() && dialog()->choice);
  const MergeChoice& c = *dialog()->choice;
  EXPECT_EQ(c.photos, (std::vector<fs::path>{dir.path() / "IMG_0001.dng", dir.path() / "IMG_0002.dng",
                                             dir.path() / "IMG_0003.dng"}));
  EXPECT_EQ(c.mode, merge::MergeMode::Hdr);
  EXPECT_TRUE(c.align && c.crop);
  EXPECT_EQ(c.ghost, merge::GhostLevel::Medium);
  EXPECT_EQ(c.projection, merge::PanoProjection::Spherical);
  EXPECT_TRUE(shown("Merge photos"));
  EXPECT_TRUE(shown("3 photos"));
  EXPECT_TRUE(shown("0002.dng")) << "the photos' names are listed";
  EXPECT_FALSE(shown("At least two photos are needed."));

  // Each kind shows its own options, at once.
  struct Case {
    const char* kind;
    bool align, ghost, projection, crop;
  } cases[] = {{"Panorama", false, false, true, true}, {"Panorama HDR", true, true, true, true},
               {"HDR", true, true, false, false}};
  for (const Case& k : cases) {
    click_text(k.kind);
    frame();
    EXPECT_EQ(shown("Align (hand-held photos)"), k.align) << k.kind;
    EXPECT_EQ(shown("Remove ghosts"), k.ghost) << k.kind;
    EXPECT_EQ(shown("Projection"), k.projection) << k.kind;
    EXPECT_EQ(shown("Auto crop"), k.crop) << k.kind;
  }
  EXPECT_EQ(dialog()->choice->mode, merge::MergeMode::Hdr);

  // While the dialog is open no command but Quit is offered.
  EXPECT_FALSE(cx().commands().available(Command::OpenPhoto));
  EXPECT_TRUE(cx().commands().available(Command::Quit));
}

TEST_F(MergeDialogTest, ThePickerStartsBesideThePhotoInFrontElseInTheLastFolderChosen) {
  // No photo open: the folder of the last file chosen in any picker.
  TempDir last;
  cx().state<PickerFolders>().last = last.path();
  cx().commands().execute(cx().window(), Command::Merge);
  frame();
  ASSERT_TRUE(dialog() && dialog()->browser);
  EXPECT_EQ(dialog()->browser->folder(), last.path());
  app->dialogs.close_all_of<MergeDialog>();
  // A photo opened from the brackets' folder: that folder, which the choice then makes the last one.
  Session s(Document::new_with_layer(from_fn<Rgba16>(8, 8, Rgba16{}, [](uint64_t, uint64_t) { return Rgba16{}; }),
                                     "photo"),
            "photo");
  s.set_source_path(dir.path() / "photo.png");
  app->documents.add_document(std::move(s));
  frame();
  cx().commands().execute(cx().window(), Command::Merge);
  frame();
  ASSERT_TRUE(dialog() && dialog()->browser);
  EXPECT_EQ(dialog()->browser->folder(), dir.path());
  app->dialogs.close_all_of<MergeDialog>();
  pick({"IMG_0001.dng", "IMG_0002.dng"});
  EXPECT_EQ(cx().state<PickerFolders>().last, dir.path());
}

TEST_F(MergeDialogTest, OnePhotoCannotBeMergedAndEscapeClosesAnOpenListFirst) {
  pick({"IMG_0002.dng"});
  ASSERT_TRUE(dialog() && dialog()->choice);
  EXPECT_EQ(dialog()->choice->mode, merge::MergeMode::Panorama);
  EXPECT_TRUE(shown("At least two photos are needed."));
  EXPECT_TRUE(shown("1 photo")) << "one photo is counted in the singular";
  EXPECT_FALSE(shown("1 photos"));
  click_text("Merge");
  EXPECT_TRUE(dialog()) << "Merge is disabled with one photo";
  EXPECT_FALSE(merging(*app));

  // With the projection list open, Escape belongs to the list: the dialog stays. Closed, Escape closes it.
  const auto list = find("Spherical");
  ASSERT_TRUE(list);
  click(*list);
  frame();
  frame();
  ASSERT_TRUE(shown("Cylindrical")) << "the list is open";
  frame({KeyEvent::press(SpecialKey::Escape)});
  frame();
  EXPECT_TRUE(dialog());
  click_text("Cylindrical");
  frame();
  EXPECT_EQ(dialog()->choice->projection, merge::PanoProjection::Cylindrical);
  frame({KeyEvent::press(SpecialKey::Escape)});
  frame();
  EXPECT_FALSE(dialog());

  // Cancel closes too; a cancelled browser changes nothing.
  pick({"IMG_0001.dng", "IMG_0003.dng"});
  click_text("Cancel");
  EXPECT_FALSE(dialog());
  cx().commands().execute(cx().window(), Command::Merge);
  frame();
  frame();
  ASSERT_TRUE(dialog());
  click_text("Cancel");
  EXPECT_FALSE(dialog());
  EXPECT_FALSE(merging(*app));
  EXPECT_EQ(entries(dir.path()).size(), 3u);
}

TEST_F(MergeDialogTest, AnHdrMergeSavesBesideTheFirstPhotoAndOpensItAsARawLayer) {
  // The chosen name is taken: the next number is used.
  write_bytes(dir.path() / "IMG_0001-HDR.dng", {'k'});
  pick({"IMG_0001.dng", "IMG_0002.dng", "IMG_0003.dng"});
  click_text("Merge");
  EXPECT_FALSE(dialog());
  ASSERT_TRUE(merging(*app));
  // While it runs: no second merge, but other work goes on; the bottom bar names it and offers Stop.
  EXPECT_FALSE(cx().commands().available(Command::Merge));
  EXPECT_TRUE(cx().commands().available(Command::OpenPhoto));
  const std::vector<BusyTask> busy = busy_tasks(*app);
  ASSERT_EQ(busy.size(), 1u);
  EXPECT_EQ(busy[0].label, "Merging 3 photos…");
  EXPECT_TRUE(busy[0].stoppable);

  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (merging(*app) && std::chrono::steady_clock::now() < until) {
    poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_FALSE(merging(*app)) << "the merge did not end";
  EXPECT_EQ(last_toast(), "Merge saved: IMG_0001-HDR-2.dng");
  EXPECT_FALSE(app->main_window.toasts.back().error);
  EXPECT_EQ(bytes_of(dir.path() / "IMG_0001-HDR.dng"), std::vector<char>{'k'}) << "nothing replaced";
  EXPECT_TRUE(cx().commands().available(Command::Merge));

  // The DNG opens as a raw photo does: a tab whose layer is a raw layer.
  while (!app->documents.active_tab && std::chrono::steady_clock::now() < until) {
    poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(app->documents.tab_count(), 1u);
  ASSERT_TRUE(app->documents.active_tab);
  const Document& d = app->documents.active_tab->session.document;
  ASSERT_FALSE(d.layers.empty());
  EXPECT_TRUE(d.layers[0].raw);
  EXPECT_EQ(d.width, 96u);
  EXPECT_EQ(d.height, 64u);
}

TEST_F(MergeDialogTest, StopGivesCancelledAndNoFile) {
  hold_threads();
  pick({"IMG_0001.dng", "IMG_0002.dng", "IMG_0003.dng"});
  click_text("Merge");
  ASSERT_TRUE(merging(*app));
  ASSERT_EQ(held.size(), 1u);
  app->tasks.stop(std::string(merge_task::ID));
  finish_merge();
  EXPECT_FALSE(merging(*app));
  EXPECT_EQ(last_toast(), "cancelled.");
  EXPECT_TRUE(app->main_window.toasts.back().error);
  EXPECT_EQ(entries(dir.path()).size(), 3u) << "no file, no temporary file";
}

TEST_F(MergeDialogTest, BadPhotosAreChosenAndReportedByTheMerge) {
  hold_threads();
  const auto whole = bytes_of(dir.path() / "IMG_0002.dng");
  write_bytes(dir.path() / "IMG_0002.dng", std::vector<char>(whole.begin(), whole.begin() + 400));
  write_bytes(dir.path() / "notes.dng", {'h', 'e', 'l', 'l', 'o'});
  ASSERT_EQ(::mkfifo((dir.path() / "x.dng").c_str(), 0600), 0);
  // The choosing reads every photo: a pipe among them must not hold the interface.
  EXPECT_EQ(merge_photos::photo_exposure(dir.path() / "x.dng"), 0.0f);
  EXPECT_EQ(merge_photos::photo_exposure(dir.path() / "notes.dng"), 0.0f);
  EXPECT_GT(merge_photos::photo_exposure(dir.path() / "IMG_0001.dng"), 0.0f);

  struct Case {
    std::vector<std::string> photos;
    std::string toast;
  } cases[] = {
      {{"IMG_0001.dng", "IMG_0002.dng"}, "Couldn't open IMG_0002.dng as a RAW."},
      {{"IMG_0001.dng", "notes.dng"}, "Couldn't open notes.dng as a RAW."},
      {{"IMG_0001.dng", "IMG_0003.dng", "x.dng"},
       "Couldn't read " + (dir.path() / "x.dng").string() + ": not a regular file: " +
           (dir.path() / "x.dng").string()},
  };
  for (const Case& c : cases) {
    app->main_window.toasts.clear();
    pick(c.photos);
    ASSERT_TRUE(dialog() && dialog()->choice) << c.toast;
    click_text("Merge");
    finish_merge();
    EXPECT_EQ(last_toast(), c.toast);
    EXPECT_TRUE(app->main_window.toasts.back().error);
  }
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"IMG_0001.dng", "IMG_0002.dng", "IMG_0003.dng",
                                                            "notes.dng", "x.dng"}));
}

TEST_F(MergeDialogTest, AWorkerThatEndsSilentlyOrCannotStartIsReportedAndLoggedOnce) {
  // Started, then gone without a message.
  app->background.spawner = [](const std::string&, std::function<void()>) { return true; };
  pick({"IMG_0001.dng", "IMG_0002.dng"});
  click_text("Merge");
  finish_merge();
  EXPECT_EQ(last_toast(), "The merge stopped without finishing.");

  // Refused twice: each reported, logged once; a start that works makes the next refusal logged again.
  LogCapture log;
  bool refuse = true;
  app->background.spawner = [&](const std::string& name, std::function<void()> body) {
    EXPECT_EQ(name, "merge");
    if (refuse) return false;
    held.push_back(std::move(body));
    return true;
  };
  for (bool refused : {true, true, false, true}) {
    refuse = refused;
    app->main_window.toasts.clear();
    pick({"IMG_0001.dng", "IMG_0002.dng"});
    click_text("Merge");
    ASSERT_TRUE(merging(*app)) << "the running merge is held all the same";
    if (!refused) merging(*app)->job->cancel();
    finish_merge();
    EXPECT_EQ(last_toast(), refused ? "The merge stopped without finishing." : "cancelled.");
  }
  EXPECT_EQ(log.count("could not start thread merge: "), 2u);
}

TEST_F(MergeDialogTest, ClosingATabWhileTheMergeRunsChangesNothingOfIt) {
  hold_threads();
  app->documents.add_document(small_session("open"));
  pick({"IMG_0001.dng", "IMG_0002.dng", "IMG_0003.dng"});
  click_text("Merge");
  ASSERT_EQ(held.size(), 1u);
  app->documents.close_tab(0, true);
  EXPECT_EQ(app->documents.tab_count(), 0u);
  finish_merge();
  EXPECT_EQ(last_toast(), "Merge saved: IMG_0001-HDR.dng");
  EXPECT_TRUE(fs::exists(dir.path() / "IMG_0001-HDR.dng"));
}

TEST(MergeTexts, EveryAnswerOfTheMergeHasItsTextInBothLanguages) {
  using K = merge::MergeError::Kind;
  std::vector<merge::MergeError> errors;
  for (uint8_t k = 0; k <= uint8_t(K::Write); ++k) errors.push_back(merge::MergeError::of(K(k)));
  for (uint8_t s = 0; s <= uint8_t(merge::StitchError::Stopped); ++s)
    errors.push_back(merge::MergeError::stitched(merge::StitchError(s)));
  std::vector<std::string> keys = {"merge.err.read", "merge.err.write", "merge.err.stopped", "merge.done",
                                   "busy.merging"};
  for (const auto& e : errors) keys.push_back(merge::error_key(e));
  for (const std::string& key : keys)
    for (uint8_t lang : {uint8_t(Lang::Es), uint8_t(Lang::En)}) EXPECT_NE(i18n::tr(lang, key), "?") << key;

  // The answer's placeholders are filled in order, in the language of the merge.
  merge::MergeAnswer camera{false, {}, "merge.err.camera", {"a.nef"}};
  EXPECT_EQ(merge_start::answer_text(camera, uint8_t(Lang::En)),
            "a.nef isn't a camera RAW (without its calibration it can't be merged).");
  merge::MergeAnswer write{false, {}, "merge.err.write", {"/p/x.dng", "disk full"}};
  EXPECT_EQ(merge_start::answer_text(write, uint8_t(Lang::Es)), "No se pudo guardar /p/x.dng: disk full");
}
