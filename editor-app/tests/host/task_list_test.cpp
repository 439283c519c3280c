// The task list the busy line, its Stop and the quit read: one task of a kind, the rows' order, what a Stop
// does to the list, the quit's wait, and the file jobs' tasks made from their records.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/app_records.h"
#include "host/file_tasks.h"
#include "host/tasks.h"
#include "raster/job.h"

namespace {

using tasks::Kind;
using tasks::QuitWait;

tasks::Task plain(Kind kind, std::string label, QuitWait quit = QuitWait::None) {
  return tasks::Task{.kind = kind, .label = std::move(label), .quit = quit};
}

std::vector<Kind> row_kinds(const tasks::TaskList& list) {
  std::vector<Kind> kinds;
  for (const tasks::Task* t : list.rows()) kinds.push_back(t->kind);
  return kinds;
}

TEST(TaskList, OneTaskOfAKindAndRowsInTheBusyLinesOrder) {
  tasks::TaskList list;
  EXPECT_TRUE(list.empty());
  // Started in the reverse of the busy line's order.
  ASSERT_TRUE(list.start(plain(Kind::Merge, "merging")));
  ASSERT_TRUE(list.start(plain(Kind::Opening, "opening")));
  ASSERT_TRUE(list.start(plain(Kind::Export, "exporting")));
  EXPECT_EQ(row_kinds(list), (std::vector<Kind>{Kind::Export, Kind::Opening, Kind::Merge}));

  // A second merge is refused; the running one keeps its record.
  auto first = std::make_shared<int>(1);
  list.finish(Kind::Merge);
  ASSERT_TRUE(list.start(tasks::Task{.kind = Kind::Merge, .label = "first", .record = first}));
  EXPECT_FALSE(list.start(tasks::Task{.kind = Kind::Merge, .label = "second", .record = std::make_shared<int>(2)}));
  EXPECT_EQ(list.find(Kind::Merge)->label, "first");
  EXPECT_EQ(list.record<int>(Kind::Merge), first);
  EXPECT_EQ(list.rows().size(), 3u);

  // Finishing gives the record back and frees the kind; finishing again gives nothing.
  EXPECT_EQ(list.finish(Kind::Merge), first);
  EXPECT_FALSE(list.running(Kind::Merge));
  EXPECT_EQ(list.record<int>(Kind::Merge), nullptr);
  EXPECT_EQ(list.finish(Kind::Merge), nullptr);
  EXPECT_EQ(row_kinds(list), (std::vector<Kind>{Kind::Export, Kind::Opening}));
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
    tasks::Task t{.kind = Kind::Opening, .label = "opening", .record = std::move(record)};
    if (c.has_stop) t.stop = [&stops, ends = c.ends_with_stop] { return ++stops, ends; };
    ASSERT_TRUE(list.start(std::move(t)));
    ASSERT_TRUE(list.start(plain(Kind::FileWrite, "saving")));
    list.stop(Kind::Opening);
    EXPECT_EQ(stops, c.has_stop ? 1 : 0);
    EXPECT_EQ(list.running(Kind::Opening), c.stays);
    // A dropped task lets go of its record: nothing holds the receiver of its result any more.
    EXPECT_EQ(watched.expired(), !c.stays);
    EXPECT_TRUE(list.running(Kind::FileWrite)) << "other tasks are left alone";
    list.stop(Kind::Merge);  // none runs: nothing happens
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
      {"an opening", {plain(Kind::Opening, "o")}, QuitWait::None},
      {"a file write", {plain(Kind::Opening, "o"), plain(Kind::FileWrite, "w", QuitWait::AfterIt)}, QuitWait::AfterIt},
      {"a write and a merge",
       {plain(Kind::Merge, "m", QuitWait::Refused), plain(Kind::FileWrite, "w", QuitWait::AfterIt)},
       QuitWait::Refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tasks::TaskList list;
    for (const tasks::Task& t : c.running) ASSERT_TRUE(list.start(t));
    EXPECT_EQ(list.quit_wait(), c.wait);
    // Once the tasks are gone, nothing holds the quit.
    for (const tasks::Task& t : c.running) list.finish(t.kind);
    EXPECT_EQ(list.quit_wait(), QuitWait::None);
  }
}

// A watched job (its record kept by its owner) holds the quit only while it runs, and has no row or Stop.
TEST(TaskList, AWatchedJobHoldsTheQuitWhileItRuns) {
  tasks::TaskList list;
  bool operation = false;
  list.watch(Kind::Operation, QuitWait::Refused, [&] { return operation; });
  ASSERT_TRUE(list.start(plain(Kind::FileWrite, "saving", QuitWait::AfterIt)));
  EXPECT_EQ(list.quit_wait(), QuitWait::AfterIt);
  EXPECT_FALSE(list.running(Kind::Operation));
  operation = true;
  EXPECT_EQ(list.quit_wait(), QuitWait::Refused);
  EXPECT_TRUE(list.running(Kind::Operation));
  EXPECT_EQ(row_kinds(list), std::vector<Kind>{Kind::FileWrite});
  list.stop(Kind::Operation);
  EXPECT_TRUE(operation) << "the busy line has no Stop for it";
  operation = false;
  EXPECT_EQ(list.quit_wait(), QuitWait::AfterIt);
}

// What each file job's task shows and what its Stop does to its record and to the list. A file being written
// (a save, an export) has no Stop: once its writer runs it can only end, and a Stop there would be reported as
// the file written.
TEST(FileTasks, EachJobsStopAndQuitWait) {
  struct Case {
    const char* name;
    Kind kind;
    FileJob::Kind job_kind;
    bool stoppable;
    bool stays_after_stop;
    QuitWait quit;
  } cases[] = {
      {"save", Kind::FileWrite, FileJob::Kind::Save, false, true, QuitWait::AfterIt},
      {"export write", Kind::FileWrite, FileJob::Kind::Export, false, true, QuitWait::AfterIt},
      {"opening", Kind::Opening, FileJob::Kind::Save, true, false, QuitWait::None},
      {"merge", Kind::Merge, FileJob::Kind::Merge, true, true, QuitWait::Refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto job = std::make_shared<FileJob>();
    job->kind = c.job_kind;
    job->job = Job::create();
    job->status = "status";
    job->busy_label = "busy label";
    tasks::Task t = c.kind == Kind::FileWrite ? file_tasks::file_write(job)
                    : c.kind == Kind::Opening ? file_tasks::opening(job)
                                              : file_tasks::merge(job);
    EXPECT_EQ(t.kind, c.kind);
    EXPECT_EQ(t.label, c.kind == Kind::Opening ? "busy label" : "status");
    EXPECT_EQ(t.progress, job->job) << "the busy line reads the worker's own progress";
    EXPECT_EQ(static_cast<bool>(t.stop), c.stoppable);
    EXPECT_EQ(t.quit, c.quit);
    tasks::TaskList list;
    ASSERT_TRUE(list.start(std::move(t)));
    EXPECT_EQ(list.record<FileJob>(c.kind), job);
    list.stop(c.kind);
    EXPECT_EQ(list.running(c.kind), c.stays_after_stop);
    EXPECT_EQ(job->cancel->load(), c.stoppable);
    // A stopped merge ends its loops through its progress job; nothing else reaches the worker's job.
    EXPECT_EQ(job->job->cancelled.load(), c.kind == Kind::Merge ? 1u : 0u);
  }
}

TEST(FileTasks, AnExportTaskHasNoStopAndHoldsTheQuit) {
  auto [tx, rx] = io::OneShot<io::ExportResult>::make();
  auto task = std::make_shared<ExportTask>(ExportTask{std::move(rx), "Exporting", {}, Job::create()});
  tasks::TaskList list;
  ASSERT_TRUE(list.start(file_tasks::export_write(task)));
  EXPECT_EQ(list.rows().front()->label, "Exporting");
  EXPECT_FALSE(list.find(Kind::Export)->stop);
  EXPECT_EQ(list.quit_wait(), QuitWait::AfterIt);
  list.stop(Kind::Export);
  EXPECT_EQ(list.record<ExportTask>(Kind::Export), task);
}

}  // namespace
