// The App's raw development jobs: made empty at start, the frame's reading of the decode slot, and the write of
// a document's development to its photo's sidecar.
#include <gtest/gtest.h>

#include <fstream>

#include "app_test_support.h"
#include "catalog/files.h"
#include "develop/sidecar.h"
#include "document/develop_jobs.h"
#include "kit/i18n.h"
#include "support/raw_job_fakes.h"

namespace {

RawLayer layer_of(std::shared_ptr<const RawSource> source) {
  RawLayer l;
  l.source = std::move(source);
  return l;
}

// An App whose job threads are kept for the test to run when it likes.
struct Harness : TestHost {
  std::vector<std::pair<std::string, std::function<void()>>> started;
  bool refuse = false;
  int notified = 0;
  JobNotify notify{[this] { ++notified; }};
  Harness() {
    app->background.spawner = [this](const std::string& name, std::function<void()> body) {
      if (refuse) return false;  // the body is dropped unrun, as a thread that cannot start drops it
      started.emplace_back(name, std::move(body));
      return true;
    };
  }
  void run_jobs() {
    auto jobs = std::exchange(started, {});
    for (auto& [name, body] : jobs) body();
  }
  size_t error_toasts(const std::string& key) const {
    const std::string text(i18n::tr(app->lang(), key));
    size_t n = 0;
    for (const Toast& t : app->main_window.toasts)
      if (t.text == text && t.error) ++n;
    return n;
  }
};

}  // namespace

TEST(AppDevelopJobs, MadeEmptyWithTheProgramsDecoders) {
  Harness h;
  ASSERT_TRUE(h.app->development.jobs);
  const DevelopJobs& j = *h.app->development.jobs;
  EXPECT_FALSE(j.decode);
  EXPECT_TRUE(j.waiting.empty() && j.requested.empty() && j.in_flight.empty() && j.carried.empty());
  EXPECT_TRUE(j.spawn);
  ASSERT_TRUE(j.decode_steps);
  EXPECT_TRUE(j.decode_steps->open && j.decode_steps->fits && j.decode_steps->decode);
}

// A decode runs on the thread "raw"; the frames before its message keep the slot, the frame after it frees the
// slot, keeps the photo with its source (so asking again decodes nothing) and repaints.
TEST(AppDevelopJobs, FrameCollectsAFinishedDecode) {
  Harness h;
  h.app->development.jobs->decode_steps = fake_raw_steps(false);
  auto source = held_source();
  RawLayer layer = layer_of(source);
  h.app->development.jobs->start_raw_job(layer, h.notify);
  ASSERT_EQ(h.started.size(), 1u);
  EXPECT_EQ(h.started[0].first, "raw");

  h.app->logic(h.w);
  EXPECT_TRUE(h.app->development.jobs->decode) << "the job has not answered yet";
  EXPECT_EQ(h.w.repaints, 0);

  h.run_jobs();
  EXPECT_EQ(h.notified, 1);
  h.app->logic(h.w);
  const DevelopJobs& j = *h.app->development.jobs;
  EXPECT_FALSE(j.decode);
  EXPECT_EQ(h.w.repaints, 1);
  ASSERT_EQ(j.in_flight.size(), 1u);
  ASSERT_TRUE(j.in_flight[0].decoded);
  EXPECT_EQ(j.in_flight[0].decoded->width, 8u);
  EXPECT_TRUE(decode_request_matches(j.in_flight[0].request, source, decode_kind_for(layer.develop)));
  EXPECT_TRUE(h.app->main_window.toasts.empty());

  h.app->development.jobs->start_raw_job(layer, h.notify);
  EXPECT_TRUE(h.started.empty()) << "the photo is already decoded";

  // Once no layer holds the source, its photo is let go.
  std::weak_ptr<const DecodedRaw> photo = j.in_flight[0].decoded;
  source.reset();
  layer.source.reset();
  h.app->logic(h.w);
  EXPECT_TRUE(j.in_flight.empty());
  EXPECT_TRUE(photo.expired());
}

// Every way a decode can end without a photo is one error toast, and the slot is free for the next request.
// The source is remembered as undecodable, so its layers stop asking for it.
TEST(AppDevelopJobs, FailedDecodesAreReportedAndFreeTheSlot) {
  struct Case {
    const char* what;
    bool fake_failure;  // else the program's own decoders, on bytes that are no photo
    bool refuse_thread;
  };
  const Case cases[] = {
      {"decoder fails", true, false},
      {"not a raw file", false, false},
      {"thread cannot start", true, true},
  };
  for (const Case& c : cases) {
    Harness h;
    if (c.fake_failure) h.app->development.jobs->decode_steps = fake_raw_steps(true);
    h.refuse = c.refuse_thread;
    auto source = held_source();
    h.app->development.jobs->start_raw_job(layer_of(source), h.notify);
    h.run_jobs();
    h.app->logic(h.w);
    const DevelopJobs& j = *h.app->development.jobs;
    EXPECT_FALSE(j.decode) << c.what;
    EXPECT_TRUE(j.in_flight.empty()) << c.what;
    EXPECT_EQ(h.error_toasts("raw.decode.failed"), 1u) << c.what;
    EXPECT_EQ(h.w.repaints, 1) << c.what;
    // Nothing is left over that would report it again.
    h.app->logic(h.w);
    EXPECT_EQ(h.w.repaints, 1) << c.what;
    // The slot is free, but that source is not decoded again; another source is.
    h.refuse = false;
    h.app->development.jobs->decode_steps = fake_raw_steps(false);
    h.app->development.jobs->start_raw_job(layer_of(source), h.notify);
    EXPECT_TRUE(h.started.empty()) << c.what;
    h.app->development.jobs->start_raw_job(layer_of(held_source()), h.notify);
    EXPECT_EQ(h.started.size(), 1u) << c.what;
  }
}

// A decode whose layers went away while it ran frees the slot and keeps nothing.
TEST(AppDevelopJobs, DecodeOfASourceGoneMeanwhileIsNotKept) {
  Harness h;
  h.app->development.jobs->decode_steps = fake_raw_steps(false);
  auto source = held_source();
  h.app->development.jobs->start_raw_job(layer_of(source), h.notify);
  std::weak_ptr<const RawSource> weak = source;
  source.reset();
  EXPECT_FALSE(weak.expired()) << "the running job holds its source";
  h.run_jobs();
  EXPECT_TRUE(weak.expired());
  h.app->logic(h.w);
  EXPECT_FALSE(h.app->development.jobs->decode);
  EXPECT_TRUE(h.app->development.jobs->in_flight.empty());
  EXPECT_TRUE(h.app->main_window.toasts.empty());
}

// A document's changed development goes to its photo's sidecar once; an unchanged one writes nothing.
TEST(AppDevelopJobs, FlushWritesAChangedDevelopmentOnce) {
  Harness h;
  const auto photo = h.env.dir() / "photo.dng";
  std::ofstream(photo, std::ios::binary) << "not really a photo";
  Session s = small_session("photo.dng");
  RawLayer raw;
  raw.name = "photo.dng";
  s.document.layers[0].raw = raw;
  s.set_source_path(photo);
  const uint64_t id = h.app->documents.add_document(std::move(s));

  h.app->development.flush_pending(id);
  EXPECT_FALSE(catalog::read_sidecar_text(photo)) << "the development as opened is not written";

  h.app->documents.find_document(id)->session.document.layers[0].raw->develop.exposure = 1.5f;
  h.app->development.flush_pending(id);
  const auto first = catalog::read_sidecar_text(photo);
  ASSERT_TRUE(first) << "the flush returns once the development is written";
  EXPECT_FALSE(h.app->documents.find_document(id)->session.pending_raw_develop());

  // Written once: a second flush of the same development leaves a removed sidecar removed.
  std::error_code ec;
  std::filesystem::remove(sidecar_path(photo), ec);
  h.app->development.flush_pending(id);
  EXPECT_FALSE(catalog::read_sidecar_text(photo));

  h.app->documents.find_document(id)->session.document.layers[0].raw->develop.exposure = -0.5f;
  h.app->development.flush_pending(id);
  const auto second = catalog::read_sidecar_text(photo);
  ASSERT_TRUE(second);
  EXPECT_NE(*first, *second);
  h.app->development.flush_pending(12345);  // no such document: nothing to do
}
