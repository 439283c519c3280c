#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "document/analysis_start.h"
#include "support/raw_job_fakes.h"

namespace {

// The jobs' bodies faked: each answers from the settings it was given (the exposure), or fails while `fail` is
// set; every job started is queued with its thread's name and run when the test says.
struct Harness {
  DevelopJobs jobs;
  std::vector<std::pair<std::string, std::function<void()>>> started;
  int repaints = 0;
  bool fail = false;
  bool throws = false;  // the bodies throw instead of answering
  JobNotify notify{[this] { ++repaints; }};
  std::shared_ptr<const DecodedRaw> decoded = std::make_shared<const DecodedRaw>();

  Harness() {
    jobs.spawn = [this](const std::string& name, std::function<void()> job) {
      started.emplace_back(name, std::move(job));
    };
    auto steps = std::make_shared<AnalysisSteps>();
    steps->haze = [this](const HazeJobInput& in) -> std::shared_ptr<const HazeView> {
      if (throws) throw std::runtime_error("haze");
      if (fail) return nullptr;
      return std::make_shared<const HazeView>(HazeView{{in.develop.exposure}, in.key, 1, 1});
    };
    steps->bw_types = [this](const BwTypesJobInput& in) -> std::shared_ptr<const BwTypePreviews> {
      if (throws) throw std::bad_alloc();
      if (fail) return nullptr;
      auto p = std::make_shared<BwTypePreviews>();
      p->key = in.key;
      p->width = in.width;
      p->height = in.height;
      return p;
    };
    steps->mask = [this](const MaskJobInput& in) -> std::shared_ptr<const MaskCoverage> {
      auto c = std::make_shared<MaskCoverage>();
      c->key = in.key;
      if (fail) c->error = gpu::GpuDevelopError::Failed;
      else c->plane = {static_cast<float>(in.index)};
      return c;
    };
    jobs.analysis_steps = std::move(steps);
  }
  void hold(const RawLayer& layer) { jobs.adopt_decode(layer, decoded); }
  // Runs every queued job on a thread of its own, as the application does.
  void run() {
    for (auto& [name, job] : started) std::thread(std::move(job)).join();
    started.clear();
  }
};

RawLayer layer_of(std::shared_ptr<const RawSource> source) {
  RawLayer l;
  l.source = std::move(source);
  l.width = 600;
  l.height = 400;
  return l;
}

rawmask::Mask brush_mask(float x) {
  rawmask::Mask m;
  rawmask::Part p;
  p.shape.tag = 2;
  rawmask::Stroke s;
  s.points = {{x, 0.5f}};
  s.r = 0.1f;
  s.flow = 1;
  s.density = 1;
  p.shape.brush.strokes = std::make_shared<const std::vector<rawmask::Stroke>>(std::vector<rawmask::Stroke>{s});
  m.parts = {p};
  m.local.values[2] = 0.5f;
  return m;
}

void set_masks(RawLayer& l, std::vector<rawmask::Mask> masks) {
  l.develop.masks.list = std::make_shared<const std::vector<rawmask::Mask>>(std::move(masks));
}

}  // namespace

// What changes each job's key: only what changes the analysis' result (and, for the mask, its local controls
// and the whole development, which the key takes in whole).
TEST(AnalysisJobs, KeysChangeWithWhatChangesTheResult) {
  RawLayer base = layer_of(held_source());
  set_masks(base, {brush_mask(0.5f), brush_mask(0.2f)});
  base.develop.bw = Bw{};
  const auto haze = [](const RawLayer& l, uint64_t id) { return haze_job_key(id, l.develop); };
  const auto types = [](const RawLayer& l, uint64_t id) { return bw_types_job_key(id, l, 600, 400); };
  const auto mask = [](const RawLayer& l, uint64_t id) {
    return mask_job_key(id, 0, (*l.develop.masks.list)[0].parts, l.develop);
  };
  struct Case {
    const char* name;
    std::function<void(RawLayer&)> change;
    bool haze, types, mask;
  };
  const Case cases[] = {
      {"dehaze amount", [](RawLayer& l) { l.develop.dehaze = 40; }, false, true, true},
      {"contrast", [](RawLayer& l) { l.develop.contrast = 20; }, true, true, true},
      {"black-and-white filter", [](RawLayer& l) { l.develop.bw->filter = BwFilter::Red; }, true, false, true},
      {"black-and-white zones and toner", [](RawLayer& l) { l.develop.bw->zones[3] = 0.4f; l.develop.bw->toner = Toner::Gold; },
       true, false, true},
      {"geometry edit", [](RawLayer& l) { l.geometry.push_back(GeomOp{}); }, false, true, false},
      {"recorded photo size", [](RawLayer& l) { l.width = 300; }, false, true, false},
      {"mask's local control", [](RawLayer& l) {
         auto m = *l.develop.masks.list;
         m[0].local.values[2] = 2;
         set_masks(l, m);
       }, true, true, true},
      {"mask's stroke moved", [](RawLayer& l) {
         auto m = *l.develop.masks.list;
         m[0] = brush_mask(0.6f);
         set_masks(l, m);
       }, true, true, true},
  };
  for (const Case& c : cases) {
    RawLayer moved = base;
    c.change(moved);
    EXPECT_EQ(haze(moved, 1) != haze(base, 1), c.haze) << c.name;
    EXPECT_EQ(types(moved, 1) != types(base, 1), c.types) << c.name;
    EXPECT_EQ(mask(moved, 1) != mask(base, 1), c.mask) << c.name;
  }
  // Another source, another raster size, another mask place.
  EXPECT_NE(haze(base, 1), haze(base, 2));
  EXPECT_NE(types(base, 1), types(base, 2));
  EXPECT_NE(bw_types_job_key(1, base, 600, 400), bw_types_job_key(1, base, 0, 0));
  EXPECT_NE(mask(base, 1), mask(base, 2));
  const auto& parts = (*base.develop.masks.list)[0].parts;
  EXPECT_NE(mask_job_key(1, 0, parts, base.develop), mask_job_key(1, 1, parts, base.develop));
}

TEST(AnalysisJobs, MaskPartsKeyTakesEveryNumberOfTheShapes) {
  rawmask::Part radial;
  radial.shape.tag = 1;
  radial.shape.radial = {{0.5f, 0.5f}, {0.2f, 0.1f}, 0, 0.5f};
  rawmask::Part linear;
  linear.shape.tag = 0;
  linear.shape.linear = {{0.1f, 0.1f}, {0.9f, 0.9f}};
  const uint64_t one = mask_parts_key({radial, linear});
  EXPECT_EQ(mask_parts_key({}), mask_parts_key({}));
  EXPECT_NE(mask_parts_key({}), one);
  EXPECT_NE(mask_parts_key({linear, radial}), one);  // order counts
  struct Case {
    const char* name;
    std::function<void(rawmask::Part&, rawmask::Part&)> change;
  };
  const Case cases[] = {
      {"feather", [](rawmask::Part& r, rawmask::Part&) { r.shape.radial.feather = 0.6f; }},
      {"angle", [](rawmask::Part& r, rawmask::Part&) { r.shape.radial.angle = 10; }},
      {"end point", [](rawmask::Part&, rawmask::Part& l) { l.shape.linear.b.y = 0.8f; }},
      {"mode", [](rawmask::Part&, rawmask::Part& l) { l.mode = rawmask::PartMode::Subtract; }},
      {"invert", [](rawmask::Part& r, rawmask::Part&) { r.invert = true; }},
  };
  for (const Case& c : cases) {
    rawmask::Part r = radial, l = linear;
    c.change(r, l);
    EXPECT_NE(mask_parts_key({r, l}), one) << c.name;
  }
  rawmask::Part a = brush_mask(0.5f).parts[0], b = a;
  auto strokes = *b.shape.brush.strokes;
  strokes[0].automatic = true;
  b.shape.brush.strokes = std::make_shared<const std::vector<rawmask::Stroke>>(strokes);
  EXPECT_NE(mask_parts_key({a}), mask_parts_key({b}));
}

// The haze job's life: no answer and no job before the photo is decoded; one job, whose answer is kept and
// reused while the key holds; a new key shows the old plane while its job runs.
TEST(AnalysisJobs, HazeAnswersHeldPlaneAndStaleOneMeanwhile) {
  Harness h;
  RawLayer layer = layer_of(held_source());
  EXPECT_EQ(start_haze_job(h.jobs, layer, h.notify), nullptr);
  EXPECT_TRUE(h.started.empty()) << "no job decodes on its own";

  h.hold(layer);
  EXPECT_EQ(start_haze_job(h.jobs, layer, h.notify), nullptr);
  ASSERT_EQ(h.started.size(), 1u);
  EXPECT_EQ(h.started[0].first, "haze");
  EXPECT_EQ(start_haze_job(h.jobs, layer, h.notify), nullptr);
  EXPECT_EQ(h.started.size(), 1u) << "one job at a time";
  h.run();
  EXPECT_EQ(h.repaints, 1);

  auto first = start_haze_job(h.jobs, layer, h.notify);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->key, haze_job_key(reinterpret_cast<uint64_t>(layer.source.get()), layer.develop));
  layer.develop.dehaze = 50;
  EXPECT_EQ(start_haze_job(h.jobs, layer, h.notify), first);
  EXPECT_TRUE(h.started.empty()) << "the amount does not make a new model";

  layer.develop.exposure = 1;
  EXPECT_EQ(start_haze_job(h.jobs, layer, h.notify), first) << "the old plane is shown meanwhile";
  ASSERT_EQ(h.started.size(), 1u);
  EXPECT_EQ(start_haze_job(h.jobs, layer, h.notify), first);
  h.run();
  auto second = start_haze_job(h.jobs, layer, h.notify);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->plane, std::vector<float>{1.0f});
  EXPECT_NE(second->key, first->key);
}

// A job that ends without a result keeps the held one and is not started again for its key (every frame would
// otherwise start a thread); a new key is tried again. The same for each kind.
TEST(AnalysisJobs, FailedKeyIsNotRetriedUntilTheKeyChanges) {
  struct Kind {
    const char* name;
    std::function<bool(Harness&, RawLayer&)> ask;  // whether an answer came
  };
  const Kind kinds[] = {
      {"haze", [](Harness& h, RawLayer& l) { return start_haze_job(h.jobs, l, h.notify) != nullptr; }},
      {"types", [](Harness& h, RawLayer& l) { return start_bw_types_job(h.jobs, l, 60, 40, h.notify) != nullptr; }},
  };
  for (const Kind& k : kinds) {
    Harness h;
    RawLayer layer = layer_of(held_source());
    h.hold(layer);
    EXPECT_FALSE(k.ask(h, layer)) << k.name;
    h.run();
    EXPECT_TRUE(k.ask(h, layer)) << k.name;

    h.fail = true;
    layer.develop.exposure = 2;
    EXPECT_TRUE(k.ask(h, layer)) << k.name << ": the older result meanwhile";
    ASSERT_EQ(h.started.size(), 1u) << k.name;
    h.run();
    for (int frame = 0; frame < 3; ++frame) EXPECT_TRUE(k.ask(h, layer)) << k.name << ": still the older result";
    EXPECT_TRUE(h.started.empty()) << k.name << ": the failed key is not tried again";

    layer.develop.exposure = 3;
    EXPECT_TRUE(k.ask(h, layer)) << k.name;
    EXPECT_EQ(h.started.size(), 1u) << k.name << ": a new key is tried";
  }
}

// A body that throws is a job that failed: the thread ends quietly, the channel answers no result, the repaint
// still comes and the key is not tried again.
TEST(AnalysisJobs, ThrowingBodyAnswersAsAFailure) {
  for (int kind = 0; kind < 2; ++kind) {
    Harness h;
    h.throws = true;
    RawLayer layer = layer_of(held_source());
    h.hold(layer);
    auto ask = [&] {
      return kind == 0 ? start_haze_job(h.jobs, layer, h.notify) != nullptr
                       : start_bw_types_job(h.jobs, layer, 60, 40, h.notify) != nullptr;
    };
    EXPECT_FALSE(ask());
    ASSERT_EQ(h.started.size(), 1u) << kind;
    h.run();
    EXPECT_EQ(h.repaints, 1) << kind;
    EXPECT_FALSE(ask()) << kind;
    EXPECT_TRUE(h.started.empty()) << kind << ": the failed key is not tried again";
  }
}

// The mask's failure is its answer, kept like a plane until the key changes.
TEST(AnalysisJobs, MaskFailureIsKeptAsTheAnswer) {
  Harness h;
  RawLayer layer = layer_of(held_source());
  set_masks(layer, {brush_mask(0.5f), brush_mask(0.3f)});
  h.hold(layer);
  h.fail = true;
  EXPECT_EQ(start_mask_job(h.jobs, layer, 1, h.notify), nullptr);
  ASSERT_EQ(h.started.size(), 1u);
  EXPECT_EQ(h.started[0].first, "mask");
  h.run();
  auto failed = start_mask_job(h.jobs, layer, 1, h.notify);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->error, gpu::GpuDevelopError::Failed);
  EXPECT_EQ(start_mask_job(h.jobs, layer, 1, h.notify), failed);
  EXPECT_TRUE(h.started.empty());

  // Another mask of the same photo is another answer: nothing held for it yet.
  h.fail = false;
  EXPECT_EQ(start_mask_job(h.jobs, layer, 0, h.notify), nullptr);
  ASSERT_EQ(h.started.size(), 1u);
  h.run();
  auto first = start_mask_job(h.jobs, layer, 0, h.notify);
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(first->error);
  EXPECT_EQ(first->plane, std::vector<float>{0.0f});

  // Past the end of the masks (the mask was deleted): none, and no job.
  EXPECT_EQ(start_mask_job(h.jobs, layer, 2, h.notify), nullptr);
  set_masks(layer, {});
  EXPECT_EQ(start_mask_job(h.jobs, layer, 0, h.notify), nullptr);
  EXPECT_TRUE(h.started.empty());
}

// Previews need the layer's size: with none (a layer without pixels) no job starts, and what is held for the
// photo is still answered.
TEST(AnalysisJobs, TypesWithoutARasterSizeStartNothing) {
  Harness h;
  RawLayer layer = layer_of(held_source());
  h.hold(layer);
  EXPECT_EQ(start_bw_types_job(h.jobs, layer, 0, 0, h.notify), nullptr);
  EXPECT_TRUE(h.started.empty());
  EXPECT_EQ(start_bw_types_job(h.jobs, layer, 120, 80, h.notify), nullptr);
  ASSERT_EQ(h.started.size(), 1u);
  EXPECT_EQ(h.started[0].first, "black and white types");
  h.run();
  auto held = start_bw_types_job(h.jobs, layer, 120, 80, h.notify);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->width, 120u);
  EXPECT_EQ(start_bw_types_job(h.jobs, layer, 0, 0, h.notify), held);
  EXPECT_TRUE(h.started.empty());
  // Changing only black-and-white settings keeps the previews.
  layer.develop.bw = Bw::of_kind(BwKind::Sky);
  EXPECT_EQ(start_bw_types_job(h.jobs, layer, 120, 80, h.notify), held);
  EXPECT_TRUE(h.started.empty());
}

// Answers for a photo whose layers are gone are dropped: the held result never reaches another source, even
// one made at the same address, and a job still running when its source goes away is collected without harm.
TEST(AnalysisJobs, AnswersForASourceGoneAreDropped) {
  Harness h;
  RawLayer layer = layer_of(held_source());
  h.hold(layer);
  EXPECT_EQ(start_haze_job(h.jobs, layer, h.notify), nullptr);
  ASSERT_EQ(h.started.size(), 1u);
  layer.source.reset();  // the document closed while the job runs
  h.run();
  RawLayer other = layer_of(held_source());
  EXPECT_EQ(start_haze_job(h.jobs, other, h.notify), nullptr);
  EXPECT_FALSE(h.jobs.haze.held) << "the answer for the gone photo is not kept";
  EXPECT_TRUE(h.started.empty()) << "the other photo is not decoded";

  // A job whose thread could not start leaves an ended channel: the next call starts it again.
  h.hold(other);
  h.jobs.spawn = [](const std::string&, std::function<void()>) {};
  EXPECT_EQ(start_haze_job(h.jobs, other, h.notify), nullptr);
  ASSERT_TRUE(h.jobs.haze.running);
  EXPECT_EQ(start_haze_job(h.jobs, other, h.notify), nullptr);
  EXPECT_TRUE(h.jobs.haze.running) << "started again after the dropped one ended";
}

// The on-photo tools' frame runs from the decode the jobs hold, on the thread "black and white"; a job whose
// thread never started does not leave the record waiting for it for ever.
TEST(AnalysisJobs, BlackAndWhiteFrameFromTheHeldDecode) {
  Harness h;
  auto steps = std::make_shared<AnalysisSteps>(*h.jobs.analysis_steps);
  steps->bw_frame = [](const DecodedRaw&, const ShotInfo&, const Develop& d) -> Result<bw::ModelFrame, gpu::GpuDevelopError> {
    return bw::ModelFrame{1, 1, {{d.exposure, 0, 0}}, std::nullopt};
  };
  h.jobs.analysis_steps = steps;
  RawLayer layer = layer_of(held_source());
  layer.develop.bw = Bw{};
  EXPECT_EQ(start_bw_job(h.jobs, layer, h.notify), nullptr);
  EXPECT_TRUE(h.started.empty()) << "no decode held";
  h.hold(layer);
  EXPECT_EQ(start_bw_job(h.jobs, layer, h.notify), nullptr);
  ASSERT_EQ(h.started.size(), 1u);
  EXPECT_EQ(h.started[0].first, "black and white");
  h.run();
  auto frame = start_bw_job(h.jobs, layer, h.notify);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->width, 1u);

  int spawned = 0;
  h.jobs.spawn = [&spawned](const std::string&, std::function<void()>) { ++spawned; };
  layer.develop.exposure = 1;
  EXPECT_EQ(start_bw_job(h.jobs, layer, h.notify), frame);
  EXPECT_EQ(start_bw_job(h.jobs, layer, h.notify), frame);
  EXPECT_EQ(spawned, 2) << "the dropped job ended, so the next call started another";
}
