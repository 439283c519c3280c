// The task list the busy line, its Stop and the quit read: one task of an id, the rows' order, what a Stop does
// to the list, the quit's wait, the polls, and the file jobs' and the merge's tasks made from their records.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "features/merge/merge_task.h"
#include "host/app_records.h"
#include "host/app_internal.h"
#include "host/file_tasks.h"
#include "host/tasks.h"
#include "host/window_services.h"
#include "raster/job.h"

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

// A watched job (its record kept by its owner) holds the quit only while it runs, and has no row or Stop.
TEST(TaskList, AWatchedJobHoldsTheQuitWhileItRuns) {
  tasks::TaskList list;
  bool operation = false;
  list.watch("operation", QuitWait::Refused, [&] { return operation; });
  ASSERT_TRUE(list.start(plain("write", tasks::ROW_WRITE, "saving", QuitWait::AfterIt)));
  EXPECT_EQ(list.quit_wait(), QuitWait::AfterIt);
  EXPECT_FALSE(list.running("operation"));
  operation = true;
  EXPECT_EQ(list.quit_wait(), QuitWait::Refused);
  EXPECT_TRUE(list.running("operation"));
  EXPECT_EQ(row_ids(list), std::vector<std::string>{"write"});
  list.stop("operation");
  EXPECT_TRUE(operation) << "the busy line has no Stop for it";
  operation = false;
  EXPECT_EQ(list.quit_wait(), QuitWait::AfterIt);
}

// An App for the Context the polls get, the busy line's rows and the file jobs' tasks.
class WithApp : public ::testing::Test {
 protected:
  void SetUp() override { app->dialogs.close_all_of<RecoveryPrompt>(); }
  AppEnv env;
  FakeWindow w;
  std::unique_ptr<App> app = env.make(w);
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
  stop_busy_task(*app, rows[0].id);
  EXPECT_TRUE(app->tasks.running("a.write"));
  stop_busy_task(*app, rows[1].id);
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
    FileJob::Kind job_kind;
    bool stoppable;
    bool stays_after_stop;
    QuitWait quit;
    int row;
  } cases[] = {
      {"save", file_tasks::FILE_WRITE, FileJob::Kind::Save, false, true, QuitWait::AfterIt, tasks::ROW_WRITE},
      {"export write", file_tasks::FILE_WRITE, FileJob::Kind::Export, false, true, QuitWait::AfterIt, tasks::ROW_WRITE},
      {"opening", file_tasks::OPENING, FileJob::Kind::Save, true, false, QuitWait::None, tasks::ROW_OPENING},
      {"merge", merge_task::ID, FileJob::Kind::Merge, true, true, QuitWait::Refused, tasks::ROW_MERGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto job = std::make_shared<FileJob>();
    job->kind = c.job_kind;
    job->job = Job::create();
    job->status = "status";
    job->busy_label = "busy label";
    tasks::Task t = c.id == file_tasks::FILE_WRITE ? file_tasks::file_write(*app, job)
                    : c.id == file_tasks::OPENING  ? file_tasks::opening(*app, job)
                                                   : merge_task::make(job);
    EXPECT_EQ(t.id, c.id);
    EXPECT_EQ(t.label, c.id == file_tasks::OPENING ? "busy label" : "status");
    EXPECT_EQ(t.progress, job->job) << "the busy line reads the worker's own progress";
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

}  // namespace
