// What the main window hosts besides its panels: the export dialog on the window's modal host, the export's
// threads owned until they end (quitting waits for a running export), the product mark's texture and the
// interface language kept for widget code without the App.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "headless_ui.h"
#include "app_test_support.h"
#include "features/export/export_dialog.h"
#include "features/export/export_threads.h"
#include "host/services/files/file_tasks.h"
#include "panels/main_window.h"
#include "main_window_fixture.h"
#include "shell/ui_renderer.h"
#include "kit/widgets.h"

namespace {

using namespace std::chrono_literals;

// Threads of this process with the name, from the kernel's list: thread id to name.
std::map<int, std::string> threads_named(const std::string& name) {
  std::map<int, std::string> out;
  std::error_code ec;
  for (const auto& t : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(t.path() / "comm");
    std::string got;
    std::getline(comm, got);
    if (got == name) out[std::stoi(t.path().filename().string())] = got;
  }
  return out;
}

// Whether `gone` holds of the threads named `name` within two seconds: a joined thread's task can still be listed
// a moment after the join returns, as the kernel wakes the joiner before it removes the task.
bool settles(const std::string& name, const std::function<bool(const std::map<int, std::string>&)>& gone) {
  for (int i = 0; i < 1000; ++i) {
    if (gone(threads_named(name))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return gone(threads_named(name));
}

class MainWindowHosting : public MainWindowFixture {
 protected:
  // The export dialog as its command opens it, with the preparation's answer left out (no preview is asked).
  void open_export_dialog() {
    app->documents.add_document(small_session("holiday"));
    feature::Context(*app).library().show(false);
    start_export(*app, w);
    ASSERT_TRUE(app->dialogs.find<ExportDialog>());
    app->dialogs.find<ExportDialog>()->prepare_rx.reset();
  }
};

KeyEvent escape() { return KeyEvent::press(SpecialKey::Escape); }

}  // namespace

TEST_F(MainWindowHosting, ExportDialogIsAModalOfTheWindowHost) {
  open_export_dialog();
  for (int i = 0; i < 3; ++i) frame();
  // The host's backdrop and frame: a backdrop window over the whole window, the dialog centred with the
  // host's margin.
  ImGuiWindow* backdrop = ImGui::FindWindowByName((std::string("##backdrop-") + EXPORT_MODAL_ID).c_str());
  ImGuiWindow* dialog = ImGui::FindWindowByName(EXPORT_MODAL_ID);
  ASSERT_NE(backdrop, nullptr);
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(backdrop->Active && dialog->Active);
  EXPECT_FLOAT_EQ(dialog->WindowPadding.x, 22.0f);
  EXPECT_NEAR(dialog->Pos.x + dialog->Size.x * 0.5f, 680.0f, 1.0f);
  EXPECT_TRUE(ImGui::GetCurrentContext()->OpenPopupStack.empty()) << "no pop-up of its own blocks the window";
  // Escape goes to the top-most modal only: with the settings over it, the settings close first.
  show_settings(app->dialogs, SettingsPage::General);
  frame({escape()});
  EXPECT_FALSE(open_dialog<SettingsDialog>(*app));
  EXPECT_TRUE(app->dialogs.find<ExportDialog>());
  frame({escape()});
  EXPECT_FALSE(app->dialogs.find<ExportDialog>());
  // Gone with its state: nothing of it is drawn in the next frame.
  frame();
  EXPECT_FALSE(ImGui::FindWindowByName(EXPORT_MODAL_ID)->Active);
  app.reset();
}

TEST_F(MainWindowHosting, QuitDuringAnExportWaitsForItsFile) {
  struct Case {
    const char* name;
    bool written;  // the export ends with its file written, else with an error
    bool quits;
  } cases[] = {{"written, then quits", true, true}, {"failed, stays open", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWindow win;
    auto a = env.make(win, TestAppOptions{});
    auto [tx, rx] = io::OneShot<io::ExportResult>::make();
    a->tasks.start(file_tasks::export_write(std::make_shared<ExportTask>(ExportTask{std::move(rx), "Exporting"})));
    a->files.in_frame(&win).request_quit();
    EXPECT_FALSE(win.closed) << "the window stays while the file is written";
    EXPECT_TRUE(a->files.quit_after_save);
    if (c.written) tx.send(io::ExportResult(std::string("holiday.jpg")));
    else tx.send(io::ExportResult(std::make_pair(std::string("holiday.jpg"), FileError{"disk full", FileErrorKind::WriteFailed})));
    feature::Context cx(*a, win);
    a->tasks.poll(cx);
    EXPECT_FALSE(a->tasks.running(file_tasks::EXPORT));
    EXPECT_FALSE(a->files.quit_after_save);
    EXPECT_EQ(win.closed, c.quits);
    EXPECT_EQ(a->files.quit_confirmed, c.quits);
  }
}

TEST_F(MainWindowHosting, TheAppWaitsForTheExportPreparationBeforeItGoes) {
  // A first preparation starts the GPU driver and the worker pools; their threads take the name of the thread
  // that started them and stay.
  open_export_dialog();
  app.reset();
  restart();
  const std::map<int, std::string> before = threads_named("export-prepare");
  open_export_dialog();
  EXPECT_EQ(export_state(*app).threads().kept(), 1u);
  // The App's end waits for the preparation, so that it never outlives the program.
  app.reset();
  EXPECT_TRUE(settles("export-prepare", [&](const std::map<int, std::string>& now) {
    return std::all_of(now.begin(), now.end(), [&](const auto& t) { return before.count(t.first) > 0; });
  })) << "a preparation thread still runs";
}

TEST(ExportThreads, EndedThreadsAreJoinedRunningOnesWaitedFor) {
  std::atomic<bool> release{false}, finished{false};
  {
    ExportThreads threads;
    threads.add(platform::NamedThread("export-quick", [] {}));
    threads.add(platform::NamedThread("export-slow", [&] {
      while (!release) std::this_thread::sleep_for(1ms);
      std::this_thread::sleep_for(30ms);
      finished = true;
    }));
    threads.add(platform::NamedThread());  // one that never started is not kept
    for (int i = 0; i < 500 && threads.kept() > 1; ++i) {
      std::this_thread::sleep_for(2ms);
      threads.reap();
    }
    EXPECT_EQ(threads.kept(), 1u) << "the ended thread is joined, the running one kept";
    threads.reap();
    EXPECT_EQ(threads.kept(), 1u);
    release = true;
  }
  EXPECT_TRUE(finished) << "the owner's end waits for the running thread";
  EXPECT_TRUE(settles("export-slow", [](const std::map<int, std::string>& now) { return now.empty(); }));
}

namespace {

// A renderer that only counts the textures asked of it.
class CountingRenderer final : public UiRenderer {
 public:
  int made = 0, width = 0, height = 0;
  bool fail = false;
  const char* name() const override { return "counting"; }
  bool upload_fonts() override { return true; }
  void new_frame() override {}
  bool render(ImDrawData*, const float*) override { return true; }
  ImTextureID create_texture(int w, int h, const uint8_t*, TextureFilter) override {
    ++made;
    width = w;
    height = h;
    return fail ? nullptr : reinterpret_cast<ImTextureID>(static_cast<intptr_t>(0x4b));
  }
  void update_texture(ImTextureID, int, int, int, int, const uint8_t*) override {}
  void destroy_texture(ImTextureID) override {}
};

// Draws the mark in a window of its own; the area it took and whether its texture was drawn.
std::pair<ImVec2, bool> mark_frame(UiRenderer* r) {
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(200, 100);
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::Begin("mark");
  widgets::draw_brand_mark(20.0f, r);
  const ImVec2 size = ImGui::GetItemRectSize();
  bool drawn = false;
  for (const ImDrawCmd& c : ImGui::GetWindowDrawList()->CmdBuffer)
    drawn = drawn || c.TextureId == reinterpret_cast<ImTextureID>(static_cast<intptr_t>(0x4b));
  ImGui::End();
  ImGui::Render();
  return {size, drawn};
}

}  // namespace

TEST(BrandMark, MadeOncePerRendererAndItsAreaKeptWithoutIt) {
  AppEnv env;  // an interface context with the fonts
  unsigned char* px;
  int fw, fh;
  ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&px, &fw, &fh);
  CountingRenderer r;
  for (int i = 0; i < 3; ++i) {
    const auto [size, drawn] = mark_frame(&r);
    EXPECT_EQ(size.x, 20.0f);
    EXPECT_EQ(size.y, 20.0f);
    EXPECT_TRUE(drawn);
  }
  EXPECT_EQ(r.made, 1);
  EXPECT_EQ(r.width, 256);
  EXPECT_EQ(r.height, 256);
  // A replaced renderer makes its own; no renderer, or one that cannot make the texture, keeps the area.
  CountingRenderer other;
  other.fail = true;
  const auto [size, drawn] = mark_frame(&other);
  EXPECT_EQ(other.made, 1);
  EXPECT_FALSE(drawn);
  EXPECT_EQ(size.x, 20.0f);
  const auto [bare, bare_drawn] = mark_frame(nullptr);
  EXPECT_FALSE(bare_drawn);
  EXPECT_EQ(bare.y, 20.0f);
}

TEST_F(MainWindowHosting, LanguageForWidgetsFollowsTheInterfaceAndDiesWithItsContext) {
  EXPECT_EQ(widgets::options_bar_language(), 1) << "English while nothing is stored";
  app->settings.lang = Lang::Es;
  frame();
  EXPECT_EQ(widgets::options_bar_language(), 0);
  app->settings.lang = Lang::En;
  frame();
  EXPECT_EQ(widgets::options_bar_language(), 1);
  app->settings.lang = Lang::Es;
  frame();
  // The value lives in the interface context: a new one starts in English again.
  ImGuiContext* before = ImGui::GetCurrentContext();
  ImGuiContext* fresh = create_test_context();
  ImGui::SetCurrentContext(fresh);
  EXPECT_EQ(widgets::options_bar_language(), 1);
  ImGui::DestroyContext(fresh);
  ImGui::SetCurrentContext(before);
  EXPECT_EQ(widgets::options_bar_language(), 0);
}

TEST(ModalHost, PopupsOfTheDialogStayAboveIt) {
  AppEnv env;
  unsigned char* px;
  int fw, fh;
  ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&px, &fw, &fh);
  ImGui::GetIO().DisplaySize = ImVec2(800, 600);
  ModalFrame mf;
  FrameInput input;
  for (int i = 0; i < 4; ++i) {
    ImGui::NewFrame();
    mf = ModalFrame{"##dialog"};
    show_modal("##dialog", ModalStyle{}, mf, input, [&] {
      if (i == 0) ImGui::OpenPopup("list");
      if (ImGui::BeginPopup("list")) {
        ImGui::TextUnformatted("an entry");
        ImGui::EndPopup();
      }
    });
    ImGui::Render();
  }
  ImGuiContext& g = *ImGui::GetCurrentContext();
  ASSERT_EQ(g.OpenPopupStack.Size, 1);
  ImGuiWindow* popup = g.OpenPopupStack[0].Window;
  ImGuiWindow* dialog = ImGui::FindWindowByName("##dialog");
  ASSERT_TRUE(popup && dialog);
  int popup_at = -1, dialog_at = -1;
  for (int n = 0; n < g.Windows.Size; ++n) {
    if (g.Windows[n] == popup) popup_at = n;
    if (g.Windows[n] == dialog) dialog_at = n;
  }
  EXPECT_GT(popup_at, dialog_at) << "the dialog's own list is drawn above the dialog";
}
