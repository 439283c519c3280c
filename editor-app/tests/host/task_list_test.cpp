// The task list the busy line, its Stop and the quit read: one task of an id, the rows' order, what a Stop does
// to the list, the quit's wait, the polls, and each long job's task: the file jobs', the merge's, the
// operation's, the library's, the raw development's, the white balance's and the recovery copy's.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "composite/develop_slot.h"
#include "document/develop_jobs.h"
#include "features/library/library_browser.h"
#include "features/library/library_task.h"
#include "features/merge/merge_task.h"
#include "host/app_records.h"
#include "host/app_internal.h"
#include "host/services/develop/develop_tasks.h"
#include "host/services/files/file_tasks.h"
#include "host/recovery.h"
#include "parts/tasks.h"
#include "host/window_services.h"
#include "kit/i18n.h"
#include "raster/job.h"
#include "develop_gpu/develop_fixtures.h"
#include "support/raw_job_fakes.h"

namespace {

using tasks::QuitWait;

tasks::Task plain(std::string id, int row, std::string label, QuitWait quit = QuitWait::None) {
  return tasks::Task{.id = std::move(id), .label = std::move(label), .quit = quit, .row = row};
}

std::vector<std::string> row_ids(const tasks::TaskList& list) {
  std::vector<std::string> ids;
  for (const tasks::Task* t : list.rows()) ids.push_back(t->id);
  return ids;
}

TEST(TaskList, OneTaskOfAnIdAndRowsInTheBusyLinesOrder) {
  tasks::TaskList list;
  EXPECT_TRUE(list.empty());
  // Started in the reverse of the busy line's order; two of the same place keep the order they started in.
  ASSERT_TRUE(list.start(plain("later", tasks::ROW_LAST, "later")));
  ASSERT_TRUE(list.start(plain("merge", tasks::ROW_MERGE, "merging")));
  ASSERT_TRUE(list.start(plain("opening", tasks::ROW_OPENING, "opening")));
  ASSERT_TRUE(list.start(plain("last", tasks::ROW_LAST, "last")));
  ASSERT_TRUE(list.start(plain("export", tasks::ROW_WRITE, "exporting")));
  EXPECT_EQ(row_ids(list), (std::vector<std::string>{"export", "opening", "merge", "later", "last"}));

  // A second of an id is refused; the running one keeps its record, read back as the type it holds only.
  auto first = std::make_shared<int>(1);
  list.finish("merge");
  ASSERT_TRUE(list.start(tasks::Task{.id = "merge", .label = "first", .record = first}));
  EXPECT_FALSE(list.start(tasks::Task{.id = "merge", .label = "second", .record = std::make_shared<int>(2)}));
  EXPECT_EQ(list.find("merge")->label, "first");
  EXPECT_EQ(list.record<int>("merge"), first);
  EXPECT_EQ(list.record<FileJob>("merge"), nullptr) << "a record is never read as another type";
  EXPECT_EQ(list.record<int>("opening"), nullptr) << "a task without a record";
  EXPECT_EQ(list.rows().size(), 5u);

  // Finishing drops the task and its record and frees the id; finishing again does nothing.
  std::weak_ptr<int> watched = first;
  first.reset();
  list.finish("merge");
  EXPECT_TRUE(watched.expired());
  EXPECT_FALSE(list.running("merge"));
  EXPECT_EQ(list.record<int>("merge"), nullptr);
  list.finish("merge");
  EXPECT_EQ(row_ids(list), (std::vector<std::string>{"export", "opening", "later", "last"}));
}

TEST(TaskList, StopDropsOnlyATaskThatEndsWithIt) {
  struct Case {
    const char* name;
    bool has_stop;
    bool ends_with_stop;
    bool stays;
  } cases[] = {{"ends at once", true, true, false}, {"answers later", true, false, true}, {"no stop", false, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tasks::TaskList list;
    int stops = 0;
    auto record = std::make_shared<int>(7);
    std::weak_ptr<int> watched = record;
    tasks::Task t{.id = "opening", .label = "opening", .record = std::move(record)};
    if (c.has_stop) t.stop = [&stops, ends = c.ends_with_stop] { return ++stops, ends; };
    ASSERT_TRUE(list.start(std::move(t)));
    ASSERT_TRUE(list.start(plain("write", tasks::ROW_WRITE, "saving")));
    list.stop("opening");
    EXPECT_EQ(stops, c.has_stop ? 1 : 0);
    EXPECT_EQ(list.running("opening"), c.stays);
    // A dropped task lets go of its record: nothing holds the receiver of its result any more.
    EXPECT_EQ(watched.expired(), !c.stays);
    EXPECT_TRUE(list.running("write")) << "other tasks are left alone";
    list.stop("merge");  // none runs: nothing happens
    EXPECT_EQ(list.rows().size(), c.stays ? 2u : 1u);
  }
}

TEST(TaskList, TheQuitWaitsForTheStrongestTask) {
  struct Case {
    const char* name;
    std::vector<tasks::Task> running;
    QuitWait wait;
  };
  const std::vector<Case> cases = {
      {"nothing", {}, QuitWait::None},
      {"an opening", {plain("o", 1, "o")}, QuitWait::None},
      {"a file write", {plain("o", 1, "o"), plain("w", 0, "w", QuitWait::AfterIt)}, QuitWait::AfterIt},
      {"a write and a merge", {plain("m", 2, "m", QuitWait::Refused), plain("w", 0, "w", QuitWait::AfterIt)},
       QuitWait::Refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tasks::TaskList list;
    for (const tasks::Task& t : c.running) ASSERT_TRUE(list.start(t));
    EXPECT_EQ(list.quit_wait(), c.wait);
    // Once the tasks are gone, nothing holds the quit.
    for (const tasks::Task& t : c.running) list.finish(t.id);
    EXPECT_EQ(list.quit_wait(), QuitWait::None);
  }
}

// An App for the Context the polls get, the busy line's rows and the file jobs' tasks.
class WithApp : public ::testing::Test {
 protected:
  AppEnv env;
  FakeWindow w;
  std::unique_ptr<App> app = env.make(w, TestAppOptions{});
};
using TaskPolls = WithApp;
using BusyStop = WithApp;
using FileTasks = WithApp;

// Each listed task's poll runs once a round in the busy line's order, shown or not; a poll may end its own task
// (the rest still run) and start another, which waits for the next round; `poll(id)` runs that one task's poll
// alone.
TEST_F(TaskPolls, EachPollRunsInRowOrderAndMayEndItsTask) {
  tasks::TaskList list;
  std::vector<std::string> ran;
  feature::Context cx(*app, w);
  const auto polled = [&](std::string id, int row, std::function<void()> then = {}) {
    tasks::Task t = plain(id, row, id);
    t.poll = [&ran, id, then](feature::Context&) {
      ran.push_back(id);
      if (then) then();
    };
    return t;
  };
  ASSERT_TRUE(list.start(polled("merge", tasks::ROW_MERGE)));
  ASSERT_TRUE(list.start(polled("opening", tasks::ROW_OPENING, [&] {
    list.finish("opening");  // the poll ends its own task while it runs
    ASSERT_TRUE(list.start(polled("next", tasks::ROW_WRITE)));
  })));
  ASSERT_TRUE(list.start(plain("silent", tasks::ROW_WRITE, "no poll")));
  // A wait the busy line does not show (a photo's whole decode) is polled all the same, and holds no quit.
  tasks::Task hidden = polled("hidden", tasks::ROW_LAST);
  hidden.shown = false;
  ASSERT_TRUE(list.start(std::move(hidden)));
  list.poll(cx);
  EXPECT_EQ(ran, (std::vector<std::string>{"opening", "merge", "hidden"}));
  EXPECT_EQ(row_ids(list), (std::vector<std::string>{"silent", "next", "merge"}));
  EXPECT_TRUE(list.running("hidden"));
  EXPECT_EQ(list.quit_wait(), QuitWait::None);
  ran.clear();
  list.poll(cx);
  EXPECT_EQ(ran, (std::vector<std::string>{"next", "merge", "hidden"}));
  ran.clear();
  list.poll("merge", cx);
  list.poll("opening", cx);  // gone: nothing runs
  EXPECT_EQ(ran, std::vector<std::string>{"merge"});
}

// The busy line shows a Stop for any task that has one, whatever its name, and its Stop runs that task's own;
// a row without one shows none and a Stop sent to it changes nothing.
TEST_F(BusyStop, TheBusyLinesStopIsTheTasksOwn) {
  int stops = 0;
  tasks::Task later = plain("a.later.job", tasks::ROW_LAST, "Later");
  later.stop = [&stops] { return ++stops, true; };
  ASSERT_TRUE(app->tasks.start(std::move(later)));
  ASSERT_TRUE(app->tasks.start(plain("a.write", tasks::ROW_WRITE, "Writing", QuitWait::AfterIt)));
  const std::vector<BusyTask> rows = busy_tasks(*app);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, "a.write");
  EXPECT_FALSE(rows[0].stoppable);
  EXPECT_EQ(rows[1].id, "a.later.job");
  EXPECT_TRUE(rows[1].stoppable);
  app->tasks.stop(rows[0].id);
  EXPECT_TRUE(app->tasks.running("a.write"));
  app->tasks.stop(rows[1].id);
  EXPECT_EQ(stops, 1);
  EXPECT_FALSE(app->tasks.running("a.later.job")) << "its stop said it ends with it";
  app->tasks.finish("a.write");
}

// What each file job's and the merge's task shows and what its Stop does to its record and to the list. A file
// being written (a save, an export) has no Stop: once its writer runs it can only end, and a Stop there would be
// reported as the file written. Each has the poll that applies its answer.
TEST_F(FileTasks, EachJobsStopAndQuitWait) {
  struct Case {
    const char* name;
    std::string_view id;
    bool stoppable;
    bool stays_after_stop;
    QuitWait quit;
    int row;
  } cases[] = {
      {"save", file_tasks::FILE_WRITE, false, true, QuitWait::AfterIt, tasks::ROW_WRITE},
      {"opening", file_tasks::OPENING, true, false, QuitWait::None, tasks::ROW_OPENING},
      {"merge", merge_task::ID, true, true, QuitWait::Refused, tasks::ROW_MERGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto job = std::make_shared<FileJob>();
    job->job = Job::create();
    job->status = "status";
    job->busy_label = "busy label";
    tasks::Task t = c.id == file_tasks::FILE_WRITE ? file_tasks::file_write(*app, job)
                    : c.id == file_tasks::OPENING  ? file_tasks::opening(*app, job)
                                                   : merge_task::make(job);
    EXPECT_EQ(t.id, c.id);
    EXPECT_EQ(t.label, c.id == file_tasks::OPENING ? "busy label" : "status");
    job->job->progress.store(420);
    ASSERT_TRUE(t.progress);
    EXPECT_EQ(t.progress(), 420u) << "the busy line reads the worker's own progress";
    EXPECT_EQ(static_cast<bool>(t.stop), c.stoppable);
    EXPECT_EQ(t.quit, c.quit);
    EXPECT_EQ(t.row, c.row);
    EXPECT_TRUE(t.poll);
    tasks::TaskList list;
    ASSERT_TRUE(list.start(std::move(t)));
    EXPECT_EQ(list.record<FileJob>(c.id), job);
    list.stop(c.id);
    EXPECT_EQ(list.running(c.id), c.stays_after_stop);
    EXPECT_EQ(job->cancel->load(), c.stoppable);
    // A stopped merge ends its loops through its progress job; nothing else reaches the worker's job.
    EXPECT_EQ(job->job->cancelled.load(), c.id == merge_task::ID ? 1u : 0u);
  }
}

TEST_F(FileTasks, AnExportTaskHasNoStopAndHoldsTheQuit) {
  auto [tx, rx] = io::OneShot<io::ExportResult>::make();
  auto task = std::make_shared<ExportTask>(ExportTask{std::move(rx), "Exporting", {}, Job::create()});
  tasks::TaskList list;
  ASSERT_TRUE(list.start(file_tasks::export_write(task)));
  EXPECT_EQ(list.rows().front()->label, "Exporting");
  EXPECT_FALSE(list.find(file_tasks::EXPORT)->stop);
  EXPECT_TRUE(list.find(file_tasks::EXPORT)->poll);
  EXPECT_EQ(list.quit_wait(), QuitWait::AfterIt);
  list.stop(file_tasks::EXPORT);
  EXPECT_EQ(list.record<ExportTask>(file_tasks::EXPORT), task);
}

// ---- Every long job is a task of the list: its row, its Stop (shown only where it does something), what its
// Stop does to the job, and what a quit does to it.

// A job started as its starter starts it, and what tells that its job was told to end.
struct Started {
  std::function<bool()> stopped;  // the job was stopped (its result dropped, its worker told to end)
};

struct JobCase {
  const char* name;
  std::string_view id;
  bool shown;             // has a row in the busy line
  bool stoppable;         // has a Stop (the row's, or the operation's panel's)
  bool stays_after_stop;  // listed until its worker answers
  QuitWait quit;
  bool quit_stops;  // a quit that goes on tells its job to end
  std::function<Started(App&, std::vector<std::function<void()>>& held)> start;
};

using AppTasks = WithApp;

TEST_F(AppTasks, EachLongJobsRowStopAndQuit) {
  const uint8_t lang = i18n::ENGLISH;
  const JobCase cases[] = {
      {"operation", bgop::TASK, false, true, false, QuitWait::Refused, false,
       [](App& app, std::vector<std::function<void()>>& held) {
         app.documents.add_document(small_session("doc"));
         Session& s = app.documents.active_tab->session;
         const Snapshot before = s.snapshot();
         const float opacity = s.document.layers[0].opacity;
         s.document.layers[0].opacity = 0.25f;  // what the operation did on the tab before its worker answers
         app.background.operation_slot().start("Brightening", [] { return ResultCallback{}; },
                                   restore_op_snapshot(s.id, before),
                                   [&held](const std::string&, std::function<void()> body) {
                                     held.push_back(std::move(body));
                                     return true;
                                   });
         const std::shared_ptr<Job> job = app.background.operation->job;
         return Started{[&app, job, opacity] {
           return job->cancelled.load() != 0 && !app.background.operation &&
                  app.documents.active_tab->session.document.layers[0].opacity == opacity;
         }};
       }},
      {"white balance", develop_tasks::WHITE_BALANCE, true, true, false, QuitWait::None, false,
       [lang](App& app, std::vector<std::function<void()>>&) {
         WbPending pending;
         pending.receiver = std::make_shared<AnalysisChannel<WbOutcome>>();
         app.development.jobs->white_balance.pending = std::move(pending);
         app.tasks.start(develop_tasks::white_balance(app.development.jobs, lang));
         return Started{[&app] { return !app.development.jobs->white_balance.pending; }};
       }},
      {"full-size development", develop_tasks::DEVELOP, true, false, true, QuitWait::None, true,
       [lang](App& app, std::vector<std::function<void()>>&) {
         DevelopJob job{.receiver = std::make_shared<DevelopChannel>(), .cancel = Job::create(), .full_size = true};
         app.development.slots->develop = job;
         app.tasks.start(develop_tasks::development(app.development.slots, job, "IMG_1", lang));
         return Started{[job] { return job.cancel->cancelled.load() != 0; }};
       }},
      {"preview development", develop_tasks::DEVELOP, false, false, true, QuitWait::None, true,
       [lang](App& app, std::vector<std::function<void()>>&) {
         DevelopJob job{.receiver = std::make_shared<DevelopChannel>(), .cancel = Job::create()};
         app.development.slots->develop = job;
         app.tasks.start(develop_tasks::development(app.development.slots, job, "IMG_1", lang));
         return Started{[job] { return job.cancel->cancelled.load() != 0; }};
       }},
      {"decode", develop_tasks::DECODE, true, false, true, QuitWait::None, false,
       [lang](App& app, std::vector<std::function<void()>>&) {
         app.development.jobs->decode = DecodeSlot{.receiver = std::make_shared<DecodeChannel>()};
         app.tasks.start(develop_tasks::decode(app.development.jobs, *app.development.jobs->decode, lang));
         return Started{[] { return false; }};
       }},
      {"large recovery copy", recovery::COPY_TASK, true, true, true, QuitWait::None, true,
       [lang](App& app, std::vector<std::function<void()>>&) {
         auto job = Job::create();
         auto skipped = std::make_shared<bool>(false);
         app.tasks.start(recovery::copy_task("big", lang, true, job, [skipped] { *skipped = true; }));
         return Started{[job, skipped] { return job->cancelled.load() != 0 && *skipped; }};
       }},
      {"library job", library_task::ID, true, true, true, QuitWait::Refused, false,
       [](App& app, std::vector<std::function<void()>>&) {
         static std::vector<io::OneShot<library::JobResult>::Sender> senders;
         auto [tx, rx] = io::OneShot<library::JobResult>::make();
         senders.push_back(std::move(tx));
         auto slot = std::make_shared<LibraryExportJob>();
         auto progress = std::make_shared<library::JobProgress>();
         progress->total = 8;
         progress->done = 2;
         slot->job = library::LibraryJob{std::move(rx), "Exporting 8 photos", progress};
         library_task::list(app.tasks, slot);
         EXPECT_EQ(app.tasks.find(library_task::ID)->progress(), 250u) << "two photos done of eight";
         // It asks the job to end after the photo it is on; its answer (the photos done) still comes and is told.
         return Started{[progress] { return progress->cancel.load(); }};
       }},
      {"small recovery copy", recovery::COPY_TASK, false, true, true, QuitWait::None, true,
       [lang](App& app, std::vector<std::function<void()>>&) {
         auto job = Job::create();
         app.tasks.start(recovery::copy_task("small", lang, false, job, [] {}));
         return Started{[job] { return job->cancelled.load() != 0; }};
       }},
  };
  for (const JobCase& c : cases) {
    SCOPED_TRACE(c.name);
    app.reset();
    app = env.make(w, TestAppOptions{});
    std::vector<std::function<void()>> held;
    const Started started = c.start(*app, held);
    ASSERT_TRUE(app->tasks.running(c.id));
    // Polled a second apart: a row that waits to show (a development's, a measure's) is due by then.
    feature::Context cx(*app, w);
    app->tasks.poll(cx);
    w.now += 1.0;
    app->tasks.poll(cx);
    ASSERT_TRUE(app->tasks.running(c.id)) << "its job still runs";
    EXPECT_FALSE(app->tasks.find(c.id)->label.empty());
    const std::vector<BusyTask> rows = busy_tasks(*app);
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const BusyTask& r) { return r.id == c.id; });
    ASSERT_EQ(row != rows.end(), c.shown);
    if (c.shown) EXPECT_EQ(row->stoppable, c.stoppable) << "a row shows a Stop exactly when its task has one";
    EXPECT_EQ(app->tasks.quit_wait(), c.quit);
    // The row's Stop (or, for the operation, its panel's) runs the task's own; without one nothing changes.
    if (c.shown) app->tasks.stop(std::string(c.id));
    else app->tasks.stop(c.id);
    EXPECT_EQ(started.stopped(), c.stoppable) << "a Stop shown does something, and only a Stop does it";
    EXPECT_EQ(app->tasks.running(c.id), !c.stoppable || c.stays_after_stop);
    if (c.stoppable) continue;
    // A quit that goes on past it: the job is told to end where that matters, and the list is left empty.
    app->tasks.end_for_quit();
    EXPECT_EQ(started.stopped(), c.quit_stops);
    EXPECT_TRUE(app->tasks.empty());
  }
}

// A development's, a decode's and a white balance's task each end once their slot holds another job or none.
TEST_F(AppTasks, TheRawJobsTasksEndWithTheirSlots) {
  feature::Context cx(*app, w);
  DevelopJob first{.receiver = std::make_shared<DevelopChannel>(), .cancel = Job::create(), .full_size = true};
  app->development.slots->develop = first;
  ASSERT_TRUE(app->tasks.start(develop_tasks::development(app->development.slots, first, "IMG_1", i18n::ENGLISH)));
  app->development.jobs->decode = DecodeSlot{.receiver = std::make_shared<DecodeChannel>()};
  ASSERT_TRUE(app->tasks.start(develop_tasks::decode(app->development.jobs, *app->development.jobs->decode, i18n::ENGLISH)));
  app->development.jobs->white_balance.pending = WbPending{.receiver = std::make_shared<AnalysisChannel<WbOutcome>>()};
  ASSERT_TRUE(app->tasks.start(develop_tasks::white_balance(app->development.jobs, i18n::ENGLISH)));
  EXPECT_EQ(app->tasks.find(develop_tasks::DEVELOP)->label, i18n::tr_args(i18n::ENGLISH, "busy.developing", {"IMG_1"}));
  app->tasks.poll(cx);
  EXPECT_TRUE(busy_tasks(*app).empty()) << "their rows wait to show";
  w.now += develop_tasks::SHOW_AFTER;
  app->tasks.poll(cx);
  EXPECT_EQ(busy_tasks(*app).size(), 3u) << "their jobs still run";
  // Another development took the slot, the decode answered, the request was replaced by another.
  app->development.slots->develop = DevelopJob{.receiver = std::make_shared<DevelopChannel>()};
  app->development.jobs->decode.reset();
  app->development.jobs->white_balance.pending = WbPending{.receiver = std::make_shared<AnalysisChannel<WbOutcome>>()};
  app->tasks.poll(cx);
  EXPECT_TRUE(app->tasks.empty());
}

// The App lists its raw jobs as it starts them: the decode a white balance asked for (a row, no Stop), the
// white balance measure (a row whose Stop keeps the photo's white as it was) and a full-size development.
TEST_F(AppTasks, TheAppListsItsRawJobsAsTheyStart) {
  std::vector<std::function<void()>> started;
  app->background.spawner = [&started](const std::string&, std::function<void()> body) {
    started.push_back(std::move(body));
    return true;
  };
  app->settings.lang = Lang::En;
  app->development.jobs->decode_steps = fake_raw_steps(false);
  Document d = Document::new_with_layer(RasterRgba16::filled_rgba16(8, 8, Rgba16{1000, 2000, 3000, 65535}), "RAW");
  d.layers[0].raw = RawLayer{};
  d.layers[0].raw->source = held_source();
  d.layers[0].raw->shot.shot_temperature = 5000;
  d.layers[0].raw->develop.temperature = 3500;
  app->documents.add_document_tab(std::move(d), "IMG", std::nullopt);
  const auto run = [&] {
    for (auto& body : std::exchange(started, {})) body();
  };
  feature::Context cx(*app, w);
  const auto row = [&](std::string_view id) -> std::optional<BusyTask> {
    app->tasks.poll(cx);
    w.now += develop_tasks::SHOW_AFTER;
    app->tasks.poll(cx);
    for (const BusyTask& r : busy_tasks(*app))
      if (r.id == id) return r;
    return std::nullopt;
  };

  app->commands.execute(w, Command::RawWbAuto);  // the photo is decoded first
  app->development.poll_decode(w);
  ASSERT_TRUE(row(develop_tasks::DECODE));
  EXPECT_FALSE(row(develop_tasks::DECODE)->stoppable);
  EXPECT_EQ(app->tasks.quit_wait(), QuitWait::None);
  run();
  app->development.poll_decode(w);
  app->poll_job_results(w);
  EXPECT_FALSE(app->tasks.running(develop_tasks::DECODE)) << "the decode answered";

  const size_t steps = app->documents.active_tab->session.history.undo.size();
  app->commands.execute(w, Command::RawWbAuto);
  ASSERT_TRUE(row(develop_tasks::WHITE_BALANCE));
  EXPECT_EQ(row(develop_tasks::WHITE_BALANCE)->label, i18n::tr(i18n::ENGLISH, "busy.wb"));
  ASSERT_TRUE(row(develop_tasks::WHITE_BALANCE)->stoppable);
  app->tasks.stop(std::string(develop_tasks::WHITE_BALANCE));
  EXPECT_FALSE(app->tasks.running(develop_tasks::WHITE_BALANCE));
  run();
  app->development.poll_white_balance(w);
  EXPECT_EQ(app->documents.active_tab->session.history.undo.size(), steps) << "a stopped measure is never applied";
  EXPECT_EQ(app->documents.active_tab->session.document.layers[0].raw->develop.temperature, 3500.0f);

  // Started as the scheduler starts it, which then keeps it in its slot.
  std::optional<DevelopJob> job = app->development.slots->start_develop(app->documents.active_tab->session, 0, true, 77);
  ASSERT_TRUE(job);
  app->development.slots->develop = *job;
  ASSERT_TRUE(row(develop_tasks::DEVELOP));
  EXPECT_EQ(row(develop_tasks::DEVELOP)->label, i18n::tr_args(i18n::ENGLISH, "busy.developing", {"IMG"}));
  EXPECT_FALSE(row(develop_tasks::DEVELOP)->stoppable);
}

}  // namespace
