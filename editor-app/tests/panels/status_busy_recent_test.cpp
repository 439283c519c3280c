// The status line's busy tasks as the running App fills them (a save without a Stop, an opening and its Stop)
// and the File menu's recent files (their entries, the disk answers kept for 2 seconds, a chosen one opening).
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "host/services/files/file_tasks.h"
#include "host/window_services.h"
#include "kit/i18n.h"
#include "kit/widgets.h"
#include "main_window_fixture.h"
#include "panels/recent_files.h"
#include "psd/psd_save.h"
#include "raster/job.h"
#include "services/clipboard_image.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t NO_PROGRESS = 0xFFFFFFFFu;

// The App whose worker threads wait in a list until the test runs them.
class BusyLine : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    hold_threads();
    app->store().psd_save = [](const Document&, const fs::path& p, bool) -> Result<void> {
      std::ofstream(p) << "8BPS";
      return {};
    };
  }
  // A click: the pointer goes there, then down, then up, a frame each.
  void click_at(ImVec2 p) {
    frame({}, p);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = p;
    io.MouseDown[0] = true;
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    app->ui(w);
    ImGui::Render();
    io.MouseDown[0] = false;
    ImGui::NewFrame();
    app->ui(w);
    ImGui::Render();
  }
  fs::path small_png(const std::string& name) {
    const fs::path p = dir.path() / name;
    const std::vector<uint8_t> rgba(4 * 4 * 4, 200);
    auto png = clip_image::encode_png(4, 4, rgba);
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(png->data()),
                                             static_cast<std::streamsize>(png->size()));
    return p;
  }

  // The texts the last frame drew in the bottom bar, without spaces (blanks draw nothing, so where one stood is
  // only a guess).
  std::string bottom_bar_text() const {
    std::string all;
    ImDrawData* dd = ImGui::GetDrawData();
    for (int i = 0; dd && i < dd->CmdListsCount; ++i)
      for (const DrawnText& t : drawn_texts(dd->CmdLists[i]))
        if (t.y0 > 860 - 30) all += unspaced(t.text) + "\n";
    return all;
  }
  static std::string unspaced(std::string t) {
    t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
    return t;
  }
  // The last frame drew a busy task's Stop glyph in the bottom bar (the tabs' and the window's close buttons
  // share it, higher up).
  bool stop_drawn() const { return bottom_bar_text().find(widgets::utf8(0xE4F6)) != std::string::npos; }

  TempDir dir;
};

// A save shows its label and no Stop: a click where the Stop of a task stands, or a Stop sent to its row, leaves
// it to write the whole file and end "Saved". An opening beside it keeps its Stop.
TEST_F(BusyLine, ASaveShowsItsLabelWithoutAStopAndRunsToItsEnd) {
  app->documents.add_document(small_session("holiday"));
  feature::Context(*app).library().show(false);
  const fs::path path = dir.path() / "holiday.psd";
  app->documents.active_tab->session.save.path = path;
  std::ofstream(path, std::ios::trunc) << "OLD";
  edit(app->documents.active_tab->session);
  ASSERT_TRUE(app->files.in_frame(&w).save_document(false));
  std::vector<BusyTask> tasks = busy_tasks(*app);
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].id, file_tasks::FILE_WRITE);
  EXPECT_EQ(tasks[0].label, i18n::tr_args(i18n::ENGLISH, "busy.saving", {"holiday.psd"}));
  EXPECT_EQ(tasks[0].progress, NO_PROGRESS);
  EXPECT_FALSE(tasks[0].stoppable);
  frame();
  EXPECT_NE(bottom_bar_text().find(unspaced(i18n::tr_args(i18n::ENGLISH, "busy.saving", {"holiday.psd"}))),
            std::string::npos)
      << bottom_bar_text();
  EXPECT_FALSE(stop_drawn()) << "the bottom bar draws no Stop for a save";

  // An opening started beside the save has its Stop; the save's row still has none.
  app->files.open_path(small_png("other.png"));
  app->poll_job_results(w);
  ASSERT_TRUE(app->tasks.running(file_tasks::OPENING));
  tasks = busy_tasks(*app);
  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_FALSE(tasks[0].stoppable) << "the save";
  EXPECT_TRUE(tasks[1].stoppable) << "the opening";
  frame();
  EXPECT_TRUE(stop_drawn());
  app->tasks.stop(file_tasks::OPENING);

  // The rightmost place of the bar, where a Stop would stand, and a Stop named to the save's row.
  click_at(ImVec2(1360 - 10 - 9, 860 - 13));
  app->tasks.stop(tasks[0].id);
  EXPECT_TRUE(app->tasks.running(file_tasks::FILE_WRITE));
  const size_t toasts = app->main_window.toasts.size();
  run_held();
  app->poll_job_results(w);
  EXPECT_TRUE(busy_tasks(*app).empty());
  std::string content;
  std::ifstream(path) >> content;
  EXPECT_EQ(content, "8BPS");
  EXPECT_FALSE(app->documents.active_tab->session.has_unsaved_changes());
  ASSERT_GT(app->main_window.toasts.size(), toasts);
  EXPECT_EQ(app->main_window.toasts.back().text, i18n::tr_args(i18n::ENGLISH, "saved", {"holiday.psd"}));
}

// The writer and the layered file's reader count their progress into the job the busy line shows: a bar in
// place of the spinner.
TEST_F(BusyLine, SavesAndLayeredOpensShowTheProgressTheirWorkersCount) {
  app->documents.add_document(small_session("holiday"));
  feature::Context(*app).library().show(false);
  const fs::path path = dir.path() / "holiday.psd";
  app->documents.active_tab->session.save.path = path;
  app->store().psd_save = [](const Document& d, const fs::path& p, bool sixteen) -> Result<void> {
    job::set_progress(0.25f);
    auto r = psd::save_document_psd(d, p, sixteen, std::nullopt);
    if (!r) return fail(std::move(r).error());
    job::set_progress(0.25f);  // left where the busy line can read it before the answer is taken
    return {};
  };
  edit(app->documents.active_tab->session);
  ASSERT_TRUE(app->files.in_frame(&w).save_document(false));
  run_held();
  std::vector<BusyTask> tasks = busy_tasks(*app);
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].progress, 250u);
  app->poll_job_results(w);
  ASSERT_TRUE(busy_tasks(*app).empty());

  // The file just written opens again with the reader's progress: nine tenths once its layers are read.
  const fs::path copy = dir.path() / "again.psd";
  fs::copy_file(path, copy);
  app->files.open_path(copy);
  app->poll_job_results(w);
  ASSERT_TRUE(app->tasks.running(file_tasks::OPENING));
  tasks = busy_tasks(*app);
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].progress, NO_PROGRESS) << "nothing read yet";
  run_held();
  tasks = busy_tasks(*app);
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].progress, 900u) << "every layer read";
}

TEST_F(BusyLine, StopOnAnOpeningDropsItsResultAndTheQueueGoesOn) {
  const fs::path first = small_png("first.png"), second = small_png("second.png");
  app->files.open_path(first);
  app->files.open_path(second);
  app->poll_job_results(w);
  ASSERT_TRUE(app->tasks.running(file_tasks::OPENING));
  const std::vector<BusyTask> tasks = busy_tasks(*app);
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].id, file_tasks::OPENING);
  EXPECT_EQ(tasks[0].label, i18n::tr_args(i18n::ENGLISH, "busy.opening", {"first.png"}));
  EXPECT_TRUE(tasks[0].stoppable);
  const std::shared_ptr<std::atomic<bool>> cancel = app->tasks.record<FileJob>(file_tasks::OPENING)->cancel;
  // The Stop button is the rightmost item of the bottom bar: 18 points inside its 10-point margin.
  click_at(ImVec2(1360 - 10 - 9, 860 - 13));
  EXPECT_TRUE(cancel->load());
  EXPECT_FALSE(app->tasks.running(file_tasks::OPENING));
  // The next file starts; the first worker ends after the Stop: its document never arrives, the second's does.
  app->poll_job_results(w);
  ASSERT_EQ(held.size(), 2u);
  run_held();
  for (int i = 0; i < 3; ++i) app->poll_job_results(w);
  ASSERT_EQ(app->documents.tab_count(), 1u);
  EXPECT_EQ(app->documents.active_tab->name(), "second.png");
}

TEST(RecentFiles, LabelIsTheLastComponent) {
  const struct {
    std::string path, label;
  } cases[] = {
      {"/photos/2024/beach.jpg", "beach.jpg"},
      {"/photos/", ""},
      {"", ""},
      {"/photos/caf\xC3\xA9.png", "caf\xC3\xA9.png"},
      {"/photos/bad\xFF.png", "bad\xEF\xBF\xBD.png"},  // an invalid byte becomes the replacement character
      {"/photos/two\nlines.png", "two\xE2\x8F\x8Elines.png"},  // a break shows as a mark, on one line
  };
  for (const auto& c : cases) EXPECT_EQ(recent_files::label(c.path), c.label) << c.path;
}

TEST(RecentFiles, ExistenceIsAskedAgainAfterTwoSeconds) {
  TempDir dir;
  const fs::path p = dir.path() / "kept.jpg";
  std::ofstream(p) << "x";
  recent_files::ExistenceCache cache;
  const auto t0 = recent_files::ExistenceCache::Clock::now();
  EXPECT_TRUE(cache.exists(p, t0));
  fs::remove(p);
  // Deleted while the menu is open: the kept answer holds for 2 seconds, then the disk is asked again.
  EXPECT_TRUE(cache.exists(p, t0 + std::chrono::milliseconds(1999)));
  EXPECT_FALSE(cache.exists(p, t0 + std::chrono::seconds(2)));
  EXPECT_FALSE(cache.exists(dir.path() / "never.jpg", t0));
}

// The Open Recent rows, inside a window of their own at a known place.
class RecentMenu : public BusyLine {
 protected:
  // Draws the rows once, then in two more frames with the button going down and up at `at`.
  void draw_with_click(const std::function<void()>& body, std::optional<ImVec2> at) {
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // a test leaves no interface memory file behind
    auto draw = [&] {
      io.DisplaySize = ImVec2(1360, 860);
      io.DeltaTime = 1.0f / 60.0f;
      ImGui::NewFrame();
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(300, 300));
      ImGui::Begin("recent-test", nullptr, ImGuiWindowFlags_NoDecoration);
      row_height = ImGui::GetTextLineHeight() + ImGui::GetStyle().ItemSpacing.y;
      start = ImGui::GetCursorScreenPos();
      body();
      ImGui::End();
      ImGui::Render();
    };
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    io.MouseDown[0] = false;
    draw();
    if (!at) return;
    io.MousePos = *at;
    draw();
    io.MouseDown[0] = true;
    draw();
    io.MouseDown[0] = false;
    draw();
  }
  std::optional<fs::path> chosen_by_click(const std::vector<std::string>& recent, int row_index) {
    std::optional<fs::path> chosen;
    auto body = [&] {
      if (auto c = recent_files::menu_body(recent, cache, recent_files::ExistenceCache::Clock::now())) chosen = c;
    };
    draw_with_click(body, std::nullopt);
    draw_with_click(body, row(row_index));
    return chosen;
  }
  ImVec2 row(int i) const { return ImVec2(start.x + 20, start.y + row_height * (float(i) + 0.5f)); }

  recent_files::ExistenceCache cache;
  ImVec2 start;
  float row_height = 0;
};

TEST_F(RecentMenu, AChosenEntryIsGivenAndAMissingOneTakesNoClick) {
  const fs::path a = small_png("a.png"), b = small_png("b.png");
  const std::vector<std::string> recent = {a.string(), (dir.path() / "gone.png").string(), b.string()};
  EXPECT_EQ(chosen_by_click(recent, 2), b);
  EXPECT_EQ(chosen_by_click(recent, 0), a);
  EXPECT_EQ(chosen_by_click(recent, 1), std::nullopt);
}

TEST_F(RecentMenu, TheAppsRowsOpenTheChosenFileThroughTheOpenQueue) {
  const fs::path a = small_png("a.png"), b = small_png("b.png");
  app->settings.recent = {b.string(), a.string()};
  draw_with_click([&] { recent_files_menu_body(*app); }, std::nullopt);
  draw_with_click([&] { recent_files_menu_body(*app); }, row(1));
  ASSERT_EQ(app->files.open_queue.size(), 1u);
  EXPECT_EQ(app->files.open_queue[0].path, a);
  EXPECT_EQ(app->files.open_queue[0].kind, OpenKind::Open);
}

TEST_F(BusyLine, TheFileMenusOpenRecentListsTheRecentFilesAndOpensTheChosenOne) {
  const fs::path a = small_png("a.png");
  app->settings.recent = {a.string()};
  frame();
  // File is the first title, 36 points right of the bar's inner edge.
  click_at(ImVec2(10 + 36 + 12, 23));
  ImGuiContext& g = *ImGui::GetCurrentContext();
  ASSERT_EQ(g.OpenPopupStack.Size, 1);
  const ImGuiWindow* file = g.OpenPopupStack[0].Window;
  ASSERT_NE(file, nullptr);
  const float row = g.FontSize + 4.0f;  // the menus' rows are 4 points apart
  // Pointing at "Open Recent", the second row, opens its submenu.
  const ImVec2 recent(file->DC.CursorStartPos.x + 20, file->DC.CursorStartPos.y + row * 1.5f);
  for (int i = 0; i < 3; ++i) frame({}, recent);
  ASSERT_EQ(g.OpenPopupStack.Size, 2);
  const ImGuiWindow* sub = g.OpenPopupStack[1].Window;
  ASSERT_NE(sub, nullptr);
  // Its first row is the recent file; a click opens it through the open queue.
  click_at(ImVec2(sub->DC.CursorStartPos.x + 20, sub->DC.CursorStartPos.y + row * 0.5f));
  ASSERT_EQ(app->files.open_queue.size(), 1u);
  EXPECT_EQ(app->files.open_queue[0].path, a);
  EXPECT_EQ(app->settings.recent.size(), 1u) << "the click did not reach Clear Menu";
}

}  // namespace
