// The export command and the dialog's frame in the App: the record it opens with, the busy refusal, the kind
// corrected into the settings, and the dialog that follows its document.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "app_test_support.h"
#include "features/export/export_dialog.h"
#include "host/app_internal.h"
#include "host/services/files/file_tasks.h"

namespace {

// One frame of the interface with only the export dialog drawn.
void dialog_frame(App& app, FakeWindow& w) {
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(1360, 860);
  unsigned char* px;
  int fw, fh;
  io.Fonts->GetTexDataAsRGBA32(&px, &fw, &fh);
  ImGui::NewFrame();
  feature::Context cx(app, w);
  export_flow::show(cx);
  ImGui::Render();
}

// The dialog as the command opens it, without the preparation's answer (no preview is asked for then).
void open_unprepared(App& app, FakeWindow& w) {
  start_export(app, w);
  ASSERT_TRUE(app.dialogs.find<ExportDialog>());
  app.dialogs.find<ExportDialog>()->prepare_rx.reset();
}

// An App in English. Its end waits for the preparation threads it started (the GPU driver's own threads, which
// take the name of the thread that started them, stay with the process).
class ExportDialogApp : public ::testing::Test, public TestHost {
 protected:
  ExportDialogApp() : TestHost({.lang = Lang::En}) {}
};

}  // namespace

TEST_F(ExportDialogApp, CommandOpensTheRecordOfTheActiveDocument) {
  start_export(*app, w);  // no document: nothing
  EXPECT_FALSE(app->dialogs.find<ExportDialog>());

  struct Case {
    std::optional<std::string> path;
    std::string name;
    bool allow_psd;
    std::string document_name = "doc";
  };
  // Without a source file the name is the one Save As suggests, from the document's name.
  for (const Case& c : {Case{"/photos/holiday.final.psd", "holiday.final", false},
                        Case{"/photos/holiday.final.PSD", "holiday.final", false},
                        Case{"/photos/.hidden", ".hidden", true}, Case{"/photos/beach.jpg", "beach", true},
                        Case{std::nullopt, "photo", true, "photo.jpg"}, Case{std::nullopt, "Untitled", true, ""}}) {
    Session s = small_session(c.document_name, 30, 20);
    s.document.mode = Mode::Cmyk;
    s.document.space = Space::DisplayP3;
    if (c.path) s.set_source_path(*c.path);
    const uint64_t id = app->documents.add_document(std::move(s));
    start_export(*app, w);
    ASSERT_TRUE(app->dialogs.find<ExportDialog>());
    const ExportDialog& d = *app->dialogs.find<ExportDialog>();
    EXPECT_EQ(d.name, c.name);
    EXPECT_EQ(d.allow_psd, c.allow_psd) << c.name;
    EXPECT_EQ(d.document_id, id);
    EXPECT_EQ(d.width, 30u);
    EXPECT_EQ(d.doc_height, 20u);
    EXPECT_FLOAT_EQ(d.centre_x, 15.0f);
    EXPECT_TRUE(d.is_cmyk);
    EXPECT_EQ(d.space, Space::DisplayP3);
    EXPECT_FALSE(d.dng.has_value());
    EXPECT_TRUE(d.keep_proportions);
  }

  // While a file task runs: only the toast, no dialog.
  app->dialogs.close_all_of<ExportDialog>();
  app->tasks.start(file_tasks::file_write(*app, running_file_job()));
  const size_t toasts = app->main_window.toasts.size();
  start_export(*app, w);
  EXPECT_FALSE(app->dialogs.find<ExportDialog>());
  ASSERT_EQ(app->main_window.toasts.size(), toasts + 1);
  EXPECT_TRUE(app->main_window.toasts.back().error);
  EXPECT_EQ(app->main_window.toasts.back().text.rfind("Wait until it finishes", 0), 0u)
      << app->main_window.toasts.back().text;
  app->tasks.finish(file_tasks::FILE_WRITE);
}

TEST_F(ExportDialogApp, FrameCorrectsTheKindAndFollowsItsDocument) {
  Session psd = small_session("layers", 40, 30);
  psd.set_source_path("/photos/layers.psd");
  app->documents.add_document(std::move(psd));

  // PSD chosen last time, but this document is a PSD itself: shown and stored as JPEG.
  app->settings.export_.kind = Kind::Psd;
  open_unprepared(*app, w);
  dialog_frame(*app, w);
  EXPECT_EQ(app->settings.export_.kind, Kind::Jpeg);
  ASSERT_TRUE(app->dialogs.find<ExportDialog>());
  // DNG without an eligible raw layer: the same.
  app->settings.export_.kind = Kind::Dng;
  dialog_frame(*app, w);
  EXPECT_EQ(app->settings.export_.kind, Kind::Jpeg);
  // Other choices pass through unchanged.
  app->settings.export_.kind = Kind::WebP;
  app->settings.export_.quality = 42;
  dialog_frame(*app, w);
  EXPECT_EQ(app->settings.export_.kind, Kind::WebP);
  EXPECT_EQ(app->settings.export_.quality, 42);
  EXPECT_TRUE(app->dialogs.find<ExportDialog>());

  // Another document becomes active: the dialog closes at the next frame.
  app->documents.add_document(small_session("other"));
  dialog_frame(*app, w);
  EXPECT_FALSE(app->dialogs.find<ExportDialog>());
}

TEST_F(ExportDialogApp, LostPreparationClosesWithTheWriteError) {
  app->documents.add_document(small_session("doc"));
  start_export(*app, w);
  ASSERT_TRUE(app->dialogs.find<ExportDialog>());
  // The real preparation ends first: a thread left running past the test would outlive what it uses.
  for (int i = 0; i < 3000; ++i) {
    auto& real = app->dialogs.find<ExportDialog>()->prepare_rx;
    if (!real) break;
    (void)real->try_recv();  // taken, so that closed() tells when the thread has let go of its end
    if (real->closed()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A receiver whose sender is gone without a message, as when the thread died.
  auto [tx, rx] = io::OneShot<io::PrepareResult>::make();
  { auto gone = std::move(tx); }
  app->dialogs.find<ExportDialog>()->prepare_rx = std::move(rx);
  const size_t toasts = app->main_window.toasts.size();
  dialog_frame(*app, w);
  EXPECT_FALSE(app->dialogs.find<ExportDialog>());
  ASSERT_EQ(app->main_window.toasts.size(), toasts + 1);
  EXPECT_TRUE(app->main_window.toasts.back().error);
  EXPECT_EQ(app->main_window.toasts.back().text, "the file couldn’t be saved.");
}
