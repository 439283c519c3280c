// The per-frame development coordinator over scripted frames: which development starts when, what a result
// does to the layer, failures reported once, and the wake-ups it asks for. Jobs are stand-ins whose channels the
// test answers; quiet comes from a fake clock.
#include <gtest/gtest.h>

#include <chrono>

#include "catalog/catalog_support.h"  // the core log capture
#include "composite/develop_frame.h"
#include "composite/develop_start.h"
#include "composite/part_step.h"
#include "composite/input_quiet.h"
#include "develop/rawlayer.h"

namespace {

using namespace std::chrono_literals;

struct FakeClock {
  using time_point = std::chrono::steady_clock::time_point;
};

struct Started {
  size_t index;
  bool full_size;
  uint64_t key;
  std::shared_ptr<DevelopChannel> channel;
  std::shared_ptr<Job> cancel;
};

Layer raw_layer(uint64_t id, uint64_t w, uint64_t h, std::shared_ptr<const RawSource> source) {
  Layer l;
  l.id = id;
  l.kind = RasterRgba16::filled_rgba16(w, h, Rgba16{1000, 2000, 3000, 65535});
  RawLayer raw;
  raw.name = "photo.dng";
  raw.width = w;
  raw.height = h;
  raw.source = std::move(source);
  l.raw = raw;
  return l;
}

// A one-photo document and its reduced copy at a quarter, both shown as already developed.
struct Frames {
  std::shared_ptr<RawSource> source = std::make_shared<RawSource>(RawSource{"fp", "/photos/a.dng", nullptr, true});
  Session session;
  DevelopJobs jobs;
  DevelopSlots slots;
  std::vector<Started> started;
  bool decode_pending = false;

  static Session make(std::shared_ptr<RawSource> source, uint64_t w = 64, uint64_t h = 48) {
    Document d;
    d.width = w;
    d.height = h;
    d.layers.push_back(raw_layer(1, w, h, source));
    d.next_id = 2;
    Document small;
    small.width = w / 4;
    small.height = h / 4;
    small.layers.push_back(raw_layer(1, w / 4, h / 4, source));
    small.next_id = 2;
    Session s(std::move(d), "photo", std::make_pair(std::move(small), 0.25f));
    s.id = 7;
    return s;
  }

  Frames() : session(make(source)) {
    mark_developed(session.document);
    mark_developed(session.reduced.document);
    slots.start_develop = [this](Session& s, size_t index, bool full, uint64_t key) -> std::optional<DevelopJob> {
      if (decode_pending) return std::nullopt;
      const Document& d = full ? s.document : s.reduced.document;
      const Layer& l = d.layers[index];
      DevelopJob job{std::make_shared<DevelopChannel>(), *develop_target_of(l, d.mode, d.space), Job::create(),
                     s.id, l.id, key, full};
      started.push_back({index, full, key, job.receiver, job.cancel});
      return job;
    };
  }

  static void mark_developed(Document& d) {
    for (Layer& l : d.layers)
      l.raw->developed_key = develop_key(*l.raw, d.mode, d.space, l.pixels()->width, l.pixels()->height);
  }

  // A settings edit: both copies of the layer get the new value, as the session's upkeep does.
  void set_exposure(float ev) {
    session.document.layers[0].raw->develop.exposure = ev;
    session.reduced.document.layers[0].raw->develop.exposure = ev;
  }

  DevelopOutcome frame(bool quiet, bool held = false, Session* s = nullptr) {
    DevelopView v;
    v.quiet = quiet;
    v.pointer_held = held;
    return develop_frame_coordinator(jobs, slots, s ? s : &session, v, JobNotify{});
  }

  static develop_gpu::DevelopedLayer pixels(uint64_t w, uint64_t h, uint16_t v) {
    return {RasterRgba16::filled_rgba16(w, h, Rgba16{v, v, v, 65535}), std::nullopt};
  }
};

uint64_t shown_key(const Document& d) { return d.layers[0].raw->developed_key; }
uint16_t first_red(const Document& d) { return d.layers[0].pixels()->pixel_at(0, 0).r; }

TEST(DevelopFrame, PreviewAtOnceThenFullSizeAfterQuiet) {
  Frames f;
  EXPECT_FALSE(f.frame(false).wake) << "nothing stale, nothing to do";
  f.set_exposure(1.0f);

  DevelopOutcome o = f.frame(false, true);
  ASSERT_EQ(f.started.size(), 1u) << "a preview starts at once, even with a pointer held";
  EXPECT_FALSE(f.started[0].full_size);
  EXPECT_TRUE(o.codes.empty());
  EXPECT_EQ(f.frame(false).wake, WAKE_JOB_RUNS) << "a running job is polled";

  f.started[0].channel->send(Frames::pixels(16, 12, 40000));
  o = f.frame(false);
  EXPECT_EQ(first_red(f.session.reduced.document), 40000) << "the preview is installed in the reduced copy";
  EXPECT_EQ(shown_key(f.session.reduced.document), f.started[0].key);
  EXPECT_TRUE(f.session.view_changed);
  EXPECT_EQ(o.wake, WAKE_AWAIT_QUIET) << "the full size waits for the user to pause";
  EXPECT_EQ(f.started.size(), 1u);

  o = f.frame(true);
  ASSERT_EQ(f.started.size(), 2u);
  EXPECT_TRUE(f.started[1].full_size);
  f.started[1].channel->send(Frames::pixels(64, 48, 50000));
  o = f.frame(true);
  EXPECT_EQ(first_red(f.session.document), 50000);
  EXPECT_EQ(shown_key(f.session.document), f.started[1].key);
  EXPECT_FALSE(o.wake) << "all current: no more frames wanted";
}

TEST(DevelopFrame, QuietComesFromAFakeClockAfterOnePointTwoSeconds) {
  Frames f;
  InputQuiet<FakeClock> q;
  const FakeClock::time_point t0{};
  q.input(t0);
  f.set_exposure(0.5f);
  f.frame(q.quiet(t0));
  f.started.at(0).channel->send(Frames::pixels(16, 12, 1));
  struct Step {
    std::chrono::milliseconds at;
    bool full_started;
  };
  // 1199 ms after the last input is not a pause yet; 1200 ms is.
  for (const Step& s : {Step{100ms, false}, Step{1199ms, false}, Step{1200ms, true}}) {
    f.frame(q.quiet(t0 + s.at));
    EXPECT_EQ(f.started.size() == 2, s.full_started) << s.at.count();
  }
  EXPECT_TRUE(InputQuiet<FakeClock>{}.quiet(t0)) << "before any input the user counts as quiet";
}

TEST(DevelopFrame, InputCancelsAFullSizeJobAndTheNextWaitsForItToEnd) {
  Frames f;
  f.set_exposure(1.0f);
  f.frame(true);
  f.started[0].channel->send(Frames::pixels(16, 12, 1));
  f.frame(true);
  ASSERT_EQ(f.started.size(), 2u);
  ASSERT_TRUE(f.started[1].full_size);

  DevelopOutcome o = f.frame(false);  // the user clicks
  EXPECT_TRUE(f.started[1].cancel->cancelled.load()) << "input cancels the full-size job";
  EXPECT_FALSE(f.slots.develop);
  EXPECT_TRUE(f.slots.detached);
  EXPECT_EQ(o.wake, WAKE_AWAIT_QUIET);

  o = f.frame(true);  // quiet again, but the cancelled job has not ended
  EXPECT_EQ(f.started.size(), 2u);
  EXPECT_EQ(o.wake, WAKE_JOB_RUNS);

  f.started[1].channel->send(gpu::Result<develop_gpu::DevelopedLayer>(fail(gpu::GpuDevelopError::Cancelled)));
  o = f.frame(true);
  EXPECT_FALSE(f.slots.detached);
  EXPECT_TRUE(o.codes.empty()) << "a cancelled job is dropped silently";
  ASSERT_EQ(f.started.size(), 3u) << "once the cancelled job has ended the next full size starts";
  EXPECT_TRUE(f.started[2].full_size);
  EXPECT_NE(shown_key(f.session.document), f.started[1].key) << "the cancelled result never showed";
}

TEST(DevelopFrame, AStalePreviewCancelsAFullSizeJobEvenWhenQuiet) {
  Frames f;
  f.set_exposure(1.0f);
  f.frame(true);
  f.started[0].channel->send(Frames::pixels(16, 12, 1));
  f.frame(true);
  ASSERT_TRUE(f.started.at(1).full_size);
  f.set_exposure(2.0f);
  f.frame(true);
  EXPECT_TRUE(f.started[1].cancel->cancelled.load());
  ASSERT_EQ(f.started.size(), 3u) << "the new preview starts in the same frame";
  EXPECT_FALSE(f.started[2].full_size);
}

TEST(DevelopFrame, FullSizeForStartsAtOnceEvenWithAPointerHeldAndIsClearedWhenDone) {
  Frames f;
  f.set_exposure(1.0f);
  f.frame(false);
  f.started[0].channel->send(Frames::pixels(16, 12, 1));
  f.slots.full_size_for = f.session.id;
  f.frame(false, true);
  ASSERT_EQ(f.started.size(), 2u);
  EXPECT_TRUE(f.started[1].full_size);
  DevelopOutcome o = f.frame(false, true);
  EXPECT_TRUE(f.slots.full_size_for) << "kept while the job runs";
  EXPECT_FALSE(f.started[1].cancel->cancelled.load()) << "not cancelled by input when wanted now";
  f.started[1].channel->send(Frames::pixels(64, 48, 2));
  o = f.frame(false, true);
  EXPECT_FALSE(f.slots.full_size_for);
  EXPECT_FALSE(o.wake);
}

TEST(DevelopFrame, AResultInstallsOnlyWhileItsTargetStillMatches) {
  struct Case {
    const char* what;
    std::function<void(Frames&)> change;
    bool installed;
  };
  const Case cases[] = {
      {"unchanged", [](Frames&) {}, true},
      {"settings changed again (still the same target)", [](Frames& f) { f.set_exposure(3.0f); }, true},
      {"another source",
       [](Frames& f) {
         auto other = std::make_shared<RawSource>(RawSource{"fp2", "/photos/b.dng", nullptr, true});
         f.session.reduced.document.layers[0].raw->source = other;
         f.source = other;
       },
       false},
      {"another size",
       [](Frames& f) { f.session.reduced.document.layers[0].kind = RasterRgba16::filled_rgba16(8, 6, Rgba16{}); },
       false},
      {"another mode", [](Frames& f) { f.session.reduced.document.mode = Mode::Gray; }, false},
      {"another space", [](Frames& f) { f.session.reduced.document.space = Space::AdobeRgb; }, false},
      {"layer gone", [](Frames& f) { f.session.reduced.document.layers[0].id = 99; }, false},
      {"layer no longer raw", [](Frames& f) { f.session.reduced.document.layers[0].raw.reset(); }, false},
  };
  for (const Case& c : cases) {
    Frames f;
    f.set_exposure(1.0f);
    f.frame(false, true);
    ASSERT_EQ(f.started.size(), 1u) << c.what;
    c.change(f);
    f.session.view_changed = false;
    f.started[0].channel->send(Frames::pixels(16, 12, 44444));
    f.frame(false, true);
    const Layer& l = f.session.reduced.document.layers[0];
    const bool got = l.pixels() && l.pixels()->width == 16 && l.pixels()->pixel_at(0, 0).r == 44444;
    EXPECT_EQ(got, c.installed) << c.what;
    EXPECT_EQ(f.session.view_changed, c.installed) << c.what;
  }
}

TEST(DevelopFrame, AResultAfterATabSwitchIsDroppedAndTheOtherTabDevelopsAgain) {
  Frames f;
  f.set_exposure(1.0f);
  f.frame(false);
  Session other = Frames::make(f.source);
  other.id = 8;
  Frames::mark_developed(other.document);
  Frames::mark_developed(other.reduced.document);
  f.started[0].channel->send(Frames::pixels(16, 12, 12345));
  f.frame(false, false, &other);
  EXPECT_NE(first_red(other.reduced.document), 12345);
  EXPECT_NE(first_red(f.session.reduced.document), 12345);
  f.frame(false);
  ASSERT_EQ(f.started.size(), 2u) << "back on the first tab its stale layer develops again";
  EXPECT_FALSE(f.started[1].full_size);
}

TEST(DevelopFrame, OneFailureCodePerKeyOrSource) {
  Frames f;
  f.set_exposure(1.0f);
  f.frame(false);
  f.started[0].channel->send(gpu::Result<develop_gpu::DevelopedLayer>(fail(gpu::GpuDevelopError::TooLarge)));
  DevelopOutcome o = f.frame(false);
  EXPECT_EQ(o.codes, (std::vector<int8_t>{1}));
  EXPECT_EQ(f.started.size(), 1u) << "a failed key is not developed again";
  EXPECT_EQ(std::string(develop_code_text_key(1)), "raw.gpu.too_large");

  // A new key may fail and be reported again.
  f.set_exposure(2.0f);
  f.frame(false);
  ASSERT_EQ(f.started.size(), 2u);
  f.started[1].channel->send(gpu::Result<develop_gpu::DevelopedLayer>(fail(gpu::GpuDevelopError::Failed)));
  EXPECT_EQ(f.frame(false).codes, (std::vector<int8_t>{2}));

  // A key that had failed before (here while this job ran) fails again: no second code.
  f.set_exposure(3.0f);
  f.frame(false);
  ASSERT_EQ(f.started.size(), 3u);
  f.jobs.remember_failed_key(f.started[2].key);
  f.started[2].channel->send(gpu::Result<develop_gpu::DevelopedLayer>(fail(gpu::GpuDevelopError::Failed)));
  EXPECT_TRUE(f.frame(false).codes.empty());

  // A job that ends without a word (its thread died) frees the slot, reports nothing and is tried again.
  f.set_exposure(4.0f);
  f.frame(false);
  ASSERT_EQ(f.started.size(), 4u);
  f.started[3].channel->close();
  o = f.frame(false);
  EXPECT_TRUE(o.codes.empty());
  EXPECT_EQ(f.started.size(), 5u);
}

TEST(DevelopFrame, ADecodeFailureIsReportedOnceAndItsSourceNeverDevelopsAgain) {
  Frames f;
  auto channel = std::make_shared<DecodeChannel>();
  f.jobs.decode = DecodeSlot{DecodeRequest{DecodeKind{}, f.source, reinterpret_cast<uint64_t>(f.source.get())}, channel};
  f.set_exposure(1.0f);
  EXPECT_EQ(f.frame(false).wake, WAKE_DECODE_RUNS) << "a running decode returns at once";
  EXPECT_TRUE(f.started.empty());
  channel->close();
  DevelopOutcome o = f.frame(false);
  EXPECT_EQ(o.codes, (std::vector<int8_t>{-1}));
  EXPECT_EQ(std::string(develop_code_text_key(-1)), "raw.decode.failed");
  f.set_exposure(2.0f);
  o = f.frame(true);
  EXPECT_TRUE(o.codes.empty());
  EXPECT_TRUE(f.started.empty()) << "not even with new settings";
}

TEST(DevelopFrame, WithoutASessionOnlyCollectsAndPollsARunningJob) {
  Frames f;
  f.set_exposure(1.0f);
  f.frame(false);
  DevelopView v;
  DevelopOutcome o = develop_frame_coordinator(f.jobs, f.slots, nullptr, v, JobNotify{});
  EXPECT_EQ(o.wake, WAKE_JOB_RUNS);
  f.started[0].channel->send(Frames::pixels(16, 12, 3));
  o = develop_frame_coordinator(f.jobs, f.slots, nullptr, v, JobNotify{});
  EXPECT_FALSE(o.wake);
  EXPECT_FALSE(f.slots.develop);
  EXPECT_NE(first_red(f.session.reduced.document), 3) << "no session: the result is dropped";
}

TEST(DevelopFrame, WaitsForThePhotosDecodeBeforeStarting) {
  Frames f;
  f.decode_pending = true;
  f.set_exposure(1.0f);
  EXPECT_EQ(f.frame(false).wake, WAKE_DECODE_RUNS);
  f.decode_pending = false;
  f.frame(false);
  EXPECT_EQ(f.started.size(), 1u);
}

// The on-screen part: a zoomed view of the sole raw photo asks for the visible region at a scale near the zoom.
struct PartFrames : Frames {
  struct StartedPart {
    PartStart start;
    std::shared_ptr<PartChannel> channel;
    std::shared_ptr<Job> cancel;
  };
  std::vector<StartedPart> parts;
  DevelopView view;

  PartFrames() {
    jobs.adopt_decode(*session.document.layers[0].raw, std::make_shared<DecodedRaw>());
    slots.part.start = [this](DevelopJobs&, PartStart start, const JobNotify&) -> std::optional<PartJob> {
      PartJob job{std::make_shared<PartChannel>(), Job::create(), start.session, start.layer_id, start.key};
      parts.push_back({std::move(start), job.receiver, job.cancel});
      return job;
    };
    look_at(10, 5, 40, 30, 0.5f);
  }
  void look_at(uint64_t x0, uint64_t y0, uint64_t x1, uint64_t y1, float zoom) {
    view.known = true;
    view.x0 = x0, view.y0 = y0, view.x1 = x1, view.y1 = y1;
    view.zoom = zoom;
  }
  DevelopOutcome frame(bool held = false) {
    view.pointer_held = held;
    return develop_frame_coordinator(jobs, slots, &session, view, JobNotify{});
  }
  // The part answer for the job's region at its scale (no image: the coordinator does not look at it).
  static PartMessage answer(const PartStart& s) {
    const uint64_t w = scaled_side(64, s.scale), h = scaled_side(48, s.scale);
    const double sx = double(w) / 64, sy = double(h) / 48;
    ScreenPart p{{}, uint64_t(std::floor(s.region.x0 * sx)), uint64_t(std::floor(s.region.y0 * sy)),
                 std::min(w, uint64_t(std::ceil(s.region.x1 * sx))), std::min(h, uint64_t(std::ceil(s.region.y1 * sy))),
                 w, h, s.scale};
    return PartMessage{p, std::nullopt};
  }
};

TEST(DevelopFrame, AZoomedViewDevelopsItsPartAndPansInsideItStartNothing) {
  PartFrames f;
  EXPECT_EQ(f.frame().wake, std::chrono::milliseconds(30));
  ASSERT_EQ(f.parts.size(), 1u);
  const PartStart& s = f.parts[0].start;
  EXPECT_EQ(s.scale, 0.5f) << "the smallest rung not below 0.97 of the zoom";
  EXPECT_EQ((std::array<uint64_t, 4>{s.region.x0, s.region.y0, s.region.x1, s.region.y1}),
            (std::array<uint64_t, 4>{0, 0, 64, 32})) << "rounded out to 32-pixel blocks, ending at the layer's edge";
  EXPECT_EQ(f.frame().wake, std::chrono::milliseconds(30)) << "the running job is polled, nothing more starts";
  EXPECT_EQ(f.parts.size(), 1u);

  f.parts[0].channel->send(PartFrames::answer(s));
  EXPECT_FALSE(f.frame().wake) << "the part covers the view";
  const ShownPart* shown = part_to_show(f.slots.part, f.session);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->part.x1, 32u);
  f.look_at(14, 2, 44, 28, 0.5f);
  EXPECT_FALSE(f.frame().wake) << "a pan inside the part";
  EXPECT_EQ(f.parts.size(), 1u);
  f.look_at(20, 20, 50, 45, 0.5f);
  f.frame();
  ASSERT_EQ(f.parts.size(), 2u) << "a pan out of it develops the new region";
  EXPECT_EQ(f.parts[1].start.region.y1, 48u);

  // New settings: the old part stays drawn while the part of the new key is made (a drag follows part by part),
  // but never once the layer's own pixels have the new settings, and never in another space.
  f.parts[1].channel->send(PartFrames::answer(f.parts[1].start));
  f.frame();
  const uint64_t old_key = f.slots.part.shown->key;
  f.set_exposure(0.5f);
  f.frame();
  ASSERT_EQ(f.parts.size(), 3u) << "the new key's part starts at once";
  const ShownPart* older = part_to_show(f.slots.part, f.session);
  ASSERT_NE(older, nullptr);
  EXPECT_EQ(older->key, old_key);
  Layer& full = f.session.document.layers[0];
  const uint64_t new_key = develop_key(*full.raw, Mode::Rgb, Space::Srgb, 64, 48);
  full.raw->developed_key = new_key;
  EXPECT_EQ(part_to_show(f.slots.part, f.session), nullptr) << "the layer is newer than the part";
  full.raw->developed_key = old_key;
  f.session.document.space = Space::AdobeRgb;
  EXPECT_EQ(part_to_show(f.slots.part, f.session), nullptr) << "another space";
  f.session.document.space = Space::Srgb;
  // Pixels that came into the layer after the part (a preview, or an earlier development put back) are newer.
  Layer& small = f.session.reduced.document.layers[0];
  const uint64_t small_key = small.raw->developed_key;
  small.raw->developed_key ^= 1;
  EXPECT_EQ(part_to_show(f.slots.part, f.session), nullptr) << "a preview came after the part";
  small.raw->developed_key = small_key;
  full.raw->developed_key ^= 1;
  EXPECT_EQ(part_to_show(f.slots.part, f.session), nullptr) << "the layer's pixels were replaced after the part";
  full.raw->developed_key = old_key;
  ASSERT_NE(part_to_show(f.slots.part, f.session), nullptr);
  f.parts[2].channel->send(PartFrames::answer(f.parts[2].start));
  f.frame();
  ASSERT_NE(part_to_show(f.slots.part, f.session), nullptr);
  EXPECT_EQ(part_to_show(f.slots.part, f.session)->key, new_key);

  // Zoomed out to what the reduced copy resolves, while its preview of these settings is still to come: the
  // whole photo at the view's own size first, not at the reduced copy's.
  f.look_at(0, 0, 64, 48, 0.2f);
  f.frame();
  EXPECT_TRUE(f.slots.part.wanted);
  ASSERT_EQ(f.parts.size(), 4u);
  EXPECT_EQ(f.parts[3].start.scale, 0.203125f);
  EXPECT_EQ((std::array<uint64_t, 4>{f.parts[3].start.region.x0, f.parts[3].start.region.y0,
                                     f.parts[3].start.region.x1, f.parts[3].start.region.y1}),
            (std::array<uint64_t, 4>{0, 0, 64, 48}));
  // Once the preview is in, the reduced copy serves: no part, none drawn.
  f.parts[3].channel->send(PartFrames::answer(f.parts[3].start));
  f.frame();
  Frames::mark_developed(f.session.reduced.document);
  f.frame();
  EXPECT_FALSE(f.slots.part.wanted);
  EXPECT_EQ(part_to_show(f.slots.part, f.session), nullptr);
}

// At or below the reduced copy's scale the part only comes sooner than the preview: without the full-size
// decode it starts none and lets the preview go first.
TEST(DevelopFrame, AViewSizePartWaitsForTheDecodeInsteadOfStartingIt) {
  PartFrames f;
  f.jobs.carried.clear();
  f.jobs.spawn = [](const std::string&, std::function<void()>) {};
  f.jobs.decode_steps = std::make_shared<const RawJobSteps>();
  f.set_exposure(0.5f);
  f.look_at(0, 0, 64, 48, 0.2f);
  f.frame();
  EXPECT_TRUE(f.parts.empty());
  EXPECT_FALSE(f.jobs.decode) << "no decode started for the part";
  EXPECT_EQ(f.started.size(), 1u) << "the preview starts";
  EXPECT_FALSE(f.started[0].full_size);
  // Zoomed in past the reduced copy: the part is worth its decode.
  PartFrames g;
  g.jobs.carried.clear();
  g.jobs.spawn = [](const std::string&, std::function<void()>) {};
  g.jobs.decode_steps = std::make_shared<const RawJobSteps>();
  g.frame();
  EXPECT_TRUE(g.jobs.decode);
}

// The part carries what it was asked for (the layer's size and geometry edits, develop_request_hash): a part
// whose request no longer matches the layer is neither drawn nor taken as covering the view.
TEST(DevelopFrame, APartOfAnotherRequestIsNotShownAndIsMadeAgain) {
  PartFrames f;
  f.frame();
  ASSERT_EQ(f.parts.size(), 1u);
  f.parts[0].channel->send(PartFrames::answer(f.parts[0].start));
  f.frame();
  ASSERT_TRUE(f.slots.part.shown);
  EXPECT_EQ(f.slots.part.shown->request_hash, develop_request_hash(f.session.document.layers, 0));
  ASSERT_NE(part_to_show(f.slots.part, f.session), nullptr);

  f.slots.part.shown->request_hash ^= 1;
  EXPECT_EQ(part_to_show(f.slots.part, f.session), nullptr);
  EXPECT_EQ(f.frame().wake, std::chrono::milliseconds(30));
  EXPECT_EQ(f.parts.size(), 2u) << "the view is not covered by a part of another request";
}

TEST(DevelopFrame, APartThatComesBackEmptyOrFailedIsNotAskedForAgain) {
  for (bool failed : {false, true}) {
    PartFrames f;
    f.frame();
    ASSERT_EQ(f.parts.size(), 1u);
    f.parts[0].channel->send(failed ? PartMessage{std::nullopt, gpu::GpuDevelopError::Failed} : PartMessage{});
    cat_test::capture_log();
    EXPECT_FALSE(f.frame().wake);
    EXPECT_EQ(f.parts.size(), 1u) << "the key is remembered";
    EXPECT_FALSE(f.slots.part.wanted);
    EXPECT_EQ(cat_test::logged_line("RAW part on screen failed on the GPU: Failed"), failed);
  }
}

// A slider dragged over a photo of screen size: each change's part is made at half the view's scale (a quarter of
// its pixels), and the release brings the part at the view's own scale; a pan with the pointer held over settings
// the layer already shows keeps the view's scale.
TEST(DevelopFrame, ADraggedChangeShowsACoarserPartAndTheReleaseTheViewsOwn) {
  struct Case {
    const char* what;
    float zoom;
    uint64_t x0, y0, x1, y1;
    float view_scale, drag_scale;
  };
  for (const Case& c : {Case{"at 100 %", 1.0f, 512, 384, 1536, 1152, 1.0f, 0.5f},
                        Case{"at fit, the photo a fifth of its size", 0.2f, 0, 0, 2048, 1536, 0.203125f, 0.15625f},
                        Case{"a small view keeps 320 pixels across", 1.0f, 0, 0, 480, 320, 1.0f, 0.671875f}}) {
    SCOPED_TRACE(c.what);
    PartFrames f;
    f.session = Frames::make(f.source, 2048, 1536);
    Frames::mark_developed(f.session.document);
    Frames::mark_developed(f.session.reduced.document);
    f.look_at(c.x0, c.y0, c.x1, c.y1, c.zoom);
    f.set_exposure(0.5f);
    f.frame(true);
    ASSERT_EQ(f.parts.size(), 1u);
    EXPECT_EQ(f.parts[0].start.scale, c.drag_scale) << "a change with the pointer held";
    EXPECT_TRUE(f.parts[0].start.present) << "a drag's part comes with its own frame";
    f.parts[0].channel->send(PartFrames::answer(f.parts[0].start));
    f.frame(true);
    ASSERT_NE(part_to_show(f.slots.part, f.session), nullptr) << "the drag's part is drawn";
    f.set_exposure(0.6f);
    f.frame(true);
    ASSERT_EQ(f.parts.size(), 2u) << "the next change's part starts at once";
    EXPECT_EQ(f.parts[1].start.scale, c.drag_scale);
    f.parts[1].channel->send(PartFrames::answer(f.parts[1].start));
    f.frame(false);
    ASSERT_EQ(f.parts.size(), 3u) << "the release asks for the view's own part";
    EXPECT_EQ(f.parts[2].start.scale, c.view_scale);
    EXPECT_FALSE(f.parts[2].start.present) << "the release's part is presented at the screen's pixels";
    ASSERT_NE(part_to_show(f.slots.part, f.session), nullptr) << "the coarse part stays drawn meanwhile";
    f.parts[2].channel->send(PartFrames::answer(f.parts[2].start));
    f.frame(false);
    EXPECT_EQ(part_to_show(f.slots.part, f.session)->part.scale, c.view_scale);
  }
  // Settings the layer's pixels have: a pan with the pointer held develops the new region at the view's scale.
  PartFrames f;
  f.session = Frames::make(f.source, 2048, 1536);
  Frames::mark_developed(f.session.document);
  Frames::mark_developed(f.session.reduced.document);
  f.look_at(0, 0, 1024, 768, 0.5f);
  f.frame(true);
  ASSERT_EQ(f.parts.size(), 1u);
  EXPECT_EQ(f.parts[0].start.scale, 0.5f);
}

// Resting over a photo the view shows from its reduced copy, the drag's part and then the release's are made once
// ahead, unseen: their kernels and caches are ready when a drag begins.
TEST(DevelopFrame, AtRestTheDragsPartsAreMadeOnceAheadAndNotShown) {
  PartFrames f;
  f.session = Frames::make(f.source, 2048, 1536);
  Frames::mark_developed(f.session.document);
  Frames::mark_developed(f.session.reduced.document);
  f.look_at(0, 0, 2048, 1536, 0.2f);
  f.frame();
  EXPECT_TRUE(f.parts.empty()) << "not while the user is busy";
  f.view.quiet = true;
  f.frame(true);
  EXPECT_TRUE(f.parts.empty()) << "not while the pointer is held";
  for (float scale : {0.15625f, 0.203125f}) {
    EXPECT_EQ(f.frame().wake, std::chrono::milliseconds(30));
    ASSERT_FALSE(f.parts.empty());
    EXPECT_EQ(f.parts.back().start.scale, scale) << "the drag's scale, then the view's";
    EXPECT_EQ(f.started.size(), 0u);
    f.parts.back().channel->send(PartFrames::answer(f.parts.back().start));
  }
  f.frame();
  EXPECT_EQ(f.parts.size(), 2u) << "each once";
  EXPECT_FALSE(f.slots.part.shown) << "a warm part is never drawn";
  EXPECT_EQ(part_to_show(f.slots.part, f.session), nullptr);
  EXPECT_FALSE(f.frame().wake);
  // Zoomed in: at 100 % the view shows the full-size pixels, and the drag's part and the release's are made
  // ahead as at fit; in between, the view asks for a part of its own and nothing is made ahead.
  struct Zoomed {
    float zoom;
    std::vector<float> ahead;
  };
  for (const Zoomed& c : {Zoomed{1.0f, {0.5f, 1.0f}}, Zoomed{0.5f, {}}}) {
    SCOPED_TRACE(c.zoom);
    PartFrames g;
    g.session = Frames::make(g.source, 2048, 1536);
    Frames::mark_developed(g.session.document);
    Frames::mark_developed(g.session.reduced.document);
    g.look_at(0, 0, 1024, 768, c.zoom);
    g.view.quiet = true;
    for (float scale : c.ahead) {
      g.frame();
      ASSERT_FALSE(g.parts.empty());
      EXPECT_EQ(g.parts.back().start.scale, scale) << "the drag's scale, then the view's";
      EXPECT_TRUE(g.slots.part.job && g.slots.part.job->warm) << "made ahead, not asked for by the view";
      g.parts.back().channel->send(PartFrames::answer(g.parts.back().start));
    }
    g.frame();
    if (c.ahead.empty()) {
      ASSERT_EQ(g.parts.size(), 1u) << "the view's own part";
      EXPECT_FALSE(g.slots.part.job->warm);
    } else {
      EXPECT_EQ(g.parts.size(), c.ahead.size()) << "each once";
      EXPECT_FALSE(g.slots.part.shown) << "a warm part is never drawn";
    }
  }
}

TEST(DevelopFrame, PreviewsWaitWhileThePointerIsHeldOverAWantedPartAndFullSizeStopsParts) {
  PartFrames f;
  f.set_exposure(1.0f);
  f.frame(true);
  EXPECT_TRUE(f.slots.part.wanted);
  EXPECT_TRUE(f.started.empty()) << "no preview while the pointer is held over the part being made";
  f.frame(false);
  EXPECT_TRUE(f.started.empty()) << "released while the part runs: the part keeps the device";
  ASSERT_EQ(f.parts.size(), 1u);
  f.parts[0].channel->send(PartFrames::answer(f.parts[0].start));
  f.frame(false);
  EXPECT_EQ(f.started.size(), 1u) << "the part is in: the preview starts";

  PartFrames g;
  g.slots.full_size_for = g.session.id;
  g.frame();
  EXPECT_TRUE(g.parts.empty()) << "a full-size development wanted now: no part";
}

// A preview begun at a release is still running when the next drag begins: once the held slider has moved past
// its settings it goes, instead of landing stale in the middle of the drag and sharing the device with the parts.
// One of the settings still current, or one running without a part wanted, goes on.
TEST(DevelopFrame, APreviewTheHeldSliderMovedPastGoesAndTheReleaseDevelopsTheLast) {
  struct Case {
    const char* what;
    bool moved, held, part_wanted, cancelled;
  };
  const Case cases[] = {
      {"moved past while held over the part", true, true, true, true},
      {"held, its settings still current", false, true, true, false},
      {"moved past, released", true, false, true, false},
      {"moved past while held, no part wanted", true, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PartFrames f;
    f.set_exposure(0.5f);
    f.frame(false);
    ASSERT_EQ(f.parts.size(), 1u);
    f.parts[0].channel->send(PartFrames::answer(f.parts[0].start));
    f.frame(false);
    ASSERT_EQ(f.started.size(), 1u) << "the release's preview runs";
    ASSERT_FALSE(f.started[0].full_size);
    if (c.moved) f.set_exposure(0.9f);
    f.slots.part.wanted = c.part_wanted;
    f.view.known = c.part_wanted;
    f.frame(c.held);
    EXPECT_EQ(f.started[0].cancel->cancelled.load() != 0, c.cancelled);
    EXPECT_EQ(!f.slots.develop, c.cancelled);
    if (!c.cancelled) continue;
    // The stale result that still comes is not installed, and the release starts the preview of the last settings.
    f.started[0].channel->send(Frames::pixels(16, 12, 9));
    f.frame(true);
    EXPECT_NE(first_red(f.session.reduced.document), 9);
    while (!f.parts.empty() && f.slots.part.job) {
      f.parts.back().channel->send(PartFrames::answer(f.parts.back().start));
      f.frame(false);
    }
    f.frame(false);
    ASSERT_EQ(f.started.size(), 2u);
    EXPECT_FALSE(f.started[1].full_size);
    const Document& small = f.session.reduced.document;
    EXPECT_EQ(f.started[1].key, develop_key(*small.layers[0].raw, small.mode, small.space, 16, 12));
  }
}

}  // namespace

namespace {

// At 100 % the part of new settings shows them sharp over the reduced view; when the full-size development of
// the same settings lands the view asks for no part any more, but the canvas has yet to composite those pixels
// at full resolution and shows the reduced view meanwhile: the part stays drawable until the view no longer
// needs it (zoomed out to what the reduced copy resolves), so no soft frame comes in between.
TEST(DevelopFrame, ThePartOfTheLandedSettingsStaysUntilTheViewNoLongerNeedsIt) {
  PartFrames f;
  f.look_at(0, 0, 64, 48, 1.0f);
  f.frame();
  EXPECT_TRUE(f.parts.empty()) << "the layer shows its settings at full size: nothing to develop";
  f.set_exposure(0.7f);
  f.frame();
  ASSERT_EQ(f.parts.size(), 1u);
  EXPECT_EQ(f.parts[0].start.scale, 1.0f);
  f.parts[0].channel->send(PartFrames::answer(f.parts[0].start));
  f.frame();
  const ShownPart* part = part_to_show(f.slots.part, f.session);
  ASSERT_NE(part, nullptr) << "the new settings' part is drawn";
  const uint64_t serial = part->serial;

  // The preview, then the full-size development of the same settings land.
  Frames::mark_developed(f.session.reduced.document);
  f.frame();
  Frames::mark_developed(f.session.document);
  for (int i = 0; i < 3; ++i) {
    f.frame();
    EXPECT_FALSE(f.slots.part.wanted);
    part = part_to_show(f.slots.part, f.session);
    ASSERT_NE(part, nullptr) << "frame " << i << ": the part went before the full resolution was composited";
    EXPECT_EQ(part->serial, serial);
    EXPECT_FALSE(part_is_newer(*part, f.session)) << "the canvas draws it only over a coarser view";
  }
  EXPECT_EQ(f.parts.size(), 1u) << "and nothing is developed again";

  // Zoomed out to the reduced copy's sharpness the part is let go.
  f.look_at(0, 0, 64, 48, 0.25f);
  f.frame();
  EXPECT_EQ(part_to_show(f.slots.part, f.session), nullptr);
  EXPECT_FALSE(f.slots.part.shown);
}

}  // namespace
