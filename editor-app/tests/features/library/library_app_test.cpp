// The library's operations on the App with the catalog the App opened at start: adding folders, opening,
// ratings and labels, copying and pasting development settings, removing photos, and the export dialog's end,
// each job run on its thread "library" and ended through the frame.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "host/services/files/file_tasks.h"
#include "app_test_support.h"
#include "catalog/database.h"
#include "features/develop/copy/develop_copy_dialog.h"
#include "features/develop/shared/develop_copies.h"
#include "features/library/library_browser.h"
#include "kit/save_names.h"
#include "features/library/library_service.h"

namespace fs = std::filesystem;

namespace {

void write_bytes(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// A small real image by ImageMagick, of the kind its name ends with.
bool make_jpeg(const fs::path& p) {
  fs::create_directories(p.parent_path());
  const std::string cmd = "convert -size 24x16 xc:'#c04020' '" + p.string() + "' 2>/dev/null";
  return std::system(cmd.c_str()) == 0 && fs::exists(p);
}

library::PhotoRecord record(int64_t id, const fs::path& path, const std::string& label = "") {
  library::PhotoRecord r;
  r.id = id;
  r.path = path;
  r.fingerprint = "1 " + std::to_string(id);
  r.label = label;
  return r;
}

class LibraryApp : public ::testing::Test {
 protected:
  AppEnv env;
  FakeWindow w;
  std::unique_ptr<App> app;
  void SetUp() override {
    app = env.make(w);
  }
  void TearDown() override {
    // A job still running is waited for before the App goes.
    for (int i = 0; i < 500 && lib().export_job(); ++i) end_frame();
    app.reset();
  }
  LibraryService& lib() const { return library_service(feature::Context(*app)); }
  LibraryBrowser& b() { return lib().browser(); }
  std::optional<PresetFile>& copied() { return feature::Context(*app).state<feature::DevelopCopies>().develop_clipboard; }
  void end_frame() {
    library_frame(feature::Context(*app, w));
    w.now += 0.01;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Runs frames until the library job ended; its toast.
  std::optional<Toast> wait_for_job() {
    for (int i = 0; i < 2000 && lib().export_job(); ++i) end_frame();
    if (lib().export_job() || app->main_window.toasts.empty()) return std::nullopt;
    return app->main_window.toasts.back();
  }
};

}  // namespace

TEST_F(LibraryApp, AddingFoldersFiltersToThemAndEndsWithAToast) {
  const fs::path folder = env.dir().path() / "shots" / "2023";
  for (int i = 0; i < 3; ++i) write_bytes(folder / ("p" + std::to_string(i) + ".jpg"), "bytes " + std::to_string(i));
  write_bytes(folder / "notes.txt", "not a photo");
  feature::Context(*app).library().show(false);
  lib().start_adding_folders(feature::Context(*app), {folder});
  EXPECT_TRUE(feature::Context(*app).library().shown());
  ASSERT_TRUE(b().view.filter.folder.has_value());
  EXPECT_EQ(*b().view.filter.folder, folder);
  ASSERT_TRUE(lib().export_job() && lib().export_job()->job);
  EXPECT_EQ(lib().export_job()->job->status, "Adding \xe2\x80\x9c" "2023\xe2\x80\x9d\xe2\x80\xa6");
  // A second request while it runs is dropped.
  lib().start_adding_folders(feature::Context(*app), {env.dir().path(), folder});
  EXPECT_EQ(*b().view.filter.folder, folder);
  auto toast = wait_for_job();
  ASSERT_TRUE(toast.has_value());
  EXPECT_EQ(toast->text, "3 photos in the library");
  EXPECT_FALSE(toast->error);
  EXPECT_TRUE(b().listing.list_now);  // the next list goes out without the pause
  // Two folders at once: all folders; a root's name is empty in the status.
  lib().start_adding_folders(feature::Context(*app), {fs::path("/"), folder});
  EXPECT_FALSE(b().view.filter.folder.has_value());
  EXPECT_EQ(lib().export_job()->job->status, "Adding \xe2\x80\x9c\xe2\x80\x9d\xe2\x80\xa6");
  lib().export_job()->job->progress->cancel = true;
  wait_for_job();
  // Nothing for an empty list.
  lib().start_adding_folders(feature::Context(*app), {});
  EXPECT_FALSE(lib().export_job());
}

TEST_F(LibraryApp, OpeningAPhotoSwitchesToItsTabOrReportsItOffline) {
  const fs::path a = env.dir().path() / "a.jpg";
  write_bytes(a, "x");
  Session s1 = small_session("a.jpg");
  s1.set_source_path(a);
  app->documents.add_document(std::move(s1));
  app->documents.add_document(small_session("other"));
  ASSERT_EQ(app->documents.active_tab_index, 1u);
  b().view.set_records({record(1, env.dir().path() / "." / "a.jpg"), record(2, env.dir().path() / "gone.jpg")});
  EXPECT_EQ(lib().tab_of_path(feature::Context(*app), a), 0u);
  EXPECT_EQ(lib().tab_of_path(feature::Context(*app), env.dir().path() / "x" / ".." / "a.jpg"), 0u);
  EXPECT_FALSE(lib().tab_of_path(feature::Context(*app), env.dir().path() / "b.jpg").has_value());
  feature::Context(*app).library().show(true);
  lib().open_photo(feature::Context(*app, w), 1);
  EXPECT_EQ(app->documents.active_tab_index, 0u);
  EXPECT_FALSE(feature::Context(*app).library().shown());
  EXPECT_EQ(app->documents.tab_count(), 2u);
  feature::Context(*app).library().show(true);
  lib().open_photo(feature::Context(*app, w), 2);
  ASSERT_FALSE(app->main_window.toasts.empty());
  EXPECT_TRUE(app->main_window.toasts.back().error);
  EXPECT_EQ(app->main_window.toasts.back().text, "Offline: the file isn\xe2\x80\x99t where it was.");
  EXPECT_TRUE(feature::Context(*app).library().shown());
  lib().open_photo(feature::Context(*app, w), 99);  // no record: nothing
  EXPECT_EQ(app->main_window.toasts.size(), 1u);
}

// A photo opened from the library the first time, whatever its kind, is found in its tab the second time: no
// second tab; and the file is still no save target of its own (Save asks where to put the document).
TEST_F(LibraryApp, APhotoOpenedTwiceFromTheLibraryHasOneTab) {
  const std::vector<std::string> names = {"a.jpg", "b.png", "c.tif"};
  std::vector<library::PhotoRecord> records;
  for (size_t i = 0; i < names.size(); ++i) {
    const fs::path p = env.dir().path() / "shots" / names[i];
    ASSERT_TRUE(make_jpeg(p)) << "ImageMagick could not write " << names[i];
    records.push_back(record(int64_t(i) + 1, p));
  }
  b().view.set_records(records);
  const auto run_until_opened = [&] {
    for (int i = 0; i < 3000 && (app->tasks.running(file_tasks::OPENING) || !app->files.open_queue.empty());
         ++i) {
      w.now += 0.01;
      app->logic(w);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_FALSE(app->tasks.running(file_tasks::OPENING));
  };
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    feature::Context(*app).library().show(true);
    lib().open_photo(feature::Context(*app, w), int64_t(i) + 1);
    ASSERT_NO_FATAL_FAILURE(run_until_opened());
    ASSERT_EQ(app->documents.tab_count(), i + 1) << "the photo did not open";
    ASSERT_TRUE(app->documents.active_tab);
    EXPECT_FALSE(app->documents.active_tab->session.save.path);
    EXPECT_FALSE(app->documents.active_tab->session.has_unsaved_changes());
  }
  // Each again, from the last tab: its own tab comes to the front and the library goes.
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    feature::Context(*app).library().show(true);
    lib().open_photo(feature::Context(*app, w), int64_t(i) + 1);
    ASSERT_NO_FATAL_FAILURE(run_until_opened());
    EXPECT_EQ(app->documents.tab_count(), names.size()) << "a second tab opened";
    EXPECT_EQ(app->documents.active_tab_index, i);
    EXPECT_FALSE(feature::Context(*app).library().shown());
  }
}

TEST_F(LibraryApp, MarksToggleTheLabelOnlyWhenEveryTargetHasIt) {
  b().view.set_records({record(1, "/p/1.jpg", "yellow"), record(2, "/p/2.jpg", "yellow"), record(3, "/p/3.jpg", "blue")});
  b().view.selected = {1, 2};
  lib().set_marks(false, 0, std::string("yellow"));
  EXPECT_EQ(b().view.record(1)->label, "");
  EXPECT_EQ(b().view.record(2)->label, "");
  lib().set_marks(false, 0, std::string("yellow"));
  EXPECT_EQ(b().view.record(1)->label, "yellow");
  b().view.selected = {1, 2, 3};
  lib().set_marks(true, 9, std::string("blue"));
  for (int64_t id : {1, 2, 3}) {
    EXPECT_EQ(b().view.record(id)->label, "blue");
    EXPECT_EQ(b().view.record(id)->rating, 5);
  }
  // Nothing selected, a photo clicked: the current photo alone.
  b().view.click(3, library::SelectMode::Replace);
  b().view.clear_selection();
  lib().set_marks(true, 2, std::nullopt);
  EXPECT_EQ(b().view.record(3)->rating, 2);
  EXPECT_EQ(b().view.record(1)->rating, 5);
  // Forgetting the current photo clears it; the count falls to 0.
  lib().forget_selected_photos();
  EXPECT_FALSE(b().view.current.has_value());
  EXPECT_EQ(b().view.selection_count(), 0u);
  EXPECT_EQ(b().view.records.size(), 2u);
}

TEST_F(LibraryApp, CopyAndPasteOfDevelopmentSettings) {
  const fs::path jpeg = env.dir().path() / "plain.jpg";
  ASSERT_TRUE(make_jpeg(jpeg));
  b().view.set_records({record(1, jpeg), record(2, env.dir().path() / "never.dng")});
  // A JPEG without a sidecar development or a catalog one: nothing to copy.
  b().view.click(1, library::SelectMode::Replace);
  lib().copy_develop(feature::Context(*app, w));
  ASSERT_FALSE(app->main_window.toasts.empty());
  EXPECT_EQ(app->main_window.toasts.back().text, "This photo has no development settings.");
  EXPECT_FALSE(copied().has_value());
  EXPECT_FALSE(app->dialogs.find<DevelopCopyDialog>());
  // Pasting without copied settings does nothing.
  lib().paste_develop(feature::Context(*app, w));
  EXPECT_FALSE(lib().export_job());
  // A raw never developed: the default settings.
  b().view.click(2, library::SelectMode::Replace);
  lib().copy_develop(feature::Context(*app, w));
  // The groups are chosen in the copy dialog, which opens with the photo's settings as its source.
  DevelopCopyDialog* dialog = app->dialogs.find<DevelopCopyDialog>();
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(dialog->state().develop.has_value());
  EXPECT_FALSE(copied().has_value()) << "nothing is copied before the dialog's Copy";
  feature::Context cx(*app, w);
  ASSERT_TRUE(copy_develop_settings(cx, dialog->state()));
  app->dialogs.close_all_of<DevelopCopyDialog>();
  ASSERT_TRUE(copied().has_value());
  EXPECT_EQ(copied()->kind, PresetKind::Develop);
  EXPECT_FALSE(copied()->groups.empty());
  // Pasting while a job runs does nothing; pasting on the JPEG leaves it unchanged and counts nothing.
  lib().export_job() = std::make_shared<LibraryExportJob>();
  auto [result_tx, result_rx] = io::OneShot<library::JobResult>::make();
  lib().export_job()->job = library::LibraryJob{std::move(result_rx), "", std::make_shared<library::JobProgress>()};
  lib().paste_develop(feature::Context(*app, w));
  EXPECT_TRUE(lib().export_job()->job->status.empty());
  lib().export_job().reset();
  b().view.click(1, library::SelectMode::Replace);
  lib().paste_develop(feature::Context(*app, w));
  ASSERT_TRUE(lib().export_job());
  EXPECT_EQ(lib().export_job()->job->status, "Pasting settings on 1 photos\xe2\x80\xa6");
  auto toast = wait_for_job();
  ASSERT_TRUE(toast.has_value());
  EXPECT_EQ(toast->text, "Settings pasted on 0 photos");
  EXPECT_FALSE(fs::exists(env.dir().path() / "plain.jpg.kestrava"));
}

TEST_F(LibraryApp, FolderPickerAddsTheChosenFolderOrNothing) {
  const fs::path folder = env.dir().path() / "shots";
  write_bytes(folder / "p.jpg", "bytes");
  lib().pick_folder(feature::Context(*app, w));
  ASSERT_TRUE(b().picker);
  EXPECT_EQ(b().picker->purpose, LibraryPicker::Purpose::AddFolder);
  EXPECT_EQ(b().picker->browser.options().title, "Choose the folder with the photos");
  // Cancelled: nothing starts, and the next pick opens a fresh picker.
  b().picker->browser.cancel();
  lib().settle_picker(feature::Context(*app, w));
  EXPECT_FALSE(b().picker);
  EXPECT_FALSE(lib().export_job());
  // Chosen: the folder is added, as a drop of that folder would.
  lib().pick_folder(feature::Context(*app, w));
  ASSERT_TRUE(b().picker->browser.open_folder(folder));
  b().picker->browser.confirm();
  lib().settle_picker(feature::Context(*app, w));
  ASSERT_TRUE(lib().export_job() && lib().export_job()->job);
  ASSERT_TRUE(b().view.filter.folder.has_value());
  EXPECT_EQ(*b().view.filter.folder, fs::canonical(folder));
  // While that job runs, the picker does not open.
  lib().pick_folder(feature::Context(*app, w));
  EXPECT_FALSE(b().picker);
  auto toast = wait_for_job();
  ASSERT_TRUE(toast.has_value());
  EXPECT_EQ(toast->text, "1 photo in the library");
  EXPECT_FALSE(toast->error);
  // An export folder's picker whose dialog went away is dropped without effect.
  open_library_export_dialog(feature::Context(*app, w));
  ExportDialogFlags pick;
  pick.pick = true;
  finish_library_export_dialog(feature::Context(*app, w), pick, false);
  ASSERT_TRUE(b().picker);
  feature::Context(*app).state<std::shared_ptr<LibraryExportDialog>>().reset();
  b().picker->browser.confirm();
  lib().settle_picker(feature::Context(*app, w));
  EXPECT_FALSE(b().picker);
  EXPECT_FALSE(lib().export_job());
}

// The folder pickers start beside the photo in front, else where the last picker ended, else in the chosen
// export folder; never in the home folder while one of those is known.
TEST_F(LibraryApp, FolderPickersStartBesideThePhotoOrWhereTheLastPickerEnded) {
  const fs::path last = fs::canonical(env.dir().path()) / "last";
  const fs::path beside = fs::canonical(env.dir().path()) / "beside";
  const fs::path exports = fs::canonical(env.dir().path()) / "exports";
  for (const fs::path& f : {last, beside, exports}) fs::create_directories(f);
  feature::Context(*app).state<PickerFolders>().last = last;
  lib().pick_folder(feature::Context(*app, w));
  ASSERT_TRUE(b().picker);
  EXPECT_EQ(b().picker->browser.folder(), last) << "no photo open: where the last picker ended";
  b().picker->browser.cancel();
  lib().settle_picker(feature::Context(*app, w));

  Session s(Document::new_with_layer(RasterRgba16::filled_rgba16(8, 8, Rgba16{1, 2, 3, 65535}), "photo"), "photo");
  s.source_path = beside / "photo.jpg";
  app->documents.add_document(std::move(s));
  lib().pick_folder(feature::Context(*app, w));
  ASSERT_TRUE(b().picker);
  EXPECT_EQ(b().picker->browser.folder(), beside) << "beside the photo in front";
  b().picker->browser.cancel();
  lib().settle_picker(feature::Context(*app, w));

  // The export's folder picker: where the last picker ended, then in the folder the dialog holds.
  open_library_export_dialog(feature::Context(*app, w));
  ExportDialogFlags pick;
  pick.pick = true;
  finish_library_export_dialog(feature::Context(*app, w), pick, false);
  ASSERT_TRUE(b().picker);
  EXPECT_EQ(b().picker->browser.folder(), last);
  ASSERT_TRUE(b().picker->browser.open_folder(exports));
  b().picker->browser.confirm();
  lib().settle_picker(feature::Context(*app, w));
  EXPECT_EQ(feature::Context(*app).state<PickerFolders>().last, exports) << "a chosen folder is where the next starts";
  feature::Context(*app).state<PickerFolders>().last = last;
  finish_library_export_dialog(feature::Context(*app, w), pick, false);
  ASSERT_TRUE(b().picker);
  EXPECT_EQ(b().picker->browser.folder(), exports) << "the export folder chosen before";
  b().picker->browser.cancel();
  lib().settle_picker(feature::Context(*app, w));
}

TEST_F(LibraryApp, ExportDialogOpensFreshAndHandsItsChoicesToTheJob) {
  const fs::path photo = env.dir().path() / "in" / "IMG_1.jpg";
  ASSERT_TRUE(make_jpeg(photo));
  const fs::path out = env.dir().path() / "out";
  fs::create_directories(out);
  write_bytes(out / "IMG_1.jpg", "already here");
  b().view.set_records({record(1, photo)});
  b().view.click(1, library::SelectMode::Replace);
  open_library_export_dialog(feature::Context(*app, w));
  ASSERT_TRUE(feature::Context(*app).state<std::shared_ptr<LibraryExportDialog>>());
  feature::Context(*app).state<std::shared_ptr<LibraryExportDialog>>()->quality = 70;
  open_library_export_dialog(feature::Context(*app, w));  // open already: keeps its state
  EXPECT_EQ(feature::Context(*app).state<std::shared_ptr<LibraryExportDialog>>()->quality, 70);
  // Cancel (or Escape, or a click beside it) discards the choices; the next opening starts afresh.
  feature::Context(*app).state<std::shared_ptr<LibraryExportDialog>>()->folder = out;
  finish_library_export_dialog(feature::Context(*app, w), {}, /*should_close=*/true);
  EXPECT_FALSE(feature::Context(*app).state<std::shared_ptr<LibraryExportDialog>>());
  open_library_export_dialog(feature::Context(*app, w));
  EXPECT_EQ(feature::Context(*app).state<std::shared_ptr<LibraryExportDialog>>()->quality, 90);
  EXPECT_EQ(feature::Context(*app).state<std::shared_ptr<LibraryExportDialog>>()->long_side, 2048u);
  EXPECT_FALSE(feature::Context(*app).state<std::shared_ptr<LibraryExportDialog>>()->limit_long_side);
  EXPECT_FALSE(feature::Context(*app).state<std::shared_ptr<LibraryExportDialog>>()->folder.has_value());
  EXPECT_EQ(feature::Context(*app).state<std::shared_ptr<LibraryExportDialog>>()->format, libui::LibraryExportFormat::Jpeg);
  // The picker (our browser in folder mode, answered in a later frame) fills the folder; a cancelled one keeps it.
  ExportDialogFlags pick;
  pick.pick = true;
  auto answer = [&](const std::optional<fs::path>& folder) {
    finish_library_export_dialog(feature::Context(*app, w), pick, false);
    ASSERT_TRUE(b().picker);
    EXPECT_EQ(b().picker->purpose, LibraryPicker::Purpose::ExportFolder);
    EXPECT_TRUE(b().picker->browser.options().folders);
    EXPECT_EQ(b().picker->browser.options().title, "Choose Folder\xe2\x80\xa6");
    finish_library_export_dialog(feature::Context(*app, w), pick, false);  // one picker at a time
    lib().settle_picker(feature::Context(*app, w));
    EXPECT_TRUE(b().picker) << "no answer yet";
    if (folder) {
      ASSERT_TRUE(b().picker->browser.open_folder(*folder));
      b().picker->browser.confirm();
    } else {
      b().picker->browser.cancel();
    }
    lib().settle_picker(feature::Context(*app, w));
    EXPECT_FALSE(b().picker);
  };
  answer(out);
  ASSERT_TRUE(feature::Context(*app).state<std::shared_ptr<LibraryExportDialog>>()->folder);
  EXPECT_EQ(*feature::Context(*app).state<std::shared_ptr<LibraryExportDialog>>()->folder, fs::canonical(out));
  answer(std::nullopt);
  EXPECT_EQ(*feature::Context(*app).state<std::shared_ptr<LibraryExportDialog>>()->folder, fs::canonical(out));
  // Export: the dialog closes and the job writes beside the file already there, never over it.
  ExportDialogFlags go;
  go.export_now = true;
  finish_library_export_dialog(feature::Context(*app, w), go, false);
  EXPECT_FALSE(feature::Context(*app).state<std::shared_ptr<LibraryExportDialog>>());
  ASSERT_TRUE(lib().export_job());
  EXPECT_EQ(lib().export_job()->job->status, "Exporting 1 photos\xe2\x80\xa6");
  // No second dialog while the job runs.
  open_library_export_dialog(feature::Context(*app, w));
  EXPECT_FALSE(feature::Context(*app).state<std::shared_ptr<LibraryExportDialog>>());
  auto toast = wait_for_job();
  ASSERT_TRUE(toast.has_value());
  EXPECT_EQ(toast->text, "1 photo exported");
  std::ifstream kept(out / "IMG_1.jpg");
  std::string text((std::istreambuf_iterator<char>(kept)), {});
  EXPECT_EQ(text, "already here");
  EXPECT_TRUE(fs::exists(out / "IMG_1-1.jpg"));
}

TEST_F(LibraryApp, TheLibraryTabShowsTheLibraryOnceAndListsAtOnce) {
  app->documents.add_document(small_session("doc"));
  ASSERT_FALSE(feature::Context(*app).library().shown());
  feature::Context(*app).library().show_and_list();
  EXPECT_TRUE(feature::Context(*app).library().shown());
  EXPECT_TRUE(b().listing.list_now);
  b().listing.list_now = false;
  feature::Context(*app).library().show_and_list();  // a second click does nothing
  EXPECT_FALSE(b().listing.list_now);
}
