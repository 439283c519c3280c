#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "develop/whitebalance.h"
#include "develop_gpu/develop_fixtures.h"
#include "document/white_balance_requests.h"
#include "support/raw_job_fakes.h"

namespace {

constexpr uint64_t DOC = 7;

// A session whose one layer is a raw photo shot at 5000 K, with its grey decode held by the jobs.
struct Harness {
  DevelopJobs jobs;
  std::vector<std::pair<std::string, std::function<void()>>> started;
  int wakes = 0;
  JobNotify wake{[this] { ++wakes; }};
  Session session;

  Harness() : session(photo_document(), "IMG") {
    jobs.decode_steps = fake_raw_steps(false);
    jobs.spawn = [this](const std::string& name, std::function<void()> job) {
      started.emplace_back(name, std::move(job));
    };
  }
  static Document photo_document() {
    Document d = Document::new_with_layer(RasterRgba16::filled_rgba16(32, 16, Rgba16{1, 2, 3, 65535}), "RAW");
    d.layers[0].raw = RawLayer{};
    d.layers[0].raw->source = held_source();
    d.layers[0].raw->shot.shot_temperature = 5000;
    d.layers[0].raw->shot.shot_tint = 0;
    d.layers[0].raw->develop.temperature = 4000;
    return d;
  }
  Layer& layer() { return session.document.layers[0]; }
  void hold_grey() {
    devtest::Photo p = devtest::photo(32, 16, [](uint64_t, uint64_t) { return Rgb{0.2f, 0.2f, 0.2f}; });
    jobs.adopt_decode(*layer().raw, std::shared_ptr<const DecodedRaw>(std::move(p.raw)));
  }
  WbAsk ask(const WbRequest& r) { return request_white_balance(jobs, DOC, layer(), r, LensCorrect{}, wake); }
  void run() {
    for (auto& [name, job] : started) std::thread(std::move(job)).join();
    started.clear();
  }
};

WbRequest pick(float x, float y) { return WbRequest{1, x, y, 32, 16}; }

WbArrival arrival(const Layer& l, int32_t kind, WbOutcome o) {
  WbArrival a;
  a.asked.document = DOC;
  a.asked.layer_id = l.id;
  a.asked.request.kind = kind;
  a.asked.temperature = l.raw->develop.temperature;
  a.asked.tint = l.raw->develop.tint;
  a.outcome = o;
  return a;
}

}  // namespace

// Auto on a flat grey photo finds nothing grey to measure and answers the shot's own white; the answer comes
// through the channel after the wake-up, is remembered for the photo and is then answered without a job.
TEST(WhiteBalanceRequests, AutoRunsOnceThenAnswersFromMemory) {
  Harness h;
  h.hold_grey();
  EXPECT_EQ(h.ask(WbRequest{}).start, WbStart::Started);
  ASSERT_EQ(h.started.size(), 1u);
  EXPECT_EQ(h.started[0].first, "white balance");
  EXPECT_EQ(h.ask(WbRequest{}).start, WbStart::Same);
  EXPECT_EQ(h.started.size(), 1u);
  EXPECT_FALSE(poll_white_balance(h.jobs.white_balance)) << "nothing before the job ran";
  h.run();
  EXPECT_EQ(h.wakes, 1);

  auto got = poll_white_balance(h.jobs.white_balance);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->outcome.failed, 0);
  EXPECT_FALSE(h.jobs.white_balance.pending);
  const WbVerdict v = judge_white_balance(*got, DOC, h.session.document);
  ASSERT_EQ(v.kind, WbVerdict::Kind::Apply);
  EXPECT_EQ(v.text_key, "raw.h.wb.auto");
  EXPECT_NEAR(v.develop.temperature, 5000, 15);
  EXPECT_NEAR(v.develop.tint, 0, 1);

  const WbAsk again = h.ask(WbRequest{});
  EXPECT_EQ(again.start, WbStart::Answered);
  ASSERT_TRUE(again.answer);
  EXPECT_EQ(again.answer->outcome.x, got->outcome.x);
  EXPECT_TRUE(h.started.empty()) << "no job for a remembered answer";
  // Another process decodes the photo differently: it is not the remembered answer.
  h.layer().raw->develop.process = 3;
  EXPECT_EQ(h.ask(WbRequest{}).start, WbStart::Waiting);
  EXPECT_EQ(h.jobs.white_balance.remembered.size(), 1u);
}

// Before the photo is decoded nothing runs: its decode is asked for and the request waits to be made again.
TEST(WhiteBalanceRequests, UndecodedPhotoAsksForItsDecode) {
  Harness h;
  EXPECT_EQ(h.ask(WbRequest{}).start, WbStart::Waiting);
  ASSERT_EQ(h.started.size(), 1u);
  EXPECT_EQ(h.started[0].first, "raw");
  EXPECT_FALSE(h.jobs.white_balance.pending);
  h.layer().raw.reset();
  EXPECT_EQ(h.ask(WbRequest{}).start, WbStart::NotRaw);
}

// A Pick at another point replaces the pending request, whose answer is then never read; a job whose thread
// never ran answers failed without a reason, which shows nothing.
TEST(WhiteBalanceRequests, NewerRequestReplacesThePendingOne) {
  Harness h;
  h.hold_grey();
  EXPECT_EQ(h.ask(pick(3, 4)).start, WbStart::Started);
  EXPECT_EQ(h.ask(pick(3, 4)).start, WbStart::Same);
  EXPECT_EQ(h.ask(pick(5, 4)).start, WbStart::Started);
  ASSERT_EQ(h.started.size(), 2u);
  h.started.clear();  // both jobs dropped unrun: their channels close
  auto got = poll_white_balance(h.jobs.white_balance);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->asked.request.x, 5.0f);
  EXPECT_EQ(got->outcome.failed, 1);
  EXPECT_EQ(got->outcome.reason, 255);
  EXPECT_EQ(judge_white_balance(*got, DOC, h.session.document).kind, WbVerdict::Kind::Drop);
  EXPECT_FALSE(poll_white_balance(h.jobs.white_balance));
}

// What an answer comes to on the document it arrives at.
TEST(WhiteBalanceRequests, AnswerIsAppliedOnlyToTheLayerItWasAskedFor) {
  Harness h;
  const Layer& l = h.layer();
  const Chromaticity warm = xy_from_temperature_tint(1800, 0);
  struct Case {
    const char* name;
    std::function<void(WbArrival&)> change;
    WbVerdict::Kind kind;
    std::string key;
  };
  const Case cases[] = {
      {"Auto success", [](WbArrival&) {}, WbVerdict::Kind::Apply, "raw.h.wb.auto"},
      {"Pick success", [](WbArrival& a) { a.asked.request.kind = 1; }, WbVerdict::Kind::Apply, "raw.h.wb.pick"},
      {"another document", [](WbArrival& a) { a.asked.document = DOC + 1; }, WbVerdict::Kind::Drop, ""},
      {"another layer", [](WbArrival& a) { a.asked.layer_id += 1; }, WbVerdict::Kind::Drop, ""},
      {"temperature moved since", [](WbArrival& a) { a.asked.temperature += 1; }, WbVerdict::Kind::Drop, ""},
      {"tint moved since", [](WbArrival& a) { a.asked.tint = 3; }, WbVerdict::Kind::Drop, ""},
      {"outside", [](WbArrival& a) { a.outcome = WbOutcome::failure(WbReason::Outside); }, WbVerdict::Kind::Toast,
       "raw.wb.pick.outside"},
      {"clipped", [](WbArrival& a) { a.outcome = WbOutcome::failure(WbReason::Clipped); }, WbVerdict::Kind::Toast,
       "raw.wb.pick.clipped"},
      {"dark", [](WbArrival& a) { a.outcome = WbOutcome::failure(WbReason::Dark); }, WbVerdict::Kind::Toast,
       "raw.wb.pick.dark"},
      {"no reason", [](WbArrival& a) { a.outcome = WbOutcome::failure(WbReason::None); }, WbVerdict::Kind::Drop, ""},
  };
  for (const Case& c : cases) {
    WbArrival a = arrival(l, 0, WbOutcome::success(warm));
    c.change(a);
    const WbVerdict v = judge_white_balance(a, DOC, h.session.document);
    EXPECT_EQ(v.kind, c.kind) << c.name;
    EXPECT_EQ(v.text_key, c.key) << c.name;
    // A white warmer than the slider reaches is held at its end.
    if (v.kind == WbVerdict::Kind::Apply) {
      EXPECT_EQ(v.develop.temperature, 2000.0f) << c.name;
    }
  }
}

// The new white is one undo step; the reduced copy takes the same settings, so both develop again.
TEST(WhiteBalanceRequests, AppliedWhiteIsOneUndoStep) {
  Harness h;
  const uint64_t id = h.layer().id;
  Develop d = h.layer().raw->develop;
  d.temperature = 6100;
  const size_t steps = h.session.history.undo.size();
  ASSERT_TRUE(apply_layer_develop(h.session, id, d, "Auto white balance"));
  EXPECT_EQ(h.session.document.layer_by_id(id)->raw->develop.temperature, 6100.0f);
  if (const Layer* r = h.session.reduced.document.layer_by_id(id); r && r->raw) {
    EXPECT_EQ(r->raw->develop.temperature, 6100.0f);
  }
  ASSERT_EQ(h.session.history.undo.size(), steps + 1);
  EXPECT_EQ(h.session.history.undo.back().label, "Auto white balance");
  h.session.undo();
  EXPECT_EQ(h.session.document.layer_by_id(id)->raw->develop.temperature, 4000.0f);
  EXPECT_FALSE(apply_layer_develop(h.session, id + 100, d, "x")) << "a layer gone meanwhile";
}
