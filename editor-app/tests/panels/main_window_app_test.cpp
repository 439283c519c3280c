// The main window drawn by the App in an interface context without a window: the panels' places and fills in the
// draw lists, and the questions, recovery, settings and palette answering keys and clicks.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "host/services/files/file_tasks.h"
#include "host/app_pickers.h"
#include "app_test_support.h"
#include "host/background_op.h"
#include "commands/command_label.h"
#include "document/history.h"
#include "io/image_writer.h"
#include "platform/memory.h"
#include "kit/i18n.h"
#include "panels/main_window.h"
#include "main_window_fixture.h"
#include "dialogs/palette.h"
#include "features/grade/grade_panel_state.h"
#include "features/update/update_feature.h"
#include "host/recovery.h"
#include "dialogs/settings_window.h"
#include "kit/widgets.h"

namespace {

class MainWindowApp : public MainWindowFixture {
 protected:
  // A click: the pointer goes there, then down, then up.
  void click_at(ImVec2 p, int button = 0) {
    frame({}, p);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = p;
    io.MouseDown[button] = true;
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    app->ui(w);
    ImGui::Render();
    io.MouseDown[button] = false;
    ImGui::NewFrame();
    app->ui(w);
    ImGui::Render();
  }
  static ImGuiWindow* window_named(const char* name) { return ImGui::FindWindowByName(name); }
  // The document tab ids, in order.
  uint64_t add(const std::string& name, bool edited) {
    Session s = small_session(name);
    if (edited) edit(s);
    return app->documents.add_document(std::move(s));
  }
};

KeyEvent escape() { return KeyEvent::press(SpecialKey::Escape); }
KeyEvent enter() { return KeyEvent::press(Key::Enter); }

}  // namespace

TEST_F(MainWindowApp, LibraryViewPanelsAndFills) {
  frame();
  struct Expect {
    const char* name;
    ImVec2 pos, size;
    ImU32 fill;
  } panels[] = {
      {"##menu-bar", {0, 0}, {1360, 46}, IM_COL32(47, 47, 47, 255)},
      {"##options-bar", {0, 46}, {1360, 38}, IM_COL32(42, 42, 42, 255)},
      {"##bottom-bar", {0, 834}, {1360, 26}, IM_COL32(47, 47, 47, 255)},
      {"##side-panel", {1048, 84}, {312, 750}, IM_COL32(47, 47, 47, 255)},
      {"##tab-strip", {0, 84}, {1048, 34}, IM_COL32(34, 34, 34, 255)},
      {"##central", {0, 118}, {1048, 716}, IM_COL32(38, 38, 38, 255)},
  };
  for (const auto& p : panels) {
    SCOPED_TRACE(p.name);
    ImGuiWindow* win = window_named(p.name);
    ASSERT_NE(win, nullptr);
    EXPECT_TRUE(win->Active);
    EXPECT_EQ(win->Pos.x, p.pos.x);
    EXPECT_EQ(win->Pos.y, p.pos.y);
    EXPECT_EQ(win->Size.x, p.size.x);
    EXPECT_EQ(win->Size.y, p.size.y);
    // The window's first drawn shape is its opaque background in the panel's fill.
    ASSERT_FALSE(win->DrawList->VtxBuffer.empty());
    EXPECT_EQ(win->DrawList->VtxBuffer[0].col, p.fill);
  }
  // No toolbar in the library view; the side panel keeps the library's margins.
  ImGuiWindow* toolbar = window_named("##toolbar");
  EXPECT_TRUE(toolbar == nullptr || !toolbar->Active);
  EXPECT_EQ(window_named("##side-panel")->WindowPadding.x, 14.0f);
  // The eight resize handles.
  for (int i = 0; i < 8; ++i) {
    ImGuiWindow* h = window_named(("##window-edge" + std::to_string(i)).c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(h->Active);
  }
  EXPECT_EQ(window_named("##window-edge4")->Size.y, 5.0f);
}

TEST_F(MainWindowApp, EditingViewSidePanelAndFullScreen) {
  add("a", false);
  frame();
  EXPECT_TRUE(window_named("##toolbar")->Active);
  EXPECT_TRUE(window_named("##side-panel")->Active);
  EXPECT_EQ(window_named("##side-panel")->WindowPadding.x, 0.0f);
  app->settings.side_hidden = true;
  frame();
  EXPECT_FALSE(window_named("##side-panel")->Active);
  EXPECT_EQ(window_named("##tab-strip")->Size.x, 1360 - 52);
  // Full screen: the canvas alone in black; dialogs wait, toasts still show.
  app->main_window.full_screen_saved = FullScreenSaved{};
  show_settings(app->dialogs, SettingsPage::General);
  frame();
  EXPECT_TRUE(window_named("##full-screen")->Active);
  EXPECT_EQ(window_named("##full-screen")->DrawList->VtxBuffer[0].col, IM_COL32(0, 0, 0, 255));
  EXPECT_FALSE(window_named("##menu-bar")->Active);
  EXPECT_FALSE(window_named("##window-edge0")->Active);
  ImGuiWindow* settings = window_named("##settings");
  EXPECT_TRUE(settings == nullptr || !settings->Active);
  // The library with full screen set gets the normal layout.
  feature::Context(*app).library().show(true);
  frame();
  EXPECT_TRUE(window_named("##menu-bar")->Active);
  EXPECT_TRUE(window_named("##settings")->Active);
}

// What the window's layout and its status line take from the features: the grading panel's room under the main
// area, and the update check's button at the status line's end.
TEST_F(MainWindowApp, TheGradingPanelsRoomAndTheUpdateButtonComeFromTheirFeatures) {
  struct Case {
    const char* what;
    bool open;
    Mode mode;
    bool library;
    bool shown;
  };
  const Case cases[] = {
      {"open over an RGB photo", true, Mode::Rgb, false, true},
      {"open over a Lab photo", true, Mode::Lab, false, true},
      {"open over a gray photo: hidden, still open", true, Mode::Gray, false, false},
      {"closed", false, Mode::Rgb, false, false},
      {"in the library view", true, Mode::Rgb, true, false},
  };
  add("a", false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    app->registry.state<feature::GradePanel>().open = c.open;
    app->documents.active_tab->session.document.mode = c.mode;
    feature::Context(*app).library().show(c.library);
    frame();
    const ImGuiWindow* grade = window_named("##grade-panel");
    EXPECT_EQ(grade && grade->Active, c.shown);
    EXPECT_TRUE(app->registry.state<feature::GradePanel>().open || !c.open) << "hiding it does not close it";
  }
  app->documents.active_tab->session.document.mode = Mode::Rgb;
  feature::Context(*app).library().show(false);
  // The update button shows once the check found a newer version, with that version (the drawn texts read
  // without their spaces, which draw no glyph).
  const auto spaceless = [](std::string t) {
    std::erase(t, ' ');
    return t;
  };
  const std::string label = spaceless(i18n::tr_args(app->lang(), "update.bar", {"9.4.1"}));
  const auto offered = [&] {
    ImDrawData* dd = ImGui::GetDrawData();
    for (int i = 0; dd && i < dd->CmdListsCount; ++i)
      for (const DrawnText& t : drawn_texts(dd->CmdLists[i]))
        if (spaceless(t.text).find(label) != std::string::npos) return true;
    return false;
  };
  frame();
  EXPECT_FALSE(offered());
  Release release;
  release.version = "9.4.1";
  release.download = "https://example.invalid/9.4.1";
  app->registry.state<UpdateFeature>().check.update_release = release;
  frame();
  EXPECT_TRUE(offered());
}

TEST_F(MainWindowApp, QuitQuestionAnswers) {
  add("a", true);
  app->dialogs.open(std::make_unique<QuitQuestion>());
  frame();
  EXPECT_TRUE(window_named("##quit-question")->Active);
  EXPECT_FALSE(app->commands.available(Command::OpenPhoto));
  EXPECT_TRUE(app->commands.available(Command::Quit));
  frame({escape()});
  EXPECT_FALSE(app->dialogs.find<QuitQuestion>());
  EXPECT_FALSE(app->files.quit_confirmed);
  // A click on the backdrop cancels too.
  app->dialogs.open(std::make_unique<QuitQuestion>());
  frame();
  click_at(ImVec2(20, 400));
  EXPECT_FALSE(app->dialogs.find<QuitQuestion>());
  // Enter saves: the save-all-and-quit flow starts.
  app->dialogs.open(std::make_unique<QuitQuestion>());
  frame({enter()});
  EXPECT_FALSE(app->dialogs.find<QuitQuestion>());
  EXPECT_TRUE(app->files.saving_before_quit);
  // A question whose documents were saved meanwhile goes away by itself.
  app->files.saving_before_quit = false;
  app->dialogs.open(std::make_unique<QuitQuestion>());
  app->documents.active_tab->session.save.saved_state = app->documents.active_tab->session.history.state_id;
  frame();
  EXPECT_TRUE(app->documents.unsaved_document_names().empty());
  EXPECT_FALSE(app->dialogs.find<QuitQuestion>());
}

TEST_F(MainWindowApp, CloseQuestionSaveAndItsFailures) {
  const uint64_t a = add("a", true);
  const uint64_t b = add("b", true);
  int asked = 0;
  app->pickers.save_file = [&](const SaveDialogRequest&) -> std::optional<std::filesystem::path> {
    ++asked;
    return std::nullopt;
  };
  app->store().psd_save = [](const Document&, const std::filesystem::path& p, bool) -> Result<void> {
    std::ofstream(p) << "8BPS";
    return {};
  };
  std::vector<std::function<void()>> held;
  app->background.spawner = [&](const std::string&, std::function<void()> body) {
    held.push_back(std::move(body));
    return true;
  };
  // A save that does not start (no place chosen) leaves nothing behind that would close the tab later.
  app->dialogs.open(std::make_unique<CloseQuestion>(a));
  frame({enter()});
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(app->documents.active_tab->id(), a);
  EXPECT_FALSE(open_dialog<CloseQuestion>(*app));
  EXPECT_FALSE(app->files.close_after_save);
  // A save that starts: the tab closes when it succeeds.
  TempDir dir;
  app->documents.active_tab->session.save.path = dir.path() / "a.psd";
  app->dialogs.open(std::make_unique<CloseQuestion>(a));
  frame({enter()});
  EXPECT_EQ(app->files.close_after_save, a);
  ASSERT_TRUE(app->tasks.running(file_tasks::FILE_WRITE));
  // Another write running: "busy.wait" and the question stays.
  app->dialogs.open(std::make_unique<CloseQuestion>(b));
  frame({enter()});
  ASSERT_TRUE(open_dialog<CloseQuestion>(*app));
  EXPECT_EQ(open_dialog<CloseQuestion>(*app)->document_id(), b);
  ASSERT_FALSE(app->main_window.toasts.empty());
  EXPECT_EQ(app->main_window.toasts.back().text,
            i18n::tr_args(i18n::ENGLISH, "busy.wait", {i18n::tr_args(i18n::ENGLISH, "busy.saving", {"a.psd"})}));
  EXPECT_EQ(asked, 1);
  for (auto& body : std::exchange(held, {})) body();
  app->poll_job_results(w);
  EXPECT_EQ(app->documents.tab_count(), 1u);
  frame({escape()});
  EXPECT_FALSE(open_dialog<CloseQuestion>(*app));
  // A question for a document closed meanwhile is dropped without a window.
  app->dialogs.open(std::make_unique<CloseQuestion>(999));
  frame();
  EXPECT_FALSE(open_dialog<CloseQuestion>(*app));
}

TEST_F(MainWindowApp, RecoveryReopensEveryCopyAndIgnoresEscapeAndBackdrop) {
  std::vector<recovery::RecoveryCopy> copies;
  for (int i = 0; i < 10; ++i)
    copies.push_back({env.recovery_folder() / ("1-" + std::to_string(i) + "-5.psd"), "n", 0});
  app->dialogs.open(std::make_unique<RecoveryPrompt>(copies));
  frame({escape()});
  click_at(ImVec2(20, 400));
  EXPECT_EQ(offered_copies(*app).size(), 10u);
  EXPECT_TRUE(window_named("##recovery")->Active);
  frame({enter()});
  EXPECT_FALSE(open_dialog<RecoveryPrompt>(*app));
  ASSERT_EQ(app->files.open_queue.size() + app->files.pending_opens.size(), 10u);
}

TEST_F(MainWindowApp, SettingsCloseKeepsChangesAndHistoryBudgetsFollow) {
  add("a", false);
  show_settings(app->dialogs, SettingsPage::Performance);
  frame();
  EXPECT_TRUE(window_named("##settings")->Active);
  app->memory.apply_history_gb(1);
  const uint64_t one = app->documents.active_tab->session.history.budget;
  app->memory.apply_history_gb(8);
  EXPECT_EQ(app->documents.active_tab->session.history.budget, history_budget());
  EXPECT_GE(app->documents.active_tab->session.history.budget, one);
  EXPECT_EQ(history_budget(), undo_budget(platform::total_physical_memory(), 8));
  app->settings.autosave_minutes = 0;
  frame({escape()});
  EXPECT_FALSE(open_dialog<SettingsDialog>(*app));
  EXPECT_EQ(app->settings.autosave_minutes, 0u);
}

TEST_F(MainWindowApp, PaletteRunsAnAvailableChoiceAfterClosingAndKeepsAnUnavailableOne) {
  app->commands.execute(w, Command::SearchActions);
  frame();
  ASSERT_TRUE(open_dialog<PaletteDialog>(*app));
  PaletteState* st = &open_dialog<PaletteDialog>(*app)->state();
  EXPECT_EQ(st->entries.size(), command::all().size());
  EXPECT_EQ(st->cache_key[0], app->lang());
  // The language changes: the labels are built again.
  app->settings.lang = Lang::Es;
  frame();
  EXPECT_EQ(st->cache_key[0], i18n::SPANISH);
  EXPECT_EQ(st->entries[0].label, command_label({.language = i18n::SPANISH}, command::all()[0]));
  app->settings.lang = Lang::En;
  // While the settings are open only Quit runs: Enter on another command keeps the palette open.
  show_settings(app->dialogs, SettingsPage::General);
  st->query = "settings";
  frame({enter()});
  ASSERT_TRUE(open_dialog<PaletteDialog>(*app));
  EXPECT_EQ(st->query, "settings");
  app->dialogs.close_all_of<SettingsDialog>();
  // Quit is available: the palette closes first, then the quit runs (a clean App closes the window).
  st->query = "quit";
  frame({enter()});
  EXPECT_FALSE(open_dialog<PaletteDialog>(*app));
  EXPECT_TRUE(w.closed);
  // Escape closes without running anything.
  app->dialogs.open(std::make_unique<PaletteDialog>());
  frame({escape()});
  EXPECT_FALSE(open_dialog<PaletteDialog>(*app));
}

TEST_F(MainWindowApp, OperationWindowHidesAtFirstAndEscapeStopsWithoutAToast) {
  auto op = std::make_shared<BackgroundOp>();
  op->state = 1;
  op->label = "Working";
  op->job = Job::create();
  bool failure_ran = false;
  op->on_failure = [&](OpHost&) { failure_ran = true; };
  app->background.operation = op;
  // Within the first quarter second: nothing shows, a repaint after 60 ms is asked, Escape does nothing.
  op->started_at = w.now + 1.0 / 60.0 - 0.1;
  w.repaints_after.clear();
  frame({escape()});
  EXPECT_TRUE(op->filled());
  EXPECT_NE(std::find(w.repaints_after.begin(), w.repaints_after.end(), 0.06), w.repaints_after.end());
  EXPECT_FALSE(app->commands.available(Command::OpenPhoto));
  // Shown: Escape stops it, runs its failure handler and shows no toast.
  op->started_at = w.now - 1.0;
  frame({escape()});
  EXPECT_FALSE(op->filled());
  EXPECT_TRUE(failure_ran);
  EXPECT_EQ(op->job, nullptr);
  EXPECT_TRUE(app->main_window.toasts.empty());
}

TEST_F(MainWindowApp, TabStripActions) {
  const uint64_t a = add("a", false);
  const uint64_t b = add("b", true);
  frame();
  // Where the tabs lie, right of the toolbar: the Library tab from 8 in, then each document tab 110 to 230 wide,
  // 2 apart.
  ImFont* f = widgets::font(12.5f);
  const std::string lib = widgets::utf8(0xE464) + "  " + std::string(i18n::tr(i18n::ENGLISH, "lib.title"));
  const float x0 = 52;
  const float lib_right = x0 + 8 + f->CalcTextSizeA(12.5f, FLT_MAX, 0, lib.c_str()).x + 28;
  const float tab0 = lib_right + 8, tab1 = tab0 + 110 + 2;
  const float y = 84 + 5 + 12;
  click_at(ImVec2(tab0 + 20, y));
  EXPECT_EQ(app->documents.active_tab->id(), a);
  // A middle click closes without activating: the edited tab asks first.
  click_at(ImVec2(tab1 + 20, y), 2);
  ASSERT_TRUE(open_dialog<CloseQuestion>(*app));
  EXPECT_EQ(open_dialog<CloseQuestion>(*app)->document_id(), b);
  EXPECT_EQ(app->documents.active_tab->id(), a);
  EXPECT_EQ(app->documents.tab_count(), 2u);
  app->dialogs.close_all_of<CloseQuestion>();
  // The Library tab shows the library.
  ASSERT_FALSE(feature::Context(*app).library().shown());
  click_at(ImVec2(x0 + 20, y));
  EXPECT_TRUE(feature::Context(*app).library().shown());
}

// The program's own pickers start beside the photo in front (the file it saves to, else the one it was opened
// from), else in the folder of the last file chosen; a folder that is gone is skipped.
TEST_F(MainWindowApp, PickersStartBesideThePhotoOrWhereTheLastFileWasChosen) {
  TempDir photos, elsewhere;
  write_text(elsewhere / "other.png", "not really a picture");
  app->pickers = {};
  auto picker_folder = [&](Command c) {
    app->files.pending_picker.reset();
    app->commands.execute(w, c);
    EXPECT_TRUE(app->files.pending_picker);
    return app->files.pending_picker ? app->files.pending_picker->browser.folder() : std::filesystem::path();
  };
  // No document and nothing chosen yet: home. A file chosen in another folder: that folder next time.
  app->commands.execute(w, Command::OpenPhoto);
  ASSERT_TRUE(app->files.pending_picker);
  ASSERT_TRUE(app->files.pending_picker->browser.open_folder(elsewhere.path()));
  app->files.pending_picker->browser.click(0, false);
  app->files.pending_picker->browser.confirm();
  app->files.open_queue.clear();
  frame();
  ASSERT_FALSE(app->files.pending_picker);
  app->files.open_queue.clear();
  EXPECT_EQ(picker_folder(Command::OpenPhoto), elsewhere.path());
  app->files.pending_picker.reset();

  // A photo opened from another folder: Open, Add image as layer and Save As start beside it.
  app->documents.add_document(small_session("photo", 40, 30));
  app->documents.active_tab->session.set_source_path(photos / "photo.jpg");
  feature::Context(*app).library().show(false);
  EXPECT_EQ(picker_folder(Command::OpenPhoto), photos.path());
  EXPECT_EQ(picker_folder(Command::PlaceImage), photos.path());
  EXPECT_EQ(picker_folder(Command::SaveAs), photos.path());
  // Its folder gone: the last chosen folder again.
  app->documents.active_tab->session.set_source_path(photos / "gone" / "photo.jpg");
  EXPECT_EQ(picker_folder(Command::OpenPhoto), elsewhere.path());
  app->files.pending_picker.reset();

  // A JPEG put on the open queue as the command line, the library and a drop put it, with no picker: it keeps
  // no file to save to, only the photo it came from, and the pickers start beside it.
  TempDir given;
  std::vector<uint8_t> grey(4 * 3 * 3, 90), jpeg;
  ASSERT_TRUE(io::encode_jpeg(grey.data(), 4, 3, 3, 82, nullptr, jpeg).ok());
  std::ofstream(given / "given.jpg", std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()),
                                                             std::streamsize(jpeg.size()));
  app->files.open_queue.push_back({given / "given.jpg", OpenKind::Open, 0});
  for (int i = 0; i < 3000 && (app->tasks.running(file_tasks::OPENING) || !app->files.open_queue.empty()); ++i) {
    w.now += 0.01;
    app->logic(w);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(app->documents.active_tab);
  ASSERT_EQ(app->documents.active_tab->session.document.width, 4u);
  EXPECT_FALSE(app->documents.active_tab->session.save.path);
  EXPECT_EQ(app->documents.active_tab->session.source_path, given / "given.jpg");
  EXPECT_EQ(picker_folder(Command::SaveAs), given.path());
  EXPECT_EQ(picker_folder(Command::OpenPhoto), given.path());
  app->files.pending_picker.reset();
}

// Without pickers installed by a test, Open photo, Add image as layer and a save without a file use the program's
// own browser, which answers in a later frame.
TEST_F(MainWindowApp, OwnPickersAnswerInALaterFrame) {
  TempDir dir;
  write_text(dir / "photo.png", "not really a picture");
  app->pickers = {};
  // Open photo: the chosen file goes to the open queue when the browser closes.
  app->commands.execute(w, Command::OpenPhoto);
  ASSERT_TRUE(app->files.pending_picker);
  EXPECT_EQ(app->files.pending_picker->kind, PendingPicker::Kind::Open);
  ASSERT_TRUE(app->files.pending_picker->browser.open_folder(dir.path()));
  app->files.pending_picker->browser.click(0, false);
  app->files.pending_picker->browser.confirm();
  app->files.open_queue.clear();
  frame();
  EXPECT_FALSE(app->files.pending_picker);
  ASSERT_EQ(app->files.open_queue.size(), 1u);
  EXPECT_EQ(app->files.open_queue.front().path, dir / "photo.png");

  // Quit with an untitled edited document: Enter saves, the save picker opens and the quit waits for it; its
  // answer starts the save at the chosen name with ".psd" added.
  add("a", true);
  app->dialogs.open(std::make_unique<QuitQuestion>());
  frame({enter()});
  EXPECT_TRUE(app->files.saving_before_quit);
  ASSERT_TRUE(app->files.pending_picker);
  EXPECT_EQ(app->files.pending_picker->kind, PendingPicker::Kind::Save);
  ASSERT_TRUE(app->files.pending_picker->browser.open_folder(dir.path()));
  app->files.pending_picker->browser.name = "kept";
  app->files.pending_picker->browser.confirm();
  frame();
  EXPECT_FALSE(app->files.pending_picker);
  ASSERT_TRUE(app->tasks.running(file_tasks::FILE_WRITE));
  EXPECT_EQ(app->tasks.record<FileJob>(file_tasks::FILE_WRITE)->path, dir / "kept.psd");
  EXPECT_TRUE(app->files.saving_before_quit);
  for (int i = 0; i < 1000 && app->tasks.running(file_tasks::FILE_WRITE); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    app->poll_job_results(w);
  }
  EXPECT_FALSE(app->tasks.running(file_tasks::FILE_WRITE));
  EXPECT_TRUE(std::filesystem::exists(dir / "kept.psd"));

  // A cancelled save picker ends the quit flow and leaves nothing written.
  add("b", true);
  app->files.saving_before_quit = false;
  app->dialogs.open(std::make_unique<QuitQuestion>());
  frame({enter()});
  ASSERT_TRUE(app->files.pending_picker);
  app->files.pending_picker->browser.cancel();
  frame();
  EXPECT_FALSE(app->files.pending_picker);
  EXPECT_FALSE(app->files.saving_before_quit);
  EXPECT_FALSE(app->tasks.running(file_tasks::FILE_WRITE));
}

// The library draws in windows of its own over the window's panels, never behind them.
TEST_F(MainWindowApp, LibraryWindowsShowAboveTheirPanels) {
  for (int i = 0; i < 3; ++i) frame();
  auto order = [](const char* name) {
    for (int i = 0; i < GImGui->Windows.Size; ++i)
      if (std::string(GImGui->Windows[i]->Name) == name) return i;
    return -1;
  };
  ASSERT_GE(order("##library"), 0);
  ASSERT_GE(order("##library-side"), 0);
  EXPECT_GT(order("##library"), order("##central"));
  EXPECT_GT(order("##library-side"), order("##side-panel"));
}
