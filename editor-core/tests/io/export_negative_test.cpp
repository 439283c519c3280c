// The negative's export job: it runs on its own thread, develops on a private pool whose threads carry the
// request's job (so the development's loops see its cancel flag and progress), answers once with the display
// name, then asks for a repaint.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "io/export_negative.h"
#include "platform/threads.h"
#include "raster/job.h"
#include "raster/pool.h"
#include "support/io_fixture.h"
#include "support/raw_job_fakes.h"

using namespace io_test;

TEST(ExportNegativeJob, RunsOnItsThreadWithTheJobsPoolAndAnswersOnceBeforeTheRepaint) {
  struct Case {
    const char* what;
    bool decode_fails;
    bool black_and_white;
    std::string message;
  } cases[] = {
      {"the decode fails", true, true, "LibRaw -1: failed"},
      {"a colour development", false, false, "not in black and white"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    auto [tx, rx] = io::OneShot<io::ExportResult>::make();
    io::NegativeRequest req;
    req.result.emplace(std::move(tx));
    req.raw.source = held_source();
    req.raw.width = req.raw.height = 8;
    if (c.black_and_white) req.raw.develop.bw = Bw::of_kind(BwKind::Portrait);
    req.path = d / "negative.dng";
    req.display_name = "negative.dng";
    req.job = Job::create();
    const std::shared_ptr<Job> job = req.job;

    std::mutex m;
    std::set<std::string> loop_threads;
    std::string repaint_thread;
    std::atomic<int> rows_with_job{0}, rows_without{0};
    bool decode_saw_cancel_flag = false;
    std::optional<io::ExportResult> at_repaint;
    std::shared_ptr<const RawJobSteps> fakes = fake_raw_steps(c.decode_fails);
    req.steps.decoders = *fakes;
    // The decode's parallel rows, as a real decoder's: each sees the request's job.
    req.steps.decoders.decode = [&, inner = fakes->decode](const std::vector<uint8_t>& file, DecodeKind kind, bool half,
                                                           const std::atomic<uint32_t>* cancel) {
      decode_saw_cancel_flag = cancel == &job->cancelled;
      pool::parallel_for(4000, [&](size_t) {
        (job::current() == job ? rows_with_job : rows_without).fetch_add(1);
        std::lock_guard<std::mutex> lock(m);
        loop_threads.insert(platform::current_thread_name());
      });
      return inner(file, kind, half, cancel);
    };
    req.steps.encode = [](const develop_gpu::NegativeFile&) -> Result<std::vector<uint8_t>, FileError> {
      ADD_FAILURE() << "nothing to encode";
      return std::vector<uint8_t>{};
    };
    // The answer is already there when the repaint is asked for.
    req.repaint = [&, receiver = &rx] {
      std::lock_guard<std::mutex> lock(m);
      repaint_thread = platform::current_thread_name();
      at_repaint = receiver->try_recv();
    };

    platform::NamedThread t = io::start_export_negative_job(std::move(req));
    ASSERT_TRUE(t.joinable());
    t.join();

    EXPECT_EQ(repaint_thread, "export-negative");
    EXPECT_EQ(rows_with_job.load(), 4000);
    EXPECT_EQ(rows_without.load(), 0);
    // The job's thread and its private pool, never the shared pool's threads.
    for (const std::string& name : loop_threads)
      EXPECT_TRUE(name == "export-negative" || name.rfind("operation-", 0) == 0) << name;
    EXPECT_TRUE(decode_saw_cancel_flag);
    ASSERT_TRUE(at_repaint.has_value());
    const auto* failed = std::get_if<std::pair<std::string, FileError>>(&*at_repaint);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->first, "negative.dng");
    EXPECT_EQ(failed->second.message, c.message);
    EXPECT_FALSE(std::filesystem::exists(d / "negative.dng"));
    // One answer only: the channel is closed once the job has ended.
    EXPECT_FALSE(rx.try_recv().has_value());
    EXPECT_TRUE(rx.closed());
  }
}
