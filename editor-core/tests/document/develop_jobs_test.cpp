#include <gtest/gtest.h>

#include <thread>

#include "document/develop_jobs.h"

namespace {

// The decoders faked: an 8 x 8 photo of one grey, or a failure when `fail` is set.
std::shared_ptr<const RawJobSteps> fake_steps(bool fail, int* decodes = nullptr) {
  auto s = std::make_shared<RawJobSteps>();
  s->open = [](const std::vector<uint8_t>&) { return std::optional(std::pair<uint64_t, uint64_t>{8, 8}); };
  s->fits = [](uint64_t, uint64_t) { return true; };
  s->decode = [fail, decodes](const std::vector<uint8_t>&, DecodeKind kind) -> std::optional<RawFollowUpInput> {
    if (decodes) ++*decodes;
    if (fail) return std::nullopt;
    RawFollowUpInput in;
    in.width = in.height = 8;
    in.pixels.assign(64, Rgb{0.25f, 0.25f, 0.25f});
    in.applied_multipliers = {1, 1, 1};
    in.shot.colour.is_color = false;
    EXPECT_EQ(kind.quality, 3u);
    return in;
  };
  return s;
}

struct Harness {
  DevelopJobs jobs;
  std::vector<std::pair<std::string, std::function<void()>>> started;
  int repaints = 0;
  JobNotify notify{[this] { ++repaints; }};
  explicit Harness(std::shared_ptr<const RawJobSteps> steps) {
    jobs.decode_steps = std::move(steps);
    jobs.spawn = [this](const std::string& name, std::function<void()> job) { started.emplace_back(name, std::move(job)); };
  }
};

RawLayer layer_of(std::shared_ptr<const RawSource> source, uint32_t process = 1) {
  RawLayer l;
  l.source = std::move(source);
  l.develop.process = static_cast<uint8_t>(process);
  return l;
}

std::shared_ptr<const RawSource> held_source() {
  auto s = std::make_shared<RawSource>();
  s->bytes = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{1, 2, 3});
  return s;
}

}  // namespace

// A source with its bytes at hand is decoded by one job "raw"; the slot holds the request until the job's one
// message has come, and the repaint is asked for after it was sent.
TEST(DevelopJobs, StartsOneDecodeAndCollectsItsPhoto) {
  Harness h(fake_steps(false));
  auto source = held_source();
  const RawLayer layer = layer_of(source, 2);
  h.jobs.start_raw_job(layer, h.notify);
  ASSERT_EQ(h.started.size(), 1u);
  EXPECT_EQ(h.started[0].first, "raw");
  ASSERT_TRUE(h.jobs.decode);
  EXPECT_EQ(h.jobs.decode->request.kind, (DecodeKind{0, 3}));
  EXPECT_EQ(h.jobs.decode->request.identity, reinterpret_cast<uint64_t>(source.get()));
  std::shared_ptr<const DecodedRaw> got;
  EXPECT_EQ(h.jobs.decode->receiver->poll(got), DecodeChannel::Poll::Empty);

  // While the slot is taken nothing else starts, not even another source's decode.
  h.jobs.start_raw_job(layer_of(held_source()), h.notify);
  EXPECT_EQ(h.started.size(), 1u);

  std::thread worker(std::move(h.started[0].second));
  worker.join();
  EXPECT_EQ(h.repaints, 1);
  ASSERT_EQ(h.jobs.decode->receiver->poll(got), DecodeChannel::Poll::Message);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->width, 8u);
  EXPECT_EQ(got->pixel_count(), 64u);
  EXPECT_EQ(h.jobs.decode->receiver->poll(got), DecodeChannel::Poll::Disconnected);
}

// A failed decode answers with no photo; a job dropped by a spawn that could not start a thread leaves a channel
// that reads as ended, never as a decode still running.
TEST(DevelopJobs, FailedOrDroppedJobsEndTheirChannel) {
  {
    int decodes = 0;
    Harness h(fake_steps(true, &decodes));
    h.jobs.start_raw_job(layer_of(held_source()), h.notify);
    ASSERT_EQ(h.started.size(), 1u);
    h.started[0].second();
    EXPECT_EQ(decodes, 1);
    std::shared_ptr<const DecodedRaw> got = std::make_shared<const DecodedRaw>();
    ASSERT_EQ(h.jobs.decode->receiver->poll(got), DecodeChannel::Poll::Message);
    EXPECT_EQ(got, nullptr);
  }
  {
    Harness h(fake_steps(false));
    h.jobs.spawn = [](const std::string&, std::function<void()>) {};  // the thread could not start
    h.jobs.start_raw_job(layer_of(held_source()), h.notify);
    ASSERT_TRUE(h.jobs.decode);
    std::shared_ptr<const DecodedRaw> got;
    EXPECT_EQ(h.jobs.decode->receiver->poll(got), DecodeChannel::Poll::Disconnected);
    EXPECT_EQ(h.repaints, 0);
  }
}

// A source whose bytes are neither held nor known to be on disk waits, once, instead of starting a job.
TEST(DevelopJobs, SourceWithoutBytesWaits) {
  Harness h(fake_steps(false));
  auto s = std::make_shared<RawSource>();
  s->path = "/nowhere/photo.dng";
  const RawLayer layer = layer_of(s);
  h.jobs.start_raw_job(layer, h.notify);
  h.jobs.start_raw_job(layer, h.notify);
  EXPECT_TRUE(h.started.empty());
  EXPECT_FALSE(h.jobs.decode);
  ASSERT_EQ(h.jobs.waiting.size(), 1u);
  EXPECT_EQ(h.jobs.waiting[0].kind, (DecodeKind{2, 3}));

  // Known to be on disk: the job starts.
  auto on_disk = std::make_shared<RawSource>(*s);
  on_disk->present = true;
  h.jobs.start_raw_job(layer_of(on_disk), h.notify);
  EXPECT_EQ(h.started.size(), 1u);
}

// Requests already in flight or carried end the call when they name this very source with a matching kind;
// an entry of another source, of a source that is gone, or of another kind does not.
TEST(DevelopJobs, EqualRequestsAreNotStartedTwice) {
  auto source = held_source();
  auto other = held_source();
  std::weak_ptr<const RawSource> gone;
  uint64_t gone_identity = 0;
  {
    auto g = held_source();
    gone = g;
    gone_identity = reinterpret_cast<uint64_t>(g.get());
  }
  const uint64_t id = reinterpret_cast<uint64_t>(source.get());
  struct Case {
    const char* what;
    DecodeRequest entry;
    bool carried;
    uint32_t process;  // of the layer: 0/1 choice 2, 2 choice 0, 3 choice 1
    bool starts;
  };
  const Case cases[] = {
      {"same source, choice 2 at quality 3", {{2, 3}, source, id}, false, 1, false},
      {"carried, same source", {{2, 3}, source, id}, true, 0, false},
      {"choice 2 at another quality", {{2, 1}, source, id}, false, 1, true},
      {"choice 1 matches by choice alone", {{1, 0}, source, id}, false, 3, false},
      {"another choice", {{0, 3}, source, id}, false, 3, true},
      {"another source", {{2, 3}, other, reinterpret_cast<uint64_t>(other.get())}, false, 1, true},
      {"identity of another source", {{2, 3}, source, id + 8}, false, 1, true},
      {"a source that is gone", {{2, 3}, gone, gone_identity}, false, 1, true},
  };
  for (const Case& c : cases) {
    Harness h(fake_steps(false));
    (c.carried ? h.jobs.carried : h.jobs.in_flight).push_back(InFlightDecode{c.entry, nullptr});
    h.jobs.start_raw_job(layer_of(source, c.process), h.notify);
    EXPECT_EQ(!h.started.empty(), c.starts) << c.what;
  }
}
