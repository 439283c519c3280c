// The levels input: the sampling step, the key that moves with everything but the levels and curves, the
// worker started when the key moves and never while a button is held, its answer published, a composite that
// fails remembered, and a worker that cannot start logged once and tried again every frame.
#include "levels_fixture.h"
#include "log_capture.h"

class LevelsInputTest : public LevelsTest {
 protected:
  // The refresh alone, as the editors run it first thing in their frame.
  void refresh_frame(bool held = false) {
    Pointer p{ImVec2(5, 5)};
    p.down[0] = held;
    frame([](feature::Context& cx) { refresh_levels_input(cx); }, ImVec2(100, 100), p);
  }
  size_t started_named(const std::string& name) const {
    return size_t(std::count_if(started.begin(), started.end(), [&](const auto& s) { return s.first == name; }));
  }
};

TEST(LevelsInputStep, TheLongerSideIsSampledAtMost900Times) {
  struct Case {
    uint64_t w, h, step;
  };
  for (const Case& k : {Case{1800, 1200, 2}, Case{900, 900, 1}, Case{901, 10, 2}, Case{10, 2701, 4}, Case{1, 1, 1}})
    EXPECT_EQ(levels_input_step(k.w, k.h), k.step) << k.w << " x " << k.h;
}

TEST_F(LevelsInputTest, TheKeyMovesForEverythingButLevelsAndCurves) {
  open_adjustment();
  const auto key = [&] { return *levels_input_key(doc(), tab().id(), doc().active); };
  const uint64_t k0 = key();
  settings().levels.levels[0].black = 0.3f;
  settings().curves.curves[2] = Curve::set_points({{0, 0}, {0.5f, 0.7f}, {1, 1}});
  EXPECT_EQ(key(), k0);
  settings().exposure = 1.0f;
  const uint64_t k1 = key();
  EXPECT_NE(k1, k0);
  doc().layers[0].opacity = 0.5f;  // the photo below
  EXPECT_NE(key(), k1);
  EXPECT_FALSE(levels_input_key(doc(), tab().id(), 0)) << "the photo layer is no adjustment layer";
}

TEST_F(LevelsInputTest, AMeasurementStartsWhenTheKeyMovesAndNotDuringADrag) {
  open_adjustment();
  refresh_frame();
  ASSERT_EQ(started_named("levels input"), 1u);
  refresh_frame();
  EXPECT_EQ(started.size(), 1u) << "one request in flight at a time";
  started.back().second();  // the worker measures the 8 x 8 photo
  refresh_frame();
  ASSERT_TRUE(input_state().published);
  EXPECT_EQ(input_state().published->count, 64u);
  EXPECT_EQ(input_state().published->samples.size(), 64u);
  EXPECT_EQ(input_state().published->key, *levels_input_key(doc(), tab().id(), doc().active));

  // A levels change asks for nothing; an exposure change waits for the button to be let go.
  settings().levels.levels[0].gamma = 2.0f;
  refresh_frame();
  EXPECT_EQ(started.size(), 1u);
  settings().exposure = 0.5f;
  w.repaints_after.clear();
  refresh_frame(true);
  EXPECT_EQ(started.size(), 1u);
  EXPECT_NE(std::find(w.repaints_after.begin(), w.repaints_after.end(), 0.1), w.repaints_after.end());
  refresh_frame();
  EXPECT_EQ(started.size(), 2u);
}

TEST_F(LevelsInputTest, NothingVisibleBelowGivesNoSamples) {
  open_document();
  doc().layers[0].kind = RasterRgba16::filled_rgba16(8, 8, Rgba16{0, 0, 0, 0});
  doc().add_adjustment_layer("Adjust 1");
  const std::optional<LevelsInput> in = measure_levels_input(doc(), doc().active, 1);
  ASSERT_TRUE(in);
  EXPECT_EQ(in->count, 0u);
  EXPECT_FALSE(measure_levels_input(doc(), 0, 1)) << "no adjustment layer: no composite";
}

TEST_F(LevelsInputTest, AWorkerThatCannotStartIsLoggedOnceAndTriedEveryFrame) {
  LogCapture log;
  open_adjustment();
  int tries = 0;
  bool refuse = true;
  app->background.spawner = [&](const std::string& name, std::function<void()> body) {
    ++tries;
    if (refuse) return false;
    started.emplace_back(name, std::move(body));
    return true;
  };
  for (int i = 0; i < 4; ++i) refresh_frame();
  EXPECT_GE(tries, 3);
  EXPECT_EQ(log.count("could not start thread levels input"), 1u);
  refuse = false;
  refresh_frame();
  refresh_frame();
  ASSERT_EQ(started.size(), 1u);
  started.back().second();
  refresh_frame();
  EXPECT_TRUE(input_state().published);
  // Once a start worked, a new failure is logged again.
  refuse = true;
  settings().exposure = 1.0f;
  refresh_frame();
  refresh_frame();
  EXPECT_EQ(log.count("could not start thread levels input"), 2u);
}
