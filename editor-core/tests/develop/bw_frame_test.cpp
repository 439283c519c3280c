/*
 * Drives start_bw_job the way repeated frames would, with a hand-run queue in place of a worker. A
 * call with a new key queues a job, run() executes it, and a later call with the same slot
 * collects the result. The slot carries the state between calls, so the order of calls and runs is
 * what these tests check.
 */
#include <gtest/gtest.h>

#include "develop/bw_frame.h"

namespace {

// The callbacks from host() capture this, so a Host must outlive every BwJobHost and queued job
// made from it. Fields such as fail are read when a job runs, not when it is queued.
struct Host {
  std::vector<std::function<void()>> queued;
  int spawned = 0;
  bool fail = false;
  std::shared_ptr<DecodedRaw> raw = std::make_shared<DecodedRaw>();
  BwJobHost host() {
    BwJobHost h;
    h.decoded = [this](const std::shared_ptr<const RawSource>&, DecodeKind k) {
      // Any choice but 2 finds no decoded photo.
      return k.choice == 2 ? std::shared_ptr<const DecodedRaw>(raw) : nullptr;
    };
    h.spawn = [this](std::function<void()> f) {
      ++spawned;
      queued.push_back(std::move(f));
    };
    h.frame = [this](const DecodedRaw&, const ShotInfo&, const Develop& d) -> Result<bw::ModelFrame, gpu::GpuDevelopError> {
      if (fail) return fail_with();
      // The exposure goes into the first pixel, so a test can tell which settings produced a
      // frame.
      return bw::ModelFrame{2, 1, {{d.exposure, 0, 0}, {0, 0, 0}}, std::nullopt};
    };
    return h;
  }
  // Inside Host the name fail is the flag, so the free function needs the leading ::.
  static Result<bw::ModelFrame, gpu::GpuDevelopError> fail_with() { return ::fail(gpu::GpuDevelopError::Failed); }
  // Jobs must not spawn while this loop runs, since growing the vector would invalidate it.
  void run() {
    for (auto& f : queued) f();
    queued.clear();
  }
};

TEST(BwFrameJob, KeyIgnoresBlackAndWhiteControls) {
  Develop d;
  d.bw = Bw{};
  Develop moved = d;
  moved.bw->mix[3] = 40;
  moved.bw->filter = BwFilter::Red;
  moved.bw->zones[2] = 0.5f;
  moved.bw->toner = Toner::Gold;
  EXPECT_EQ(bw_job_key(1, d), bw_job_key(1, moved));
  Develop brighter = d;
  brighter.exposure = 1;
  EXPECT_NE(bw_job_key(1, d), bw_job_key(1, brighter));
  EXPECT_NE(bw_job_key(1, d), bw_job_key(2, d));
}

TEST(BwFrameJob, StartsCollectsAndReturnsStaleFrames) {
  Host h;
  BwJobSlot slot;
  RawLayer layer;
  layer.source = std::make_shared<const RawSource>();
  layer.develop.bw = Bw{};
  EXPECT_EQ(start_bw_job(slot, layer, h.host()), nullptr);
  EXPECT_EQ(h.spawned, 1);
  EXPECT_EQ(start_bw_job(slot, layer, h.host()), nullptr);  // still running
  h.run();
  auto first = start_bw_job(slot, layer, h.host());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->width, 2u);
  layer.develop.bw->mix[0] = 50;  // black-and-white controls keep the frame
  // Compares pointers: the very same frame must come back, not an equal copy.
  EXPECT_EQ(start_bw_job(slot, layer, h.host()), first);
  EXPECT_EQ(h.spawned, 1);
  layer.develop.exposure = 0.5f;  // another frame: the old one is shown meanwhile
  EXPECT_EQ(start_bw_job(slot, layer, h.host()), first);
  EXPECT_EQ(h.spawned, 2);
  h.run();
  auto second = start_bw_job(slot, layer, h.host());
  ASSERT_TRUE(second);
  EXPECT_EQ((*second->pixels)[0][0], 0.5f);
  // Another decode choice gets nothing until its own frame exists; black and white off gets nothing.
  RawLayer other = layer;
  other.develop.process = 2;
  EXPECT_EQ(start_bw_job(slot, other, h.host()), nullptr);
  RawLayer colour = layer;
  colour.develop.bw.reset();
  EXPECT_EQ(start_bw_job(slot, colour, h.host()), nullptr);
}

TEST(BwFrameJob, AFailedJobIsNotRestartedForTheSameKey) {
  Host h;
  h.fail = true;
  BwJobSlot slot;
  RawLayer layer;
  layer.source = std::make_shared<const RawSource>();
  layer.develop.bw = Bw{};
  start_bw_job(slot, layer, h.host());
  h.run();
  // The first pass meets the failure; the other four prove that the key is remembered.
  for (int frame = 0; frame < 5; ++frame) EXPECT_EQ(start_bw_job(slot, layer, h.host()), nullptr);
  EXPECT_EQ(h.spawned, 1);
  EXPECT_FALSE(slot.receiver);
  layer.develop.exposure = 1.0f;  // a new key starts a new job
  h.fail = false;
  start_bw_job(slot, layer, h.host());
  EXPECT_EQ(h.spawned, 2);
  h.run();
  EXPECT_TRUE(start_bw_job(slot, layer, h.host()));
}

}  // namespace
