// What a finished open becomes in the App: a reopened recovery copy, the warning of a layered file holding what
// cannot be shown, and a missing file named on the command line.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/services/files/file_tasks.h"
#include "app_test_support.h"
#include "dialogs/recovery_prompt.h"
#include "host/recovery.h"
#include "kit/i18n.h"
#include "log_capture.h"
#include "layered_file_bytes.h"
#include "psd/psd_save.h"
#include "psd/psd_source.h"

namespace fs = std::filesystem;
using namespace layered_bytes;

namespace {

void run_until_opened(App& app, FakeWindow& w) {
  for (int i = 0; i < 3000 && (app.tasks.running(file_tasks::OPENING) || !app.files.open_queue.empty()); ++i) {
    w.now += 0.01;
    app.logic(w);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_FALSE(app.tasks.running(file_tasks::OPENING));
  ASSERT_TRUE(app.files.open_queue.empty());
}

std::vector<std::string> toast_texts(const App& app) {
  std::vector<std::string> out;
  for (const Toast& t : app.main_window.toasts) out.push_back((t.error ? "error: " : "") + t.text);
  return out;
}

}  // namespace

TEST(OpenResults, ReopenedRecoveryCopyIsTheLostDocumentAgain) {
  AppEnv env;
  FakeWindow w;
  auto app = env.make(w);
  app->settings.lang = Lang::En;
  // What a killed run left: a copy and its info, written by another process.
  fs::create_directories(env.recovery_folder());
  const fs::path copy = env.recovery_folder() / "4000001-1-1797314557.psd";
  Session lost = small_session("Beach");
  ASSERT_TRUE(psd::save_document_psd(lost.document, copy, false, std::nullopt));
  write_text(recovery::info_path(copy), recovery::info_text("Beach", "/photos/beach.psd"));

  app->files.open_path(copy);
  // While it opens, the busy line names the document it keeps, not the copy's numbered file.
  app->poll_job_results(w);
  ASSERT_TRUE(app->tasks.running(file_tasks::OPENING));
  EXPECT_EQ(app->tasks.find(file_tasks::OPENING)->label, i18n::tr_args(i18n::ENGLISH, "busy.reopening", {"Beach"}));
  run_until_opened(*app, w);
  ASSERT_TRUE(app->documents.active_tab);
  const Session& s = app->documents.active_tab->session;
  EXPECT_EQ(s.name, "Beach");
  EXPECT_EQ(toast_texts(*app), std::vector<std::string>{"Opened: Beach · 8 × 8 px"});
  // No file of its own: Save asks where to put it instead of writing over the copy.
  EXPECT_FALSE(s.save.path);
  EXPECT_FALSE(s.save.last_saved_path);
  EXPECT_TRUE(s.has_unsaved_changes());
  EXPECT_EQ(s.save.recovery_path, copy);
  EXPECT_TRUE(app->settings.recent.empty());
  EXPECT_EQ(app->documents.unsaved_document_names(), std::vector<std::string>{"Beach"});

  // A clean quit takes the copy with it: the next start offers nothing.
  app->on_exit();
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_FALSE(fs::exists(recovery::info_path(copy)));
  app.reset();
  auto next = env.make(w);
  EXPECT_EQ(next->dialogs.find<RecoveryPrompt>(), nullptr);
}

TEST(OpenResults, LayeredFileWithWhatCannotBeShownWarnsAndHasNoSaveTarget) {
  AppEnv env;
  FakeWindow w;
  auto app = env.make(w);
  app->settings.lang = Lang::En;
  const fs::path warned = env.dir() / "poster.psd";
  write_bytes(warned, layered_file({{"title", {{"TySh", {1}}}},
                                    {"board", {{"artb", {1}}}},
                                    {"subtitle", {{"TySh", {1}}}}}));
  const fs::path plain = env.dir() / "plain.psd";
  write_bytes(plain, layered_file({{"a", {}}}));

  app->files.open_queue.push_back({warned, OpenKind::Open, 0});
  run_until_opened(*app, w);
  ASSERT_TRUE(app->documents.active_tab);
  EXPECT_EQ(toast_texts(*app),
            (std::vector<std::string>{"Opened: poster.psd · 4 × 4 px",
                                      "error: This PSD has things that can't be shown as in Photoshop yet: artboards · "
                                      "2 text layers. Save it under a new name to keep the original file as it is."}));
  EXPECT_FALSE(app->documents.active_tab->session.save.path);

  // Nothing to warn about: one toast, and Save writes back to the file.
  app->main_window.toasts.clear();
  app->files.open_queue.push_back({plain, OpenKind::Open, 0});
  run_until_opened(*app, w);
  EXPECT_EQ(toast_texts(*app), std::vector<std::string>{"Opened: plain.psd · 4 × 4 px"});
  EXPECT_EQ(app->documents.active_tab->session.save.path, plain);
}

TEST(OpenResults, EveryWarningItemHasItsTextInBothLanguages) {
  for (uint8_t lang : {i18n::SPANISH, i18n::ENGLISH}) {
    for (const char* key : {"psd.warn", "psd.warn.keep"}) EXPECT_NE(i18n::tr(lang, key), "?") << key;
    for (size_t i = 0; i < 16; ++i) {
      const std::string key = psd::PsdImportReport::key(i);
      const std::string_view text = i18n::tr(lang, key);
      EXPECT_NE(text, "?") << key;
      // Each item but the artboards shows its count.
      EXPECT_EQ(text.find("{}") != std::string_view::npos, key != "psd.warn.artboards") << key;
    }
  }
}

TEST(OpenResults, MissingFileOnTheCommandLineIsReported) {
  AppEnv env;
  FakeWindow w;
  LogCapture log;
  const fs::path missing = env.dir() / "missing.jpg";
  auto app = env.make(w, nullptr, {"kestrava", missing.string()});
  app->settings.lang = Lang::En;
  run_until_opened(*app, w);
  EXPECT_EQ(app->documents.tab_count(), 0u);
  EXPECT_EQ(toast_texts(*app), std::vector<std::string>{"error: “missing.jpg”: the file no longer exists."});
  EXPECT_EQ(log.count("missing.jpg: "), 1u);
}
