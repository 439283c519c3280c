// The application object: its construction, the frame's order and title, the busy test and the quit request.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <fstream>
#include <future>
#include <thread>

#include "features/merge/merge_task.h"
#include "app_test_support.h"
#include "host/app_internal.h"
#include "host/services/files/file_tasks.h"
#include "io/early_open.h"
#include "kit/i18n.h"
#include "shell/logfile.h"
#include "platform/memory.h"
#include "platform/threads.h"
#include "shell/prof.h"
#include "features/library/library_browser.h"
#include "features/library/library_service.h"
#include "features/library/library_task.h"

// Builds the App against an AppEnv and a FakeWindow, steps frames by calling logic, and then reads
// what the window recorded and what the queues, dialogs and tasks hold. Stored settings and the
// command line are prepared before env.make, because the App reads them while it is built. Frame
// and quit tests put an App into a state, run a frame or more, and check what was held back,
// dropped or sent. Work that must stay unfinished keeps its sender or body in a static list. The
// profiling test starts this same program again as a child, since its frame needs another
// environment.
extern char** environ;
namespace fs = std::filesystem;

namespace {

// A library job whose worker never answers, as the library lists it.
std::shared_ptr<LibraryExportJob> running_library_job() {
  // Static, so the sending ends outlive this call: the job holds just the receiver, and its sender
  // must neither answer nor disappear while a test looks at the job.
  static std::vector<io::OneShot<library::JobResult>::Sender> senders;
  auto [tx, rx] = io::OneShot<library::JobResult>::make();
  senders.push_back(std::move(tx));
  auto slot = std::make_shared<LibraryExportJob>();
  slot->job = library::LibraryJob{std::move(rx), "Exporting", std::make_shared<library::JobProgress>()};
  return slot;
}

std::string log_of(const AppEnv& env) { return read_text(env.dir() / "logs" / "editor.log"); }
// A failed ASSERT_TRUE leaves this helper but not the test that called it.
void open_log(const AppEnv& env) { ASSERT_TRUE(logfile::open_log_file(env.dir() / "logs")); }

TEST(AppConstruction, SettingsFromTheStorage) {
  struct Case {
    const char* name;
    // No value means that the key is absent, which differs from a stored empty string.
    std::optional<std::string> stored;
    bool defaults;
    // Whether the first save puts the stored text aside under settings-v1-unread.
    bool kept_unread;
  };
  // Values unlike the defaults, so a fallback to defaults cannot pass for a successful read.
  Settings custom = Settings::defaults();
  custom.autosave_minutes = 7;
  custom.history_gb = 5;
  const std::string readable = write_settings_text(custom).text;
  // An empty text counts as unreadable, not as missing: both give the defaults, but the empty text
  // is kept aside.
  const Case cases[] = {
      {"missing", std::nullopt, true, false},
      {"readable", readable, false, false},
      {"empty", std::string(), true, true},
      {"broken", std::string("(lang: Es, brush: [1.0"), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppEnv env;
    FakeWindow w;
    Storage storage = Storage::open(std::nullopt);
    if (c.stored) storage.set("settings-v1", *c.stored);
    auto app = env.make(w, &storage);
    if (c.defaults) {
      EXPECT_EQ(app->settings, Settings::defaults());
    } else {
      EXPECT_EQ(app->settings.autosave_minutes, 7u);
      EXPECT_EQ(app->settings.history_gb, 5u);
    }
    app->save(storage);
    // For the empty case this expects a present, empty string; for missing and readable settings
    // the key must not exist.
    EXPECT_EQ(storage.get("settings-v1-unread"), c.kept_unread ? c.stored : std::nullopt);
    // Only the first save of the run stores the unread text.
    storage.set("settings-v1-unread", "replaced");
    app->save(storage);
    EXPECT_EQ(storage.get("settings-v1-unread"), "replaced");
    // The save overwrites the main key with the settings in use, so an unreadable text survives
    // just under the other key.
    EXPECT_EQ(storage.get("settings-v1"), write_settings_text(app->settings).text);
  }
}

TEST(AppConstruction, UndoBudgetOverMemoryAndSetting) {
  constexpr uint64_t GIB = 1ull << 30;
  struct Case {
    std::optional<uint64_t> memory;
    uint32_t history_gb;
    uint64_t budget;
  };
  // The results follow a quarter of the memory, limited by the setting, and stay between 1 and 64
  // GiB. With 8 GiB and a setting of 64 the quarter wins: 2 GiB. With 2 GiB the quarter would be
  // half a GiB, so the floor gives 1. A setting of 0 also gives 1, and 1024 GiB with a setting of
  // 100 stops at 64. Unknown memory gives 2.5 GiB, a quarter of 10.
  const Case cases[] = {
      {16 * GIB, 2, 2 * GIB},  {2 * GIB, 8, 1 * GIB},   {64 * GIB, 0, 1 * GIB},
      {1024 * GIB, 100, 64 * GIB}, {8 * GIB, 64, 2 * GIB}, {std::nullopt, 64, 10 * GIB / 4},
  };
  for (const Case& c : cases) EXPECT_EQ(undo_budget(c.memory, c.history_gb), c.budget);
  // The App sets the process-wide budget, which new documents take.
  AppEnv env;
  FakeWindow w;
  Storage storage = Storage::open(std::nullopt);
  Settings s = Settings::defaults();
  s.history_gb = 1;
  // Has to be stored before env.make, since the budget is set while the App is built.
  storage.set("settings-v1", write_settings_text(s).text);
  auto app = env.make(w, &storage);
  EXPECT_EQ(history_budget(), undo_budget(platform::total_physical_memory(), 1));
  app->documents.add_document(small_session("a"));
  EXPECT_EQ(app->documents.active_tab->session.history.budget, history_budget());
}

TEST(AppConstruction, CommandLineFoldersFilesAndMissingPaths) {
  AppEnv env;
  const fs::path folder = env.dir() / "photos";
  fs::create_directories(folder);
  const fs::path file = env.dir() / "a.jpg";
  write_text(file, "x");
  // A file name that is not UTF-8 is taken as the system gave it.
  const fs::path odd = env.dir() / std::string("caf\xe9.png");
  write_text(odd, "x");
  const fs::path link = env.dir() / "link-to-photos";
  fs::create_directory_symlink(folder, link);
  FakeWindow w;
  auto app = env.make(w, nullptr,
                      {"kestrava", folder.string(), (env.dir() / "missing.psd").string(), file.string(), odd.string(),
                       link.string()});
  // Folders go to the library and files to the open queue, each in the order given. A link to a
  // folder counts as a folder and keeps its own path.
  EXPECT_EQ(library_service(feature::Context(*app)).waiting_folders(), (std::vector<fs::path>{folder, link}));
  // A missing file is queued too: its open fails and says so.
  ASSERT_EQ(app->files.open_queue.size(), 3u);
  EXPECT_EQ(app->files.open_queue[0], (OpenRequest{env.dir() / "missing.psd", OpenKind::Open, 0}));
  EXPECT_EQ(app->files.open_queue[1], (OpenRequest{file, OpenKind::Open, 0}));
  // Compared as raw strings, so the odd byte must arrive unchanged.
  EXPECT_EQ(app->files.open_queue[2].path.string(), odd.string());
  // Only the program's own path: nothing queued.
  auto plain = env.make(w);
  EXPECT_TRUE(library_service(feature::Context(*plain)).waiting_folders().empty());
  EXPECT_TRUE(plain->files.open_queue.empty());
}

TEST(AppConstruction, StartValues) {
  AppEnv env;
  FakeWindow w;
  // A time other than zero shows that the last input starts at the window's clock, not at a
  // default of 0.
  w.now = 12.5;
  Storage storage = Storage::open(std::nullopt);
  Settings s = Settings::defaults();
  s.library_cell = 500.0f;
  s.library_sort = 2;
  storage.set("settings-v1", write_settings_text(s).text);
  auto app = env.make(w, &storage);
  LibraryService& library = library_service(feature::Context(*app));
  // The stored 500 is above the largest cell size, so it is brought down to 340 instead of being
  // dropped for the default.
  EXPECT_EQ(library.cell(), 340.0f);
  EXPECT_EQ(library.sort(), 2);
  EXPECT_TRUE(library.sort_changed());
  EXPECT_TRUE(feature::Context(*app).library().shown());
  EXPECT_EQ(app->view.pixels_per_point(), 1.25f);
  EXPECT_EQ(app->main_window.last_input_at(), 12.5);
  EXPECT_EQ(app->tools.tool(), ToolId::Brush);
  EXPECT_EQ(app->documents.next_document_number, 1u);
  EXPECT_FALSE(app->dialogs.any_open());
  EXPECT_EQ(app->memory.trim_stage, 1);
  // Minus infinity stands for no trim so far: the time elapsed since then is larger than any
  // waiting period.
  EXPECT_TRUE(std::isinf(app->memory.last_pressure_trim_at) && app->memory.last_pressure_trim_at < 0);
  EXPECT_TRUE(app->background.is_free());
}

TEST(AppConstruction, GpuThreadStartsWithoutASharedDevice) {
  AppEnv env;
  FakeWindow w;
  // Declared before the App and so destroyed after it, because the hook below refers to it from
  // another thread.
  std::promise<std::string> named;
  auto got = named.get_future();
  auto app = env.make(w, nullptr, {"kestrava"}, [&] { named.set_value(platform::current_thread_name()); });
  ASSERT_EQ(got.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // The hook reports the name of the thread it runs on, which shows that the start happened on the
  // GPU thread and not on the test's.
  EXPECT_EQ(got.get(), "gpu");
  EXPECT_EQ(app->background.interface_device, nullptr);
}

// The kernel warm-up competes with the window's first frame, so it waits for that frame; not when a photo of the
// command line is opening, whose first view needs its kernels as soon as it can be shown. An exit before the first
// frame has no warm-up to wait for.
TEST(AppConstruction, GpuWarmUpWaitsForTheFirstFrameUnlessAPhotoIsOpening) {
  AppEnv env;
  struct Case {
    const char* name;
    bool photo_opening;
    bool first_frame;  // the window presents its first frame before the exit
  };
  for (const Case& c : {Case{"empty start", false, true}, Case{"exit before the first frame", false, false},
                        Case{"photo opening", true, false}}) {
    SCOPED_TRACE(c.name);
    const fs::path photo = env.dir() / "missing.png";
    if (c.photo_opening) {
      // The launcher gets the work as a function and returns true to say that it was started. The
      // file does not exist, so this early open ends in a failure.
      io::begin_early_open(photo, [](const std::string&, std::function<void()> body) {
        std::thread(std::move(body)).detach();
        return true;
      });
      ASSERT_TRUE(io::early_open_pending());
    }
    FakeWindow w;
    // The fake window now collects the work meant for after the first frame instead of running it,
    // so the test decides when that frame happens.
    w.hold_first_frame_work = true;
    // Shared with the hook, which may be kept longer than this round of the loop, or never be
    // called at all.
    auto started = std::make_shared<std::promise<std::string>>();
    auto got = started->get_future();
    auto app = env.make(w, nullptr, {"kestrava"}, [started] { started->set_value(platform::current_thread_name()); });
    // One piece of work waits for the frame, or none when the opening photo lets the warm-up start
    // directly.
    EXPECT_EQ(w.first_frame_work.size(), c.photo_opening ? 0u : 1u);
    if (!c.photo_opening) {
      // A timeout is the expected result here: within 100 ms the warm-up must not have begun.
      EXPECT_EQ(got.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    }
    if (c.first_frame)
      for (auto& work : std::exchange(w.first_frame_work, {})) work();
    if (c.photo_opening || c.first_frame) {
      ASSERT_EQ(got.wait_for(std::chrono::seconds(10)), std::future_status::ready);
      EXPECT_EQ(got.get(), "gpu");
    }
    // The exit waits for a started warm-up and returns at once without one.
    auto exited = std::make_shared<std::promise<void>>();
    auto exit_done = exited->get_future();
    std::thread([&app, exited] {
      app->on_exit();
      exited->set_value();
    }).detach();
    ASSERT_EQ(exit_done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // Exiting must not start the held warm-up either, so the future is still empty afterwards.
    if (!c.photo_opening && !c.first_frame) {
      EXPECT_EQ(got.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    }
    // The early open belongs to the process, not to the App, so it has to be taken here or it
    // would still be pending for a later test. Taking it returns false, as the file could not be
    // opened.
    if (c.photo_opening) {
      io::OpenRequest req;
      req.path = photo;
      req.file_name = photo.filename().string();
      EXPECT_FALSE(io::take_early_open(req));
      EXPECT_FALSE(io::early_open_pending());
    }
  }
}

// A photo of the command line that finished opening while the program started shows in the frame that starts
// its open, not the next. One still opening arrives from the open's own thread as before, and so does the error
// of a file the early open could not read: its job tries again on that thread, not on the interface's.
TEST(AppConstruction, APhotoOpenedDuringTheStartArrivesInTheFrameThatAsksForIt) {
  AppEnv env;
  const fs::path photo = env.dir() / "early.png";
  // Needs ImageMagick's convert on the machine; without it the test stops here. The width of 64 is
  // checked at the end.
  ASSERT_EQ(std::system(("convert -size 64x48 xc:'#336699' '" + photo.string() + "' >/dev/null 2>&1").c_str()), 0);
  const fs::path broken = env.dir() / "broken.png";
  {
    // The first 40 bytes of a PNG hold its 8-byte signature and the 25-byte header chunk, 33 in
    // total, and end inside the start of the next chunk. The file thus looks like a PNG of known
    // size but has no pixels to decode.
    std::vector<char> head(64);
    std::ifstream(photo, std::ios::binary).read(head.data(), 40);
    std::ofstream(broken, std::ios::binary).write(head.data(), 40);
  }
  const struct {
    const char* what;
    fs::path file;
    bool decoded;  // the early open is through before the App starts
    bool shown_at_once;
  } cases[] = {{"opened before the first frame", photo, true, true},
               {"still opening", photo, false, false},
               {"unreadable", broken, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The gate holds back the early open's thread. It is opened now when the photo should be ready
    // before the App starts, and otherwise after the first frame has been checked.
    std::promise<void> go;
    std::shared_future<void> gate = go.get_future().share();
    if (c.decoded) go.set_value();
    // Set when the body has returned. The wait below needs it for the broken file, which never
    // becomes ready and would otherwise use up all the polling rounds.
    auto ended = std::make_shared<std::promise<void>>();
    std::future<void> early_ended = ended->get_future();
    io::begin_early_open(c.file, [gate, ended](const std::string&, std::function<void()> body) {
      std::thread([body = std::move(body), gate, ended] {
        gate.wait();
        body();
        ended->set_value();
      }).detach();
      return true;
    });
    // Through: opened (its upload ahead may still wait for a GPU, which this test has none of), or failed.
    if (c.decoded)
      for (int i = 0; i < 10000 && !io::early_open_ready(c.file); ++i)
        if (early_ended.wait_for(std::chrono::milliseconds(2)) == std::future_status::ready) break;
    // Finished is not the same as ready: the broken file's open is through, yet there is nothing
    // to show.
    EXPECT_EQ(io::early_open_ready(c.file), c.shown_at_once);
    FakeWindow w;
    auto app = env.make(w, nullptr, {"kestrava", c.file.string()});
    // This single frame has to take the path from the queue, start its open and, for the ready
    // photo, also add the tab.
    app->logic(w);
    EXPECT_EQ(app->documents.active_tab.has_value(), c.shown_at_once);
    if (c.file == broken) {
      // Its job fails at once: on a machine that runs the job's thread straight away, the frame that started the
      // job has already told its error.
      EXPECT_TRUE(app->tasks.running(file_tasks::OPENING) ||
                  (!app->main_window.toasts.empty() && app->main_window.toasts.back().error));
    } else {
      // With the gate still closed the open cannot have ended, so the task must be running; for
      // the ready photo no task may be left.
      EXPECT_EQ(app->tasks.running(file_tasks::OPENING), !c.shown_at_once);
    }
    // Opened after the checks above, or the photo might arrive during the first frame and make
    // them depend on timing.
    if (!c.decoded) go.set_value();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The result is taken over inside logic, so waiting alone would never end the task; frames
    // have to go on. The deadline turns a stuck open into a failure.
    while (app->tasks.running(file_tasks::OPENING) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      app->logic(w);
    }
    // Nothing may stay pending, as the next round begins an early open of its own.
    EXPECT_FALSE(io::early_open_pending());
    if (c.file == broken) {
      EXPECT_FALSE(app->documents.active_tab.has_value());
      EXPECT_FALSE(app->main_window.toasts.empty()) << "the open's error is told";
      continue;
    }
    ASSERT_TRUE(app->documents.active_tab.has_value());
    EXPECT_EQ(app->documents.active_tab->session.document.width, 64u);
  }
}

TEST(AppConstruction, RecoveryCopiesNewestFirst) {
  AppEnv env;
  const fs::path dir = env.recovery_folder();
  // The times follow neither the order of the file names nor that of the names inside: the copy
  // with stem 2 is the newest and stem 1 the oldest. Sorting by anything but time would fail.
  const struct {
    const char* stem;
    const char* name;
    int64_t time;
  } copies[] = {{"999991-1-10", "old", 1'600'000'000}, {"999991-2-20", "new", 1'700'000'000},
                {"999991-3-30", "middle", 1'650'000'000}};
  for (const auto& c : copies) {
    const fs::path p = dir / (std::string(c.stem) + ".psd");
    // Four bytes are no readable document, so the copies have to be listed without opening them.
    write_text(p, "8BPS");
    write_text(dir / (std::string(c.stem) + ".txt"), std::string("name=") + c.name + "\nfile=\n");
    // The file clock may count from another epoch than the system clock, so the Unix seconds are
    // converted; the list gives them back as Unix seconds again.
    fs::last_write_time(p, fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(c.time))));
  }
  FakeWindow w;
  auto app = env.make(w);
  const std::vector<recovery::RecoveryCopy> offered = offered_copies(*app);
  ASSERT_EQ(offered.size(), 3u);
  EXPECT_EQ(offered[0].name, "new");
  EXPECT_EQ(offered[1].name, "middle");
  EXPECT_EQ(offered[2].name, "old");
  EXPECT_EQ(offered[0].modified, 1'700'000'000u);
  // The question about them is a modal state.
  EXPECT_FALSE(app->background.is_free());
}

TEST(AppFrame, IsFreeOnlyWithoutOperationAndModalStates) {
  AppEnv env;
  FakeWindow w;
  // Each entry puts a fresh App into one state, so no state can hide behind another one.
  const std::vector<std::pair<const char*, std::function<void(App&)>>> states = {
      {"operation", [](App& a) { a.background.operation = occupied<BackgroundOp>(); }},
      {"close question", [](App& a) { a.dialogs.open(std::make_unique<CloseQuestion>(3)); }},
      {"quit question", [](App& a) { a.dialogs.open(std::make_unique<QuitQuestion>()); }},
      {"export dialog", [](App& a) { a.dialogs.open(std::make_unique<ExportDialog>()); }},
      {"scan question", [](App& a) { a.dialogs.open(std::make_unique<ScanQuestion>()); }},
      {"profile assign", [](App& a) { a.dialogs.open(std::make_unique<ProfileDialog>(ProfileAction::Assign)); }},
      {"profile convert", [](App& a) { a.dialogs.open(std::make_unique<ProfileDialog>(ProfileAction::Convert)); }},
      {"settings", [](App& a) { show_settings(a.dialogs, SettingsPage::General); }},
      {"recovery",
       [](App& a) {
         a.dialogs.open(std::make_unique<RecoveryPrompt>(std::vector<recovery::RecoveryCopy>{{"x.psd", "x", 1}}));
       }},
      {"library export", [](App& a) { feature::Context(a).state<std::shared_ptr<LibraryExportDialog>>() = occupied<LibraryExportDialog>(); }},
  };
  for (const auto& [name, set] : states) {
    SCOPED_TRACE(name);
    auto app = env.make(w);
    // Checked first, because an App that was busy from the start would make the checks after set
    // meaningless.
    ASSERT_TRUE(app->background.is_free());
    set(*app);
    EXPECT_FALSE(app->background.is_free());
    EXPECT_TRUE(app->background.is_busy());
    // Every command but Quit waits, and so does a file open.
    EXPECT_FALSE(app->commands.available(Command::Undo));
    EXPECT_TRUE(app->commands.available(Command::Quit));
    app->files.open_path("/photos/a.jpg");
    if (!open_dialog<RecoveryPrompt>(*app)) {
      // The path goes to pending_opens, from where a later frame moves it to the queue once the
      // App is free.
      EXPECT_TRUE(app->files.open_queue.empty());
      EXPECT_EQ(app->files.pending_opens, std::vector<fs::path>{"/photos/a.jpg"});
    } else {
      // While the recovery prompt lists copies a path is never held back, whatever else is open.
      app->dialogs.open(std::make_unique<QuitQuestion>());
      app->files.open_path("/photos/b.jpg");
      EXPECT_TRUE(app->files.pending_opens.empty());
      // Both paths are there: a.jpg from before the quit question was opened and b.jpg from after
      // it.
      ASSERT_EQ(app->files.open_queue.size(), 2u);
      EXPECT_EQ(app->files.open_queue[1].path, "/photos/b.jpg");
    }
  }
  // Neither a running file write nor the palette make the App busy.
  auto app = env.make(w);
  // These two may run beside other work, so neither may hold back commands or file opens.
  app->tasks.start(file_tasks::file_write(*app, running_file_job()));
  app->dialogs.open(std::make_unique<PaletteDialog>());
  EXPECT_TRUE(app->background.is_free());
}

TEST(AppFrame, DeferredOpensWaitForAFreeAppAndNoSaveAndQuit) {
  AppEnv env;
  FakeWindow w;
  auto app = env.make(w);
  app->dialogs.open(std::make_unique<QuitQuestion>());
  app->files.open_path("/p/a.jpg");
  app->logic(w);
  EXPECT_TRUE(app->files.open_queue.empty());
  // The question is gone, but no frame runs before the next two lines, so the path is still held
  // when the save before quitting takes over as the reason to wait.
  app->dialogs.close_all_of<QuitQuestion>();
  // Save-all waits for the running save; the deferred open waits with it.
  app->files.saving_before_quit = true;
  app->tasks.start(file_tasks::file_write(*app, running_file_job()));
  app->logic(w);
  EXPECT_TRUE(app->files.open_queue.empty());
  // An empty queue could also mean that the open had already been started; this rules that out.
  EXPECT_FALSE(app->tasks.running(file_tasks::OPENING));
  // Both reasons are cleared before the frame: the wish to quit after saving and the write itself.
  app->files.saving_before_quit = false;
  app->tasks.finish(file_tasks::FILE_WRITE);
  app->logic(w);
  // The frame only moves the path into the queue and does not start the open yet, so it can still
  // be seen there.
  ASSERT_EQ(app->files.open_queue.size(), 1u);
  EXPECT_EQ(app->files.open_queue[0].path, "/p/a.jpg");
  EXPECT_TRUE(app->files.pending_opens.empty());
}

TEST(AppFrame, TitleSentOnlyWhenItChanges) {
  AppEnv env;
  FakeWindow w;
  auto app = env.make(w);
  app->logic(w);
  // The second frame has the same title and must not send it again.
  app->logic(w);
  ASSERT_EQ(w.titles, std::vector<std::string>{"Kestrava"});
  app->documents.add_document(small_session("beach.jpg"));
  app->logic(w);
  app->logic(w);
  ASSERT_EQ(w.titles.size(), 2u);
  // The escaped bytes are the UTF-8 form of the dash between the document's name and the
  // application's.
  EXPECT_EQ(w.titles[1], "beach.jpg \xe2\x80\x94 Kestrava");
  // A language switch queued by a menu is seen by the title step of the same frame; the application's name
  // reads the same in both languages, so nothing is sent again.
  app->settings.lang = Lang::En;
  app->commands.queued.push_back(Command::Language);
  app->logic(w);
  EXPECT_EQ(app->settings.lang, Lang::Es);
  ASSERT_TRUE(app->main_window.title_sent);
  EXPECT_EQ(app->main_window.title_sent->second, i18n::tr(0, "app.name"));
  EXPECT_EQ(w.titles.size(), 2u);
  // Closing the last tab goes back to the application's name alone.
  app->documents.active_tab.reset();
  app->logic(w);
  EXPECT_EQ(w.titles.back(), "Kestrava");
}

TEST(AppFrame, GestureStepFlagClearsOnlyWithoutPointer) {
  AppEnv env;
  FakeWindow w;
  auto app = env.make(w);
  // The first call takes the gesture's one undo step and returns true; later calls return false
  // until a frame without the pointer held clears the flag.
  ASSERT_TRUE(app->tools.begin_gesture_step());
  w.frame.pointer_held = true;
  app->logic(w);
  EXPECT_FALSE(app->tools.begin_gesture_step()) << "the gesture's step was taken again while the pointer is held";
  w.frame.pointer_held = false;
  app->logic(w);
  EXPECT_TRUE(app->tools.begin_gesture_step());
}

TEST(AppFrame, QueuedCommandsRunInOrderAndRefusedOnesAreDropped) {
  AppEnv env;
  FakeWindow w;
  auto app = env.make(w);
  app->documents.add_document(small_session("a"));
  // The first opens full screen; Quit then runs too (always available) and closes the window.
  app->commands.queued = {Command::Fullscreen, Command::Quit};
  app->logic(w);
  EXPECT_TRUE(w.is_full_screen);
  EXPECT_TRUE(w.closed);
  EXPECT_TRUE(app->commands.queued.empty());
  // While a modal state is open, a queued command is dropped, not kept for later.
  auto busy = env.make(w);
  busy->dialogs.open(std::make_unique<QuitQuestion>());
  busy->commands.queued = {Command::Fullscreen};
  // Both Apps share this window, so the full screen left by the first one has to be cleared before
  // the second is checked.
  w.is_full_screen = false;
  busy->logic(w);
  busy->dialogs.close_all_of<QuitQuestion>();
  // A second frame, now without the question, would run the command if it had been kept.
  busy->logic(w);
  EXPECT_FALSE(w.is_full_screen);
}

// The frame's sections, seen by the profiler of a process that profiles.
TEST(AppFrameChild, DISABLED_Marks) {
  const char* out = std::getenv("KESTRAVA_CHILD_OUT");
  // Skips unless the test below started this process: both the output path and profiling are
  // needed.
  if (!out || !prof::enabled()) GTEST_SKIP();
  AppEnv env;
  FakeWindow w;
  auto app = env.make(w);
  app->logic(w);
  std::string text;
  for (const std::string& m : prof::frame_marks()) text += m + "\n";
  // The marks live in this process, so a file carries them to the parent.
  write_text(out, text);
}

TEST(AppFrame, SectionsMarkedInOrder) {
  TempDir dir;
  const fs::path out = dir / "marks.txt";
  // The child gets a copy of this environment plus two variables, which leaves the environment of
  // the other tests here unchanged.
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  env_text.push_back("EDITOR_PROFILE=1");
  env_text.push_back("KESTRAVA_CHILD_OUT=" + out.string());
  // Taken after the last string was added: a growing vector moves its strings and would leave
  // these pointers dangling.
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  // The list for posix_spawn has to end with a null pointer, as does argv.
  envp.push_back(nullptr);
  // On Linux this path names the running program itself, so the child is the same test binary. The
  // filter picks one test, and the other flag is needed because its name begins with DISABLED_.
  const char* argv[] = {"/proc/self/exe", "--gtest_filter=AppFrameChild.DISABLED_Marks",
                        "--gtest_also_run_disabled_tests", nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, const_cast<char* const*>(argv), envp.data()), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // A skipped test also ends with 0, so the exit status alone does not show that a frame ran; the
  // text compared below does.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read_text(out), "start\njobs\nmenus\nsessions\nreduced copy\nraw\nmisc\nshortcuts\n");
}

// ---- Quit.

TEST(AppQuit, RefusedDeferredAskingOrClosing) {
  struct Case {
    const char* name;
    std::function<void(App&)> set;
    bool closes;
    // The key of the message expected, or null when no message may appear.
    const char* toast;
    bool asks;
    bool after_save;
    // Whether the window has to be brought forward, which it must when the quit does not go
    // through and the user has to see why.
    bool to_front;
  };
  const Case cases[] = {
      // Started in the App's slot, as every operation is, so that it is a task of the list; its worker never runs.
      {"operation",
       [](App& a) {
         // Keeps the worker's body without running it. Returning true tells the slot that the work
         // was started, so the operation stays open for the whole test.
         static std::vector<std::function<void()>> never_run;
         a.background.operation_slot().start("running", [] { return ResultCallback{}; }, {},
                                 [](const std::string&, std::function<void()> body) {
                                   never_run.push_back(std::move(body));
                                   return true;
                                 });
       },
       false, "op.quit.wait", false, false, true},
      {"merge", [](App& a) { a.tasks.start(merge_task::make(running_file_job())); }, false, "op.quit.wait", false,
       false, true},
      {"library export", [](App& a) { a.tasks.start(library_task::make(running_library_job())); }, false,
       "op.quit.wait", false, false, true},
      {"file write", [](App& a) { a.tasks.start(file_tasks::file_write(a, running_file_job())); }, false,
       "quit.after.save", false, true, true},
      {"unsaved",
       [](App& a) {
         a.documents.add_document(small_session("a"));
         edit(a.documents.active_tab->session);
       },
       false, nullptr, true, false, true},
      {"open transform",
       [](App& a) {
         // The document is not edited here: an open transform alone is enough for the question.
         a.documents.add_document(small_session("a"));
         open_mode(*a.documents.active_tab, TabMode::Transform);
       },
       false, nullptr, true, false, true},
      {"saved documents", [](App& a) { a.documents.add_document(small_session("a")); }, true, nullptr, false, false,
       false},
      {"nothing open", [](App&) {}, true, nullptr, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppEnv env;
    FakeWindow w;
    // Minimised, so that bringing the window forward includes restoring it.
    w.is_minimized = true;
    auto app = env.make(w);
    c.set(*app);
    w.close_asked = true;  // the window's close button
    app->logic(w);
    EXPECT_EQ(w.closed, c.closes);
    EXPECT_EQ(app->files.quit_confirmed, c.closes);
    // The window's own closing is cancelled in every case, even where the App then closes the
    // window itself.
    EXPECT_GE(w.close_cancels, 1);
    EXPECT_EQ(open_dialog<QuitQuestion>(*app) != nullptr, c.asks);
    EXPECT_EQ(app->files.quit_after_save, c.after_save);
    if (c.toast) {
      ASSERT_EQ(app->main_window.toasts.size(), 1u);
      EXPECT_EQ(app->main_window.toasts[0].text, i18n::tr(app->lang(), c.toast));
      EXPECT_FALSE(app->main_window.toasts[0].error);
    } else {
      EXPECT_TRUE(app->main_window.toasts.empty());
    }
    // Exactly one call of each kind in the refused, deferred and asking cases, and none when the
    // App closes.
    EXPECT_EQ(w.restores, c.to_front ? 1 : 0);
    EXPECT_EQ(w.focuses, c.to_front ? 1 : 0);
    EXPECT_EQ(w.attentions, c.to_front ? 1 : 0);
  }
}

TEST(AppQuit, ConfirmedQuitIsNotAskedAgain) {
  AppEnv env;
  FakeWindow w;
  auto app = env.make(w);
  // Set before the edit below, which would otherwise lead to the question, as in the unsaved case
  // above.
  app->files.quit_confirmed = true;
  app->documents.add_document(small_session("a"));
  edit(app->documents.active_tab->session);
  w.close_asked = true;
  app->logic(w);
  EXPECT_TRUE(w.closed);
  EXPECT_FALSE(app->dialogs.find<QuitQuestion>());
}

// ---- Exit.

TEST(AppExit, RemovesCopiesAndMarkerAndLogsQuit) {
  AppEnv env;
  open_log(env);
  FakeWindow w;
  auto app = env.make(w);
  const fs::path dir = env.recovery_folder();
  fs::create_directories(dir);
  // The marker carries this process's id, so the exit has to remove the one of its own run.
  const fs::path marker = dir / (std::to_string(::getpid()) + ".running");
  write_text(marker, "");
  std::vector<fs::path> copies;
  for (int i = 0; i < 2; ++i) {
    app->documents.add_document(small_session("d" + std::to_string(i)));
    const fs::path c = recovery::recovery_copy_path(dir, app->documents.active_tab->id(), 100 + i);
    write_text(c, "psd");
    write_text(recovery::info_path(c), "name=d\nfile=\n");
    // Writing the files is not enough: the session has to know the path of its copy, as it would
    // after a real save of one.
    app->documents.active_tab->session.save.recovery_path = c;
    copies.push_back(c);
  }
  // Neither document was edited or closed, so the exit has to clean up for tabs that are still
  // open.
  app->on_exit();
  for (const fs::path& c : copies) {
    EXPECT_FALSE(fs::exists(c));
    EXPECT_FALSE(fs::exists(recovery::info_path(c)));
  }
  EXPECT_FALSE(fs::exists(marker));
  const std::string log = log_of(env);
  // The bracket closes whatever stands before the message in the log line, so the check does not
  // depend on that part.
  EXPECT_NE(log.find("] quit\n"), std::string::npos);
}

TEST(AppExit, WithoutSettingsFolderStillLogsQuit) {
  AppEnv env;
  open_log(env);
  // Declared before the App, so the variables are still unset while the App is built, exits and is
  // destroyed.
  EnvGuard more;
  more.set("APPDATA", std::nullopt);
  more.set("XDG_CONFIG_HOME", std::nullopt);
  more.set("HOME", std::nullopt);
  FakeWindow w;
  auto app = env.make(w);
  // Without a settings folder there is no place for recovery copies: the list is empty and
  // building the App still succeeds.
  EXPECT_TRUE(offered_copies(*app).empty());
  // The exit has no folder to clean up here and must still get as far as its log line.
  app->on_exit();
  EXPECT_NE(log_of(env).find("] quit\n"), std::string::npos);
}

}  // namespace
